// The value converters the control's templates bind through: unscale, scale a length or a point, subtract.
#pragma once

#include "editor-control/Geometry.h"

#include <any>
#include <vector>

namespace quorb::canvas {

// The toolkit's "no value yet" marker among binding inputs.
struct UnsetValue {};

// A TransformGroup → the inverse of its first child's matrix (a Matrix); any other value → empty.
// Throws std::out_of_range for a group without children and InvalidOperationError for a singular matrix.
// Thread-safe.
std::any UnscaleTransformConverter(const std::any& value);

// Converting back returns the value unchanged. Thread-safe.
inline std::any UnscaleTransformConvertBack(const std::any& value) { return value; }

// Exactly two doubles → their product (double); any other count or type → empty. Thread-safe.
std::any ScaleDoubleConverter(const std::vector<std::any>& values);

// (Point, double) → the point scaled by the number; false (bool) when any input is unset. Inputs are read by
// position: throws std::out_of_range for fewer than two and std::bad_any_cast for wrong types. Thread-safe.
std::any ScalePointConverter(const std::vector<std::any>& values);

// (double, double) → first − second (double); false (bool) when any input is unset. Throws like
// ScalePointConverter. Thread-safe.
std::any SubtractConverter(const std::vector<std::any>& values);

}  // namespace quorb::canvas
