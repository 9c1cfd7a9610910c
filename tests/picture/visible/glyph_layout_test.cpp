#include "picture/visible/glyph_layout.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "picture/graph_paint.h"
#include "picture/text.h"

namespace {

std::vector<GlyphLayout::Placed> placed_by_one_walk(std::string_view text, const Face& face,
                                                    const TextMetrics& m, std::int32_t x,
                                                    std::int32_t y) {
  std::vector<GlyphLayout::Placed> placed;
  place_glyphs(text, face, m, x, y, [&](std::uint32_t glyph, std::int64_t left, std::int64_t top) {
    placed.push_back({glyph, left, top});
  });
  return placed;
}

// Texts one after another as a crowded ring's labels come (counting up or
// down, sharing their leading digits), with now and then another place,
// another look, or characters that kern, have no glyph or take several
// bytes: each must lie exactly as one walk over it lays it out.
TEST(GlyphLayout, LaysOutEachTextAsOneWalkDoes) {
  const TextLook looks[] = {
      TextLook(FontRequest("sans-serif", 40.0, FaceStyle::kBold), kNearWhite),
      TextLook(FontRequest("sans-serif", 13.0, FaceStyle::kNormal), kOrange),
  };
  const char* const odd[] = {"AV", "To", "\xE4\xB8\xAD", "\x01", " ", "11", "\xC3\xA9"};
  std::mt19937 random(7);
  const auto below = [&random](int n) { return int(random() % std::uint32_t(n)); };
  GlyphLayout layout;
  std::int32_t x = 100;
  std::int32_t y = 50;
  std::uint64_t id = 99990;
  int look = 0;
  for (int round = 0; round < 3000; ++round) {
    switch (below(12)) {
      case 0:
        x += below(3) - 1;
        y += below(3) - 1;
        break;
      case 1:
        look = below(2);
        break;
      case 2:
        id = random() % 1000000;
        break;
      default:
        break;
    }
    id = below(8) == 0 ? id - 1 : id + 1;
    std::string text = std::to_string(id);
    if (below(5) == 0) text.insert(std::size_t(below(int(text.size()) + 1)), odd[below(7)]);
    const TextLook& text_look = looks[look];
    const Face& face = *text_look.font.face.value();
    const TextMetrics m = text_metrics(text_look.font.size);
    const std::span<const GlyphLayout::Placed> got =
        layout.lay_out(text, face, m, &text_look, x, y);
    const std::vector<GlyphLayout::Placed> expected = placed_by_one_walk(text, face, m, x, y);
    ASSERT_EQ(got.size(), expected.size()) << "round " << round << ": " << text;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(got[i].glyph, expected[i].glyph) << "round " << round << ": " << text << ", " << i;
      ASSERT_EQ(got[i].left, expected[i].left) << "round " << round << ": " << text << ", " << i;
      ASSERT_EQ(got[i].top, expected[i].top) << "round " << round << ": " << text << ", " << i;
    }
  }
}

}  // namespace
