/*
 * Expands one seed into four state words and derives each draw from them. The range methods go
 * through uniformBelow, which may take several raw draws for one result, so a re-run after reseed
 * or restore must make the same calls in the same order to get the same values.
 */
#include "platform/core/random.h"

namespace rb {
namespace {

std::uint64_t splitMix(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

Random::State Random::state() const {
  State s;
  s.seed = seed_;
  for (int i = 0; i < 4; ++i) s.words[i] = state_[i];
  return s;
}

void Random::restore(const State& state) {
  seed_ = state.seed;
  for (int i = 0; i < 4; ++i) state_[i] = state.words[i];
}

void Random::reseed(std::uint64_t seed) {
  seed_ = seed;
  // splitMix moves x on at each call, so even seed 0 gives four different words; from an all-zero
  // state nextU64 would return 0 for ever.
  std::uint64_t x = seed;
  for (auto& word : state_) word = splitMix(x);
}

std::uint64_t Random::nextU64() {
  const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
  const std::uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = rotl(state_[3], 45);
  return result;
}

// The bound must not be 0. For bound 10 the limit ends in ...610, and the six values from there up
// are drawn again.
std::uint64_t Random::uniformBelow(std::uint64_t bound) {
  // Rejection sampling keeps every value equally likely, which a plain modulo would not.
  const std::uint64_t limit = ~std::uint64_t{0} - (~std::uint64_t{0} % bound);
  std::uint64_t value;
  do {
    value = nextU64();
  } while (value >= limit);
  return value % bound;
}

int Random::intInclusive(int a, int b) {
  if (b < a) return a;
  // Widened before subtracting: the full int range has a span of 2^32, which an int cannot hold.
  const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(b) - a) + 1;
  return static_cast<int>(a + static_cast<std::int64_t>(uniformBelow(span)));
}

int Random::intExclusive(int a, int b) {
  if (b <= a) return a;
  return intInclusive(a, b - 1);
}

float Random::unit() {
  // 24 random bits over 2^24 gives every float step of [0, 1] including 1 itself.
  const std::uint64_t bits = uniformBelow((1u << 24) + 1);
  return static_cast<float>(bits) / static_cast<float>(1u << 24);
}

float Random::floatInclusive(float x, float y) {
  if (y < x) return x;
  const float value = x + (y - x) * unit();
  return value > y ? y : value;
}

}  // namespace rb
