// The Malote log "LogZarvoBusiness.log": stamped lines kept in memory and written to the file
// at the end of each transmission (a file grown over 1000 bytes starts afresh). Main thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/LogLines.h"

namespace zarvo {

inline constexpr const char* kMaloteLogFileName = "LogZarvoBusiness.log";

class TMaloteLog : public TLogLines {
 public:
  static constexpr size_t kMaxMessageBytes = 254;
  static constexpr long long kMaxFileBytes = 1000;
  // Lines wait in memory until a transmission writes them; rows that never reach one (a
  // database that stays unreachable) must not grow the list for ever: the oldest go first.
  static constexpr size_t kMaxLines = 1000;

  using TLogLines::TLogLines;

  // "dd/mm/yyyy hh:mm:ss -> " + the message, cut to 254 bytes on a character boundary.
  void LogMalote(const std::string& message);
  // Writes the lines held by the 1000-byte rule and empties the list.
  void Grava();
};

}  // namespace zarvo
