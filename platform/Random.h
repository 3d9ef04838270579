// Seedable random numbers.
//
// The generator is SplitMix64 (Vigna): a 64-bit state advanced by the
// constant 0x9E3779B97F4A7C15 and mixed into each output. The state after
// SeedRnd(seed) is the seed as an unsigned 32-bit value, so a seed always
// gives the same sequence on every machine and build. Whole numbers come
// from 64-bit outputs scaled to the range (Lemire's multiply), reals from
// the top 53 bits.
//
// The process-wide functions share one generator, seeded with 0x1234 until
// someone calls SeedRnd. Code that needs its own repeatable sequence holds a
// TRandom.
#pragma once

#include <cstdint>

class TRandom {
 public:
  explicit TRandom(int seed = 0x1234) { Seed(seed); }
  void Seed(int seed);
  // The seed last given.
  int GetSeed() const { return _seed; }
  uint64_t Next64();
  // Whole number from a to b, both included; with a above b, from b to a.
  int Rand(int a, int b);
  // Real number from 0 up to 1, 1 excluded.
  double Rnd();
  // Real number from a up to b, b excluded (with a == b: a).
  double Rnd(double a, double b);

 private:
  uint64_t _state = 0;
  int _seed = 0;
};

// Reseeds the process-wide generator.
void SeedRnd(int seed);
// The seed last given to SeedRnd (0x1234 before any call).
int RndSeed();
int Rand(int a, int b);
double Rnd();
double Rnd(double a, double b);
