// ZarvoTasks: registers a daily restart task (see TaskRegistration.h).
#include <iostream>

#include "platform/ServiceHost.h"
#include "platform/Settings.h"
#include "tasks/TaskRegistration.h"

int main(int argc, char* argv[]) {
  using namespace zarvo;
  try {
    TPedidoTarefa pedido = LerPedidoTarefa(std::vector<std::string>(argv + 1, argv + argc));
    TSettings settings = TSettings::FromProgramDir();
    int rc = RegistraTarefa(pedido, settings.UnitDir(), RunCommand, std::cerr);
    if (rc == 0) std::cout << "Task \"" << pedido.Nome << "\" registered" << std::endl;
    return rc;
  } catch (const ETarefaRecusada& e) {
    std::cerr << e.what() << std::endl;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
}
