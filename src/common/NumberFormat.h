// Numbers as the logs show them: two decimals with thousands grouping (",0.00"), using the
// process locale's separators; the C locale (none chosen) gets the Brazilian ones.
#pragma once

#include <cstdint>
#include <string>

namespace zarvo {

std::string FormatFloatMilhar(double v);

// A size for people, in MiB with one decimal and a point: "12.5 MB".
std::string FormatMegas(uint64_t bytes);

}  // namespace zarvo
