// ZarvoRestore: see ZarvoRestore.h.
#include <unistd.h>

#include <iostream>

#include "firebird/FbConnection.h"
#include "platform/Settings.h"
#include "platform/SignalQuit.h"
#include "restore/ZarvoRestore.h"

int main(int argc, char* argv[]) {
  try {
    // Before any thread and any attachment: a stop abandons a restore at its next step, and the
    // client library's own handlers never take the signals.
    zarvo::TSignalQuit quit;
    zarvo::RefuseClientSignalShutdown();
    zarvo::TSettings settings = zarvo::TSettings::FromProgramDir();
    zarvo::TZarvoRestore programa(settings, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1, std::cin,
                                  ::isatty(STDIN_FILENO) == 1);
    return programa.Executa(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "ZarvoRestore: " << e.what() << std::endl;
    return 1;
  }
}
