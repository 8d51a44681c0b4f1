// ZarvoTasks: registers or deletes a daily restart task (see TaskRegistration.h).
#include <iostream>
#include <sstream>

#include "platform/EventLog.h"
#include "platform/ProgramDir.h"
#include "platform/ServiceHost.h"
#include "platform/Settings.h"
#include "tasks/TaskRegistration.h"

namespace {
// Started by the configuration program without a console: the journal keeps the reason too.
void Falha(const std::string& mensagem) {
  std::cerr << mensagem << std::endl;
  zarvo::EventLogError(mensagem);
}
}  // namespace

int main(int argc, char* argv[]) {
  using namespace zarvo;
  try {
    TPedidoTarefa pedido = LerPedidoTarefa(std::vector<std::string>(argv + 1, argv + argc));
    TSettings settings = TSettings::FromProgramDir();
    std::ostringstream err;
    int rc = pedido.Apaga ? ApagaTarefa(pedido, settings.UnitDir(), RunCommand, err)
                          : RegistraTarefa(pedido, ProgramDir(), settings.UnitDir(), RunCommand, err);
    if (rc == 0)
      std::cout << "Task \"" << pedido.Nome << "\" " << (pedido.Apaga ? "deleted" : "registered") << std::endl;
    else
      Falha(err.str());
    return rc;
  } catch (const ETarefaRecusada& e) {
    Falha(e.what());
    return 2;
  } catch (const std::exception& e) {
    Falha(e.what());
    return 1;
  }
}
