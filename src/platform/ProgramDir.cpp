/*
 * Locates the running executable through the /proc/self/exe link. Its folder is the program folder
 * unless ZARVO_PROGRAM_DIR is set and not empty.
 */
#include "platform/ProgramDir.h"

#include <cstdlib>
#include <system_error>

namespace zarvo {

std::filesystem::path ProgramFile() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  // A failed read gives an empty path, and so an empty name and folder.
  return ec ? std::filesystem::path() : p;
}

std::string ProgramFileName() { return ProgramFile().filename().string(); }

std::filesystem::path ProgramDir() {
  if (const char* env = std::getenv("ZARVO_PROGRAM_DIR"); env && *env) return std::filesystem::path(env);
  return ProgramFile().parent_path();
}

}  // namespace zarvo
