// The editor's viewport arithmetic: coercions, zoom about a point, bring-into-view timing, logical scroll
// values, grid snapping, culling rectangles and the canvas extent.
#pragma once

#include "editor-control/Geometry.h"

#include <cstdint>
#include <optional>
#include <span>

namespace quorb::canvas {

// A minimum zoom not greater than 0.1 (or not a number) becomes 0.1. Thread-safe.
double CoerceMinViewportZoom(double value);
// A maximum zoom below the minimum becomes the minimum. Thread-safe.
double CoerceMaxViewportZoom(double value, double minimum);
// A zoom is clamped into [minimum, maximum]; not a number gives the minimum. Thread-safe.
double CoerceViewportZoom(double value, double minimum, double maximum);
// A cell size of 0 becomes 1. Thread-safe.
inline std::uint32_t CoerceGridCellSize(std::uint32_t value) { return value == 0 ? 1 : value; }

// cell × (t div cell), t being the value truncated toward zero into 32 bits (NaN gives 0, values beyond the
// range saturate) and div truncating toward zero: 23.7 → 16, −20 → −16, −5 → 0 with a cell of 16.
// Thread-safe.
double SnapToGrid(double value, std::uint32_t cellSize);

// The viewport location that keeps the graph point `location` at the same screen position when the zoom
// goes from `previousZoom` to `zoom`. Thread-safe.
Point ZoomedViewportLocation(Point viewportLocation, Point location, double previousZoom, double zoom);

// The zoom factor of a wheel turn of `notches` (2^(notches × 200 ÷ 360)); a touch-pad magnify uses four
// times the delta. Thread-safe.
double WheelZoomFactor(double notches);
double MagnifyZoomFactor(double delta);

// distance ÷ (speed + distance ÷ 10) × zoom, at most `maxSeconds`, at least 0.1; NaN stays NaN.
// Thread-safe.
double BringIntoViewSeconds(double distance, double speed, double zoom, double maxSeconds);

// What a scroll viewer around the editor shows.
struct LogicalScroll {
  Size Extent;
  Vector Offset;
  friend bool operator==(const LogicalScroll&, const LogicalScroll&) = default;
};

// Extent = the union of the items' extent and the viewport; Offset = viewport location − extent origin,
// negative values (and −0) as 0. Thread-safe.
LogicalScroll ComputeLogicalScroll(const Rect& itemsExtent, const Rect& viewport);

// The viewport grown by `margin` screen units on every side. Thread-safe.
Rect InflatedViewport(const Rect& viewport, double zoom, double margin);

// Whether an item at `location` lies in `viewport`: its rendered size when sensible, else its desired size;
// an item without a sensible size always counts as inside. Thread-safe.
bool IsItemInViewport(Point location, Size renderedSize, Size desiredSize, const Rect& viewport);
// The rectangle IsItemInViewport tests; none for an item that always counts as inside. Thread-safe.
std::optional<Rect> ItemCullingRect(Point location, Size renderedSize, Size desiredSize);

// The bounding box of child rectangles; (0, 0, 0, 0) for none. Thread-safe.
Rect CanvasExtent(std::span<const Rect> children);

}  // namespace quorb::canvas
