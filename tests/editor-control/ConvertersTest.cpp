// The value converters.
#include "editor-control/Converters.h"
#include "editor-control/Errors.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorb::canvas {
namespace {

// Two doubles give their product, here 2.0 × 0.5 = 1.0. Too many or too few values, or a wrong
// type, give an empty std::any instead of an exception.
TEST(Converters, ScaleDouble) {
  EXPECT_EQ(std::any_cast<double>(ScaleDoubleConverter({2.0, 0.5})), 1.0);
  EXPECT_FALSE(ScaleDoubleConverter({2.0, 0.5, 3.0}).has_value());
  EXPECT_FALSE(ScaleDoubleConverter({2.0}).has_value());
  // The literal 1 is an int, and std::any does not convert between numeric types.
  EXPECT_FALSE(ScaleDoubleConverter({2.0, 1}).has_value());
  EXPECT_FALSE(ScaleDoubleConverter({UnsetValue{}, 1.0}).has_value());
}

// An unset value in either position gives a boxed false; a wrong order or a missing value throws.
TEST(Converters, ScalePoint) {
  EXPECT_EQ(std::any_cast<Point>(ScalePointConverter({Point{10, 20}, 0.5})), (Point{5, 10}));
  EXPECT_FALSE(std::any_cast<bool>(ScalePointConverter({UnsetValue{}, 0.5})));
  EXPECT_FALSE(std::any_cast<bool>(ScalePointConverter({Point{1, 1}, UnsetValue{}})));
  EXPECT_THROW(ScalePointConverter({0.5, Point{10, 20}}), std::bad_any_cast);
  EXPECT_THROW(ScalePointConverter({Point{10, 20}}), std::out_of_range);
}

TEST(Converters, Subtract) {
  EXPECT_EQ(std::any_cast<double>(SubtractConverter({100.0, 30.0})), 70.0);
  EXPECT_FALSE(std::any_cast<bool>(SubtractConverter({100.0, UnsetValue{}})));
  // An int operand throws here, while ScaleDoubleConverter answers it with an empty result.
  EXPECT_THROW(SubtractConverter({100.0, 30}), std::bad_any_cast);
}

TEST(Converters, UnscaleTransform) {
  const TransformGroup viewport{{Matrix::Scale(2, 2), Matrix::Translation(10, 20)}};
  const auto inverse = std::any_cast<Matrix>(UnscaleTransformConverter(viewport));
  // Just the group's first transform is inverted, so the translation by (10, 20) leaves no offset
  // in the result.
  EXPECT_EQ(inverse, Matrix::Scale(0.5, 0.5));
  EXPECT_EQ(inverse.Transform(Point{8, 4}), (Point{4, 2}));

  const TransformGroup shifted{{Matrix::Translation(10, -4)}};
  EXPECT_EQ(std::any_cast<Matrix>(UnscaleTransformConverter(shifted)), Matrix::Translation(-10, 4));

  EXPECT_FALSE(UnscaleTransformConverter(Matrix::Scale(2, 2)).has_value());
  EXPECT_FALSE(UnscaleTransformConverter(std::any{}).has_value());
  EXPECT_THROW(UnscaleTransformConverter(TransformGroup{}), std::out_of_range);
  // A scale with a zero factor has determinant 0 and so no inverse.
  EXPECT_THROW(UnscaleTransformConverter(TransformGroup{{Matrix::Scale(0, 1)}}), InvalidOperationError);

  // Converting back hands the value through unchanged.
  const std::any value = viewport;
  EXPECT_EQ(std::any_cast<TransformGroup>(UnscaleTransformConvertBack(value)), viewport);
}

}  // namespace
}  // namespace quorb::canvas
