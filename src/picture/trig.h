// The sine, cosine and arcsine the picture is drawn with: rounded correctly,
// in plain IEEE double arithmetic of our own, so that every machine and every
// C library draws the same places on the circle and the same disc edges.
#pragma once

#include <optional>

struct SineCosine {
  double sine;
  double cosine;
};

/// The sine and cosine of `angle` (radians), each the double nearest the
/// exact value, for |angle| below 2^20: the sums are carried to about 100
/// bits, so a result could only round the other way where the exact value
/// lies within 2^-100 of its own size from halfway between two doubles.
/// Larger angles give the same bits everywhere too, less accurate. Not a
/// number for an infinite or not-a-number angle.
SineCosine sine_cosine(double angle);

/// The arcsine of `ratio` (-1 to 1), in radians, rounded as sine_cosine
/// rounds. Not a number outside -1 to 1.
double arcsine(double ratio);

/// The two ways the functions above are worked out, for the tests and the
/// benchmark. The quick one gives the same result as the exact one where
/// its error bound settles the rounding, and nothing where it does not;
/// sine_cosine and arcsine take the quick result where there is one.
std::optional<SineCosine> quick_sine_cosine(double angle);
SineCosine exact_sine_cosine(double angle);
std::optional<double> quick_arcsine(double ratio);
double exact_arcsine(double ratio);
