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
// That exact path costs some 200 ns a sine and cosine and 400 ns an
// arcsine. Almost every call is settled first by a quick one.
//
// The quick path (Ziv's way). It computes the result y as a pair of doubles
// Y = hi + lo, hi the double nearest Y, with a proven bound E on |y - Y|,
// then asks whether hi + (lo + E) and hi + (lo - E) both round to hi. Both
// sums are IEEE sums, rounded once, and rounding is monotone, so every
// number between Y - E' and Y + E' rounds to hi, where E' falls short of E
// by the rounding of lo +- E, at most 2^-53 (E + ulp(hi)/2); each bound
// below is more than 1.4 times the error it covers, which pays for that.
// Then hi is y correctly rounded and the quick path returns it; otherwise
// (y within E of a halfway point, a few calls in a thousand) the exact
// path decides. Both give the correctly rounded result, so they agree on
// every argument. Sums and products are named by size; "rounding" is the
// half-ulp of the sum or product in question.
//
// Sine and cosine, for 2^-27 <= |x| < 2^16 (below, sin x rounds to x and
// cos x to 1). x = k pi/128 + r, k the nearest whole number to x 128/pi
// (the shift by 1.5 2^52 rounds it), |k| < 2^22, |r| <= R = 0.01228.
// pi/128 is held in the parts of pi/2 above over 64: x - k c1, k c2 and
// k c3 are exact, as are the two sums that join them, and only k c4 and
// the last sum round: r = r_hi + r_lo within 2^-105, |r_lo| <= 2^-59.
// With S, C the sine and cosine of j pi/128 (j = k mod 256, a table of
// pairs made by the exact path's series when the program is compiled, each
// split into a top of 27 bits and a rest, within 2^-80),
//   sin x = S cos r + C sin r,  cos x = C cos r - S sin r,
// and each is v (1 + a) + w (r + b), a = cos r - 1, b = sin r - r.
// - w_top r1 (r1 the top 26 bits of r_hi) is exact, and so is its sum with
//   v_top; the rest goes into lo.
// - a = -(z/2 + r_hi r_lo) + z^2 (1/24 - z/720 + z^2/8! - z^3/10!),
//   z = r_hi^2 < 2^-12.69, |a| < 2^-13.69: z/2 errs by 2^-67 (z rounded),
//   the sum rounds twice (2^-67 each), the series left out is below 2^-85
//   and the rest below 2^-80: |a error| < 2^-65.3.
// - b = r_hi z (-1/6 + z/120 - z^2/7! + z^3/9!), |b| < 2^-21.6: five
//   roundings of 2^-53 b, r_lo left out (2^-13.69 |r_lo|), the series cut
//   at 2^-95: |b error| < 2^-71.5.
// - lo adds, smallest first, w_top r_lo, w_rest r_hi, w_top r2, w b,
//   v_rest, the pair's low part, v_rest a and v_top a: the products round
//   by at most 2^-67 (v_top a) and 2^-74 (the others together), the sums
//   by 2^-67 (the last) and 2^-73 (the others together).
// - The table's error adds 2^-79.9.
// In all |y - Y| < 2^-64.57, and E = 2^-64. On an axis (j a multiple of 64)
// one of the two is +-sin r, near zero, and v = 0, w = +-1: there every
// term above is relative to r, the largest b's (2^-66 |r|) and the lo sums'
// (2^-68.3 |r| for w b): |y - Y| < 2^-65.2 |r|, and E = 2^-64 |hi|. The
// reduction then needs |r| >= 2^-30 (2^-105 is 2^-75 of it); smaller ones
// go to the exact path.
//
// Arcsine, for 2^-26 <= |t| < 1 (below, asin t rounds to t; asin 1 is
// pi/2 rounded). For x <= 1/2, with c = i/512 the nearest, h = x - c is
// exact (Sterbenz) and |h| <= 2^-10, asin(c + h) = a0 + a1 h + ... + a8 h^8,
// the coefficients made when the program is compiled from g = asin' =
// (1 - x^2)^(-1/2), whose Taylor coefficients about c follow from
// (1 - x^2) g' = x g, in pairs (a0 by the exact path). The terms left out
// are below 2^-85 of asin x. a0 is a pair, a1 a top of 27 bits and a rest
// (a1_top h1 exact, h1 the top 26 bits of h), and the tail
// h^2 (a2 + ... + a8 h^6) < 2^-19.5 asin x is in doubles, with at most six
// roundings of 2^-53 of it: 2^-69.9. With the lo sums' 2^-72.4 and the
// rest, |y - Y| < 2^-69.1 |y|, and E = 2^-66 |hi|. Above 1/2, as in the
// exact path, s = sqrt((1 - t)/2) <= 1/2 as the square root and one Newton
// step for its low part (within 2^-103 s), asin s from the table at s_hi
// and s_lo asin'(s_hi) from a1 + 2 a2 h; asin t = pi/2 - 2 asin s >= pi/6
// >= asin s doubles asin s's error relative to itself: E = 2^-66 |hi|.
#include "picture/trig.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace {

// A number as the unevaluated sum hi + lo.
struct Pair {
  double hi;
  double lo;
};

// a + b exactly, for any a and b.
constexpr Pair two_sum(double a, double b) {
  const double s = a + b;
  const double b_part = s - a;
  const double err = (a - (s - b_part)) + (b - b_part);
  return {s, err};
}

// a + b exactly, for |a| >= |b| (or a = 0).
constexpr Pair fast_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// a as two halves of 26 bits each.
constexpr Pair split(double a) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  const double hi = c - (c - a);
  return {hi, a - hi};
}

// a * b exactly (barring overflow and underflow).
constexpr Pair two_product(double a, double b) {
  const double p = a * b;
  const Pair x = split(a);
  const Pair y = split(b);
  const double err = ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo;
  return {p, err};
}

// a * a exactly.
constexpr Pair two_square(double a) {
  const double p = a * a;
  const Pair x = split(a);
  const double err = ((x.hi * x.hi - p) + 2.0 * (x.hi * x.lo)) + x.lo * x.lo;
  return {p, err};
}

constexpr Pair add(Pair a, Pair b) {
  Pair s = two_sum(a.hi, b.hi);
  const Pair t = two_sum(a.lo, b.lo);
  s = fast_two_sum(s.hi, s.lo + t.hi);
  return fast_two_sum(s.hi, s.lo + t.lo);
}

constexpr Pair negate(Pair a) { return {-a.hi, -a.lo}; }

constexpr Pair multiply(Pair a, Pair b) {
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
constexpr Pair horner_step(Pair term, Pair sum, Pair z) {
  Pair p = two_product(sum.hi, z.hi);
  p.lo += sum.hi * z.lo + sum.lo * z.hi;
  Pair s = two_sum(term.hi, p.hi);
  s.lo += term.lo + p.lo;
  return fast_two_sum(s.hi, s.lo);
}

// The sum of terms[n] z^(n - 1), n = 1 to kTerms: those from `first_pair`
// on in pairs, the smaller ones before them in doubles, whose rounding is
// then below 2^-106 of the sum.
constexpr Pair series(const Pair (&terms)[kTerms + 1], int first_pair, Pair z) {
  double tail = terms[kTerms].hi;
  for (int n = kTerms - 1; n > first_pair; --n) tail = terms[n].hi + z.hi * tail;
  Pair sum{tail, 0.0};
  for (int n = first_pair; n >= 1; --n) sum = horner_step(terms[n], sum, z);
  return sum;
}

// sin r and cos r for |r| <= pi/4 (a little more does no harm), z = r^2.
constexpr Pair sine_near_zero(Pair r, Pair z) {
  return add(r, multiply(r, multiply(z, series(kSine, 7, z))));
}

constexpr Pair cosine_near_zero(Pair z) {
  return add(Pair{1.0, 0.0}, multiply(z, series(kCosine, 8, z)));
}

// The double nearest a pair.
constexpr double rounded(Pair a) { return a.hi + a.lo; }

// The arcsine of a pair t with |t| <= 1/2.
constexpr Pair arcsine_near_zero(Pair t) {
  // (2n)! / (4^n (n!)^2 (2n + 1)) for n = 1 to 14: asin x = x + x^3 (...).
  // With |x| <= 1/2 the terms left out are below 2^-33 of the sum.
  constexpr double kTaylor[] = {0x1.5555555555555p-3, 0x1.3333333333333p-4, 0x1.6db6db6db6db7p-5,
                                0x1.f1c71c71c71c7p-6, 0x1.6e8ba2e8ba2e9p-6, 0x1.1c4ec4ec4ec4fp-6,
                                0x1.c99999999999ap-7, 0x1.7a87878787878p-7, 0x1.3fde50d79435ep-7,
                                0x1.12ef3cf3cf3cfp-7, 0x1.df3bd37a6f4dfp-8, 0x1.a6863d70a3d71p-8,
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

// The quick evaluation (see the top of the file).

// A pair v as a top of 27 bits and the rest, for products with a number of
// 26 bits that are exact.
constexpr Pair top_and_rest(Pair v) {
  const double c = 67108865.0 * v.hi;  // 2^26 + 1
  const double top = c - (c - v.hi);
  return {top, (v.hi - top) + v.lo};
}

// sin and cos of j pi/128 for j = 0 to 255, each as a top and a rest.
constexpr int kTurnSteps = 256;
struct TurnRow {
  double sine_top;
  double sine_rest;
  double cosine_top;
  double cosine_rest;
};

constexpr std::array<TurnRow, kTurnSteps> turn_table() {
  std::array<TurnRow, kTurnSteps> rows{};
  const Pair step{kHalfPi.hi / 64, kHalfPi.lo / 64};
  for (int j = 0; j < kTurnSteps; ++j) {
    // j pi/128 = quarter pi/2 + m pi/128, |m| <= 32.
    int quarter = j / 64;
    int m = j % 64;
    if (m > 32) {
      m -= 64;
      ++quarter;
    }
    const Pair r = multiply(Pair{double(m), 0.0}, step);
    const Pair z = multiply(r, r);
    Pair sine = sine_near_zero(r, z);
    Pair cosine = cosine_near_zero(z);
    for (int turn = 0; turn < quarter; ++turn) {
      const Pair turned = negate(sine);
      sine = cosine;
      cosine = turned;
    }
    const Pair s = top_and_rest(sine);
    const Pair c = top_and_rest(cosine);
    rows[j] = {s.hi, s.lo, c.hi, c.lo};
  }
  return rows;
}

constexpr std::array<TurnRow, kTurnSteps> kTurns = turn_table();

// pi/128 in parts of at most 30 bits, those of pi/2 over 64; and 128/pi.
constexpr double kStepParts[4] = {kHalfPiParts[0] / 64, kHalfPiParts[1] / 64, kHalfPiParts[2] / 64,
                                  kHalfPiParts[3] / 64};
constexpr double kStepsPerRadian = kTwoOverPi * 64;
// Added and taken away, rounds a double below 2^51 to a whole number.
constexpr double kRoundingShift = 0x1.8p52;

// The reduced angle r = r_hi + r_lo, with r_hi = r1 + r2 (r1 of 26 bits),
// its sine less itself and its cosine less one.
struct Reduced {
  double r1;
  double r2;
  double lo;
  double hi;
  double sine_less_r;
  double cosine_less_one;
};

// v cos r + w sin r, for table values v and w (tops and rests).
[[gnu::always_inline]] inline Pair turned(double v_top, double v_rest, double w_top, double w_rest,
                                          const Reduced& r) {
  const Pair head = two_sum(v_top, w_top * r.r1);
  double lo = w_top * r.lo + w_rest * r.hi;
  lo += w_top * r.r2;
  lo += (w_top + w_rest) * r.sine_less_r;
  lo += v_rest + head.lo;
  lo += v_rest * r.cosine_less_one;
  lo += v_top * r.cosine_less_one;
  return fast_two_sum(head.hi, lo);
}

// Whether every number within `bound` of the pair y (hi the double nearest
// it) rounds to y.hi.
[[gnu::always_inline]] inline bool settled(Pair y, double bound) {
  return y.hi + (y.lo + bound) == y.hi && y.hi + (y.lo - bound) == y.hi;
}

// The absolute error bound of the quick sine and cosine, and the relative
// one of a result next to zero (see the top of the file).
constexpr double kTurnBound = 0x1p-64;

// The coefficients of asin(c + h) = a0 + a1 h + ... + a8 h^8 about
// c = i/512, i = 0 to 256: a0 as a pair, a1 as a top and a rest.
constexpr int kArcsineSteps = 512;
constexpr int kArcsineRows = kArcsineSteps / 2 + 1;
struct ArcsineRow {
  double a0_hi;
  double a0_lo;
  double a1_top;
  double a1_rest;
  double a[7];  // a2 to a8
};

// a / d for a double d.
constexpr Pair divide(Pair a, double d) {
  const double q = a.hi / d;
  const Pair p = two_product(q, d);
  return fast_two_sum(q, (((a.hi - p.hi) - p.lo) + a.lo) / d);
}

constexpr std::array<ArcsineRow, kArcsineRows> arcsine_table() {
  std::array<ArcsineRow, kArcsineRows> rows{};
  for (int i = 0; i < kArcsineRows; ++i) {
    const double c = double(i) / kArcsineSteps;
    const double w = 1.0 - c * c;  // exact
    // g = (1 - x^2)^(-1/2) = asin' about c: g0 = 1 / sqrt(w), by Newton's
    // method in doubles and then one step in pairs for the root, and one
    // for its reciprocal.
    double root = 1.0;
    for (int step = 0; step < 8; ++step) root = 0.5 * (root + w / root);
    const Pair square = two_product(root, root);
    const Pair sqrt_w = fast_two_sum(root, ((w - square.hi) - square.lo) / (2.0 * root));
    const double q = 1.0 / sqrt_w.hi;
    const Pair p = two_product(sqrt_w.hi, q);
    const Pair g0 = fast_two_sum(q, (((1.0 - p.hi) - p.lo) - sqrt_w.lo * q) * q);
    // (1 - x^2) g' = x g gives, for the coefficients g_k of g in h,
    // w (k + 1) g_{k+1} = (2k + 1) c g_k + k g_{k-1}; and a_{k+1} = g_k / (k + 1).
    Pair g[8] = {g0};
    for (int k = 0; k + 1 < 8; ++k) {
      Pair sum = multiply(Pair{double(2 * k + 1) * c, 0.0}, g[k]);
      if (k > 0) sum = add(sum, multiply(Pair{double(k), 0.0}, g[k - 1]));
      g[k + 1] = divide(sum, w * double(k + 1));
    }
    const Pair a0 = arcsine_near_zero(Pair{c, 0.0});
    const Pair a1 = top_and_rest(g[0]);
    rows[i].a0_hi = a0.hi;
    rows[i].a0_lo = a0.lo;
    rows[i].a1_top = a1.hi;
    rows[i].a1_rest = a1.lo;
    for (int k = 2; k <= 8; ++k) rows[i].a[k - 2] = rounded(divide(g[k - 1], double(k)));
  }
  return rows;
}

constexpr std::array<ArcsineRow, kArcsineRows> kArcsines = arcsine_table();

// The relative error bound of the quick arcsine (see the top of the file).
constexpr double kArcsineBound = 0x1p-66;

// asin(x) for 0 <= x <= 1/2 as a pair, and asin' (x) to about 2^-20, for
// a correction of x.
struct ArcsineNear {
  Pair value;
  double slope;
};

[[gnu::always_inline]] inline ArcsineNear arcsine_from_table(double x) {
  const auto i = static_cast<int>(x * kArcsineSteps + 0.5);
  const ArcsineRow& row = kArcsines[static_cast<std::size_t>(i)];
  const double h = x - double(i) / kArcsineSteps;  // exact
  const Pair h_parts = split(h);
  const Pair head = two_sum(row.a0_hi, row.a1_top * h_parts.hi);
  // a2 + a3 h + ... + a8 h^6, by Estrin's scheme, which shortens the chain
  // of dependent operations.
  const double* a = row.a;
  const double h2 = h * h;
  const double h4 = h2 * h2;
  const double tail =
      ((a[0] + a[1] * h) + h2 * (a[2] + a[3] * h)) + h4 * ((a[4] + a[5] * h) + h2 * a[6]);
  double lo = row.a1_top * h_parts.lo + row.a1_rest * h;
  lo += row.a0_lo + head.lo;
  lo += h2 * tail;
  return {fast_two_sum(head.hi, lo), row.a1_top + 2.0 * a[0] * h};
}

}  // namespace

namespace {

[[gnu::always_inline]] inline std::optional<SineCosine> quick_sine_cosine_inline(double angle) {
  const double magnitude = std::fabs(angle);
  // Below 2^-27, sin x = x - x^3/6 + ... lies within x^2/6 < 2^-54 of x,
  // relatively, nearer x than its neighbour below; and cos x within
  // x^2/2 < 2^-55 of 1, nearer 1 than 1 - 2^-53.
  if (magnitude < 0x1p-27) return SineCosine{angle, 1.0};
  if (!(magnitude < 0x1p16)) return std::nullopt;
  const double k = (angle * kStepsPerRadian + kRoundingShift) - kRoundingShift;
  // x - k c1 is exact (as in the exact path below), and so are the
  // products k c1, k c2, k c3 and the two sums.
  const double t = angle - k * kStepParts[0];
  const Pair s = two_sum(t, -(k * kStepParts[1]));
  const Pair u = two_sum(s.hi, -(k * kStepParts[2]));
  Reduced r{};
  r.hi = u.hi;
  r.lo = u.lo + (s.lo - k * kStepParts[3]);
  const auto j = static_cast<std::size_t>(static_cast<std::int64_t>(k) & (kTurnSteps - 1));
  // On an axis, the sine or the cosine is +-sin r, which needs r to a
  // relative precision that the reduction gives above 2^-30.
  const bool on_axis = j % 64 == 0;
  if (on_axis && std::fabs(r.hi) < 0x1p-30) return std::nullopt;
  const Pair r_parts = split(r.hi);
  r.r1 = r_parts.hi;
  r.r2 = r_parts.lo;
  const double z = r.hi * r.hi;
  // The series of the exact path, cut where the terms fall below 2^-88 of
  // the result, in doubles.
  r.sine_less_r =
      r.hi * z * (kSine[1].hi + z * (kSine[2].hi + z * (kSine[3].hi + z * kSine[4].hi)));
  r.cosine_less_one =
      -(0.5 * z + r.hi * r.lo) +
      z * z * (kCosine[2].hi + z * (kCosine[3].hi + z * (kCosine[4].hi + z * kCosine[5].hi)));
  const TurnRow& row = kTurns[j];
  const Pair sine = turned(row.sine_top, row.sine_rest, row.cosine_top, row.cosine_rest, r);
  const Pair cosine = turned(row.cosine_top, row.cosine_rest, -row.sine_top, -row.sine_rest, r);
  const double sine_bound = on_axis && j % 128 == 0 ? kTurnBound * std::fabs(sine.hi) : kTurnBound;
  const double cosine_bound =
      on_axis && j % 128 == 64 ? kTurnBound * std::fabs(cosine.hi) : kTurnBound;
  if (!settled(sine, sine_bound) || !settled(cosine, cosine_bound)) return std::nullopt;
  return SineCosine{sine.hi, cosine.hi};
}

[[gnu::always_inline]] inline std::optional<double> quick_arcsine_inline(double ratio) {
  const double magnitude = std::fabs(ratio);
  // Below 2^-26, asin t = t + t^3/6 + ... lies within t^2/6 < 2^-54 of t,
  // relatively: nearer t than its neighbour above.
  if (magnitude < 0x1p-26) return ratio;
  if (magnitude == 1.0) return std::copysign(kHalfPi.hi, ratio);
  if (!(magnitude < 1.0)) return std::nullopt;
  Pair result;
  if (magnitude <= 0.5) {
    result = arcsine_from_table(magnitude).value;
  } else {
    // asin t = pi/2 - 2 asin s, s = sqrt((1 - t) / 2) as a pair, as in the
    // exact path; asin(s_hi + s_lo) = asin s_hi + s_lo asin'(s_hi).
    const double half_rest = (1.0 - magnitude) * 0.5;
    const double root = std::sqrt(half_rest);
    const Pair square = two_square(root);
    const double root_lo = ((half_rest - square.hi) - square.lo) / (2.0 * root);
    const ArcsineNear near = arcsine_from_table(root);
    const Pair y = fast_two_sum(near.value.hi, near.value.lo + root_lo * near.slope);
    const Pair head = two_sum(kHalfPi.hi, -2.0 * y.hi);
    result = fast_two_sum(head.hi, (head.lo + kHalfPi.lo) - 2.0 * y.lo);
  }
  if (!settled(result, kArcsineBound * std::fabs(result.hi))) return std::nullopt;
  return std::copysign(result.hi, ratio);
}

}  // namespace

std::optional<SineCosine> quick_sine_cosine(double angle) {
  return quick_sine_cosine_inline(angle);
}

std::optional<double> quick_arcsine(double ratio) { return quick_arcsine_inline(ratio); }

SineCosine sine_cosine(double angle) {
  if (const std::optional<SineCosine> quick = quick_sine_cosine_inline(angle)) return *quick;
  return exact_sine_cosine(angle);
}

double arcsine(double ratio) {
  if (const std::optional<double> quick = quick_arcsine_inline(ratio)) return *quick;
  return exact_arcsine(ratio);
}

SineCosine exact_sine_cosine(double angle) {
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

double exact_arcsine(double ratio) {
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
