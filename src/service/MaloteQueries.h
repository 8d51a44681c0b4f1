// The query texts of the Malote, built piece by piece exactly as the ERP databases expect them.
// Values are written into the texts in decimal; nothing user-typed ever reaches them.
#pragma once

#include <string>

namespace zarvo {

// Marker query ("Dirorav"), marker query of one branch ("Vevivuvi") and the quote query.
std::string ConsultaK1();
std::string ConsultaK2(int empresa, int filial);
std::string ConsultaCotacao();

// Movements (cash days and sales) and stock of "Dirorav".
std::string ConsultaM1(int filial, int marcador);
std::string ConsultaS1(int filial, int marcador);
// Movements and stock of "Vevivuvi"; the price pieces follow the price-list type ("S" exactly:
// by product; anything else: by model and article).
std::string ConsultaM2(int empresa, int filial, int marcador);
std::string ConsultaS2(const std::string& tipoCodigo, int empresa, int filial, int marcador);

// The marker updates, with their named parameters.
inline constexpr const char* kAtualizaMarcadorDirorav = "update PROPSISTEMA set PRS_UAM = :PRS_UAM";
inline constexpr const char* kAtualizaMarcadorVevivuvi =
    "update FILIAL set FIL_UAM = :FIL_UAM where FIL_EMP = :FIL_EMP and FIL_COD = :FIL_COD";

}  // namespace zarvo
