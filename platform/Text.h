// Text conversions shared by the type registry, INI records, the console and
// the script machine. Texts are std::string with one byte per character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Integer from text by the platform rule: leading white space skipped, an
// optional sign, then decimal digits, "$" and hex digits, or "%" and binary
// digits; stops at the first character that does not fit; no digits give 0.
int64_t TextToLong(std::string_view text);
inline int TextToInt(std::string_view text) { return static_cast<int>(TextToLong(text)); }

// Decimal number from text: leading blanks, an optional sign, digits with an
// optional point and exponent; the longest leading part that forms a number
// is taken, 0 when there is none.
double TextToDouble(std::string_view text);
inline float TextToFloat(std::string_view text) { return static_cast<float>(TextToDouble(text)); }

// Float text with 9 significant digits, the point always written and trailing
// zeros kept (1.0 -> "1.00000000"); exponent form below 0.0001 or from 1e9 on.
std::string FloatToText(float value);
// The same with 17 significant digits.
std::string DoubleToText(double value);

// ASCII case folding; the system compares names without regard to case.
char FoldCase(char c);
std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
// Trims characters with codes below 33 at both ends.
std::string_view TrimView(std::string_view text);
std::string Trim(std::string_view text);

// Case-insensitive hashing for maps keyed by names.
struct NoCaseHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept;
};
struct NoCaseEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return EqualsNoCase(a, b); }
};
