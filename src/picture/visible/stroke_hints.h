// Where a list's strokes lie and which of its operations are strokes, as the
// visible-only painter asks it, so that once no stroke can show it passes
// the strokes it has not reached over without making them.
#pragma once

#include <cstddef>
#include <vector>

#include "picture/paint_list.h"

class StrokeHints {
 public:
  virtual ~StrokeHints() = default;
  /// A bound that holds every stroke of the list.
  virtual StrokeBounds bounds() const = 0;
  /// The first index of the run of strokes (and operations passed over)
  /// that ends at `index`; index + 1 when operation `index` is neither.
  virtual std::size_t strokes_from(std::size_t index) const = 0;
};

/// A list whose strokes, and operations passed over, are its operations
/// before `end`, and none after, within `bounds` (as the graph's list
/// followed by the verdict strip).
class LeadingStrokes final : public StrokeHints {
 public:
  LeadingStrokes(std::size_t end, const StrokeBounds& bounds) : end_(end), bounds_(bounds) {}
  StrokeBounds bounds() const override { return bounds_; }
  std::size_t strokes_from(std::size_t index) const override {
    return index < end_ ? 0 : index + 1;
  }

 private:
  std::size_t end_;
  StrokeBounds bounds_;
};

/// The hints of any list, found by making each of its operations once.
class ScannedStrokes final : public StrokeHints {
 public:
  explicit ScannedStrokes(const PaintList& list);
  StrokeBounds bounds() const override { return bounds_; }
  std::size_t strokes_from(std::size_t index) const override;

 private:
  std::vector<bool> stroke_or_nothing_;  // by operation
  StrokeBounds bounds_;
};
