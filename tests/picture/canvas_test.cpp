#include "picture/canvas.h"

#include <gtest/gtest.h>

TEST(ToPixel, MapsTheChartExamples) {
  const Chart chart = make_chart(kUpperPane);
  struct Case {
    double x, y;
    PixelPoint expected;
  };
  const Case cases[] = {
      {0, 0, {10, 789}},     {800, 800, {789, 10}},  {400, 400, {399, 400}},
      {700, 400, {691, 400}}, {100, 400, {107, 400}}, {400, 700, {399, 108}},
      {400, 100, {399, 692}}, {1, 799, {10, 11}},     {-5, 805, {10, 10}},
      {805, -5, {790, 790}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_pixel(chart, c.x, c.y), c.expected) << "logical (" << c.x << ", " << c.y << ")";
  }
}
