// Walks UTF-8 text code point by code point for the writers that must escape it (JSON, XML).
#pragma once

#include <cstdint>
#include <string_view>

namespace zarvo {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at s[i] and advances i. An invalid or truncated sequence, an overlong
// form, a UTF-16 surrogate or a value above U+10FFFF yields U+FFFD and advances one byte, so
// that bad input is replaced, never passed through and never read past its end.
char32_t NextCodePoint(std::string_view s, size_t& i);

}  // namespace zarvo
