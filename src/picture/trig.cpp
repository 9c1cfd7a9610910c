// Correctly rounded sine, cosine and arcsine.
//
// Why our own. The C libraries promise their sine, cosine and arcsine to
// within an ulp or so, not to the bit: glibc picks another routine on
// processors with FMA, other systems bring other code, and a last bit that
// differs moves a place on the circle or a disc's coverage, and so a pixel.
// The value nearest the exact one is the same everywhere, so that is what
// these give, computed with nothing but IEEE additions, multiplications and
// one division and square root, each rounded on its own (the build turns
// the fusing of a product and a sum off).
//
// Method. Numbers are carried as pairs of doubles (hi + lo, |lo| at most
// half an ulp of hi), about 106 bits, with the classic error-free sums and
// products (Knuth's two-sum, Dekker's split product). Rounding such a pair
// to the nearest double is rounding hi + lo once, which is correct unless
// the exact value lies within the pair's error from halfway between two
// doubles.
// - Sine and cosine: the angle is reduced to r = angle - k pi/2 with
//   |r| <= pi/4, by pi/2 held in five parts, the first four of 30 bits so
//   that k times each is exact; then the Taylor series of sin r and cos r in
//   z = r^2, the terms beyond about 2^-54 of the result in plain doubles,
//   the rest in pairs.
// - Arcsine: for |t| <= 1/2, Newton's method on sin y = t from a short series
//   in doubles, two steps, the second in pairs; beyond 1/2, from
//   asin t = pi/2 - 2 asin(sqrt((1 - t) / 2)), which keeps the steps away
//   from the top of the sine, where they would lose their precision.
#include "picture/trig.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// A number as the unevaluated sum hi + lo.
struct Pair {
  double hi;
  double lo;
};

// a + b exactly, for any a and b.
Pair two_sum(double a, double b) {
  const double s = a + b;
  const double b_part = s - a;
  const double err = (a - (s - b_part)) + (b - b_part);
  return {s, err};
}

// a + b exactly, for |a| >= |b| (or a = 0).
Pair fast_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// a as two halves of 26 bits each.
Pair split(double a) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  const double hi = c - (c - a);
  return {hi, a - hi};
}

// a * b exactly (barring overflow and underflow).
Pair two_product(double a, double b) {
  const double p = a * b;
  const Pair x = split(a);
  const Pair y = split(b);
  const double err = ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo;
  return {p, err};
}

Pair add(Pair a, Pair b) {
  Pair s = two_sum(a.hi, b.hi);
  const Pair t = two_sum(a.lo, b.lo);
  s = fast_two_sum(s.hi, s.lo + t.hi);
  return fast_two_sum(s.hi, s.lo + t.lo);
}

Pair negate(Pair a) { return {-a.hi, -a.lo}; }

Pair multiply(Pair a, Pair b) {
  const Pair p = two_product(a.hi, b.hi);
  return fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

// pi/2: five parts, the first four of 30 bits, for reducing angles; and as a
// pair.
constexpr double kHalfPiParts[5] = {0x1.921fb54000000p+0, 0x1.10b4611800000p-30,
                                    0x1.313198a000000p-61, 0x1.701b839800000p-92,
                                    0x1.129024e088a68p-123};
constexpr Pair kHalfPi{0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;

// (-1)^n / (2n + 1)! and (-1)^n / (2n)! for n = 1 to 14, as pairs: the terms
// of sin r = r + r z S(z) and cos r = 1 + z C(z), z = r^2, with
// S(z) = sum of kSine[n] z^(n - 1) and C likewise. For |r| <= pi/4 the 15th
// terms are below 2^-117 of the result.
constexpr int kTerms = 14;
constexpr Pair kSine[kTerms + 1] = {
    {0, 0},
    {-0x1.5555555555555p-3, -0x1.5555555555555p-57},
    {0x1.1111111111111p-7, 0x1.1111111111111p-63},
    {-0x1.a01a01a01a01ap-13, -0x1.a01a01a01a01ap-73},
    {0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73},
    {-0x1.ae64567f544e4p-26, 0x1.c062e06d1f209p-80},
    {0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87},
    {-0x1.ae7f3e733b81fp-41, -0x1.1d8656b0ee8cbp-97},
    {0x1.952c77030ad4ap-49, 0x1.ac981465ddc6cp-103},
    {-0x1.2f49b46814157p-57, -0x1.2650f61dbdcb4p-112},
    {0x1.71b8ef6dcf572p-66, -0x1.d043ae40c4647p-120},
    {-0x1.761b41316381ap-75, 0x1.3423c7d91404fp-130},
    {0x1.3f3ccdd165fa9p-84, -0x1.58ddadf344487p-139},
    {-0x1.d1ab1c2dccea3p-94, -0x1.054d0c78aea14p-149},
    {0x1.259f98b4358adp-103, 0x1.eaf8c39dd9bc5p-157},
};
constexpr Pair kCosine[kTerms + 1] = {
    {0, 0},
    {-0x1.0000000000000p-1, 0},
    {0x1.5555555555555p-5, 0x1.5555555555555p-59},
    {-0x1.6c16c16c16c17p-10, 0x1.f49f49f49f49fp-65},
    {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},
    {-0x1.27e4fb7789f5cp-22, -0x1.cbbc05b4fa99ap-76},
    {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},
    {-0x1.93974a8c07c9dp-37, -0x1.05d6f8a2efd1fp-92},
    {0x1.ae7f3e733b81fp-45, 0x1.1d8656b0ee8cbp-101},
    {-0x1.6827863b97d97p-53, -0x1.eec01221a8b0bp-107},
    {0x1.e542ba4020225p-62, 0x1.ea72b4afe3c2fp-120},
    {-0x1.0ce396db7f853p-70, 0x1.aebcdbd20331cp-124},
    {0x1.f2cf01972f578p-80, -0x1.9ada5fcc1ab14p-135},
    {-0x1.88e85fc6a4e5ap-89, 0x1.71c37ebd16540p-143},
    {0x1.0a18a2635085dp-98, 0x1.b9e2e28e1aa54p-153},
};

// term + sum z, where the term outweighs sum z (by ten times at least in
// the series below), so that no leading bits cancel and one exact sum of
// the high parts suffices.
Pair horner_step(Pair term, Pair sum, Pair z) {
  Pair p = two_product(sum.hi, z.hi);
  p.lo += sum.hi * z.lo + sum.lo * z.hi;
  Pair s = two_sum(term.hi, p.hi);
  s.lo += term.lo + p.lo;
  return fast_two_sum(s.hi, s.lo);
}

// The sum of terms[n] z^(n - 1), n = 1 to kTerms: those from `first_pair`
// on in pairs, the smaller ones before them in doubles, whose rounding is
// then below 2^-106 of the sum.
Pair series(const Pair (&terms)[kTerms + 1], int first_pair, Pair z) {
  double tail = terms[kTerms].hi;
  for (int n = kTerms - 1; n > first_pair; --n) tail = terms[n].hi + z.hi * tail;
  Pair sum{tail, 0.0};
  for (int n = first_pair; n >= 1; --n) sum = horner_step(terms[n], sum, z);
  return sum;
}

// sin r and cos r for |r| <= pi/4 (a little more does no harm), z = r^2.
Pair sine_near_zero(Pair r, Pair z) {
  return add(r, multiply(r, multiply(z, series(kSine, 7, z))));
}

Pair cosine_near_zero(Pair z) {
  return add(Pair{1.0, 0.0}, multiply(z, series(kCosine, 8, z)));
}

// The double nearest a pair.
double rounded(Pair a) { return a.hi + a.lo; }

// The arcsine of a pair t with |t| <= 1/2.
Pair arcsine_near_zero(Pair t) {
  // (2n)! / (4^n (n!)^2 (2n + 1)) for n = 1 to 14: asin x = x + x^3 (...).
  // With |x| <= 1/2 the terms left out are below 2^-33 of the sum.
  constexpr double kTaylor[] = {
      0x1.5555555555555p-3, 0x1.3333333333333p-4, 0x1.6db6db6db6db7p-5, 0x1.f1c71c71c71c7p-6,
      0x1.6e8ba2e8ba2e9p-6, 0x1.1c4ec4ec4ec4fp-6, 0x1.c99999999999ap-7, 0x1.7a87878787878p-7,
      0x1.3fde50d79435ep-7, 0x1.12ef3cf3cf3cfp-7, 0x1.df3bd37a6f4dfp-8, 0x1.a6863d70a3d71p-8,
      0x1.782dda12f684cp-8, 0x1.51ba308d3dcb1p-8};
  const double x = t.hi;
  const double x2 = x * x;
  double tail = 0.0;
  for (int n = 13; n >= 0; --n) tail = kTaylor[n] + x2 * tail;
  const double y0 = x + x * (x2 * tail);
  // Newton's step y + (t - sin y) / cos y squares the relative error, to
  // about 2^-66 after the first step and below the pairs' own after the
  // second; only its small correction needs no more than a double.
  Pair y{y0, 0.0};
  for (int step = 0; step < 2; ++step) {
    const Pair z = multiply(y, y);
    const Pair residual = add(t, negate(sine_near_zero(y, z)));
    const double correction = residual.hi / rounded(cosine_near_zero(z));
    y = add(y, Pair{correction, 0.0});
  }
  return y;
}

}  // namespace

SineCosine sine_cosine(double angle) {
  if (!std::isfinite(angle)) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }
  // Zero keeps its sign in the sine.
  if (angle == 0.0) return {angle, 1.0};
  // The nearest k, give or take one where the product rounds across a
  // half: |r| then exceeds pi/4 by a hair, which the series allow.
  const double k = std::round(angle * kTwoOverPi);
  // angle - k c1 is exact: k c1 has at most 53 bits for |k| < 2^23, and lies
  // within a factor of two of the angle (or is zero).
  Pair r{angle - k * kHalfPiParts[0], 0.0};
  for (int part = 1; part < 4; ++part) r = add(r, Pair{-(k * kHalfPiParts[part]), 0.0});
  r = add(r, negate(two_product(k, kHalfPiParts[4])));
  const Pair z = multiply(r, r);
  const double sine = rounded(sine_near_zero(r, z));
  const double cosine = rounded(cosine_near_zero(z));
  // sin(r + k pi/2) and cos(r + k pi/2) by the quarter turn k mod 4.
  const auto quarter = static_cast<unsigned>(static_cast<std::int64_t>(std::fmod(k, 4.0)) & 3);
  switch (quarter) {
    case 0:
      return {sine, cosine};
    case 1:
      return {cosine, -sine};
    case 2:
      return {-sine, -cosine};
    default:
      return {-cosine, sine};
  }
}

double arcsine(double ratio) {
  if (!(std::fabs(ratio) <= 1.0)) return std::numeric_limits<double>::quiet_NaN();
  const double magnitude = std::fabs(ratio);
  double result;
  if (magnitude <= 0.5) {
    result = rounded(arcsine_near_zero(Pair{magnitude, 0.0}));
  } else {
    // 1 - t is exact for t >= 1/2, and so is the halving; the square root
    // is refined to a pair by one Newton step, its square formed exactly.
    const double half_rest = (1.0 - magnitude) * 0.5;
    const double root = std::sqrt(half_rest);
    Pair s{root, 0.0};
    if (root > 0.0) {
      const Pair square = two_product(root, root);
      const double excess = (half_rest - square.hi) - square.lo;
      s = fast_two_sum(root, excess / (2.0 * root));
    }
    const Pair twice = multiply(Pair{2.0, 0.0}, arcsine_near_zero(s));
    result = rounded(add(kHalfPi, negate(twice)));
  }
  return std::copysign(result, ratio);
}
