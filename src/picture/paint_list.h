// What a picture is made of, in painting order: strokes, discs, texts and
// opaque fills, each a plain value. The rules of a picture produce such a
// list; painters turn it into pixels. Later operations cover earlier ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "picture/canvas.h"
#include "picture/draw_failure.h"
#include "picture/text.h"

/// A straight stroke of `width` pixels from pixel a to pixel b.
struct StrokeOp {
  PixelPoint a;
  PixelPoint b;
  std::uint32_t width = 0;
  OpaqueColour colour;
  friend bool operator==(const StrokeOp&, const StrokeOp&) = default;
};

/// A filled disc of `radius` pixels around pixel `centre`. `labelled`: the
/// text right after it is its label, and the two make a node (a painter may
/// paint them together; they paint as any disc and text do).
struct DiscOp {
  PixelPoint centre;
  std::int32_t radius = 0;
  OpaqueColour colour;
  bool labelled = false;
};

/// One line of text in `look`, the top-left corner of its box at `at`. A
/// short text (a label) is held in the operation itself; a long one is a view
/// of text that outlives the list.
class TextOp {
 public:
  static constexpr std::size_t kHeldBytes = 24;

  TextOp() = default;
  /// `text` of at most kHeldBytes bytes, copied.
  static TextOp held(PixelPoint at, std::string_view text, const TextLook& look);
  /// Makes this operation held(at, text, look), in place.
  void hold(PixelPoint at, std::string_view text, const TextLook& look);
  /// `text`, not copied: it must outlive every use of the operation.
  static TextOp viewing(PixelPoint at, std::string_view text, const TextLook& look);

  PixelPoint at() const { return at_; }
  const TextLook& look() const { return *look_; }
  std::string_view text() const {
    return viewed_.data() != nullptr ? viewed_ : std::string_view(held_, held_size_);
  }

 private:
  PixelPoint at_;
  const TextLook* look_ = nullptr;
  std::string_view viewed_;
  char held_[kHeldBytes] = {};
  std::uint8_t held_size_ = 0;
};

/// A pane filled with one opaque colour.
struct FillOp {
  Pane pane;
  OpaqueColour colour;
};

/// One operation of a list. `kNothing` stands for one that the rules pass
/// over (a line to an id that heads no record): it paints nothing.
struct PaintOp {
  enum class Kind : std::uint8_t { kNothing, kStroke, kDisc, kText, kFill };
  Kind kind = Kind::kNothing;
  StrokeOp stroke;
  DiscOp disc;
  TextOp text;
  FillOp fill;

  static PaintOp nothing() { return PaintOp{}; }
  static PaintOp of(const StrokeOp& op);
  static PaintOp of(const DiscOp& op);
  static PaintOp of(const TextOp& op);
  static PaintOp of(const FillOp& op);
};

/// Where strokes lie: each end within `radius` pixels of `centre`, no stroke
/// wider than `widest`. Without strokes, `any` is false.
struct StrokeBounds {
  bool any = false;
  double centre_x = 0.0;
  double centre_y = 0.0;
  double radius = 0.0;
  std::uint32_t widest = 0;
};

/// A list of operations, made as they are asked for, so that a large
/// picture's list costs no memory of its own. op(i) is the same every time.
class PaintList {
 public:
  virtual ~PaintList() = default;
  /// The number of operations, those passed over included.
  virtual std::size_t size() const = 0;
  /// Operation `index` (below size()) into `out`, which may be reused from
  /// call to call.
  virtual void op(std::size_t index, PaintOp& out) const = 0;
};

/// A list held whole, as tests and small pictures make them.
class HeldPaintList final : public PaintList {
 public:
  HeldPaintList() = default;
  explicit HeldPaintList(std::vector<PaintOp> ops) : ops_(std::move(ops)) {}
  void add(const PaintOp& op) { ops_.push_back(op); }

  std::size_t size() const override { return ops_.size(); }
  void op(std::size_t index, PaintOp& out) const override { out = ops_[index]; }

 private:
  std::vector<PaintOp> ops_;
};

/// One list after the other.
class JoinedPaintList final : public PaintList {
 public:
  JoinedPaintList(const PaintList& first, const PaintList& second)
      : first_(first), second_(second), first_size_(first.size()) {}
  std::size_t size() const override { return first_size_ + second_.size(); }
  void op(std::size_t index, PaintOp& out) const override;

 private:
  const PaintList& first_;
  const PaintList& second_;
  std::size_t first_size_;  // a list's size never changes
};

/// The bound of strokes whose ends are all among `ends`: the circle around
/// the centre of their box that holds them all.
StrokeBounds bound_of_ends(std::span<const PixelPoint> ends, std::uint32_t widest);

/// The plain painter: paints every operation in order, each over what is
/// there. A text that fails ends the painting with its failure; what was
/// painted before stays.
DrawResult paint_in_order(Canvas& canvas, const PaintList& list);
