// The program folder: where the executables, their settings, configuration and logs live.
// The environment variable ZARVO_PROGRAM_DIR overrides it (tests, the demo).
#pragma once

#include <filesystem>
#include <string>

namespace zarvo {

std::filesystem::path ProgramDir();
// The running executable's full path and its file name (the event log's ident).
std::filesystem::path ProgramFile();
std::string ProgramFileName();

}  // namespace zarvo
