// Our sine, cosine and arcsine against MPFR's, which round correctly by
// MPFR's own proofs: every result must be the same double, bit for bit.
// The arguments are those the picture asks (every angle of the layout's
// rings up to 1,000 records and a sample of those up to ten million, every
// ratio of small discs' coverage), random ones across the range, and the
// hard places: the doubles next to each multiple of pi/2, where the sine or
// the cosine comes near zero, and next to 0, 1/2 and 1 for the arcsine.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <vector>

#include "picture/layout.h"
#include "picture/trig.h"
#include "picture/trig_cases.h"

namespace {

// Under the sanitizers each call costs some ten times more: there the
// random and sampled sets are a tenth as large, the others whole.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kSampleShare = 10;
#else
constexpr std::size_t kSampleShare = 1;
#endif

// MPFR's sine, cosine or arcsine of a double, rounded to the nearest double:
// computed at 53 bits within the exponent range of doubles, subnormals
// included, which MPFR then rounds as IEEE does.
class Mpfr {
 public:
  using Function = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

  Mpfr() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    mpfr_init2(argument_, 53);
    mpfr_init2(result_, 53);
  }
  ~Mpfr() {
    mpfr_clear(argument_);
    mpfr_clear(result_);
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;

  double operator()(Function function, double x) {
    mpfr_set_d(argument_, x, MPFR_RNDN);  // exact
    const int direction = function(result_, argument_, MPFR_RNDN);
    mpfr_subnormalize(result_, direction, MPFR_RNDN);
    return mpfr_get_d(result_, MPFR_RNDN);
  }

  /// The double nearest q pi / 2.
  double quarter_turns(int q) {
    mpfr_t pi;
    mpfr_init2(pi, 200);
    mpfr_const_pi(pi, MPFR_RNDN);
    mpfr_mul_si(pi, pi, q, MPFR_RNDN);
    mpfr_div_2ui(pi, pi, 1, MPFR_RNDN);
    const double nearest = mpfr_get_d(pi, MPFR_RNDN);
    mpfr_clear(pi);
    return nearest;
  }

 private:
  mpfr_exp_t emin_;
  mpfr_exp_t emax_;
  mpfr_t argument_;
  mpfr_t result_;
};

// Checks results against MPFR's and counts them; the first few that differ
// are each a failure of their own, and the count of them all is one more.
class Check {
 public:
  ~Check() {
    EXPECT_EQ(wrong_, 0u) << "results wrong, of " << checked_ << " arguments";
    std::printf("checked %zu arguments against MPFR, %zu settled by the quick path\n", checked_,
                quick_);
  }
  Check() = default;
  Check(const Check&) = delete;
  Check& operator=(const Check&) = delete;

  // Each path on its own, and the two together.
  void sine_cosine(double angle) {
    ++checked_;
    const double sine = mpfr_(mpfr_sin, angle);
    const double cosine = mpfr_(mpfr_cos, angle);
    const SineCosine got = ::sine_cosine(angle);
    compare("sin", angle, got.sine, sine);
    compare("cos", angle, got.cosine, cosine);
    const SineCosine exact = exact_sine_cosine(angle);
    compare("exact sin", angle, exact.sine, sine);
    compare("exact cos", angle, exact.cosine, cosine);
    if (const std::optional<SineCosine> quick = quick_sine_cosine(angle)) {
      ++quick_;
      compare("quick sin", angle, quick->sine, sine);
      compare("quick cos", angle, quick->cosine, cosine);
    }
  }
  void arcsine(double ratio) {
    ++checked_;
    const double expected = mpfr_(mpfr_asin, ratio);
    compare("asin", ratio, ::arcsine(ratio), expected);
    compare("exact asin", ratio, exact_arcsine(ratio), expected);
    if (const std::optional<double> quick = quick_arcsine(ratio)) {
      ++quick_;
      compare("quick asin", ratio, *quick, expected);
    }
  }

  std::size_t checked() const { return checked_; }
  Mpfr& mpfr() { return mpfr_; }

 private:
  void compare(const char* name, double argument, double got, double expected) {
    if (std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(expected)) return;
    if (++wrong_ <= 10) {
      ADD_FAILURE() << std::hexfloat << name << "(" << argument << ") gave " << got
                    << ", rounded correctly " << expected;
    }
  }

  Mpfr mpfr_;
  std::size_t checked_ = 0;  // arguments
  std::size_t quick_ = 0;
  std::size_t wrong_ = 0;
};

// A uniformly random double in [0, 1): a random 53-bit fraction.
double unit_random(std::mt19937_64& random) { return double(random() >> 11) * 0x1p-53; }

// A double of random sign, exponent in [low, high) and significand.
double random_magnitude(std::mt19937_64& random, int low, int high) {
  const int exponent = low + int(random() % std::uint64_t(high - low));
  const double significand = 1.0 + unit_random(random);
  return std::ldexp(random() & 1 ? -significand : significand, exponent);
}

TEST(TrigAgainstMpfr, SineCosineOfEveryPlaceOfRingsUpToAThousandRecords) {
  Check check;
  for (std::size_t records = 1; records <= 1000; ++records) {
    for (std::size_t r = 0; r < records; ++r) check.sine_cosine(circle_angle(r, records));
  }
  EXPECT_EQ(check.checked(), 500'500u);
}

// Rings spread evenly on a log scale from 1,000 to ten million records,
// every fourth a multiple of four: of each the records at and next to the
// quarters, where the sine or the cosine comes near zero, and random ones.
TEST(TrigAgainstMpfr, SineCosineOfSampledRingsUpToTenMillionRecords) {
  Check check;
  std::mt19937_64 random(20240611);
  constexpr int kRings = 200;
  const std::size_t per_ring = 500 / kSampleShare;
  for (int ring = 0; ring < kRings; ++ring) {
    auto records = std::size_t(std::llround(1000.0 * std::pow(1e4, ring / double(kRings - 1))));
    if (ring % 4 == 0) records -= records % 4;
    for (std::size_t quarter = 0; quarter < 4; ++quarter) {
      const std::size_t at = quarter * records / 4;
      for (std::size_t r : {at, at + 1, at + records - 1})
        check.sine_cosine(circle_angle(r % records, records));
    }
    for (std::size_t i = 0; i < per_ring; ++i) {
      check.sine_cosine(circle_angle(random() % records, records));
    }
  }
  EXPECT_GE(check.checked(), kRings * per_ring);
}

// Uniform over two turns either way, which hold every angle the picture
// takes, and of random size across the range sine_cosine promises (below
// 2^20) down to where the sine is the angle itself.
TEST(TrigAgainstMpfr, SineCosineOfRandomAngles) {
  Check check;
  std::mt19937_64 random(7);
  const double two_turns = 4.0 * 3.141592653589793;
  for (std::size_t i = 0; i < 100'000 / kSampleShare; ++i) {
    check.sine_cosine((2.0 * unit_random(random) - 1.0) * two_turns);
  }
  for (std::size_t i = 0; i < 50'000 / kSampleShare; ++i) {
    check.sine_cosine(random_magnitude(random, -30, 20));
  }
}

// The doubles next to q pi / 2, where the reduction by pi/2 cancels all but
// the last bits: the 5,000 either side of the nearest for the quarter turns
// of two turns either way, the nearest two either side for every q up to
// 4,096 either way; and next to zero, doubles of every exponent down to the
// smallest subnormal.
TEST(TrigAgainstMpfr, SineCosineNextToMultiplesOfAQuarterTurn) {
  Check check;
  const auto around = [&](double centre, int count) {
    double below = centre;
    double above = centre;
    check.sine_cosine(centre);
    for (int i = 0; i < count; ++i) {
      below = std::nextafter(below, -INFINITY);
      above = std::nextafter(above, INFINITY);
      check.sine_cosine(below);
      check.sine_cosine(above);
    }
  };
  for (int q = -8; q <= 8; ++q) {
    if (q != 0) around(check.mpfr().quarter_turns(q), 5000);
  }
  for (int q = -4096; q <= 4096; ++q) {
    if (q != 0) around(check.mpfr().quarter_turns(q), 2);
  }
  std::mt19937_64 random(11);
  for (int exponent = -1074; exponent < -20; ++exponent) {
    const double power = std::ldexp(1.0, exponent);
    for (double angle : {power, -power, random_magnitude(random, exponent, exponent + 1)}) {
      check.sine_cosine(angle);
    }
  }
  check.sine_cosine(0.0);
  check.sine_cosine(-0.0);
  EXPECT_GE(check.checked(), 100'000u);
}

// Random ratios over [0, 1], of either sign, and random sizes down to the
// subnormals; both ends, and the doubles next to 1/2, where the method
// changes, and below 1, where the arcsine is steepest.
TEST(TrigAgainstMpfr, ArcsineAcrossZeroToOne) {
  Check check;
  std::mt19937_64 random(3);
  for (std::size_t i = 0; i < 100'000 / kSampleShare; ++i) {
    const double ratio = unit_random(random);
    check.arcsine(i % 8 == 0 ? -ratio : ratio);
  }
  for (std::size_t i = 0; i < 20'000 / kSampleShare; ++i) {
    check.arcsine(random_magnitude(random, -1074, 0));
  }
  for (double ratio : {0.0, -0.0, 0x1p-1074, 1.0, -1.0}) check.arcsine(ratio);
  double below_one = 1.0;
  double below_half = 0.5;
  double above_half = 0.5;
  for (int i = 0; i < 5000; ++i) {
    below_one = std::nextafter(below_one, 0.0);
    below_half = std::nextafter(below_half, 0.0);
    above_half = std::nextafter(above_half, 1.0);
    for (double ratio : {below_one, below_half, above_half}) check.arcsine(ratio);
  }
  EXPECT_GE(check.checked(), 100'000u / kSampleShare + 15'000u);
}

// The ratios a disc of radius r asks (CircleAreas in shapes.cpp): t / r for
// t a whole or half number up to r, and sqrt(r^2 - y^2) / r for y a whole or
// half number below r, formed as it forms them; every one for radii up to
// 256, a random sample for larger ones up to a million.
TEST(TrigAgainstMpfr, ArcsineOfTheRatiosOfDiscs) {
  Check check;
  const auto ratios = [&](std::int64_t radius, std::int64_t k) {
    const double r = double(radius);
    const double half = 0.5 * double(k);
    check.arcsine(std::min(half / r, 1.0));
    if (half < r) check.arcsine(std::min(std::sqrt(r * r - half * half) / r, 1.0));
  };
  for (std::int64_t radius = 1; radius <= 256; ++radius) {
    for (std::int64_t k = 0; k <= 2 * radius; ++k) ratios(radius, k);
  }
  std::mt19937_64 random(5);
  for (std::int64_t radius : {300, 511, 1000, 2047, 2048, 4096, 65'536, 1'000'000}) {
    for (std::size_t i = 0; i < 2000 / kSampleShare; ++i) {
      ratios(radius, std::int64_t(random() % std::uint64_t(2 * radius + 1)));
    }
  }
  EXPECT_GE(check.checked(), 65'000u);
}

TEST(TrigAgainstMpfr, PinnedValuesAreTheCorrectlyRoundedOnes) {
  Mpfr mpfr;
  for (const SineCosineCase& c : kSineCosineCases) {
    EXPECT_EQ(c.sine, mpfr(mpfr_sin, c.angle)) << std::hexfloat << c.angle;
    EXPECT_EQ(c.cosine, mpfr(mpfr_cos, c.angle)) << std::hexfloat << c.angle;
  }
  for (const ArcsineCase& c : kArcsineCases) {
    EXPECT_EQ(c.arcsine, mpfr(mpfr_asin, c.ratio)) << std::hexfloat << c.ratio;
  }
}

}  // namespace
