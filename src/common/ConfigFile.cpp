/*
 * Reads and writes the configuration file. The slot keys go through the profile reader, and the
 * database rows through a fixed-column line scan. The whole file is written back as CRLF text. A
 * Banco line starts a row and the keys after it fill the last row, so LerBancos depends on the
 * order in which TextoConfiguracao writes the keys.
 */
#include "common/ConfigFile.h"

#include <cstdio>
#include <functional>
#include <stdexcept>

#include "common/Text.h"
#include "platform/ProfileIni.h"
#include "platform/TextFiles.h"

namespace zarvo {

// Cut on every set, so texts read from the file or typed in never exceed the widths the table
// keeps.
void TBancoRow::SetBco_nom(const std::string& v) { FNom = CutToWidth(v, kNomWidth); }
void TBancoRow::SetBco_Des(const std::string& v) { FDes = CutToWidth(v, kDesWidth); }
void TBancoRow::Setbco_cto(const std::string& v) { FCto = CutToWidth(v, kCtoWidth); }
void TBancoRow::Setbco_vfb(const std::string& v) { FVfb = CutToWidth(v, kVfbWidth); }
void TBancoRow::SetBco_Aut(const std::string& v) { FAut = CutToWidth(v, kAutWidth); }
void TBancoRow::SetBco_Web(const std::string& v) { FWeb = CutToWidth(v, kWebWidth); }

TConfigSlots LerSlots(const std::filesystem::path& iniPath) {
  // When ReadTrustedFile gives nothing, the text is empty and each slot reads empty.
  return LerSlotsDoTexto(ReadTrustedFile(iniPath).value_or(""));
}

TConfigSlots LerSlotsDoTexto(const std::string& text) {
  auto read = [&](const char* key) { return TProfileIni::ReadFrom(text, kConfigSection, key, ""); };
  TConfigSlots s;
  s.Backup = read("Backup");
  s.Horario.Hora = read("Hora");
  s.Backup2 = read("Backup2");
  s.Horario.Hora2 = read("Hora2");
  s.Backup3 = read("Backup3");
  s.Horario.Hora3 = read("Hora3");
  return s;
}

std::string LocationCase(const std::string& value) {
  auto colon = value.find(':');
  if (colon == std::string::npos) return value;
  // Only the part before the first colon is upper-cased: srv:/data/x.fdb gives SRV:/data/x.fdb,
  // and a value with no colon is returned as is.
  return UpperCase(value.substr(0, colon)) + value.substr(colon);
}

void LerBancos(const std::string& text, TTblBanco& table, std::string* recusada) {
  struct TTest {
    const char* Key;
    // L is the key's length; P is the 1-based column where the value starts, after two digits and
    // "=", so L plus 4.
    size_t L, P;
    std::function<void(TTblBanco&, const std::string&)> Action;
  };
  // The key number is never read: P assumes two digits and "=" right after them.
  static const TTest tests[] = {
      {"Banco", 5, 9, [](TTblBanco& t, const std::string& v) { t.Append().SetBco_Des(LocationCase(v)); }},
      {"NomeBackup", 10, 14, [](TTblBanco& t, const std::string& v) { t.Last().SetBco_nom(UpperCase(v)); }},
      {"Autentica", 9, 13, [](TTblBanco& t, const std::string& v) { t.Last().SetBco_Aut(v); }},
      {"Web", 3, 7, [](TTblBanco& t, const std::string& v) { t.Last().SetBco_Web(v); }},
      {"Filial", 6, 10, [](TTblBanco& t, const std::string& v) { t.Last().SetBco_Fil(StrToIntDef(v, 1)); }},
      {"Contrato", 8, 12, [](TTblBanco& t, const std::string& v) { t.Last().Setbco_cto(v); }},
      {"VersaoFB", 8, 12, [](TTblBanco& t, const std::string& v) { t.Last().Setbco_vfb(v); }},
  };
  // Lines that match no key, such as the section header and the slot keys, are ignored.
  for (const auto& line : SplitLines(text)) {
    for (const auto& test : tests) {
      // The first L characters, trimmed, must equal the key: NomeBackup01 is not taken for Banco,
      // since its first five are "NomeB".
      if (Trim(std::string_view(line).substr(0, test.L)) != test.Key) continue;
      // Three digits after the key: a row the numbering does not serve.
      if (line.size() > test.L + 2 && IsAsciiDigits(std::string_view(line).substr(test.L, 3))) {
        if (recusada) *recusada = line.substr(0, line.find('='));
        return;
      }
      // For Banco07=srv:/x, P is 9 and the value is the text from the ninth character, srv:/x; a
      // line shorter than P gives an empty value.
      std::string value = line.size() >= test.P ? Trim(std::string_view(line).substr(test.P - 1)) : std::string();
      // A key line before any "Banco" line has no row to fill.
      if (std::string_view(test.Key) != "Banco" && table.Empty()) continue;
      test.Action(table, value);
    }
  }
}

namespace {
// A value is one line of the file: a line break would add keys of its own.
void ExigeUmaLinha(const std::string& key, const std::string& value) {
  if (value.find_first_of("\r\n") != std::string::npos)
    throw std::invalid_argument("O valor de " + key + " contém uma quebra de linha: \"" +
                                value.substr(0, value.find_first_of("\r\n")) + "…\"");
}
}  // namespace

std::string TextoConfiguracao(const TTblBanco& table, const TConfigSlots& slotCfg) {
  // Every value is checked before any line is built, so the throw comes before any text exists.
  for (const auto& row : table.Rows()) {
    ExigeUmaLinha("Banco", row.Bco_Des());
    ExigeUmaLinha("NomeBackup", row.Bco_nom());
  }
  for (const auto* v : {&slotCfg.Backup, &slotCfg.Backup2, &slotCfg.Backup3}) ExigeUmaLinha("Backup", *v);
  std::vector<std::string> lines{std::string("[") + kConfigSection + "]"};
  int n = 0;
  for (const auto& row : table.Rows()) {
    char nn[16];
    // Numbers 01 to 99 are two digits, which matches the column P that LerBancos reads values
    // from.
    std::snprintf(nn, sizeof nn, "%02d", ++n);
    lines.push_back("Banco" + std::string(nn) + "=" + row.Bco_Des());
    lines.push_back("NomeBackup" + std::string(nn) + "=" + row.Bco_nom());
    lines.push_back("Autentica" + std::string(nn) + "=" + row.Bco_Aut());
    lines.push_back("Web" + std::string(nn) + "=" + row.Bco_Web());
    lines.push_back("Filial" + std::string(nn) + "=" + std::to_string(row.Bco_Fil()));
    lines.push_back("Contrato" + std::string(nn) + "=" + row.bco_cto());
    lines.push_back("VersaoFB" + std::string(nn) + "=" + row.bco_vfb());
  }
  lines.push_back("Backup=" + slotCfg.Backup);
  lines.push_back("Hora=" + slotCfg.Horario.Hora);
  lines.push_back("Backup2=" + slotCfg.Backup2);
  lines.push_back("Hora2=" + slotCfg.Horario.Hora2);
  lines.push_back("Backup3=" + slotCfg.Backup3);
  lines.push_back("Hora3=" + slotCfg.Horario.Hora3);
  return JoinCrLf(lines);
}

void GravaConfiguracao(const std::filesystem::path& iniPath, const TTblBanco& table, const TConfigSlots& slotCfg) {
  WriteFileAtomic(iniPath, TextoConfiguracao(table, slotCfg), kModoPrivado);
}

}  // namespace zarvo
