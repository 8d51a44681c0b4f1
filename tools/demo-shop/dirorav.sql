/* Demo shop for the point-of-sale database ("Dirorav"), filled after the schema and the
   shared classifications. demo-shop.sh runs each phase (a "--@phase" line starts one) in
   its own isql session, after setting the session context variables DEMO_SEED,
   DEMO_PRODUCTS and DEMO_DAYS.
   Randomness: the Park-Miller generator (x := x * 48271 mod 2^31-1), which stays inside
   BIGINT, seeded per phase from DEMO_SEED so that every phase is reproducible on its own.
   A draw in [0, n) is x * n / (2^31 - 1).
   Every trigger stays active: the change markers are stamped exactly as the front end's
   own writes stamp them, and PRS_UAM stays 0 so that the first Malote sends everything. */

--@phase system properties, branch and currencies
INSERT INTO PROPSISTEMA (PRS_COD, PRS_MPR, PRS_UAM, PRS_GLIC)
VALUES (1, '99999.99/999', 0,
        'ZARVO-LICENCA' || ASCII_CHAR(13) || ASCII_CHAR(10) ||
        'CLIENTE=Loja Exemplo' || ASCII_CHAR(13) || ASCII_CHAR(10) ||
        'CONTRATO=0123/15' || ASCII_CHAR(13) || ASCII_CHAR(10) ||
        'VALIDADE=31/12/2027');

INSERT INTO FILIAL (FIL_COD, FIL_RAZ, FIL_APE, FIL_CNPJ)
VALUES (1, 'Loja Exemplo Comércio de Roupas Ltda', 'Loja Exemplo', '12.345.678/0001-90');

INSERT INTO MOEDA (TBM_COD, TBM_NOM, TBM_VLR) VALUES (790, 'Real', 1.0000);
INSERT INTO MOEDA (TBM_COD, TBM_NOM, TBM_VLR) VALUES (840, 'Dólar', 5.1234);
INSERT INTO MOEDA (TBM_COD, TBM_NOM, TBM_VLR) VALUES (978, 'Euro', 5.5871);

COMMIT;

--@phase models, products and consigned stock
SET TERM ^ ;
/* Ten products per model: two colours in five sizes. The composite code is the model's
   five digits, the colour's position and the size (ten digits, as the mask expects). */
EXECUTE BLOCK AS
  DECLARE N INTEGER;
  DECLARE X BIGINT;
  DECLARE K INTEGER;
  DECLARE J INTEGER;
  DECLARE M INTEGER;
  DECLARE GRU INTEGER;
  DECLARE MAR INTEGER;
  DECLARE CLO INTEGER;
  DECLARE C1 INTEGER;
  DECLARE C2 INTEGER;
  DECLARE CI INTEGER;
  DECLARE SI INTEGER;
  DECLARE CC VARCHAR(6);
  DECLARE CN1 VARCHAR(30);
  DECLARE CN2 VARCHAR(30);
  DECLARE MNOM VARCHAR(40);
  DECLARE SZ VARCHAR(4);
  DECLARE COST BIGINT;
  DECLARE VLR BIGINT;
  DECLARE VLA BIGINT;
  DECLARE VPV BIGINT;
  DECLARE VPA BIGINT;
  DECLARE QTD INTEGER;
  DECLARE CLI INTEGER;
BEGIN
  N = CAST(RDB$GET_CONTEXT('USER_SESSION', 'DEMO_PRODUCTS') AS INTEGER);
  X = 1 + MOD(CAST(RDB$GET_CONTEXT('USER_SESSION', 'DEMO_SEED') AS BIGINT) * 69069 + 1001, 2147483646);
  K = 1;
  WHILE (K <= N) DO
  BEGIN
    J = MOD(K - 1, 10);
    IF (J = 0) THEN
    BEGIN
      M = (K - 1) / 10 + 1;
      X = MOD(X * 48271, 2147483647); GRU = 1 + X * 12 / 2147483647;
      X = MOD(X * 48271, 2147483647); MAR = 1 + X * 15 / 2147483647;
      X = MOD(X * 48271, 2147483647); CLO = 1 + X * 9 / 2147483647;
      IF (CLO = 9) THEN CLO = NULL;
      X = MOD(X * 48271, 2147483647); C1 = 1 + X * 24 / 2147483647;
      X = MOD(X * 48271, 2147483647); C2 = 1 + MOD(C1 + X * 23 / 2147483647, 24);
      SELECT COR_NOM FROM COR WHERE COR_COD = DECODE(:C1, 12, '12A', 19, '19B', LPAD(:C1, 2, '0')) INTO :CN1;
      SELECT COR_NOM FROM COR WHERE COR_COD = DECODE(:C2, 12, '12A', 19, '19B', LPAD(:C2, 2, '0')) INTO :CN2;
      X = MOD(X * 48271, 2147483647);
      MNOM = DECODE(GRU, 1, 'Calça', 2, 'Camiseta', 3, 'Camisa', 4, 'Bermuda', 5, 'Vestido',
                         6, 'Saia', 7, 'Jaqueta', 8, 'Blusa', 9, 'Short', 10, 'Moletom',
                         11, 'Tênis', 'Cinto')
             || ' ' || DECODE(X * 8 / 2147483647, 0, 'Algodão', 1, 'Sarja', 2, 'Linho', 3, 'Malha',
                              4, 'Denim', 5, 'Viscose', 6, 'Tricô', 'Veludo');
      X = MOD(X * 48271, 2147483647);
      MNOM = MNOM || ' ' || DECODE(X * 6 / 2147483647, 0, 'Slim', 1, 'Casual', 2, 'Premium',
                                   3, 'Confort', 4, 'Street', 'Urban');
      INSERT INTO MODELO (MDL_COD, MDL_CCP, MDL_NOM) VALUES (:M, LPAD(:M, 5, '0'), :MNOM);
      /* Cost in ten-thousandths around the group's usual price; retail and wholesale
         end in ,90; one model in five is on promotion. */
      X = MOD(X * 48271, 2147483647);
      COST = DECODE(GRU, 1, 60, 2, 20, 3, 45, 4, 35, 5, 70, 6, 40, 7, 110, 8, 30, 9, 25,
                         10, 55, 11, 90, 18) * (7000 + X * 6001 / 2147483647);
      X = MOD(X * 48271, 2147483647); COST = COST + X * 100 / 2147483647;
      VLR = (COST * 22 / 100000) * 100 + 90;
      VLA = (COST * 18 / 100000) * 100 + 90;
      X = MOD(X * 48271, 2147483647);
      IF (X * 5 / 2147483647 = 0) THEN
      BEGIN
        VPV = (VLR * 85 / 10000) * 100 + 90;
        VPA = (VLA * 85 / 10000) * 100 + 90;
      END
      ELSE
      BEGIN
        VPV = 0;
        VPA = 0;
      END
    END
    CI = IIF(J < 5, C1, C2);
    SI = MOD(J, 5) + 1;
    CC = DECODE(CI, 12, '12A', 19, '19B', LPAD(CI, 2, '0'));
    SZ = CASE
           WHEN GRU IN (1, 4, 9) THEN DECODE(SI, 1, '38', 2, '40', 3, '42', 4, '44', '46')
           WHEN GRU = 11 THEN DECODE(SI, 1, '37', 2, '38', 3, '39', 4, '40', '41')
           ELSE DECODE(SI, 1, 'PP', 2, 'P', 3, 'M', 4, 'G', 'GG')
         END;
    X = MOD(X * 48271, 2147483647); QTD = X * 30 / 2147483647 - 3;
    IF (QTD < 0) THEN QTD = 0;
    INSERT INTO PRODUTO (PRO_COD, PRO_CCP, PRO_NOM, PRO_MDL, PRO_COR, PRO_GRU, PRO_MAR, PRO_CLO,
                         PRO_PRC, PRO_VLR, PRO_VLA, PRO_VPV, PRO_VPA, PRO_QTD)
    VALUES (:K, LPAD(:M, 5, '0') || LPAD(:CI, 2, '0') || LPAD(:SI, 3, '0'),
            :MNOM || ' ' || IIF(:J < 5, :CN1, :CN2) || ' ' || :SZ,
            :M, :CC, :GRU, :MAR, :CLO,
            :COST / 10000.0000, :VLR / 100.00, :VLA / 100.00, :VPV / 100.00, :VPA / 100.00, :QTD);
    /* About 3% of the products are partly with consignment customers. */
    X = MOD(X * 48271, 2147483647);
    IF (X * 100 / 2147483647 < 3) THEN
    BEGIN
      X = MOD(X * 48271, 2147483647); CLI = 1000 + X * 200 / 2147483647;
      INSERT INTO ESTOQUETERCEIROS (ETE_PRO, ETE_CLI, ETE_QTD) VALUES (:K, :CLI, 1 + MOD(:X, 3));
      X = MOD(X * 48271, 2147483647);
      IF (X * 3 / 2147483647 = 0) THEN
        INSERT INTO ESTOQUETERCEIROS (ETE_PRO, ETE_CLI, ETE_QTD)
        VALUES (:K, :CLI + 1 + MOD(:X, 50), 1);
    END
    K = K + 1;
  END
END^
SET TERM ; ^
COMMIT;

--@phase cash days
SET TERM ^ ;
/* One period every day of the window (the last one still open), a second on about
   four days in ten. The dates carry midnight as their time, as the front end writes them. */
EXECUTE BLOCK AS
  DECLARE X BIGINT;
  DECLARE I INTEGER;
  DECLARE DT TIMESTAMP;
BEGIN
  X = 1 + MOD(CAST(RDB$GET_CONTEXT('USER_SESSION', 'DEMO_SEED') AS BIGINT) * 69069 + 2002, 2147483646);
  I = CAST(RDB$GET_CONTEXT('USER_SESSION', 'DEMO_DAYS') AS INTEGER) - 1;
  WHILE (I >= 0) DO
  BEGIN
    DT = CAST(CURRENT_DATE - I AS TIMESTAMP);
    INSERT INTO CAIXA (CXA_DTA, CXA_PER, CXA_SIT) VALUES (:DT, 1, IIF(:I = 0, 'A', 'F'));
    X = MOD(X * 48271, 2147483647);
    IF (X * 10 / 2147483647 < 4) THEN
      INSERT INTO CAIXA (CXA_DTA, CXA_PER, CXA_SIT) VALUES (:DT, 2, IIF(:I = 0, 'A', 'F'));
    I = I - 1;
  END
END^
SET TERM ; ^
COMMIT;

--@phase sales and cash movements
SET TERM ^ ;
/* Walks the cash days made above. Each sale document gets its own cash movement: type 8
   for a sale, 11 for a return, 16 for a consignment sale, 14 for a consignment settlement.
   Popular products (low codes) sell more often. Each period also has one or two receipts
   of instalments without a document. */
EXECUTE BLOCK AS
  DECLARE N INTEGER;
  DECLARE S INTEGER;
  DECLARE X BIGINT;
  DECLARE DT TIMESTAMP;
  DECLARE NPER INTEGER;
  DECLARE PER INTEGER;
  DECLARE NS INTEGER;
  DECLARE J INTEGER;
  DECLARE I INTEGER;
  DECLARE NI INTEGER;
  DECLARE R INTEGER;
  DECLARE TIP INTEGER;
  DECLARE SIT CHAR(1);
  DECLARE ISIT CHAR(1);
  DECLARE MOV INTEGER = 0;
  DECLARE MCX INTEGER = 0;
  DECLARE P INTEGER;
  DECLARE Q INTEGER;
  DECLARE PVLR NUMERIC(15,2);
  DECLARE PVPV NUMERIC(15,2);
  DECLARE PRU BIGINT;
  DECLARE TOP BIGINT;
  DECLARE DES BIGINT;
  DECLARE ACR BIGINT;
  DECLARE NET BIGINT;
  DECLARE DIN BIGINT;
  DECLARE CHQ BIGINT;
  DECLARE CRT BIGINT;
  DECLARE CRD BIGINT;
  DECLARE CRS BIGINT;
  DECLARE FLH BIGINT;
  DECLARE BLT BIGINT;
  DECLARE DPT BIGINT;
  DECLARE CDV BIGINT;
BEGIN
  N = CAST(RDB$GET_CONTEXT('USER_SESSION', 'DEMO_PRODUCTS') AS INTEGER);
  S = MAXVALUE(20, N / 200);
  X = 1 + MOD(CAST(RDB$GET_CONTEXT('USER_SESSION', 'DEMO_SEED') AS BIGINT) * 69069 + 3003, 2147483646);
  FOR SELECT CXA_DTA, MAX(CXA_PER) FROM CAIXA GROUP BY CXA_DTA ORDER BY CXA_DTA
      INTO :DT, :NPER DO
  BEGIN
    PER = 1;
    WHILE (PER <= NPER) DO
    BEGIN
      X = MOD(X * 48271, 2147483647);
      I = 1 + X * 2 / 2147483647;
      WHILE (I > 0) DO
      BEGIN
        MCX = MCX + 1;
        X = MOD(X * 48271, 2147483647);
        NET = 2000 + X * 48000 / 2147483647;
        X = MOD(X * 48271, 2147483647);
        IF (X * 2 / 2147483647 = 0) THEN
          INSERT INTO MOVIMENTOCAIXA (MCX_COD, MCX_DTA, MCX_PER, MCX_TIP, MCX_DIN)
          VALUES (:MCX, :DT, :PER, 8, :NET / 100.00);
        ELSE
          INSERT INTO MOVIMENTOCAIXA (MCX_COD, MCX_DTA, MCX_PER, MCX_TIP, MCX_CRT)
          VALUES (:MCX, :DT, :PER, 8, :NET / 100.00);
        I = I - 1;
      END
      PER = PER + 1;
    END

    X = MOD(X * 48271, 2147483647);
    NS = S * (80 + X * 41 / 2147483647) / 100;
    IF (EXTRACT(WEEKDAY FROM DT) = 0) THEN NS = NS / 2;
    IF (NS < 1) THEN NS = 1;
    J = 0;
    WHILE (J < NS) DO
    BEGIN
      X = MOD(X * 48271, 2147483647);
      PER = IIF(NPER > 1 AND X * 2 / 2147483647 = 1, 2, 1);
      X = MOD(X * 48271, 2147483647);
      R = X * 100 / 2147483647;
      IF (R < 85) THEN BEGIN TIP = 8; SIT = 'S'; END
      ELSE IF (R < 91) THEN BEGIN TIP = 11; SIT = 'E'; END
      ELSE IF (R < 96) THEN BEGIN TIP = 16; SIT = 'V'; END
      ELSE BEGIN TIP = 14; SIT = 'C'; END
      MOV = MOV + 1;
      MCX = MCX + 1;
      INSERT INTO MOVIMENTO (MOV_COD, MOV_DTF, MOV_PEF, MOV_MCF) VALUES (:MOV, :DT, :PER, :MCX);

      X = MOD(X * 48271, 2147483647);
      R = X * 100 / 2147483647;
      NI = CASE WHEN R < 35 THEN 1 WHEN R < 65 THEN 2 WHEN R < 85 THEN 3 WHEN R < 95 THEN 4 ELSE 5 END;
      TOP = 0;
      I = 1;
      WHILE (I <= NI) DO
      BEGIN
        X = MOD(X * 48271, 2147483647);
        P = X * N / 2147483647;
        X = MOD(X * 48271, 2147483647);
        P = 1 + P * (X * N / 2147483647) / N;
        SELECT PRO_VLR, PRO_VPV FROM PRODUTO WHERE PRO_COD = :P INTO :PVLR, :PVPV;
        PRU = CAST(IIF(PVPV > 0, PVPV, PVLR) * 100 AS BIGINT);
        X = MOD(X * 48271, 2147483647);
        R = X * 100 / 2147483647;
        Q = CASE WHEN R < 3 THEN 3 WHEN R < 13 THEN 2 ELSE 1 END;
        ISIT = SIT;
        X = MOD(X * 48271, 2147483647);
        R = X * 100 / 2147483647;
        IF (TIP = 8 AND R < 2) THEN ISIT = 'R';
        IF (TIP = 11 AND R < 30) THEN ISIT = 'D';
        INSERT INTO MOVIMENTOITENS (MOI_MOV, MOI_ITE, MOI_PRO, MOI_QTD, MOI_PRU, MOI_SIT)
        VALUES (:MOV, :I, :P, :Q, :PRU / 100.00, :ISIT);
        TOP = TOP + Q * PRU;
        I = I + 1;
      END

      DES = 0;
      ACR = 0;
      X = MOD(X * 48271, 2147483647);
      R = X * 100 / 2147483647;
      IF (TIP = 8 AND R < 10) THEN DES = TOP * 5 / 100;
      ELSE IF (TIP = 8 AND R < 15) THEN DES = TOP * 10 / 100;
      ELSE IF (TIP = 8 AND R < 17) THEN ACR = TOP * 2 / 100;
      UPDATE MOVIMENTO SET MOV_TOP = :TOP / 100.00, MOV_DES = :DES / 100.00, MOV_ACR = :ACR / 100.00
       WHERE MOV_COD = :MOV;
      NET = TOP - DES + ACR;

      DIN = 0; CHQ = 0; CRT = 0; CRD = 0; CRS = 0; FLH = 0; BLT = 0; DPT = 0; CDV = 0;
      X = MOD(X * 48271, 2147483647);
      R = X * 100 / 2147483647;
      IF (TIP = 11) THEN CDV = NET;
      ELSE IF (TIP <> 8) THEN
      BEGIN
        IF (R < 50) THEN DIN = NET; ELSE CRT = NET;
      END
      ELSE IF (R < 35) THEN DIN = NET;
      ELSE IF (R < 70) THEN CRT = NET;
      ELSE IF (R < 78) THEN CRD = NET;
      ELSE IF (R < 86) THEN BEGIN DIN = NET / 2; CRT = NET - DIN; END
      ELSE IF (R < 90) THEN CHQ = NET;
      ELSE IF (R < 93) THEN CRS = NET;
      ELSE IF (R < 95) THEN FLH = NET;
      ELSE IF (R < 97) THEN BLT = NET;
      ELSE IF (R < 99) THEN DPT = NET;
      ELSE BEGIN CDV = MINVALUE(NET, 5000); DIN = NET - CDV; END
      INSERT INTO MOVIMENTOCAIXA (MCX_COD, MCX_DTA, MCX_PER, MCX_TIP, MCX_DIN, MCX_CHQ, MCX_CRT,
                                  MCX_CRD, MCX_CRS, MCX_FLH, MCX_BLT, MCX_DPT, MCX_CDV, MCX_RCB)
      VALUES (:MCX, :DT, :PER, :TIP, :DIN / 100.00, :CHQ / 100.00, :CRT / 100.00,
              :CRD / 100.00, :CRS / 100.00, :FLH / 100.00, :BLT / 100.00, :DPT / 100.00,
              :CDV / 100.00, (:CRD + :CRS + :FLH + :BLT + :DPT) / 100.00);
      J = J + 1;
    END
  END
END^
SET TERM ; ^
COMMIT;
