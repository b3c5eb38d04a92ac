// Viewport arithmetic of the editor.
#include "editor-control/ViewportMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorb::canvas {

// Stateless arithmetic for zooming, scrolling, grid snapping and culling in the editor. Results
// depend on the arguments alone, and several functions settle NaN or unusable sizes explicitly,
// because ordinary comparisons with NaN are false.
double CoerceMinViewportZoom(double value) { return std::isnan(value) || value <= 0.1 ? 0.1 : value; }

double CoerceMaxViewportZoom(double value, double minimum) { return value < minimum ? minimum : value; }

double CoerceViewportZoom(double value, double minimum, double maximum) {
  if (std::isnan(value) || value < minimum) {
    return minimum;
  }
  return value > maximum ? maximum : value;
}

double SnapToGrid(double value, std::uint32_t cellSize) {
  std::int64_t t = 0;
  if (!std::isnan(value)) {
    // Clamps before the cast, as converting an out-of-range double is undefined. The lower bound
    // is one further out because -2147483648.5 still truncates into range.
    if (value >= 2147483648.0) {
      t = std::numeric_limits<std::int32_t>::max();
    } else if (value <= -2147483649.0) {
      t = std::numeric_limits<std::int32_t>::min();
    } else {
      t = static_cast<std::int32_t>(value);
    }
  }
  const std::int64_t cell = CoerceGridCellSize(cellSize);
  // Division truncates toward zero: with a cell of 10, 25 snaps to 20 and -25 to -20.
  return static_cast<double>(cell * (t / cell));
}

Point ZoomedViewportLocation(Point viewportLocation, Point location, double previousZoom, double zoom) {
  const double r = zoom / previousZoom;
  const Vector d = location - viewportLocation;
  // Keeps `location` at the same place on screen. Zooming from 1 to 2 with the viewport at 0 and
  // the location at 100 moves the viewport to 50, and the remaining 50 units at zoom 2 again span
  // 100.
  return viewportLocation + (d * r - d) / r;
}

// Exponential, so opposite turns cancel out; one notch gives about 1.47.
double WheelZoomFactor(double notches) { return std::pow(2.0, notches / 3.0 / 120.0 * 200.0); }

double MagnifyZoomFactor(double delta) { return std::pow(2.0, delta / 3.0 / 120.0 * 200.0 * 4.0); }

double BringIntoViewSeconds(double distance, double speed, double zoom, double maxSeconds) {
  const double seconds = distance / (speed + distance / 10.0) * zoom;
  // Zero distance at zero speed gives NaN, which the clamp below would turn into 0.1.
  if (std::isnan(seconds)) {
    return seconds;
  }
  return std::max(0.1, std::min(seconds, maxSeconds));
}

LogicalScroll ComputeLogicalScroll(const Rect& itemsExtent, const Rect& viewport) {
  const Rect u = itemsExtent.Union(viewport);
  const auto positive = [](double v) { return v > 0 ? v : 0.0; };
  // The offset stays at zero while the viewport starts before the items; the union already covers
  // that space.
  return {{u.Width, u.Height}, {positive(viewport.X - itemsExtent.X), positive(viewport.Y - itemsExtent.Y)}};
}

Rect InflatedViewport(const Rect& viewport, double zoom, double margin) {
  // Dividing by zoom keeps the margin constant on screen: 100 at zoom 0.5 becomes 200 units.
  return viewport.Inflate(margin / std::max(zoom, 0.0001));
}

std::optional<Rect> ItemCullingRect(Point location, Size renderedSize, Size desiredSize) {
  const auto sensible = [](Size s) {
    return s.Width > 0 && s.Height > 0;  // false for NaN too
  };
  const Size size = sensible(renderedSize) ? renderedSize : desiredSize;
  if (!(size.Width > 0) || !(size.Height > 0) || std::isinf(size.Width) || std::isinf(size.Height)) {
    return std::nullopt;
  }
  return Rect(location, size);
}

bool IsItemInViewport(Point location, Size renderedSize, Size desiredSize, const Rect& viewport) {
  const std::optional<Rect> rect = ItemCullingRect(location, renderedSize, desiredSize);
  // An item without a usable size counts as visible, since it cannot be tested.
  return !rect || rect->Intersects(viewport);
}

Rect CanvasExtent(std::span<const Rect> children) {
  if (children.empty()) {
    return Rect::Empty();
  }
  double minX = std::numeric_limits<double>::max(), minY = minX;
  // Uses lowest() because min() is the smallest positive double, which would break extents lying
  // wholly at negative coordinates.
  double maxX = std::numeric_limits<double>::lowest(), maxY = maxX;
  for (const Rect& r : children) {
    minX = std::min(minX, r.X);
    minY = std::min(minY, r.Y);
    maxX = std::max(maxX, r.X + r.Width);
    maxY = std::max(maxY, r.Y + r.Height);
  }
  return {minX, minY, maxX - minX, maxY - minY};
}

}  // namespace quorb::canvas
