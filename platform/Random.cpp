/*
 * Turns a seeded 64-bit state into whole and real numbers, one Next64 step per draw, so the order
 * of calls fixes the results. The free functions all draw from a single shared TRandom.
 */
#include "platform/Random.h"

#include <cmath>
#include <utility>

void TRandom::Seed(int seed) {
  _seed = seed;
  _state = static_cast<uint32_t>(seed);
}

uint64_t TRandom::Next64() {
  uint64_t z = (_state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

int TRandom::Rand(int a, int b) {
  if (a > b) std::swap(a, b);
  // Widened first, since b - a can overflow an int.
  uint64_t range = static_cast<uint64_t>(static_cast<int64_t>(b) - a) + 1;  // 1 to 2^32
  // The high half of the product is below range: for Rand(1, 6), an output of 2^63 gives offset 3,
  // so 4.
  uint64_t offset = static_cast<uint64_t>((static_cast<unsigned __int128>(Next64()) * range) >> 64);
  return static_cast<int>(static_cast<int64_t>(a) + static_cast<int64_t>(offset));
}

double TRandom::Rnd() { return static_cast<double>(Next64() >> 11) * 0x1.0p-53; }

double TRandom::Rnd(double a, double b) {
  double r = a + Rnd() * (b - a);
  // Rounding can land on b itself; b is never a result.
  if (r == b && a != b) r = std::nextafter(b, a);
  return r;
}

static TRandom& Shared() {
  static TRandom random;
  return random;
}

void SeedRnd(int seed) { Shared().Seed(seed); }
int RndSeed() { return Shared().GetSeed(); }
int Rand(int a, int b) { return Shared().Rand(a, b); }
double Rnd() { return Shared().Rnd(); }
double Rnd(double a, double b) { return Shared().Rnd(a, b); }
