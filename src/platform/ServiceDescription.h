// The service's "Description": the Description= line of its installed unit file. A missing
// unit file means the service is not installed; nothing is created then.
#pragma once

#include <filesystem>
#include <string>

namespace zarvo {

// Returns false (writing nothing) when the unit file does not exist. The file is rewritten only
// when its text changes; a failed rewrite throws.
bool WriteServiceDescription(const std::filesystem::path& unitDir, const std::string& serviceName,
                             const std::string& description);

}  // namespace zarvo
