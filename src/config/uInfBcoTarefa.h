// The daily restart tasks of the three backup slots: the restart batch file, the task
// definition of each slot (byte-exact, the scheduler's format) and the start of the
// registration command, which is not waited for.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Clock.h"

namespace zarvo {

// "hh:mm:ss" (blanks inside the parts allowed, as a masked time box gives them) as seconds
// since midnight, or nullopt when it is not a time of day (hours 0-23, minutes and seconds 0-59).
std::optional<int> SegundosDoHorario(const std::string& texto);

inline constexpr const char* kArquivoReinicia = "ReiniciaBackup.bat";
inline constexpr const char* kNamespaceTarefa = "http://schemas.microsoft.com/windows/2004/02/mit/task";

// The two lines of the restart batch, CR LF after each.
std::string TextoReiniciaBackup();
// "ZarvoBackup_" + slot + ".xml"
std::string NomeDefinicaoTarefa(const std::string& slot);
// The task's start boundary: the slot's time one minute earlier on the given day. A time in
// the first minute of the day moves to 23:59 of the day before (still one minute earlier).
// nullopt when the time is not above 00:00:00.
std::optional<std::string> InicioDaTarefa(TTimePoint hoje, const std::string& horario);
// The 43 lines of a task definition; programDir ends in "/".
std::string TextoDefinicaoTarefa(const std::string& inicio, const std::string& programDir);

// Starts a program without a shell and without waiting for it.
using TIniciaComando = std::function<void(const std::string& program, const std::vector<std::string>& args)>;
void IniciaSemEsperar(const std::string& program, const std::vector<std::string>& args);

// CriaTarefa as the properties form calls it.
class TCriaTarefa {
 public:
  // taskCommand: the registration program (a bare name is looked up in the program folder).
  TCriaTarefa(std::filesystem::path programDir, std::string taskCommand, TNowFunc now = SystemNow,
              TIniciaComando inicia = IniciaSemEsperar);
  // Writes both files and starts the registration; nothing at all for a time that is not above
  // 00:00:00. A file that cannot be deleted or written raises (the command is then not started).
  void Executa(const std::string& slot, const std::string& horario) const;
  // Whether a slot at this time has a restart task (a time above 00:00:00).
  bool TemTarefa(const std::string& horario) const { return InicioDaTarefa(FNow(), horario).has_value(); }
  // Removes the slot's definition file and starts the deletion of its task, so that a cleared
  // slot no longer stops the service at its old time. A file that cannot be removed raises.
  void Apaga(const std::string& slot) const;

  // The program and arguments of the registration command for a slot.
  std::string Programa() const;
  std::vector<std::string> Argumentos(const std::string& slot) const;

 private:
  std::string PastaPrograma() const;  // ending in "/"

  std::filesystem::path FProgramDir;
  std::string FTaskCommand;
  TNowFunc FNow;
  TIniciaComando FInicia;
};

}  // namespace zarvo
