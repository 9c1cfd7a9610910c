// Arguments worth pinning down, with the correctly rounded sine, cosine and
// arcsine of each. The MPFR check (trig_mpfr_test.cpp) holds every value here
// to MPFR's own; trig_test.cpp holds our functions to these values on builds
// that have no MPFR (Windows, the cross builds).
#pragma once

struct SineCosineCase {
  double angle;
  double sine;
  double cosine;
};

// The first rows are places on the circle (i 2pi / n) where a C library's
// last bit is off by one: glibc's 2.36 gives the value one ulp away, named
// in the comment.
inline constexpr SineCosineCase kSineCosineCases[] = {
    {0x1.d19dfa4f0ap+1, -0x1.e75ec0ded7be5p-2, -0x1.c24a622e3e9fbp-1},     // sine ...be6p-2
    {0x1.833afa67a8a3ep+1, 0x1.db843e5771747p-4, -0x1.fc89bcef44cf4p-1},   // sine ...748p-4
    {0x1.49f2a1dc1c91ap-3, 0x1.4885b5a98c647p-3, 0x1.f95ea6eb137adp-1},    // sine ...648p-3
    {0x1.4bc08f251d867p+2, -0x1.c83201d3d2c6dp-1, 0x1.d0e2e2b44ddfep-2},   // sine ...c6ep-1
    {0x1.88121d88f4591p+2, -0x1.4060b67a8537dp-3, 0x1.f9b24942fe45bp-1},   // sine ...37ep-3
    {0x1.af8c2cad287cep+1, -0x1.d2a4dc48247e1p-3, -0x1.f28834e3a3cc7p-1},  // sine ...7e2p-3
    {0.0, 0.0, 1.0},
    {0x1.56e1fc2f8f359p-997, 0x1.56e1fc2f8f359p-997, 1.0},
    {0x1p-30, 0x1p-30, 1.0},
    {0.5, 0x1.eaee8744b05f0p-2, 0x1.c1528065b7d50p-1},
    // The doubles nearest pi/4, pi/2, pi, 3pi/2 and 2pi: each lies a
    // little off, which the results keep to the last bit.
    {0x1.921fb54442d18p-1, 0x1.6a09e667f3bccp-1, 0x1.6a09e667f3bcdp-1},
    {0x1.921fb54442d18p+0, 1.0, 0x1.1a62633145c07p-54},
    {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53, -1.0},
    {0x1.2d97c7f3321d2p+2, -1.0, -0x1.a79394c9e8a0ap-53},
    {0x1.921fb54442d18p+2, -0x1.1a62633145c07p-52, 1.0},
    {0x1.91b8c3ad68a3bp+2, -0x1.9bc5a9d91f9d1p-8, 0x1.fffd69aa0b99dp-1},
    {-2.5, -0x1.326af0dcfcab1p-1, -0x1.9a2f7ef858b7dp-1},
    {100.0, -0x1.03425b78c4db8p-1, 0x1.b981dbf665fdfp-1},
    {0x1.81cd6c8b43958p+13, -0x1.687d5890974a5p-1, 0x1.6b94c3bbe24b8p-1},
    {1e6, -0x1.6664b2568d867p-2, 0x1.df9df9906d32cp-1},
};

struct ArcsineCase {
  double ratio;
  double arcsine;
};

// As above; the first rows are ratios that a disc's coverage takes
// (t / r and sqrt(r^2 - y^2) / r) or others where glibc 2.36 is one ulp off.
inline constexpr ArcsineCase kArcsineCases[] = {
    {0x1.c8590b21642c8p-1, 0x1.19a79da6ffff1p+0},  // glibc ...ffff0p+0
    {0x1.e5f7659886426p-1, 0x1.40230c3310d71p+0},  // glibc ...10d70p+0
    {0x1.71c71c71c71c7p-3, 0x1.73d125bd5e4d1p-3},  // glibc ...e4d0p-3
    {0x1.6c16c16c16c17p-6, 0x1.6c1e6db8a50a8p-6},  // glibc ...50a7p-6
    {0x1.55352c92aa6a6p-3, 0x1.56ce67407125dp-3},  // glibc ...125ep-3
    {0x1.03d0157a07a03p-1, 0x1.107f0c926965fp-1},  // glibc ...965ep-1
    {0x1.f5a0c203eb418p-8, 0x1.f5a20307c995cp-8},  // glibc ...995bp-8
    {0.0, 0.0},
    {0x0.0000000000001p-1022, 0x0.0000000000001p-1022},
    {0x1.56e1fc2f8f359p-997, 0x1.56e1fc2f8f359p-997},
    {0x1p-30, 0x1p-30},
    // Either side of 1/2, where the method changes.
    {0x1.fffffffffffffp-2, 0x1.0c152382d7365p-1},
    {0.5, 0x1.0c152382d7366p-1},
    {0x1.0000000000001p-1, 0x1.0c152382d7367p-1},
    {0.75, 0x1.b235315c680dcp-1},
    // Near and at the top, where the sine is flat.
    {0x1.fffffffffffffp-1, 0x1.921fb50442d18p+0},
    {1.0, 0x1.921fb54442d18p+0},
    {-0.75, -0x1.b235315c680dcp-1},
    {-1.0, -0x1.921fb54442d18p+0},
};
