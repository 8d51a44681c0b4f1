// Logical drives stand-in: the mount points of real file systems (block devices and the
// usual local and network file systems), "/" first, without pseudo file systems and without
// optical media (iso9660, udf). Each ends in "/".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zarvo {

std::vector<std::string> LogicalDrives(const std::filesystem::path& mountsFile = "/proc/self/mounts");
// The same from the text of a mounts table.
std::vector<std::string> LogicalDrivesFrom(const std::string& mountsText);

}  // namespace zarvo
