// TZarvoBackup: the service object. Its only work is to label the installed service with the
// program's version at every start.
#pragma once

#include <filesystem>
#include <string>

#include "platform/ServiceHost.h"

namespace zarvo {

class TZarvoBackup {
 public:
  static constexpr const char* kName = "ZarvoBackup";
  static constexpr const char* kDisplayName = "ZarvoBackup";
  static constexpr const char* kVersion = "1900301";
  static constexpr const char* kVersionMask = "99.999.99;0";

  explicit TZarvoBackup(std::filesystem::path unitDir) : FUnitDir(std::move(unitDir)) {}

  // Writes the description when the unit file exists; a missing one is ignored.
  void ServiceStart(bool& Started);

  static std::string VersionText();
  static std::string DescriptionText();
  static TServiceDefinition Definition();

 private:
  std::filesystem::path FUnitDir;
};

}  // namespace zarvo
