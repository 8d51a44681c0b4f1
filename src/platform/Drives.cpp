/*
 * Turns a mounts table into a list of mount points. Each line's source, mount point and type are
 * read, and the point's octal escapes are undone. Optical media and entries that are neither
 * devices nor listed network types are dropped. The rest are kept once each with a trailing slash
 * and sorted after a leading "/".
 */
#include "platform/Drives.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

namespace zarvo {

namespace {

// Mount points escape blanks and a few other bytes as \ooo.
std::string Unescape(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    // The check i + 3 < size makes sure all three digits exist before they are read.
    if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(s[i + 2])) && std::isdigit(static_cast<unsigned char>(s[i + 3]))) {
      // Three octal digits make one byte: \040 gives 0*64 + 4*8 + 0 = 32, a blank.
      r += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      r += s[i];
    }
  }
  return r;
}

bool Real(const std::string& source, const std::string& type) {
  static const std::set<std::string> optical{"iso9660", "udf"};
  static const std::set<std::string> network{"nfs", "nfs4", "cifs", "smb3", "fuseblk", "sshfs", "fuse.sshfs"};
  if (optical.count(type)) return false;
  // Optical types are dropped even on a /dev/ source; otherwise only a /dev/ source or a listed
  // network type counts.
  return source.rfind("/dev/", 0) == 0 || network.count(type) != 0;
}

}  // namespace

std::vector<std::string> LogicalDrivesFrom(const std::string& mountsText) {
  // The root comes first even for an empty table, and its own mount lines are skipped below so it
  // appears once.
  std::vector<std::string> drives{"/"};
  std::istringstream in(mountsText);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string source, point, type;
    // Lines with fewer than three fields are skipped.
    if (!(f >> source >> point >> type)) continue;
    point = Unescape(point);
    if (!Real(source, type) || point == "/") continue;
    if (point.back() != '/') point += '/';
    if (std::find(drives.begin(), drives.end(), point) == drives.end()) drives.push_back(point);
  }
  // Sorting from the second element keeps "/" in front.
  std::sort(drives.begin() + 1, drives.end());
  return drives;
}

std::vector<std::string> LogicalDrives(const std::filesystem::path& mountsFile) {
  // An unreadable file gives empty text and so a list of just "/".
  std::ifstream in(mountsFile);
  std::stringstream ss;
  ss << in.rdbuf();
  return LogicalDrivesFrom(ss.str());
}

}  // namespace zarvo
