// The cloud layer's only channel for messages: a hook owned by the host program, called
// from the host thread and from transfer-job threads alike (the hook must be thread-safe).
#pragma once

#include <functional>
#include <string>

namespace zarvo {

// Stored and compared as numbers: the order is fixed.
enum TCloudLoggerType { cltError = 0, cltInfo = 1 };

using TCloudLoggerHook = std::function<void(const std::string& Msg, TCloudLoggerType MsgType)>;

// The level word of the hosts' "[%s][%s]: %s" lines.
inline const char* CloudLoggerTypeName(TCloudLoggerType type) { return type == cltInfo ? "INFO" : "ERROR"; }

class TCloudLogger {
 public:
  explicit TCloudLogger(TCloudLoggerHook hook) : FHook(std::move(hook)) {}
  const TCloudLoggerHook& Hook() const { return FHook; }

  // Calls the hook when there is one; a message without a hook is dropped.
  void Log(const std::string& Msg, TCloudLoggerType MsgType) const {
    if (FHook) FHook(Msg, MsgType);
  }

 private:
  TCloudLoggerHook FHook;
};

}  // namespace zarvo
