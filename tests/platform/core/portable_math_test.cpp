// The desktop computes sinf, cosf, tanf, asinf, acosf, atan2f and sincosf to the same last bit
// as the browser build, so a replay recorded in either plays the same in the other. The cases
// are inputs where the desktop's own C library gives another last bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

float fromBits(std::uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

std::uint32_t bitsOf(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

TEST(PortableMath, TheBrowsersLastBitsOnTheDesktop) {
  struct Case {
    const char* function;
    std::uint32_t x;
    std::uint32_t y;  // atan2f only
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"sinf", 0x41198a14u, 0, 0xbe2eb034u},   {"sinf", 0xc10d87feu, 0, 0xbf0c18acu},
      {"cosf", 0xbf61a5c0u, 0, 0x3f22d3cau},   {"cosf", 0xc07e5cccu, 0, 0xbf2c3c0bu},
      {"tanf", 0xc0b128f8u, 0, 0x3f6d06e3u},   {"tanf", 0xbe636a00u, 0, 0xbe673a65u},
      {"asinf", 0x3f4e6e02u, 0, 0x3f701f91u},  {"asinf", 0x3f142438u, 0, 0x3f1dfaafu},
      {"acosf", 0x3f270a1cu, 0, 0x3f5c23b9u},  {"acosf", 0x3f572e5eu, 0, 0x3f128f1fu},
      {"atan2f", 0x3f6052f0u, 0x405fc168u, 0x3e7b785fu},
      {"atan2f", 0xc06f48c2u, 0x410fd1f8u, 0xbec9d143u},
  };
  for (const Case& c : cases) {
    // Through volatile, so the compiler cannot work the value out itself while building.
    volatile float x = fromBits(c.x);
    volatile float y = fromBits(c.y);
    const std::string f = c.function;
    float got = 0.0f;
    if (f == "sinf") got = std::sin(static_cast<float>(x));
    if (f == "cosf") got = std::cos(static_cast<float>(x));
    if (f == "tanf") got = std::tan(static_cast<float>(x));
    if (f == "asinf") got = std::asin(static_cast<float>(x));
    if (f == "acosf") got = std::acos(static_cast<float>(x));
    if (f == "atan2f") got = std::atan2(static_cast<float>(x), static_cast<float>(y));
    EXPECT_EQ(bitsOf(got), c.expected) << c.function << " of " << std::hex << c.x;
  }
  // sincosf, which Bullet calls for a rotation, agrees with sinf and cosf.
  volatile float angle = fromBits(0x41198a14u);
  float s = 0.0f, co = 0.0f;
  sincosf(angle, &s, &co);
  EXPECT_EQ(bitsOf(s), 0xbe2eb034u);
  EXPECT_EQ(bitsOf(co), bitsOf(std::cos(static_cast<float>(angle))));
}

}  // namespace
