/*
 * Converts between text and numbers, and compares, trims and hashes text byte by byte, with case
 * known only for ASCII letters. The parsers report no errors: they read the longest valid number
 * at the start, ignore what follows and give 0 when there is none. Case-blind comparison and
 * hashing both rest on FoldCase, which keeps them in agreement.
 */
#include "platform/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Takes an optional sign, then decimal digits, "$" with hexadecimal or "%" with binary ones.
// "-$1F" gives -31, "%101" gives 5 and "12ab" gives 12.
int64_t TextToLong(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  uint64_t value = 0;
  if (i < text.size() && text[i] == '$') {
    for (++i; i < text.size(); ++i) {
      char c = text[i];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else break;
      value = value * 16 + static_cast<uint64_t>(d);
    }
  } else if (i < text.size() && text[i] == '%') {
    for (++i; i < text.size() && (text[i] == '0' || text[i] == '1'); ++i) value = value * 2 + static_cast<uint64_t>(text[i] - '0');
  } else {
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  // Wrapping arithmetic, as the platform's conversion does on overflow.
  return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

// Finds the extent of the number by hand before strtod sees it, so forms that strtod would also
// accept, such as "inf" or "0x10", are not taken: the latter gives 0.
double TextToDouble(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 33) ++i;
  size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return 0.0;
  size_t end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    size_t expDigits = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j, ++expDigits;
    // The exponent counts only if it has digits: "2e+" is read as 2.
    if (expDigits) end = j;
  }
  // The copy supplies the terminating null that strtod needs and a view may lack.
  std::string number(text.substr(start, end - start));
  return std::strtod(number.c_str(), nullptr);
}

// Writes value with the given number of significant digits, keeping trailing zeros.
static std::string FormatG(double value, int digits) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // "%#.*g" by hand over to_chars (same digits, several times faster than
  // printf): the exponent of the rounded scientific form picks the style.
  char buffer[400];
  // Rounding can raise the exponent, so it is taken from the rounded text: at 9 digits,
  // 9.9999999999 becomes 1.00000000e+01, which leaves 9 - 1 - 1 = 7 decimals and gives
  // "10.0000000".
  auto sci = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, digits - 1);
  const char* e = std::find(buffer, sci.ptr, 'e');
  int exponent = 0;
  if (e != sci.ptr) {
    const char* digitsAt = e + 1;
    if (digitsAt != sci.ptr && *digitsAt == '+') ++digitsAt;
    std::from_chars(digitsAt, sci.ptr, exponent);
  }
  if (exponent < -4 || exponent >= digits) return std::string(buffer, sci.ptr);
  auto fixed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits - 1 - exponent);
  std::string text(buffer, fixed.ptr);
  // No decimals are left when the exponent is digits - 1: 123456789 at 9 digits becomes
  // "123456789.".
  if (text.find('.') == std::string::npos) text += '.';
  return text;
}

// 9 digits for a float and 17 for a double are enough to read the same value back.
std::string FloatToText(float value) { return FormatG(value, 9); }
std::string DoubleToText(double value) { return FormatG(value, 17); }

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = FoldCase(c);
  return out;
}

std::string ToUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

// The result points into the caller's text and must not outlive it. The unsigned casts keep bytes
// above 127 from counting as negative and being trimmed.
std::string_view TrimView(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) < 33) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) < 33) --e;
  return text.substr(b, e - b);
}

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

// Must fold exactly as EqualsNoCase does: texts equal there need equal hashes, or lookups in a
// hashed container would miss them.
size_t NoCaseHash::operator()(std::string_view s) const noexcept {
  // FNV-1a over folded bytes.
  uint64_t h = 1469598103934665603ull;
  for (char c : s) {
    h ^= static_cast<unsigned char>(FoldCase(c));
    h *= 1099511628211ull;
  }
  return static_cast<size_t>(h);
}
