#include "picture/visible/shown_record.h"

namespace {

enum Form : std::uint32_t { kWhole, kKept, kRemade };

}  // namespace

ShownOp::ShownOp(std::size_t index, const Shown& shown) {
  if (const auto* kept = std::get_if<KeptParts>(&shown)) {
    parts_ = std::uint64_t{kept->first} | std::uint64_t{kept->count} << 32;
    rest_ = std::uint32_t{kKept} << kForm;
  } else if (const auto* remade = std::get_if<RemadeParts>(&shown)) {
    parts_ = remade->ink_tiles;
    rest_ = std::uint32_t(remade->rows.first) | std::uint32_t(remade->rows.end) << 10 |
            std::uint32_t{kRemade} << kForm | std::uint32_t(remade->glyph_bands_aside) << kAside;
  }
  set_index(index);
}

Shown ShownOp::shown() const {
  switch ((rest_ >> kForm) & 3) {
    case kKept:
      return KeptParts{std::uint32_t(parts_), std::uint32_t(parts_ >> 32)};
    case kRemade: {
      RemadeParts remade;
      remade.rows.first = std::uint16_t(rest_ & 1023);
      remade.rows.end = std::uint16_t((rest_ >> 10) & 1023);
      remade.ink_tiles = parts_;
      remade.glyph_bands_aside = ((rest_ >> kAside) & 1) != 0;
      return remade;
    }
    default:
      return WholeShape{};
  }
}
