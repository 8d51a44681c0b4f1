// Small text helpers shared by every program: widths, numbers, masks and file names with the
// semantics the configuration file and the logs rely on (trimming, ASCII case and lines come
// from platform/AsciiText.h, which every layer may use).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AsciiText.h"

namespace zarvo {

// Number of characters (UTF-8 code points) in s.
size_t CharCount(std::string_view s);
// Cuts s to at most width characters without splitting a UTF-8 sequence.
std::string CutToWidth(std::string_view s, size_t width);
// Cuts s to at most maxBytes bytes without splitting a UTF-8 sequence.
std::string CutToBytes(std::string_view s, size_t maxBytes);

// A decimal 32-bit integer with optional sign and nothing else, or nullopt.
std::optional<int> ParseInt(std::string_view s);
int StrToIntDef(std::string_view s, int def);
// Whether names holds name; the names joined by ", " (for a log line).
bool Contains(const std::vector<std::string>& names, const std::string& name);
std::string JoinWithComma(const std::vector<std::string>& names);
// Decimal digits only (no sign, no blanks) that fit in 64 bits, or nullopt.
std::optional<uint64_t> ParseUInt64(std::string_view s);

// Digits laid into an edit mask: each '9' takes the next digit, other characters are copied.
// Only the part of the mask before the first ';' is used ("99.999.99;0").
std::string FormatMaskText(std::string_view mask, std::string_view digits);

// Local paths ("/" separated): the file name alone; the path with the file name's extension
// (from its last ".") replaced; the path with only its file name lower-cased.
std::string ExtractFileName(const std::string& path);
// folder + "/" + name, without doubling a final "/" (an empty folder gives the name).
std::string JoinPath(const std::string& folder, const std::string& name);
std::string ChangeFileExt(const std::string& path, const std::string& ext);
std::string LowerFileName(const std::string& path);

}  // namespace zarvo
