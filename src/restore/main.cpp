// ZarvoRestore: see ZarvoRestore.h.
#include <unistd.h>

#include <iostream>

#include "platform/Settings.h"
#include "restore/ZarvoRestore.h"

int main(int argc, char* argv[]) {
  try {
    zarvo::TSettings settings = zarvo::TSettings::FromProgramDir();
    zarvo::TZarvoRestore programa(settings, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
    return programa.Executa(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::cerr << "ZarvoRestore: " << e.what() << std::endl;
    return 1;
  }
}
