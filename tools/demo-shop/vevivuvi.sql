/* Demo shop for the store-management database ("Vevivuvi"), filled after the schema and
   the shared classifications. demo-shop.sh runs each phase (a "--@phase" line starts one)
   in its own isql session, after setting the session context variables DEMO_SEED,
   DEMO_PRODUCTS, DEMO_DAYS and DEMO_BRANCHES.
   Randomness: the Park-Miller generator (x := x * 48271 mod 2^31-1), which stays inside
   BIGINT, seeded per phase from DEMO_SEED so that every phase is reproducible on its own.
   A draw in [0, n) is x * n / (2^31 - 1).
   Every trigger stays active: the change markers are stamped exactly as the front end's
   own writes stamp them, and every FIL_UAM stays 0 so that the first Malote sends
   everything. */

--@phase system properties, company and branches
INSERT INTO PROPSISTEMA (PRS_COD, PRS_PPDT, PRS_GLIC)
VALUES (1, 'S',
        'ZARVO-LICENCA' || ASCII_CHAR(10) ||
        'CLIENTE=Exemplo Modas' || ASCII_CHAR(10) ||
        'CONTRATO=456/2016' || ASCII_CHAR(10) ||
        'VALIDADE=31/12/2027');

/* The marker query joins EMPRESA on the branch code, so branch 1 reads company 1's
   'S' (prices by product) and the other branches read nothing (prices by model and
   article): both price lists are filled for every product. */
INSERT INTO EMPRESA (EMP_COD, EMP_RAZ, EMP_TCP, EMP_MPR) VALUES (1, 'Exemplo Modas Ltda', 'S', '999.9999-999');

INSERT INTO FORMAPAGTO (FPA_COD, FPA_NOM, FPA_CSB) VALUES (1, 'Dinheiro', 1);
INSERT INTO FORMAPAGTO (FPA_COD, FPA_NOM, FPA_CSB) VALUES (2, 'Cheque', 2);
INSERT INTO FORMAPAGTO (FPA_COD, FPA_NOM, FPA_CSB) VALUES (3, 'Cartão', 3);
INSERT INTO FORMAPAGTO (FPA_COD, FPA_NOM, FPA_CSB) VALUES (4, 'Crediário', 4);
INSERT INTO FORMAPAGTO (FPA_COD, FPA_NOM, FPA_CSB) VALUES (5, 'CredShop', 5);
INSERT INTO FORMAPAGTO (FPA_COD, FPA_NOM, FPA_CSB) VALUES (6, 'Folha', 6);
INSERT INTO FORMAPAGTO (FPA_COD, FPA_NOM, FPA_CSB) VALUES (7, 'Boleto', 7);
INSERT INTO FORMAPAGTO (FPA_COD, FPA_NOM, FPA_CSB) VALUES (8, 'Depósito', 8);

SET TERM ^ ;
/* Every branch sends its business data and keeps its own product rows. */
EXECUTE BLOCK AS
  DECLARE B INTEGER;
  DECLARE NB INTEGER;
BEGIN
  NB = CAST(RDB$GET_CONTEXT('USER_SESSION', 'DEMO_BRANCHES') AS INTEGER);
  B = 1;
  WHILE (B <= NB) DO
  BEGIN
    INSERT INTO FILIAL (FIL_EMP, FIL_COD, FIL_RAZ, FIL_APE, FIL_SBU, FIL_SEN, FIL_CEM,
                        FIL_PAT, FIL_PTA, FIL_UAM)
    VALUES (1, :B,
            'Exemplo Modas Comércio de Roupas Ltda' || IIF(:B = 1, '', ' - Filial ' || LPAD(:B, 2, '0')),
            DECODE(:B, 1, 'Exemplo Modas Matriz', 2, 'Filial Shopping', 3, 'Filial Centro',
                       4, 'Filial Praia', 5, 'Filial Rodoviária', 6, 'Filial Norte',
                       7, 'Filial Sul', 8, 'Filial Aeroporto', 'Filial ' || LPAD(:B, 2, '0')),
            'S', NULL, 'N', 1, 2, 0);
    B = B + 1;
  END
END^
SET TERM ; ^
COMMIT;

--@phase models, products and price lists
SET TERM ^ ;
/* Ten products per model: two colours in five sizes; every 250th product is a service.
   The composite code is the model's five digits, the colour's position and the size.
   Price list 1 is retail, 2 wholesale; about one model in ten has a retail price of its
   own for its first colour, and a few an inactive wholesale one. */
EXECUTE BLOCK AS
  DECLARE N INTEGER;
  DECLARE X BIGINT;
  DECLARE K INTEGER;
  DECLARE J INTEGER;
  DECLARE M INTEGER;
  DECLARE R INTEGER;
  DECLARE GRU INTEGER;
  DECLARE MAR INTEGER;
  DECLARE CLO INTEGER;
  DECLARE ATG INTEGER;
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
      X = MOD(X * 48271, 2147483647); ATG = 1 + X * 4 / 2147483647;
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
      INSERT INTO MODELO (MDL_EMP, MDL_COD, MDL_CCP, MDL_NOM) VALUES (1, :M, LPAD(:M, 5, '0'), :MNOM);
      /* Cost in ten-thousandths around the group's usual price (it goes to the branches'
         product rows); retail and wholesale end in ,90; one model in five is on promotion. */
      X = MOD(X * 48271, 2147483647);
      COST = DECODE(GRU, 1, 60, 2, 20, 3, 45, 4, 35, 5, 70, 6, 40, 7, 110, 8, 30, 9, 25,
                         10, 55, 11, 90, 18) * (7000 + X * 6001 / 2147483647);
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
      INSERT INTO EMPRESAPAUTAMODELOARTIGO (EPM_EMP, EPM_PAT, EPM_MDL, EPM_ATG, EPM_PRV, EPM_PRP)
      VALUES (1, 1, :M, :ATG, :VLR / 100.00, :VPV / 100.00);
      INSERT INTO EMPRESAPAUTAMODELOARTIGO (EPM_EMP, EPM_PAT, EPM_MDL, EPM_ATG, EPM_PRV, EPM_PRP)
      VALUES (1, 2, :M, :ATG, :VLA / 100.00, :VPA / 100.00);
      X = MOD(X * 48271, 2147483647);
      R = X * 100 / 2147483647;
      IF (R < 10) THEN
        INSERT INTO EMPRESAPAUTAMODELOTAMANHO (PMT_EMP, PMT_PAT, PMT_MDL, PMT_COR, PMT_TAM, PMT_SIT, PMT_PRV, PMT_PRP)
        VALUES (1, 1, :M, DECODE(:C1, 12, '12A', 19, '19B', LPAD(:C1, 2, '0')), 0, 'A',
                (:VLR + 1000) / 100.00, IIF(:VPV > 0, (:VPV + 1000) / 100.00, 0));
      IF (R < 3) THEN
        INSERT INTO EMPRESAPAUTAMODELOTAMANHO (PMT_EMP, PMT_PAT, PMT_MDL, PMT_COR, PMT_TAM, PMT_SIT, PMT_PRV, PMT_PRP)
        VALUES (1, 2, :M, DECODE(:C1, 12, '12A', 19, '19B', LPAD(:C1, 2, '0')), 0, 'I',
                (:VLA + 500) / 100.00, 0);
    END
    IF (MOD(K, 250) = 0) THEN
    BEGIN
      X = MOD(X * 48271, 2147483647);
      R = X * 4 / 2147483647;
      INSERT INTO PRODUTO (PRO_EMP, PRO_COD, PRO_CCP, PRO_NOM, PRO_TIP)
      VALUES (1, :K, '9' || LPAD(:K, 9, '0'),
              DECODE(:R, 0, 'Ajuste de Barra', 1, 'Bordado Personalizado', 2, 'Embalagem para Presente',
                     'Conserto de Zíper'), 'S');
      INSERT INTO EMPRESAPAUTAPRODUTO (EPP_EMP, EPP_PAT, EPP_PRO, EPP_PRV, EPP_PRP)
      VALUES (1, 1, :K, 15 + 5 * :R, 0);
      INSERT INTO EMPRESAPAUTAPRODUTO (EPP_EMP, EPP_PAT, EPP_PRO, EPP_PRV, EPP_PRP)
      VALUES (1, 2, :K, 15 + 5 * :R, 0);
    END
    ELSE
    BEGIN
      CI = IIF(J < 5, C1, C2);
      SI = MOD(J, 5) + 1;
      CC = DECODE(CI, 12, '12A', 19, '19B', LPAD(CI, 2, '0'));
      SZ = CASE
             WHEN GRU IN (1, 4, 9) THEN DECODE(SI, 1, '38', 2, '40', 3, '42', 4, '44', '46')
             WHEN GRU = 11 THEN DECODE(SI, 1, '37', 2, '38', 3, '39', 4, '40', '41')
             ELSE DECODE(SI, 1, 'PP', 2, 'P', 3, 'M', 4, 'G', 'GG')
           END;
      INSERT INTO PRODUTO (PRO_EMP, PRO_COD, PRO_CCP, PRO_NOM, PRO_TIP, PRO_MDL, PRO_ATG, PRO_COR,
                           PRO_GRU, PRO_MAR, PRO_CLO)
      VALUES (1, :K, LPAD(:M, 5, '0') || LPAD(:CI, 2, '0') || LPAD(:SI, 3, '0'),
              :MNOM || ' ' || IIF(:J < 5, :CN1, :CN2) || ' ' || :SZ, 'P',
              :M, :ATG, :CC, :GRU, :MAR, :CLO);
      INSERT INTO EMPRESAPAUTAPRODUTO (EPP_EMP, EPP_PAT, EPP_PRO, EPP_PRV, EPP_PRP)
      VALUES (1, 1, :K, :VLR / 100.00, :VPV / 100.00);
      INSERT INTO EMPRESAPAUTAPRODUTO (EPP_EMP, EPP_PAT, EPP_PRO, EPP_PRV, EPP_PRP)
      VALUES (1, 2, :K, :VLA / 100.00, :VPA / 100.00);
    END
    K = K + 1;
  END
END^
SET TERM ; ^
COMMIT;

--@phase branch products, stock and consigned stock
SET TERM ^ ;
/* Branch 1 carries every product, the others about 85% of them. Cost is about retail
   / 2.2, a few percent apart between branches. Stock sits in location 1, for one
   product in five also in location 2; a little of it is reserved. */
EXECUTE BLOCK AS
  DECLARE NB INTEGER;
  DECLARE X BIGINT;
  DECLARE B INTEGER;
  DECLARE P INTEGER;
  DECLARE TIP CHAR(1);
  DECLARE PRV NUMERIC(15,2);
  DECLARE COST BIGINT;
  DECLARE QTP INTEGER;
  DECLARE QTR INTEGER;
  DECLARE CLI INTEGER;
BEGIN
  NB = CAST(RDB$GET_CONTEXT('USER_SESSION', 'DEMO_BRANCHES') AS INTEGER);
  X = 1 + MOD(CAST(RDB$GET_CONTEXT('USER_SESSION', 'DEMO_SEED') AS BIGINT) * 69069 + 4004, 2147483646);
  FOR SELECT PRO_COD, PRO_TIP, EPP_PRV
        FROM PRODUTO
        JOIN EMPRESAPAUTAPRODUTO ON EPP_EMP = PRO_EMP AND EPP_PAT = 1 AND EPP_PRO = PRO_COD
       WHERE PRO_EMP = 1
       ORDER BY PRO_COD
      INTO :P, :TIP, :PRV DO
  BEGIN
    B = 1;
    WHILE (B <= NB) DO
    BEGIN
      X = MOD(X * 48271, 2147483647);
      IF (B = 1 OR X * 100 / 2147483647 < 85) THEN
      BEGIN
        X = MOD(X * 48271, 2147483647);
        COST = IIF(TIP = 'P', CAST(PRV * 10000 AS BIGINT) * 10 / 22, 0);
        IF (B > 1) THEN COST = COST * (97 + X * 7 / 2147483647) / 100;
        INSERT INTO PRODUTOFILIAL (PRF_EMP, PRF_FIL, PRF_PRO, PRF_PRC)
        VALUES (1, :B, :P, :COST / 10000.0000);
        IF (TIP = 'P') THEN
        BEGIN
          X = MOD(X * 48271, 2147483647);
          QTP = X * 30 / 2147483647 - 3;
          IF (QTP < 0) THEN QTP = 0;
          X = MOD(X * 48271, 2147483647);
          QTR = IIF(X * 10 / 2147483647 = 0, MINVALUE(QTP, 1 + MOD(X, 2)), 0);
          INSERT INTO PRODUTOLOCAL (PRL_EMP, PRL_FIL, PRL_LOC, PRL_PRO, PRL_QTP, PRL_QTR)
          VALUES (1, :B, 1, :P, :QTP, :QTR);
          X = MOD(X * 48271, 2147483647);
          IF (X * 5 / 2147483647 = 0) THEN
            INSERT INTO PRODUTOLOCAL (PRL_EMP, PRL_FIL, PRL_LOC, PRL_PRO, PRL_QTP, PRL_QTR)
            VALUES (1, :B, 2, :P, 1 + MOD(:X, 10), 0);
          X = MOD(X * 48271, 2147483647);
          IF (X * 100 / 2147483647 < 3) THEN
          BEGIN
            X = MOD(X * 48271, 2147483647); CLI = 1000 + X * 200 / 2147483647;
            INSERT INTO ESTOQUETERCEIROS (ETE_EMP, ETE_FIL, ETE_PRO, ETE_CLI, ETE_QTD)
            VALUES (1, :B, :P, :CLI, 1 + MOD(:X, 3));
          END
        END
      END
      B = B + 1;
    END
  END
END^
SET TERM ; ^
COMMIT;

--@phase cash days
SET TERM ^ ;
/* Every branch has period 1 every day of the window and a second period on about four
   days in ten. */
EXECUTE BLOCK AS
  DECLARE NB INTEGER;
  DECLARE X BIGINT;
  DECLARE I INTEGER;
  DECLARE B INTEGER;
  DECLARE DT DATE;
BEGIN
  NB = CAST(RDB$GET_CONTEXT('USER_SESSION', 'DEMO_BRANCHES') AS INTEGER);
  X = 1 + MOD(CAST(RDB$GET_CONTEXT('USER_SESSION', 'DEMO_SEED') AS BIGINT) * 69069 + 2002, 2147483646);
  I = CAST(RDB$GET_CONTEXT('USER_SESSION', 'DEMO_DAYS') AS INTEGER) - 1;
  WHILE (I >= 0) DO
  BEGIN
    DT = CURRENT_DATE - I;
    B = 1;
    WHILE (B <= NB) DO
    BEGIN
      INSERT INTO CAIXA (CXA_EMP, CXA_FIL, CXA_DTA, CXA_PER, CXA_TIP) VALUES (1, :B, :DT, 1, 'A');
      X = MOD(X * 48271, 2147483647);
      IF (X * 10 / 2147483647 < 4) THEN
        INSERT INTO CAIXA (CXA_EMP, CXA_FIL, CXA_DTA, CXA_PER, CXA_TIP) VALUES (1, :B, :DT, 2, 'A');
      B = B + 1;
    END
    I = I - 1;
  END
END^
SET TERM ; ^
COMMIT;

--@phase sales, instalments and items
SET TERM ^ ;
/* Walks the branches' cash days made above. Reasons: 4 sale, 1 return, 9 consignment
   sale. Sales and consignment sales are paid in instalments: type 1 by MOV_FPA, the
   others by MOV_FPC; a cash sale sometimes records its change as instalment 0. Popular
   products (low codes) sell more often; branch 1 sells most. */
EXECUTE BLOCK AS
  DECLARE N INTEGER;
  DECLARE S INTEGER;
  DECLARE X BIGINT;
  DECLARE DT DATE;
  DECLARE FIL INTEGER;
  DECLARE NS INTEGER;
  DECLARE J INTEGER;
  DECLARE I INTEGER;
  DECLARE NI INTEGER;
  DECLARE NP INTEGER;
  DECLARE R INTEGER;
  DECLARE MOT INTEGER;
  DECLARE SIT CHAR(1);
  DECLARE ISIT CHAR(1);
  DECLARE FPA INTEGER;
  DECLARE FPC INTEGER;
  DECLARE MOV INTEGER = 0;
  DECLARE P INTEGER;
  DECLARE Q INTEGER;
  DECLARE PRV NUMERIC(15,2);
  DECLARE PRP NUMERIC(15,2);
  DECLARE PRU BIGINT;
  DECLARE TOP BIGINT;
  DECLARE DES BIGINT;
  DECLARE ACR BIGINT;
  DECLARE NET BIGINT;
  DECLARE PART BIGINT;
BEGIN
  N = CAST(RDB$GET_CONTEXT('USER_SESSION', 'DEMO_PRODUCTS') AS INTEGER);
  S = MAXVALUE(20, N / 200);
  X = 1 + MOD(CAST(RDB$GET_CONTEXT('USER_SESSION', 'DEMO_SEED') AS BIGINT) * 69069 + 3003, 2147483646);
  FOR SELECT CXA_DTA, CXA_FIL FROM CAIXA
       WHERE CXA_EMP = 1 AND CXA_PER = 1
       ORDER BY CXA_DTA, CXA_FIL
      INTO :DT, :FIL DO
  BEGIN
    X = MOD(X * 48271, 2147483647);
    NS = S * (80 + X * 41 / 2147483647) / 100 * MAXVALUE(50, 110 - 10 * FIL) / 100;
    IF (EXTRACT(WEEKDAY FROM DT) = 0) THEN NS = NS / 2;
    IF (NS < 1) THEN NS = 1;
    J = 0;
    WHILE (J < NS) DO
    BEGIN
      X = MOD(X * 48271, 2147483647);
      R = X * 100 / 2147483647;
      IF (R < 88) THEN BEGIN MOT = 4; SIT = 'S'; END
      ELSE IF (R < 94) THEN BEGIN MOT = 1; SIT = 'E'; END
      ELSE BEGIN MOT = 9; SIT = 'V'; END
      MOV = MOV + 1;
      INSERT INTO MOVIMENTO (MOV_COD, MOV_EMP, MOV_FIL, MOV_DTF, MOV_MOT)
      VALUES (:MOV, 1, :FIL, :DT, :MOT);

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
        SELECT EPP_PRV, EPP_PRP FROM EMPRESAPAUTAPRODUTO
         WHERE EPP_EMP = 1 AND EPP_PAT = 1 AND EPP_PRO = :P
          INTO :PRV, :PRP;
        PRU = CAST(IIF(PRP > 0, PRP, PRV) * 100 AS BIGINT);
        X = MOD(X * 48271, 2147483647);
        R = X * 100 / 2147483647;
        Q = CASE WHEN R < 3 THEN 3 WHEN R < 13 THEN 2 ELSE 1 END;
        ISIT = SIT;
        X = MOD(X * 48271, 2147483647);
        R = X * 100 / 2147483647;
        IF (MOT = 9 AND R < 10) THEN ISIT = 'R';
        IF (MOT = 1 AND R < 30) THEN ISIT = 'D';
        INSERT INTO MOVIMENTOITENS (MOI_MOV, MOI_ITE, MOI_EMP, MOI_PRO, MOI_QTD, MOI_PRU, MOI_SIT)
        VALUES (:MOV, :I, 1, :P, :Q, :PRU / 100.00, :ISIT);
        TOP = TOP + Q * PRU;
        I = I + 1;
      END

      DES = 0;
      ACR = 0;
      FPA = NULL;
      FPC = NULL;
      NP = 0;
      IF (MOT <> 1) THEN
      BEGIN
        X = MOD(X * 48271, 2147483647);
        R = X * 100 / 2147483647;
        IF (R < 10) THEN DES = TOP * 5 / 100;
        ELSE IF (R < 15) THEN DES = TOP * 10 / 100;
        ELSE IF (R < 17) THEN ACR = TOP * 2 / 100;
        X = MOD(X * 48271, 2147483647);
        R = X * 100 / 2147483647;
        FPA = CASE WHEN R < 35 THEN 1 WHEN R < 70 THEN 3 WHEN R < 80 THEN 4 WHEN R < 85 THEN 2
                   WHEN R < 89 THEN 5 WHEN R < 92 THEN 6 WHEN R < 96 THEN 7 ELSE 8 END;
        FPC = FPA;
        NP = 1;
        X = MOD(X * 48271, 2147483647);
        R = X * 100 / 2147483647;
        IF (FPA IN (3, 4, 5, 7) AND R < 40) THEN
          NP = 2 + MOD(X, 3);
        ELSE IF (FPA = 1 AND R < 10) THEN
        BEGIN
          FPC = 4;
          NP = 2 + MOD(X, 3);
        END
      END
      UPDATE MOVIMENTO SET MOV_FPA = :FPA, MOV_FPC = :FPC, MOV_TOP = :TOP / 100.00,
                           MOV_DES = :DES / 100.00, MOV_ACR = :ACR / 100.00
       WHERE MOV_COD = :MOV;
      NET = TOP - DES + ACR;

      IF (NP > 0) THEN
      BEGIN
        PART = NET / NP;
        I = 1;
        WHILE (I <= NP) DO
        BEGIN
          INSERT INTO MOVIMENTOPARCELAS (MOP_MOV, MOP_NRO, MOP_TIP, MOP_VLR)
          VALUES (:MOV, :I, IIF(:I = 1, 1, 2),
                  IIF(:I = 1, :NET - :PART * (:NP - 1), :PART) / 100.00);
          I = I + 1;
        END
        X = MOD(X * 48271, 2147483647);
        IF (FPA = 1 AND X * 100 / 2147483647 < 15) THEN
          INSERT INTO MOVIMENTOPARCELAS (MOP_MOV, MOP_NRO, MOP_TIP, MOP_VLR)
          VALUES (:MOV, 0, 1, (50 + MOD(:X, 1950)) / 100.00);
      END
      J = J + 1;
    END
  END
END^
SET TERM ; ^
COMMIT;
