/*
 * Builds the Malote's SQL as plain strings. There are two counter reads with last update and type
 * code, one currency read, and two pairs of row queries: ConsultaM1/S1 take a branch only, and
 * ConsultaM2/S2 also take a company. Integer arguments are spliced in as decimal text, so nothing
 * is quoted or bound. Each row query returns only rows whose update stamp is above the marker. The
 * cash queries keep only dates later than 60 days before today, and both halves of their union
 * share the same 28 columns.
 */
#include "service/MaloteQueries.h"

#include <initializer_list>

// The description's fixed texts and tables keep their own layout.
// clang-format off
namespace zarvo {

namespace {

// Gives the decimal text of an int. This is the only way an argument enters a query, so each
// spliced value is digits with an optional minus sign.
std::string Num(int v) { return std::to_string(v); }

// Concatenates the pieces in order with nothing between them, so each piece must carry its own
// spaces. An empty list gives an empty string.
std::string Join(std::initializer_list<std::string> pieces) {
  std::string s;
  for (const auto& p : pieces) s += p;
  return s;
}

// Holds the price part of ConsultaS2. The column texts give PRO_VLR/PRO_VPV and PRO_VLA/PRO_VPA,
// each ending in a comma so the select list goes on. The join texts feed them, one on FIL_PAT and
// one on FIL_PTA.
struct TPrecos {
  std::string ColunasVarejo, ColunasAtacado, JuncoesVarejo, JuncoesAtacado;
};

// Only the exact text "S" selects per-product prices; any other code, an empty one included, takes
// the second set. Aliases 1 and 2 let one table be joined twice, once on FIL_PAT and once on
// FIL_PTA.
TPrecos PrecosDoTipo(const std::string& tipoCodigo) {
  // Prices come from EMPRESAPAUTAPRODUTO for the product code, and Coalesce gives 0 when the
  // product has no row for that FIL_PAT or FIL_PTA.
  if (tipoCodigo == "S")
    return {" Coalesce(EPP1.EPP_PRV,0) as PRO_VLR, Coalesce(EPP1.EPP_PRP,0) as PRO_VPV, ",
            " Coalesce(EPP2.EPP_PRV,0) as PRO_VLA, Coalesce(EPP2.EPP_PRP,0) as PRO_VPA, ",
            " LEFT JOIN EMPRESAPAUTAPRODUTO EPP1 ON EPP1.EPP_EMP = PRO_EMP and EPP1.EPP_PAT = FIL_PAT and EPP1.EPP_PRO = PRO_COD ",
            " LEFT JOIN EMPRESAPAUTAPRODUTO EPP2 ON EPP2.EPP_EMP = PRO_EMP and EPP2.EPP_PAT = FIL_PTA and EPP2.EPP_PRO = PRO_COD "};
  // Each price tries EMPRESAPAUTAMODELOTAMANHO first (PMT_TAM 0, PMT_SIT 'A'), then
  // EMPRESAPAUTAMODELOARTIGO for the product's model and article, and falls back to 0. The first
  // join also needs PRS_PPDT = 'S', a PROPSISTEMA column that ConsultaS2 joins onto every row.
  // With any other value PMT finds nothing and EPM's price is used.
  return {" Coalesce(PMT1.PMT_PRV, EPM1.EPM_PRV,0) as PRO_VLR, Coalesce(PMT1.PMT_PRP, EPM1.EPM_PRP,0) as PRO_VPV, ",
          " Coalesce(PMT2.PMT_PRV, EPM2.EPM_PRV,0) as PRO_VLA, Coalesce(PMT2.PMT_PRP, EPM2.EPM_PRP,0) as PRO_VPA, ",
          " LEFT JOIN EMPRESAPAUTAMODELOARTIGO  EPM1 ON EPM1.EPM_EMP = PRO_EMP and EPM1.EPM_PAT = FIL_PAT and EPM1.EPM_MDL = PRO_MDL and EPM1.EPM_ATG = PRO_ATG  LEFT JOIN EMPRESAPAUTAMODELOTAMANHO PMT1 ON PMT1.PMT_EMP = PRO_EMP and PMT1.PMT_PAT = FIL_PAT and PMT1.PMT_MDL = PRO_MDL and PMT1.PMT_COR = PRO_COR and PMT1.PMT_TAM = 0 and PMT1.PMT_SIT = 'A' and PRS_PPDT = 'S'",
          " LEFT JOIN EMPRESAPAUTAMODELOARTIGO  EPM2 ON EPM2.EPM_EMP = PRO_EMP and EPM2.EPM_PAT = FIL_PTA and EPM2.EPM_MDL = PRO_MDL and EPM2.EPM_ATG = PRO_ATG  LEFT JOIN EMPRESAPAUTAMODELOTAMANHO PMT2 ON PMT2.PMT_EMP = PRO_EMP and PMT2.PMT_PAT = FIL_PTA and PMT2.PMT_MDL = PRO_MDL and PMT2.PMT_COR = PRO_COR and PMT2.PMT_TAM = 0 and PMT2.PMT_SIT = 'A' and PRS_PPDT = 'S'"};
}

}  // namespace

// Returns one row from PROPSISTEMA. gen_id with step 0 reads GEN_MCX_UAM's current value without
// moving it, beside PRS_UAM and a fixed 'C' as TIPOCODIGO.
std::string ConsultaK1() { return "select gen_id(GEN_MCX_UAM,0) as GENERATOR, PRS_UAM as ULTIMAATUALIZACAO, 'C' as TIPOCODIGO from PROPSISTEMA"; }

// Returns the same three columns for one company and branch: GEN_CXA_UAM's current value, FIL_UAM
// and EMP_TCP. There is no row when FILIAL has no such pair, and TIPOCODIGO is null when the left
// join to EMPRESA finds nothing.
std::string ConsultaK2(int empresa, int filial) {
  return Join({"select gen_id(GEN_CXA_UAM,0) as GENERATOR, FIL_UAM as ULTIMAATUALIZACAO, EMP_TCP as TIPOCODIGO from FILIAL left join EMPRESA on EMP_COD = FIL_COD where FIL_EMP = ", Num(empresa), " and FIL_COD = ", Num(filial)});
}

// Reads a single value from MOEDA for a code fixed in the text; the query takes no argument.
std::string ConsultaCotacao() { return "select TBM_VLR from MOEDA where TBM_COD = 790 "; }

// Returns one branch's cash and sales totals in two union halves. 'CAIXA' rows carry the money
// columns with every quantity and value 0.00, and 'VENDA' rows the reverse. group by 1,2,3,4,5
// gives one row per date, period, branch and product (null for CAIXA). order by 28 sorts on TIPO,
// so every 'CAIXA' row comes before every 'VENDA' row.
std::string ConsultaM1(int filial, int marcador) {
  // FILIAL is joined on the constant branch code, so every row names that branch. coalesce turns
  // the money sums to 0 when no MCX_TIP = 8 row exists. A sale's value spreads the movement's
  // discounts less its surcharge over its items. For example, quantity 2 at 50.00 with MOV_DES 10
  // and MOV_TOP 200 gives 2*50*(1-10/200) = 95.00, computed as Float and rounded per item before
  // summing. mov_top > 0 keeps the divisor from being zero. Where-conditions on joined columns
  // drop rows whose left joins found nothing.
  return Join({
      " select CXA_DTA, CXA_PER, FIL_COD, coalesce(FIL_APE,FIL_RAZ) as FIL_APE, null as PRO_COD,         coalesce(SUM(MCX_DIN),0) as MCX_DIN, coalesce(SUM(MCX_CHQ),0) as MCX_CHQ, coalesce(SUM(MCX_CRT),0) as MCX_CRT, coalesce(SUM(MCX_CRD),0) as MCX_CRD,         coalesce(SUM(MCX_CRS),0) as MCX_CRS, coalesce(SUM(MCX_FLH),0) as MCX_FLH, coalesce(SUM(MCX_BLT),0) as MCX_BLT, coalesce(SUM(MCX_DPT),0) as MCX_DPT,         coalesce(SUM(MCX_CDV),0) as MCX_CDV, coalesce(SUM(MCX_CRM),0) as MCX_CRM, coalesce(SUM(MCX_TCR),0) as MCX_TCR, coalesce(SUM(MCX_RCB),0) as MCX_RCB,         sum(0.00) as QTDVENDA,         sum(0.00) as QTDVENDACONSIGNADO,         sum(0.00) as QTDDEVOLUCAO,         sum(0.00) as QTDDEVOLUCAOCONSIGNADO,         sum(0.00) as QTDREMESSACONSIGNADO,         sum(0.00) as VLRVENDA,         sum(0.00) as VLRVENDACONSIGNADO,         sum(0.00) as VLRDEVOLUCAO,         sum(0.00) as VLRDEVOLUCAOCONSIGNADO,         sum(0.00) as VLRREMESSACONSIGNADO,         'CAIXA' as TIPO  from CAIXA  left join MOVIMENTOCAIXA on MCX_DTA = CXA_DTA and MCX_PER = CXA_PER and MCX_TIP = 8  left join FILIAL on FIL_COD =  ",
      Num(filial),
      " where CXA_UAM > ",
      Num(marcador),
      "   and Cast(CXA_DTA as date) > Cast('now' as date)-60 ",
      " group by 1,2,3,4,5 ",
      " UNION ALL ",
      " select CXA_DTA, CXA_PER, FIL_COD, coalesce(FIL_APE,FIL_RAZ) as FIL_APE,  PRO_COD, ",
      "        SUM(0.00) as MCX_DIN, SUM(0.00) as MCX_CHQ, SUM(0.00) as MCX_CRT, SUM(0.00) as MCX_CRD, ",
      "        SUM(0.00) as MCX_CRS, SUM(0.00) as MCX_FLH, SUM(0.00) as MCX_BLT, SUM(0.00) as MCX_DPT, ",
      "        SUM(0.00) as MCX_CDV, SUM(0.00) as MCX_CRM, SUM(0.00) as MCX_TCR, SUM(0.00) as MCX_RCB, ",
      "        sum(case MOI_SIT when 'S' then MOI_QTD else 0 end) as QTDVENDA, ",
      "        sum(case MOI_SIT when 'V' then MOI_QTD else 0 end) as QTDVENDACONSIGNADO, ",
      "        sum(case MOI_SIT when 'E' then MOI_QTD else 0 end) as QTDDEVOLUCAO, ",
      "        sum(case MOI_SIT when 'D' then MOI_QTD else 0 end) as QTDDEVOLUCAOCONSIGNADO, ",
      "        sum(case MOI_SIT when 'R' then MOI_QTD else 0 end) as QTDREMESSACONSIGNADO, ",
      "        sum(cast(case MOI_SIT when 'S' then MOI_QTD * MOI_PRU * (1-cast(MOV_DES+MOV_DSP+MOV_DAD-MOV_ACR as Float)/MOV_TOP) else 0 end as Numeric(15,2))) as VLRVENDA, ",
      "        sum(cast(case MOI_SIT when 'V' then MOI_QTD * MOI_PRU * (1-cast(MOV_DES+MOV_DSP+MOV_DAD-MOV_ACR as Float)/MOV_TOP) else 0 end as Numeric(15,2))) as VLRVENDACONSIGNADO, ",
      "        sum(cast(case MOI_SIT when 'E' then MOI_QTD * MOI_PRU * (1-cast(MOV_DES+MOV_DSP+MOV_DAD-MOV_ACR as Float)/MOV_TOP) else 0 end as Numeric(15,2))) as VLRDEVOLUCAO, ",
      "        sum(cast(case MOI_SIT when 'D' then MOI_QTD * MOI_PRU * (1-cast(MOV_DES+MOV_DSP+MOV_DAD-MOV_ACR as Float)/MOV_TOP) else 0 end as Numeric(15,2))) as VLRDEVOLUCAOCONSIGNADO, ",
      "        sum(cast(case MOI_SIT when 'R' then MOI_QTD * MOI_PRU * (1-cast(MOV_DES+MOV_DSP+MOV_DAD-MOV_ACR as Float)/MOV_TOP) else 0 end as Numeric(15,2))) as VLRREMESSACONSIGNADO, ",
      "        'VENDA' as TIPO ",
      " from CAIXA ",
      " left join MOVIMENTOCAIXA on MCX_DTA = CXA_DTA and MCX_PER = CXA_PER ",
      " left join MOVIMENTO on MOV_DTF = MCX_DTA and MOV_PEF = MCX_PER and MOV_MCF = MCX_COD ",
      " left join movimentoitens on MOI_MOV = MOV_COD ",
      " left join produto on pro_cod = moi_pro ",
      " left join FILIAL on FIL_COD =  ",
      Num(filial),
      " where CXA_UAM > ",
      Num(marcador),
      "   and (mcx_tip in (8,16) or (mcx_tip = 11 and moi_sit = 'D') or  (mcx_tip = 14 and moi_sit = 'C')  ) ",
      "   and mov_top > 0 ",
      "   and pro_uam > ",
      Num(marcador),
      "   and Cast(CXA_DTA as date) > Cast('now' as date)-60 ",
      " group by 1,2,3,4,5 ",
      " order by 28; ",
  });
}

// Returns products whose PRO_UAM is above the marker. Price and stock columns are read straight
// from PRODUTO, and consigned stock is summed from ESTOQUETERCEIROS, giving 0 when there is none.
// Branch code and name come from the constant FILIAL join, and the rows are not ordered.
std::string ConsultaS1(int filial, int marcador) {
  return Join({
      " select PRO_COD,(select * from sp_mascara_produto(PRO_CCP)) as PRO_CCP, PRO_NOM, (MDL_CCP) as  PRO_MDL, PRO_COR, COR_NOM, PRO_CLO, CLO_NOM, PRO_GRU, GRU_NOM, PRO_MAR, MAR_NOM,         PRO_PRC, PRO_VLR, PRO_VLA, PRO_VPV, PRO_VPA, PRO_QTD,         (select coalesce(sum(ETE_QTD),0) from ESTOQUETERCEIROS where ETE_PRO = PRO_COD) as QTDCONSIGNADO,         FIL_COD, coalesce(FIL_APE,FIL_RAZ) as FIL_APE  from PRODUTO  left join MODELO  on MDL_COD = PRO_MDL  left join COR     on COR_COD = PRO_COR  left join GRUPO   on GRU_COD = PRO_GRU  left join MARCA   on MAR_COD = PRO_MAR  left join COLECAO on CLO_COD = PRO_CLO  left join FILIAL on FIL_COD =  ",
      Num(filial),
      " where pro_uam > ",
      Num(marcador),
  });
}

// Works like ConsultaM1 but limited to CXA_EMP, CXA_FIL and CXA_TIP 'A', with the same 28 columns,
// grouping and order. Here the 'CAIXA' money comes from payment parcels of the branch's movements
// rather than from MOVIMENTOCAIXA.
std::string ConsultaM2(int empresa, int filial, int marcador) {
  // Each parcel's value lands in the column for its payment form's FPA_CSB (1 to 8), and MCX_RCB
  // adds codes 4 to 8. The form is MOV_FPA when MOP_TIP is 1, otherwise MOV_FPC. A parcel with
  // MOP_NRO not above 0 finds no form, so every case gives it 0. Since each case ends in else 0,
  // these sums need no coalesce. In 'VENDA', items whose PRO_TIP is not 'P' share PRO_COD -1 and
  // group into one row. That column has no alias; the union names it PRO_COD from the first half.
  return Join({
      "select CXA_DTA, CXA_PER, FIL_COD, coalesce(FIL_APE,FIL_RAZ) as FIL_APE, null as PRO_COD,        sum(case FPA_CSB when 1 then MOP_VLR else 0 end) as MCX_DIN,        sum(case FPA_CSB when 2 then MOP_VLR else 0 end) as MCX_CHQ,        sum(case FPA_CSB when 3 then MOP_VLR else 0 end) as MCX_CRT,        sum(case FPA_CSB when 4 then MOP_VLR else 0 end) as MCX_CRD,        sum(case FPA_CSB when 5 then MOP_VLR else 0 end) as MCX_CRS,        sum(case FPA_CSB when 6 then MOP_VLR else 0 end) as MCX_FLH,        sum(case FPA_CSB when 7 then MOP_VLR else 0 end) as MCX_BLT,        sum(case FPA_CSB when 8 then MOP_VLR else 0 end) as MCX_DPT,        sum(0.00) as MCX_CDV,        sum(0.00) as MCX_CRM,        sum(0.00) as MCX_TCR,            sum(case FPA_CSB when 4 then MOP_VLR else 0 end)          + sum(case FPA_CSB when 5 then MOP_VLR else 0 end)          + sum(case FPA_CSB when 6 then MOP_VLR else 0 end)          + sum(case FPA_CSB when 7 then MOP_VLR else 0 end)          + sum(case FPA_CSB when 8 then MOP_VLR else 0 end) as MCX_RCB,        sum(0.00) as QTDVENDA,        sum(0.00) as QTDVENDACONSIGNADO,        sum(0.00) as QTDDEVOLUCAO,        sum(0.00) as QTDDEVOLUCAOCONSIGNADO,        sum(0.00) as QTDREMESSACONSIGNADO,        sum(0.00) as VLRVENDA,        sum(0.00) as VLRVENDACONSIGNADO,        sum(0.00) as VLRDEVOLUCAO,        sum(0.00) as VLRDEVOLUCAOCONSIGNADO,        sum(0.00) as VLRREMESSACONSIGNADO,        'CAIXA' as TIPO from CAIXA left join FILIAL on FIL_EMP = CXA_EMP and FIL_COD = CXA_FIL left join MOVIMENTO on MOV_EMP = CXA_EMP and MOV_FIL = CXA_FIL and MOV_DTF = CXA_DTA and MOV_MOT = 4 left join MOVIMENTOPARCELAS on MOP_MOV = MOV_COD left join FORMAPAGTO on FPA_COD = iif(MOP_TIP = 1, MOV_FPA, MOV_FPC) and MOP_NRO > 0 where CXA_EMP = ",
      Num(empresa),
      "  and CXA_FIL = ",
      Num(filial),
      "  and CXA_UAM > ",
      Num(marcador),
      "  and CXA_TIP = 'A'",
      "  and Cast(CXA_DTA as date) > Cast('now' as date)-60 ",
      " group by 1,2,3,4,5 ",
      "union all ",
      "select CXA_DTA, CXA_PER, FIL_COD, coalesce(FIL_APE,FIL_RAZ) as FIL_APE, case PRO_TIP when 'P' then PRO_COD else -1 end, ",
      "       SUM(0.00) as MCX_DIN, SUM(0.00) as MCX_CHQ, SUM(0.00) as MCX_CRT, SUM(0.00) as MCX_CRD, ",
      "       SUM(0.00) as MCX_CRS, SUM(0.00) as MCX_FLH, SUM(0.00) as MCX_BLT, SUM(0.00) as MCX_DPT, ",
      "       SUM(0.00) as MCX_CDV, SUM(0.00) as MCX_CRM, SUM(0.00) as MCX_TCR, SUM(0.00) as MCX_RCB, ",
      "       sum(case MOI_SIT when 'S' then MOI_QTD else 0 end) as QTDVENDA, ",
      "       sum(case MOI_SIT when 'V' then MOI_QTD else 0 end) as QTDVENDACONSIGNADO, ",
      "       sum(case MOI_SIT when 'E' then MOI_QTD else 0 end) as QTDDEVOLUCAO, ",
      "       sum(case MOI_SIT when 'D' then MOI_QTD else 0 end) as QTDDEVOLUCAOCONSIGNADO, ",
      "       sum(case MOI_SIT when 'R' then MOI_QTD else 0 end) as QTDREMESSACONSIGNADO, ",
      "       sum(cast(case MOI_SIT when 'S' then MOI_QTD * MOI_PRU * (1-cast(MOV_DES+MOV_DSP+MOV_DAD-MOV_ACR as Float)/MOV_TOP) else 0 end as Numeric(15,2))) as VLRVENDA, ",
      "       sum(cast(case MOI_SIT when 'V' then MOI_QTD * MOI_PRU * (1-cast(MOV_DES+MOV_DSP+MOV_DAD-MOV_ACR as Float)/MOV_TOP) else 0 end as Numeric(15,2))) as VLRVENDACONSIGNADO, ",
      "       sum(cast(case MOI_SIT when 'E' then MOI_QTD * MOI_PRU * (1-cast(MOV_DES+MOV_DSP+MOV_DAD-MOV_ACR as Float)/MOV_TOP) else 0 end as Numeric(15,2))) as VLRDEVOLUCAO, ",
      "       sum(cast(case MOI_SIT when 'D' then MOI_QTD * MOI_PRU * (1-cast(MOV_DES+MOV_DSP+MOV_DAD-MOV_ACR as Float)/MOV_TOP) else 0 end as Numeric(15,2))) as VLRDEVOLUCAOCONSIGNADO, ",
      "       sum(cast(case MOI_SIT when 'R' then MOI_QTD * MOI_PRU * (1-cast(MOV_DES+MOV_DSP+MOV_DAD-MOV_ACR as Float)/MOV_TOP) else 0 end as Numeric(15,2))) as VLRREMESSACONSIGNADO, ",
      "       'VENDA' as TIPO ",
      "from CAIXA ",
      "left join FILIAL on FIL_EMP = CXA_EMP and FIL_COD = CXA_FIL ",
      "left join MOVIMENTO on MOV_EMP = CXA_EMP and MOV_FIL = CXA_FIL and MOV_DTF = CXA_DTA ",
      "left join MOVIMENTOITENS on MOI_MOV = MOV_COD ",
      "left join PRODUTO on PRO_EMP = MOI_EMP and PRO_COD = MOI_PRO ",
      "left join PRODUTOFILIAL on PRF_EMP = PRO_EMP and PRF_PRO = PRO_COD and PRF_FIL = iif(FIL_CEM='S',1,CXA_FIL) ",
      "where CXA_EMP = ",
      Num(empresa),
      "  and CXA_FIL = ",
      Num(filial),
      "  and CXA_UAM > ",
      Num(marcador),
      "  and CXA_TIP = 'A'",
      "  and Cast(CXA_DTA as date) > Cast('now' as date)-60 ",
      "  and (MOV_MOT in (4,9) or (MOV_MOT = 1 and MOI_SIT = 'D')) ",
      "  and MOV_TOP > 0 ",
      " group by 1,2,3,4,5 ",
      " order by 28; ",
  });
}

// Returns a company branch's products, but only when FIL_CEM is 'N', PRF_UAM is above the marker
// and PRO_TIP is 'P'. tipoCodigo picks the price columns and their joins through PrecosDoTipo.
std::string ConsultaS2(const std::string& tipoCodigo, int empresa, int filial, int marcador) {
  const TPrecos precos = PrecosDoTipo(tipoCodigo);
  // PRO_PRC comes from branch 1's PRODUTOFILIAL (alias PRC), while the filter uses the branch's
  // own row (PRF). PRO_QTD sums PRL_QTP less PRL_QTR over the branch's PRODUTOLOCAL rows, giving 0
  // when there are none. PROPSISTEMA is joined on 1=1 so that PRS_PPDT is available to the second
  // set of price joins. The "\r" pieces serve as whitespace around the price texts.
  return Join({
      "select PRO_COD, (select * from sp_mascara_produto(FIL_EMP,PRO_CCP)) as PRO_CCP, PRO_NOM, MDL_CCP as PRO_MDL, PRO_COR, COR_NOM, PRO_CLO, CLO_NOM, PRO_GRU, GRU_NOM, PRO_MAR, MAR_NOM,        PRC.PRF_PRC as PRO_PRC, ",
      precos.ColunasVarejo,
      "\r",
      precos.ColunasAtacado,
      "\r",
      "       (select coalesce(sum(PRL_QTP-PRL_QTR),0) from PRODUTOLOCAL where PRL_EMP = FIL_EMP and PRL_FIL = FIL_COD and PRL_PRO = PRO_COD) as PRO_QTD, ",
      "       (select coalesce(sum(ETE_QTD),0) from ESTOQUETERCEIROS where ETE_EMP = FIL_EMP and ETE_FIL = FIL_COD and ETE_PRO = PRO_COD) as QTDCONSIGNADO, ",
      "       FIL_COD, coalesce(FIL_APE,FIL_RAZ) as FIL_APE ",
      "from FILIAL ",
      "left join PROPSISTEMA on 1=1",
      "left join PRODUTOFILIAL PRF on PRF.PRF_EMP = FIL_EMP and PRF.PRF_FIL = FIL_COD ",
      "left join PRODUTO on PRO_EMP = PRF.PRF_EMP and PRO_COD = PRF.PRF_PRO ",
      "left join PRODUTOFILIAL PRC on PRC.PRF_EMP = FIL_EMP and PRC.PRF_FIL = 1 and PRC.PRF_PRO = PRO_COD ",
      "left join MODELO  on MDL_EMP = PRO_EMP and MDL_COD = PRO_MDL ",
      "left join COR     on COR_COD = PRO_COR ",
      "left join GRUPO   on GRU_COD = PRO_GRU ",
      "left join MARCA   on MAR_COD = PRO_MAR ",
      "left join COLECAO on CLO_COD = PRO_CLO ",
      precos.JuncoesVarejo,
      "\r",
      precos.JuncoesAtacado,
      "\r",
      " where FIL_EMP = ",
      Num(empresa),
      "   and FIL_COD = ",
      Num(filial),
      "   and FIL_CEM = 'N' ",
      "   and PRF.PRF_UAM > ",
      Num(marcador),
      "   and PRO_TIP = 'P' ",
  });
}

}  // namespace zarvo
// clang-format on
