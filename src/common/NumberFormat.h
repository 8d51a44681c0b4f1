// Numbers as the logs show them: two decimals with thousands grouping (",0.00"), using the
// process locale's separators; the C locale (none chosen) gets the Brazilian ones.
#pragma once

#include <string>

namespace zarvo {

std::string FormatFloatMilhar(double v);

}  // namespace zarvo
