// "ZarvoBackup.ini": the table of configured databases (TblBanco), the three backup slotCfg,
// the line scan that both the service and the configuration program use to read the
// databases, and the whole-file writer of the configuration program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zarvo {

inline constexpr const char* kConfigFileName = "ZarvoBackup.ini";
inline constexpr const char* kConfigSection = "TFrmPrincipal";

// One configured database. Setters cut texts to the field widths, as the table stores them.
class TBancoRow {
 public:
  const std::string& Bco_nom() const { return FNom; }
  const std::string& Bco_Des() const { return FDes; }
  int Bco_Fil() const { return FFil; }
  const std::string& bco_cto() const { return FCto; }
  const std::string& bco_vfb() const { return FVfb; }
  const std::string& Bco_Aut() const { return FAut; }
  const std::string& Bco_Web() const { return FWeb; }

  void SetBco_nom(const std::string& v);
  void SetBco_Des(const std::string& v);
  void SetBco_Fil(int v) { FFil = v; }
  void Setbco_cto(const std::string& v);
  void Setbco_vfb(const std::string& v);
  void SetBco_Aut(const std::string& v);
  void SetBco_Web(const std::string& v);

  static constexpr size_t kNomWidth = 60, kDesWidth = 80, kCtoWidth = 8, kVfbWidth = 3, kAutWidth = 3, kWebWidth = 1;

 private:
  std::string FNom, FDes, FCto, FVfb, FAut, FWeb;
  int FFil = 0;
};

// The in-memory table, rows in the order of the "Banco" lines. Closed until the first load.
class TTblBanco {
 public:
  bool Active() const { return FActive; }
  // Closes the table and opens it again empty.
  void Recreate() {
    FRows.clear();
    FActive = true;
  }
  TBancoRow& Append() { return FRows.emplace_back(); }
  bool Empty() const { return FRows.empty(); }
  size_t Count() const { return FRows.size(); }
  TBancoRow& Last() { return FRows.back(); }
  TBancoRow& operator[](size_t i) { return FRows[i]; }
  const TBancoRow& operator[](size_t i) const { return FRows[i]; }
  std::vector<TBancoRow>& Rows() { return FRows; }
  const std::vector<TBancoRow>& Rows() const { return FRows; }

 private:
  std::vector<TBancoRow> FRows;
  bool FActive = false;
};

// The three slot times as read.
struct THorario {
  std::string Hora, Hora2, Hora3;
};

// The slot keys: destination folders and times.
struct TConfigSlots {
  std::string Backup, Backup2, Backup3;
  THorario Horario;
};

inline constexpr const char* kUnsetTime = "  :  :  ";

// The slot keys read through the profile API (blanks around values dropped, missing = empty).
TConfigSlots LerSlots(const std::filesystem::path& iniPath);
// The same from the file's text already read.
TConfigSlots LerSlotsDoTexto(const std::string& text);

// The file's numbering serves rows 01 to 99.
inline constexpr int kMaxBancos = 99;

// The database lines of the file's text, by the fixed line scan; appends rows to table. A key
// numbered with three digits or more (a hundredth row) would be misread by the scan: it and
// every line after it are left out, and recusada (when given) gets that first line's key.
void LerBancos(const std::string& text, TTblBanco& table, std::string* recusada = nullptr);

// A database location as the table stores it: the server part upper-cased, the path part
// keeping its case (file names are case-sensitive here).
std::string LocationCase(const std::string& value);

// Rewrites the whole file from the table and slotCfg (temp-and-rename). A value holding a line
// break raises std::invalid_argument and nothing is written.
void GravaConfiguracao(const std::filesystem::path& iniPath, const TTblBanco& table, const TConfigSlots& slotCfg);
std::string TextoConfiguracao(const TTblBanco& table, const TConfigSlots& slotCfg);

}  // namespace zarvo
