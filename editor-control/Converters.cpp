// The value converters.
#include "editor-control/Converters.h"

#include <algorithm>

namespace quorb::canvas {
namespace {

// Computes binding results from loosely typed values, matching the exact stored type, so an int
// never passes for a double. The converters that read by position look for unset markers before
// casting, because casting a marker would throw.
bool AnyUnset(const std::vector<std::any>& values) {
  return std::any_of(values.begin(), values.end(), [](const std::any& v) { return v.type() == typeid(UnsetValue); });
}

}  // namespace

std::any UnscaleTransformConverter(const std::any& value) {
  const auto* group = std::any_cast<TransformGroup>(&value);
  if (!group) {
    return {};
  }
  return group->Children.at(0).Inverted();
}

std::any ScaleDoubleConverter(const std::vector<std::any>& values) {
  if (values.size() != 2) {
    return {};
  }
  // The pointer form of any_cast yields null on a mismatch, so wrong types end in an empty result,
  // not an exception.
  const auto* a = std::any_cast<double>(&values[0]);
  const auto* b = std::any_cast<double>(&values[1]);
  if (!a || !b) {
    return {};
  }
  return *a * *b;
}

std::any ScalePointConverter(const std::vector<std::any>& values) {
  if (AnyUnset(values)) {
    return false;
  }
  return std::any_cast<Point>(values.at(0)) * std::any_cast<double>(values.at(1));
}

std::any SubtractConverter(const std::vector<std::any>& values) {
  if (AnyUnset(values)) {
    return false;
  }
  return std::any_cast<double>(values.at(0)) - std::any_cast<double>(values.at(1));
}

}  // namespace quorb::canvas
