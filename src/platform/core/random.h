#pragma once

#include <cstdint>

namespace rb {

// The game's one source of randomness. It is our own generator (xoshiro256**) with our own
// range reduction, so the same seed gives the same draws with any standard library; the
// distributions of the standard library differ between implementations.
class Random {
 public:
  explicit Random(std::uint64_t seed = 1) { reseed(seed); }

  void reseed(std::uint64_t seed);
  std::uint64_t seed() const { return seed_; }
  // The generator's whole state, so a recorded run can start a re-run exactly where it was.
  struct State {
    std::uint64_t seed = 1;
    std::uint64_t words[4] = {};
  };
  State state() const;
  void restore(const State& state);

  std::uint64_t nextU64();
  // Uniform over a, a+1, ..., b (both ends included). Returns a when b < a.
  int intInclusive(int a, int b);
  // Uniform over a, a+1, ..., b-1 (b excluded). Returns a when b <= a.
  int intExclusive(int a, int b);
  // Uniform float from x to y, both ends included.
  float floatInclusive(float x, float y);
  // Uniform float in [0, 1].
  float unit();

 private:
  std::uint64_t uniformBelow(std::uint64_t bound);
  std::uint64_t seed_ = 1;
  std::uint64_t state_[4] = {};
};

}  // namespace rb
