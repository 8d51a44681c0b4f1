/*
 * Builds the files and the command that register a daily scheduled task for each backup slot. Free
 * functions turn a masked "hh:mm:ss" into seconds and then into a start boundary one minute
 * earlier, and render the restart batch and the task XML. TCriaTarefa ties them to a program
 * folder, a clock and a launcher, both of which are injected. Executa writes the batch and the
 * slot's XML, and only then starts the registration program with /create. Apaga removes the XML
 * and starts /delete under the same task name.
 */
#include "config/uInfBcoTarefa.h"

#include <QProcess>
#include <QStringList>
#include <cstdio>
#include <stdexcept>

#include "common/Text.h"
#include "platform/TextFiles.h"

namespace zarvo {

std::optional<int> SegundosDoHorario(const std::string& texto) {
  std::vector<int> partes;
  size_t inicio = 0;
  while (true) {
    size_t fim = texto.find(':', inicio);
    // Each part is the text up to the next colon, or to the end for the last part; blanks around
    // it are dropped, so " 5" reads as 5.
    std::string parte = Trim(std::string_view(texto).substr(inicio, fim == std::string::npos ? fim : fim - inicio));
    // A part that is empty, longer than two characters or not all digits rejects the whole text;
    // for example, the blank "  :  :  " fails at its first part.
    if (parte.empty() || parte.size() > 2 || parte.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    partes.push_back(std::stoi(parte));
    if (fim == std::string::npos) break;
    inicio = fim + 1;
  }
  // Example: "10: 5:00" gives 10, 5 and 0, which make 36300 seconds; "25:00:00" or "10:00" gives
  // nullopt.
  if (partes.size() != 3 || partes[0] > 23 || partes[1] > 59 || partes[2] > 59) return std::nullopt;
  return partes[0] * 3600 + partes[1] * 60 + partes[2];
}

std::string TextoReiniciaBackup() { return "sc stop ZarvoBackup\r\nsc start ZarvoBackup\r\n"; }

std::string NomeDefinicaoTarefa(const std::string& slot) { return "ZarvoBackup_" + slot + ".xml"; }

std::optional<std::string> InicioDaTarefa(TTimePoint hoje, const std::string& horario) {
  auto segundos = SegundosDoHorario(horario);
  // Midnight (0 seconds) gives no task, the same as an unreadable time.
  if (!segundos || *segundos <= 0) return std::nullopt;
  TLocalTime dia = ToLocal(hoje);
  // Example: "10:00:00" is 36000 seconds; minus 60 gives 35940, printed as 09:59:00 on today's
  // date.
  int s = *segundos - 60;
  if (s < 0) {
    // One minute before a time in the first minute of the day is the day before.
    dia = ToLocal(FromLocal(dia.Year, dia.Month, dia.Day - 1, 12, 0, 0));
    s += 24 * 3600;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", dia.Year, dia.Month, dia.Day, s / 3600, s / 60 % 60,
                s % 60);
  return std::string(buf);
}

namespace {
// A folder name may hold characters that XML reserves.
std::string EscapaXml(const std::string& s) {
  std::string r;
  for (char c : s) {
    switch (c) {
      case '&':
        r += "&amp;";
        break;
      case '<':
        r += "&lt;";
        break;
      case '>':
        r += "&gt;";
        break;
      case '"':
        r += "&quot;";
        break;
      default:
        r += c;
    }
  }
  return r;
}
}  // namespace

std::string TextoDefinicaoTarefa(const std::string& inicio, const std::string& programDir) {
  const std::pair<int, std::string> linhas[] = {
      {0, R"(<?xml version="1.0" encoding="UTF-16"?>)"},
      {0, std::string(R"(<Task version="1.1" xmlns=")") + kNamespaceTarefa + "\">"},
      {2, "<RegistrationInfo>"},
      {4, "<Author>SISTEMA</Author>"},
      {4, "<Description>Zarvo Backup</Description>"},
      {2, "</RegistrationInfo>"},
      {2, "<Triggers>"},
      {4, "<CalendarTrigger>"},
      {6, "<StartBoundary>" + inicio + "</StartBoundary>"},
      {6, "<Enabled>true</Enabled>"},
      {6, "<ScheduleByDay>"},
      {8, "<DaysInterval>1</DaysInterval>"},
      {6, "</ScheduleByDay>"},
      {4, "</CalendarTrigger>"},
      {2, "</Triggers>"},
      {2, "<Principals>"},
      {4, R"(<Principal id="Author">)"},
      {6, "<UserId>S-1-5-18</UserId>"},
      {6, "<RunLevel>HighestAvailable</RunLevel>"},
      {4, "</Principal>"},
      {2, "</Principals>"},
      {2, "<Settings>"},
      {4, "<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>"},
      {4, "<StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>"},
      {4, "<IdleSettings>"},
      {6, "<Duration>PT600S</Duration>"},
      {6, "<WaitTimeout>PT3600S</WaitTimeout>"},
      {6, "<StopOnIdleEnd>false</StopOnIdleEnd>"},
      {6, "<RestartOnIdle>false</RestartOnIdle>"},
      {4, "</IdleSettings>"},
      {4, "<Enabled>true</Enabled>"},
      {4, "<Hidden>false</Hidden>"},
      {4, "<RunOnlyIfIdle>false</RunOnlyIfIdle>"},
      {4, "<WakeToRun>false</WakeToRun>"},
      {4, "<ExecutionTimeLimit>PT0S</ExecutionTimeLimit>"},
      {4, "<Priority>5</Priority>"},
      {2, "</Settings>"},
      {2, R"(<Actions Context="Author">)"},
      {4, "<Exec>"},
      {6, "<Command>\" " + EscapaXml(programDir) + kArquivoReinicia + "\"</Command>"},
      {4, "</Exec>"},
      {2, "</Actions>"},
      {0, "</Task>"},
  };
  std::string texto;
  for (const auto& [recuo, conteudo] : linhas)
    texto += std::string(static_cast<size_t>(recuo), ' ') + conteudo + " \r\n";
  return texto;
}

void IniciaSemEsperar(const std::string& program, const std::vector<std::string>& args) {
  QStringList lista;
  for (const auto& a : args) lista << QString::fromStdString(a);
  // Detached: the program goes on by itself and is never waited for; no shell is involved.
  QProcess::startDetached(QString::fromStdString(program), lista);
}

TCriaTarefa::TCriaTarefa(std::filesystem::path programDir, std::string taskCommand, TNowFunc now, TIniciaComando inicia)
    : FProgramDir(std::move(programDir)),
      FTaskCommand(std::move(taskCommand)),
      FNow(std::move(now)),
      FInicia(std::move(inicia)) {}

std::string TCriaTarefa::PastaPrograma() const {
  std::string p = FProgramDir.string();
  // An empty folder becomes "/"; a folder already ending in "/" is left as it is.
  if (p.empty() || p.back() != '/') p += '/';
  return p;
}

std::string TCriaTarefa::Programa() const {
  // Any slash marks a path given in full, which is used unchanged.
  if (FTaskCommand.find('/') != std::string::npos) return FTaskCommand;
  return PastaPrograma() + FTaskCommand;
}

std::vector<std::string> TCriaTarefa::Argumentos(const std::string& slot) const {
  // Example: slot "1" gives /create /tn "Zarvo Backup 1" /xml <folder>/ZarvoBackup_1.xml /f. The
  // task name must match the one Apaga deletes.
  return {"/create", "/tn", "Zarvo Backup " + slot, "/xml", PastaPrograma() + NomeDefinicaoTarefa(slot), "/f"};
}

void TCriaTarefa::Apaga(const std::string& slot) const {
  std::error_code ec;
  // The error_code overload does not throw, and a file that was never there is not an error, so a
  // slot without a definition still gets its /delete started.
  std::filesystem::remove(FProgramDir / NomeDefinicaoTarefa(slot), ec);
  if (ec) throw std::runtime_error("Cannot remove " + (FProgramDir / NomeDefinicaoTarefa(slot)).string() + ": " +
                                   ec.message());
  FInicia(Programa(), {"/delete", "/tn", "Zarvo Backup " + slot, "/f"});
}

void TCriaTarefa::Executa(const std::string& slot, const std::string& horario) const {
  auto inicio = InicioDaTarefa(FNow(), horario);
  if (!inicio) return;
  // Both files are written before the launch: the task XML names the batch, and /xml reads the
  // slot's XML. A write that raises ends the call here, before FInicia.
  WriteFileAtomic(FProgramDir / kArquivoReinicia, TextoReiniciaBackup(), kModoPrivado);
  WriteFileAtomic(FProgramDir / NomeDefinicaoTarefa(slot), TextoDefinicaoTarefa(*inicio, PastaPrograma()),
                  kModoPrivado);
  FInicia(Programa(), Argumentos(slot));
}

}  // namespace zarvo
