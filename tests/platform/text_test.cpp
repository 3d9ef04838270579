// Numbers as text: FloatToText and DoubleToText give exactly what
// printf's "%#.9g" and "%#.17g" give (script strings and saved settings
// depend on the form), over edge cases and many random bit patterns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "platform/Text.h"

namespace {

// The # flag keeps trailing zeros, so 0.5 with 9 digits is "0.500000000". NaN is handled first
// because printf may write a sign for it, and the random bit patterns include such values.
std::string Printf(double v, int digits) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%#.*g", digits, v);
  return buffer;
}

TEST(NumberText, MatchesPrintfGeneralAlternateForm) {
  std::vector<double> values = {0.0, -0.0, 0.5, 1.25, 1.0, -1.0, 10.0, 100000.0, 1e16, 1e17, 1e18, 9.9999999999999999e16,
                                123456789.0, 0.0001, 0.00001, 0.000099999999999999, 1e-300, 5e-324, 1e300,
                                std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                std::nan(""), 3.14159265358979, 2.5, 0.1, 1.0 / 3.0, 999999999.5, 99999999.95};
  // Adds small halves and powers of two from 2^-500 to 2^475.
  for (int i = 0; i < 40; ++i) values.push_back(i * 0.5), values.push_back(std::ldexp(1.0, i * 25 - 500));
  // The fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 random(31);
  for (int i = 0; i < 20000; ++i) {
    const uint64_t bits = random();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    values.push_back(v);
    // Multiples of 1/64 between -15625 and 15625, ordinary sizes that random bits seldom produce.
    values.push_back(static_cast<double>(static_cast<int64_t>(random() % 2000001) - 1000000) / 64.0);
  }
  for (double v : values) {
    ASSERT_EQ(DoubleToText(v), Printf(v, 17)) << std::hexfloat << v;
    // Narrowed once, so both sides format the same float; widening it again for Printf changes
    // nothing.
    const float f = static_cast<float>(v);
    ASSERT_EQ(FloatToText(f), Printf(f, 9)) << std::hexfloat << v;
  }
}

}  // namespace
