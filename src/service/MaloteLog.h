// The Malote log "LogZarvoBusiness.log": stamped lines kept in memory and written to the file
// at the end of each transmission (a file grown over 1000 bytes starts afresh). Main thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/Clock.h"

namespace zarvo {

inline constexpr const char* kMaloteLogFileName = "LogZarvoBusiness.log";

class TMaloteLog {
 public:
  static constexpr size_t kMaxMessageBytes = 254;
  static constexpr long long kMaxFileBytes = 1000;
  // Lines wait in memory until a transmission writes them; rows that never reach one (a
  // database that stays unreachable) must not grow the list for ever: the oldest go first.
  static constexpr size_t kMaxLines = 1000;

  TMaloteLog(std::filesystem::path file, TNowFunc now) : FFile(std::move(file)), FNow(std::move(now)) {}

  // "dd/mm/yyyy hh:mm:ss -> " + the message, cut to 254 bytes on a character boundary.
  void LogMalote(const std::string& message);
  // Writes the lines held by the 1000-byte rule and empties the list.
  void Grava();

  const std::vector<std::string>& Linhas() const { return FLines; }
  const std::filesystem::path& Arquivo() const { return FFile; }

 private:
  std::filesystem::path FFile;
  TNowFunc FNow;
  std::vector<std::string> FLines;
};

}  // namespace zarvo
