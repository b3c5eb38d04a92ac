// Matrix operations of the canvas geometry.
#include "editor-control/Geometry.h"

#include "editor-control/Errors.h"

#include <algorithm>
#include <cmath>

namespace quorb::canvas {

Matrix Matrix::Inverted() const {
  const double det = Determinant();
  // The second test catches NaN and infinity, which would otherwise spread into every field.
  if (det == 0 || !std::isfinite(det)) {
    throw InvalidOperationError("Transform is not invertible.");
  }
  Matrix r;
  r.M11 = M22 / det;
  r.M12 = -M12 / det;
  r.M21 = -M21 / det;
  r.M22 = M11 / det;
  // The offset is the negated old one sent through the inverted linear part: scale 2 with OffsetX
  // 10 gives -20 / 4 = -5, so 16 maps back to 8 - 5 = 3.
  r.OffsetX = (M21 * OffsetY - M22 * OffsetX) / det;
  r.OffsetY = (M12 * OffsetX - M11 * OffsetY) / det;
  return r;
}

// An empty rectangle still counts as a point: Empty() with (10, 10, 5, 5) gives (0, 0, 15, 15).
Rect Rect::Union(const Rect& o) const {
  const double left = std::min(X, o.X);
  const double top = std::min(Y, o.Y);
  const double right = std::max(Right(), o.Right());
  const double bottom = std::max(Bottom(), o.Bottom());
  return {left, top, right - left, bottom - top};
}

}  // namespace quorb::canvas
