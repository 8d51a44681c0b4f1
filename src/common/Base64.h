// The one base64 codec (RFC 4648, with padding): the web service's base64Binary values, the
// storage account key, request signatures and content digests.
#pragma once

#include <string>
#include <string_view>

namespace zarvo {

std::string Base64Encode(std::string_view bytes);
// Blanks and line breaks are ignored; anything else outside the alphabet, or a wrong length
// or padding, throws std::invalid_argument.
std::string Base64Decode(std::string_view text);

}  // namespace zarvo
