/*
 * Turns a command line into a request, then either builds a daily systemd timer and oneshot
 * service from a task definition and its restart batch, or removes such a pair of units.
 * LerPedidoTarefa parses the switches. LerTarefa reads the XML definition, checks its trigger,
 * checks that its command is the program folder's restart batch, and turns each batch line into a
 * systemctl verb and unit. RegistraTarefa writes the service before the timer, then reloads
 * systemd and enables the timer; ApagaTarefa disables the timer before removing both files and
 * reloads afterwards. Commands run through the executa callback, and a nonzero result from it is
 * reported to err rather than raised.
 */
#include "tasks/TaskRegistration.h"

#include <algorithm>
#include <ostream>
#include <pugixml.hpp>
#include <regex>

#include "common/Text.h"
#include "platform/TextFiles.h"

namespace zarvo {

TPedidoTarefa LerPedidoTarefa(const std::vector<std::string>& args) {
  TPedidoTarefa p;
  bool create = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Every argument must be a switch of at least two characters; a value is accepted only when
    // valor consumes it, so "/" alone or a stray "name" is refused.
    if (a.size() < 2 || (a[0] != '/' && a[0] != '-')) throw ETarefaRecusada("Unexpected argument \"" + a + "\"");
    std::string sw = a.substr(1);
    // Takes the next argument as this switch's value and moves i past it, so the loop never reads
    // that value as a switch.
    auto valor = [&]() -> std::string {
      if (i + 1 >= args.size()) throw ETarefaRecusada("Switch " + a + " needs a value");
      return args[++i];
    };
    if (SameText(sw, "create"))
      create = true;
    else if (SameText(sw, "delete"))
      p.Apaga = true;
    else if (SameText(sw, "tn"))
      p.Nome = valor();
    else if (SameText(sw, "xml"))
      p.Definicao = valor();
    else if (SameText(sw, "f"))
      p.Substitui = true;
    else
      throw ETarefaRecusada("Unknown switch " + a);
  }
  // Exactly one of create and delete must be given: create needs /xml, and delete must not have
  // one. A repeated switch just sets its field again, so the last /tn wins.
  const bool criaValido = create && !p.Apaga && !p.Definicao.empty();
  const bool apagaValido = p.Apaga && !create && p.Definicao.empty();
  if (p.Nome.empty() || !(criaValido || apagaValido))
    throw ETarefaRecusada("usage: ZarvoTasks /create /tn NAME /xml FILE [/f] | ZarvoTasks /delete /tn NAME [/f]");
  return p;
}

namespace {

// The whole name must match, case-sensitively, with one to three digits; "Zarvo Backup 12" becomes
// "zarvo-task-12".
std::string UnidadeDoNome(const std::string& nome) {
  std::smatch m;
  if (!std::regex_match(nome, m, std::regex(R"(Zarvo Backup ([0-9]{1,3}))")))
    throw ETarefaRecusada("Task name \"" + nome + "\" is not a Zarvo Backup restart task");
  return "zarvo-task-" + m[1].str();
}

std::string TextoDoNo(const pugi::xml_node& raiz, const char* caminho) {
  pugi::xpath_node n = raiz.select_node(caminho);
  // A missing node is refused, while a present but empty one yields "".
  if (!n) throw ETarefaRecusada(std::string("The task definition has no ") + caminho);
  return Trim(n.node().text().get());
}

std::vector<std::string> AcaoDaLinha(const std::string& linha, size_t numero) {
  std::smatch m;
  // The verb match ignores case but the service name is compared exactly, so "SC STOP ZarvoBackup"
  // passes and "sc stop zarvobackup" is refused; the result looks like {"stop",
  // "ZarvoBackup.service"}.
  static const std::regex sc(R"(^\s*sc\s+(stop|start)\s+(\S+)\s*$)", std::regex::icase);
  if (!std::regex_match(linha, m, sc) || m[2].str() != kServicoReiniciado)
    throw ETarefaRecusada("Line " + std::to_string(numero) + " of the restart batch is not \"sc stop " +
                          kServicoReiniciado + "\" or \"sc start " + kServicoReiniciado + "\"");
  return {LowerCase(m[1].str()), m[2].str() + ".service"};
}

}  // namespace

TTarefaSystemd LerTarefa(const TPedidoTarefa& pedido, const std::filesystem::path& programDir) {
  TTarefaSystemd t;
  t.Unidade = UnidadeDoNome(pedido.Nome);
  std::string bytes;
  try {
    // Reads at most 1 << 20 bytes; any failure becomes ETarefaRecusada carrying only the error's
    // message.
    auto lido = ReadTrustedFile(pedido.Definicao, 1 << 20);
    if (!lido) throw std::runtime_error("Cannot open '" + pedido.Definicao.string() + "': No such file or directory");
    bytes = *lido;
  } catch (const std::exception& e) {
    throw ETarefaRecusada(e.what());
  }
  pugi::xml_document doc;
  // The declaration names UTF-16, but the file is written in the system's 8-bit code page.
  auto ok = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!ok)
    throw ETarefaRecusada("The task definition " + pedido.Definicao.string() +
                          " is not valid XML: " + ok.description());
  pugi::xml_node task = doc.child("Task");
  if (!task) throw ETarefaRecusada("The task definition has no Task element");

  std::string inicio = TextoDoNo(task, "Triggers/CalendarTrigger/StartBoundary");
  std::smatch m;
  // Only the time of day is kept: a boundary ending in T03:30:00 gives Horario "03:30:00", while a
  // fraction or zone after the seconds fails the full match.
  if (!std::regex_match(inicio, m,
                        std::regex(R"([0-9]{4}-[0-9]{2}-[0-9]{2}T(([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]))")))
    throw ETarefaRecusada("The task's start boundary is not a date and time");
  t.Horario = m[1].str();
  if (TextoDoNo(task, "Triggers/CalendarTrigger/ScheduleByDay/DaysInterval") != "1")
    throw ETarefaRecusada("Only daily tasks (DaysInterval 1) are supported");

  std::string comando = TextoDoNo(task, "Actions/Exec/Command");
  // The command is written quoted, with a blank after the opening quote.
  if (comando.size() >= 2 && comando.front() == '"' && comando.back() == '"')
    comando = comando.substr(1, comando.size() - 2);
  comando = Trim(comando);
  std::filesystem::path lote(comando);
  std::error_code ec;
  std::filesystem::path esperado = std::filesystem::weakly_canonical(programDir / "ReiniciaBackup.bat", ec);
  // A relative command is refused outright; otherwise the canonical forms are compared, so a
  // spelling with "." or ".." that resolves to the batch still passes.
  if (!lote.is_absolute() || std::filesystem::weakly_canonical(lote, ec) != esperado)
    throw ETarefaRecusada("The task's command is not the restart batch " + esperado.string());
  std::string texto;
  try {
    auto lido = ReadTrustedFile(lote, 1 << 20);
    if (!lido) throw std::runtime_error("Cannot open '" + lote.string() + "': No such file or directory");
    texto = *lido;
  } catch (const std::exception& e) {
    throw ETarefaRecusada(e.what());
  }
  size_t numero = 0;
  // Blank lines are skipped but still counted, so the number in an error matches the line in the
  // file.
  for (const auto& linha : SplitLines(texto)) {
    ++numero;
    if (Trim(linha).empty()) continue;
    t.Acoes.push_back(AcaoDaLinha(linha, numero));
  }
  // A batch of only blank lines is refused, so a service without any ExecStart is never written.
  if (t.Acoes.empty()) throw ETarefaRecusada("The restart batch " + comando + " holds no command");
  return t;
}

std::string TTarefaSystemd::TextoTimer() const {
  // The timer fires every day at Horario, e.g. "OnCalendar=*-*-* 03:30:00".
  return "[Unit]\nDescription=Zarvo Backup restart task " + Unidade + "\n\n[Timer]\nOnCalendar=*-*-* " + Horario +
         "\n"
         // The restart must happen before the slot's time, not within systemd's default minute.
         "AccuracySec=1s\nUnit=" +
         Unidade + ".service\n\n[Install]\nWantedBy=timers.target\n";
}

std::string TTarefaSystemd::TextoServico() const {
  std::string t = "[Unit]\nDescription=Zarvo Backup restart task " + Unidade + "\n\n[Service]\nType=oneshot\n";
  // Each batch line becomes one ExecStart; a oneshot service runs them in order, so "stop" before
  // "start" is kept.
  for (const auto& a : Acoes) t += "ExecStart=systemctl " + a.at(0) + " " + a.at(1) + "\n";
  return t;
}

namespace {

// Runs the commands in order; a failure is said in err and the rest still run. 0 or 1.
int ExecutaTodos(const std::vector<std::vector<std::string>>& comandos, const TExecutaComando& executa,
                 std::ostream& err, const std::string& depois) {
  // A negative code means the command could not be started; any nonzero code makes the result 1
  // without stopping the loop.
  int resultado = 0;
  for (const auto& c : comandos) {
    int rc = executa(c);
    if (rc == 0) continue;
    std::string linha;
    for (const auto& a : c) linha += (linha.empty() ? "" : " ") + a;
    err << "\"" << linha << "\" "
        << (rc < 0 ? std::string("could not be started") : "ended with code " + std::to_string(rc)) << depois
        << std::endl;
    resultado = 1;
  }
  return resultado;
}

}  // namespace

int ApagaTarefa(const TPedidoTarefa& pedido, const std::filesystem::path& unitDir, const TExecutaComando& executa,
                std::ostream& err) {
  const std::string unidade = UnidadeDoNome(pedido.Nome);
  const std::filesystem::path timer = unitDir / (unidade + ".timer");
  const std::filesystem::path servico = unitDir / (unidade + ".service");
  std::error_code ec;
  // symlink_status counts a dangling link as present, so it is still removed.
  const bool haTimer = std::filesystem::symlink_status(timer, ec).type() != std::filesystem::file_type::not_found;
  const bool haServico = std::filesystem::symlink_status(servico, ec).type() != std::filesystem::file_type::not_found;
  // Neither unit is there, so the task counts as already deleted and no reload is run.
  if (!haTimer && !haServico) return 0;
  // Disabled while its file is still there: systemd reads the [Install] section to undo it.
  int rc = haTimer ? ExecutaTodos({{"systemctl", "disable", "--now", unidade + ".timer"}}, executa, err,
                                  "; the task's files are removed all the same")
                   : 0;
  for (const auto& f : {timer, servico}) {
    // Removing a file that is absent sets no error, so having only one of the two units is fine.
    std::filesystem::remove(f, ec);
    if (ec) throw std::runtime_error("Cannot remove " + f.string() + ": " + ec.message());
  }
  // The reload runs even when disabling failed; the result is 1 if either step failed.
  return std::max(rc, ExecutaTodos({{"systemctl", "daemon-reload"}}, executa, err, ""));
}

int RegistraTarefa(const TPedidoTarefa& pedido, const std::filesystem::path& programDir,
                   const std::filesystem::path& unitDir, const TExecutaComando& executa, std::ostream& err) {
  TTarefaSystemd t = LerTarefa(pedido, programDir);
  std::filesystem::path timer = unitDir / (t.Unidade + ".timer");
  std::filesystem::path servico = unitDir / (t.Unidade + ".service");
  // LerTarefa has already refused a bad definition; without /f, existing units refuse the task
  // before anything is written.
  if (!pedido.Substitui && (std::filesystem::exists(timer) || std::filesystem::exists(servico)))
    throw ETarefaRecusada("The task \"" + pedido.Nome + "\" exists already (use /f to replace it)");
  std::filesystem::create_directories(unitDir);
  // The service is written first, so the unit named by the timer's Unit= line exists whenever the
  // timer file does.
  WriteFileAtomic(servico, t.TextoServico(), kModoPublico);
  WriteFileAtomic(timer, t.TextoTimer(), kModoPublico);
  const std::vector<std::vector<std::string>> comandos = {{"systemctl", "daemon-reload"},
                                                          {"systemctl", "enable", "--now", t.Unidade + ".timer"}};
  // The reload must come before enabling so that systemd sees the new files. The first failure
  // stops the loop, because enabling after a failed reload would act on stale units.
  for (const auto& c : comandos) {
    int rc = executa(c);
    if (rc != 0) {
      std::string linha;
      for (const auto& a : c) linha += (linha.empty() ? "" : " ") + a;
      err << "The task files are written, but \"" << linha << "\" "
          << (rc < 0 ? std::string("could not be started") : "ended with code " + std::to_string(rc))
          << "; the task is not active until it succeeds" << std::endl;
      return 1;
    }
  }
  return 0;
}

}  // namespace zarvo
