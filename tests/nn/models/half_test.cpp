// Binary16 decoding as the engine does it when a model is loaded: exact, subnormals kept, signed zero and
// infinities preserved, NaN stays NaN.
#include "nn/half.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Copying the bytes is the defined way to read a float's representation as an integer: 1.0f gives
// 0x3F800000. The tests compare these integers because == would call the two zeros equal.
uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// The name becomes part of the generated test's name, so it must be unique within its list and use
// only letters, digits and underscores.
struct HalfCase {
  const char* name;
  uint16_t word;
  float expected;
};

class HalfWord : public testing::TestWithParam<HalfCase> {};

// Compared bit for bit, so that -0.0 is not taken for +0.0.
TEST_P(HalfWord, DecodesExactly) {
  const HalfCase& c = GetParam();
  EXPECT_EQ(Bits(fxnn::HalfToFloat(c.word)), Bits(c.expected)) << fxnn::HalfToFloat(c.word) << " vs " << c.expected;
}

const float kInf = std::numeric_limits<float>::infinity();

// Every expected value is exact in binary32, so no tolerance is needed. For 0x3555 the exponent
// field is 13 and the mantissa 341, giving (1024 + 341) * 2^(13 - 25) = 1365 / 4096 =
// 0.333251953125.
INSTANTIATE_TEST_SUITE_P(
    Words, HalfWord,
    testing::Values(HalfCase{"PositiveZero", 0x0000, 0.0f}, HalfCase{"NegativeZero", 0x8000, -0.0f},
                    HalfCase{"SmallestSubnormal", 0x0001, std::ldexp(1.0f, -24)},
                    HalfCase{"NegativeSmallestSubnormal", 0x8001, -std::ldexp(1.0f, -24)},
                    HalfCase{"LargestSubnormal", 0x03FF, 1023.0f * std::ldexp(1.0f, -24)},
                    HalfCase{"SmallestNormal", 0x0400, std::ldexp(1.0f, -14)}, HalfCase{"One", 0x3C00, 1.0f},
                    HalfCase{"OneAndAUlp", 0x3C01, 1.0f + std::ldexp(1.0f, -10)}, HalfCase{"MinusTwo", 0xC000, -2.0f},
                    HalfCase{"OneThirdRounded", 0x3555, 0.333251953125f}, HalfCase{"Largest", 0x7BFF, 65504.0f},
                    HalfCase{"NegativeLargest", 0xFBFF, -65504.0f}, HalfCase{"PositiveInfinity", 0x7C00, kInf},
                    HalfCase{"NegativeInfinity", 0xFC00, -kInf}),
    [](const testing::TestParamInfo<HalfCase>& info) { return info.param.name; });

struct NanCase {
  const char* name;
  uint16_t word;
};

class HalfNan : public testing::TestWithParam<NanCase> {};

// Moving the mantissa of 0x7C01 up by 13 bits alone would give 0x7F802000, still a signalling NaN;
// the decoder also has to set bit 22, the top mantissa bit of a binary32.
TEST_P(HalfNan, BecomesQuietNanOfTheSameSign) {
  const float f = fxnn::HalfToFloat(GetParam().word);
  EXPECT_TRUE(std::isnan(f));
  EXPECT_NE(Bits(f) & 0x00400000u, 0u) << "quiet bit";
  EXPECT_EQ(std::signbit(f), (GetParam().word & 0x8000) != 0);
}

INSTANTIATE_TEST_SUITE_P(Words, HalfNan,
                         testing::Values(NanCase{"Quiet", 0x7E00}, NanCase{"Signalling", 0x7C01},
                                         NanCase{"AllMantissaBits", 0x7FFF}, NanCase{"Negative", 0xFE00}),
                         [](const testing::TestParamInfo<NanCase>& info) { return info.param.name; });

// The definition word by word: sign, then infinity/NaN, zero and subnormals m * 2^-24, normals (1024 + m) * 2^(e-25).
float Reference(uint16_t h) {
  const int e = (h >> 10) & 31, m = h & 1023;
  float v;
  if (e == 31) {
    v = m == 0 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
  } else if (e == 0) {
    v = std::ldexp(static_cast<float>(m), -24);
  } else {
    v = std::ldexp(static_cast<float>(1024 + m), e - 25);
  }
  // The sign is applied by negation at the end, so that a zero magnitude with the sign bit set
  // becomes -0.0.
  return (h & 0x8000) ? -v : v;
}

TEST(HalfToFloat, EveryWordMatchesTheDefinition) {
  // The counter is wider than the word: a uint16_t would wrap from 0xFFFF to 0 and the loop would
  // not end.
  for (uint32_t w = 0; w <= 0xFFFF; ++w) {
    const uint16_t h = static_cast<uint16_t>(w);
    const float got = fxnn::HalfToFloat(h), want = Reference(h);
    // NaNs are compared by kind only, since the reference does not carry the word's mantissa bits
    // over.
    if (std::isnan(want)) {
      ASSERT_TRUE(std::isnan(got)) << std::hex << w;
    } else {
      ASSERT_EQ(Bits(got), Bits(want)) << std::hex << w;
    }
  }
}

// The array form is what loading uses; it must agree with the word form everywhere, including the last element.
TEST(HalfToFloat, ArrayFormMatchesWordForm) {
  std::vector<uint16_t> words(0x10000);
  // The factor is odd, so multiplying modulo 65536 hits each word exactly once while scattering
  // neighbours: index 2 gets 81006 - 65536 = 15470.
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(i * 40503u);  // a permutation
  std::vector<float> out(words.size() + 1, 7.0f);
  fxnn::HalfToFloat(words.data(), out.data(), words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    const float one = fxnn::HalfToFloat(words[i]);
    if (std::isnan(one)) {
      ASSERT_TRUE(std::isnan(out[i])) << i;
    } else {
      ASSERT_EQ(Bits(out[i]), Bits(one)) << i;
    }
  }
  EXPECT_EQ(out.back(), 7.0f) << "wrote past the count";
}

}  // namespace
