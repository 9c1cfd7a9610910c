#include "picture/trig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "picture/trig_cases.h"

namespace {

TEST(SineCosine, GivesTheNearestDoubles) {
  for (const SineCosineCase& c : kSineCosineCases) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << c.angle);
    const SineCosine got = sine_cosine(c.angle);
    EXPECT_EQ(got.sine, c.sine) << std::hexfloat << got.sine;
    EXPECT_EQ(got.cosine, c.cosine) << std::hexfloat << got.cosine;
  }
}

// A net for gross faults over many angles, where the pinned cases have few:
// every place of rings of 1 to 400 records lies within 1e-15 of the C
// library's value (glibc's is within an ulp; the Windows build's C library
// strays further), and an angle and its negative differ only in the sine's
// sign.
TEST(SineCosine, StaysCloseToTheCLibraryAroundTheCircle) {
  const auto near = [](double ours, double library) { return std::fabs(ours - library) <= 1e-15; };
  for (std::size_t records = 1; records <= 400; ++records) {
    for (std::size_t i = 0; i < records; ++i) {
      const double angle = double(i) * 6.283185307179586 / double(records);
      const SineCosine got = sine_cosine(angle);
      ASSERT_TRUE(near(got.sine, std::sin(angle))) << i << " of " << records;
      ASSERT_TRUE(near(got.cosine, std::cos(angle))) << i << " of " << records;
      const SineCosine mirrored = sine_cosine(-angle);
      ASSERT_EQ(mirrored.sine, -got.sine) << i << " of " << records;
      ASSERT_EQ(mirrored.cosine, got.cosine) << i << " of " << records;
    }
  }
}

TEST(SineCosine, GivesNotANumberForNoAngle) {
  for (const double angle : {double(INFINITY), -double(INFINITY), double(NAN)}) {
    const SineCosine got = sine_cosine(angle);
    EXPECT_TRUE(std::isnan(got.sine)) << angle;
    EXPECT_TRUE(std::isnan(got.cosine)) << angle;
  }
}

// The pinned values; the MPFR check holds them to MPFR's.
TEST(Arcsine, GivesTheNearestDouble) {
  for (const ArcsineCase& c : kArcsineCases) {
    EXPECT_EQ(arcsine(c.ratio), c.arcsine)
        << std::hexfloat << c.ratio << " gave " << arcsine(c.ratio);
  }
  for (const double ratio : {1.0 + 0x1p-52, -1.0 - 0x1p-52, 2.0, double(INFINITY), double(NAN)}) {
    EXPECT_TRUE(std::isnan(arcsine(ratio))) << ratio;
  }
}

}  // namespace
