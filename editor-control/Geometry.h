// Toolkit-free points, vectors, sizes and affine matrices of the canvas control.
#pragma once

#include <vector>

namespace quorb::canvas {

struct Vector {
  double X = 0;
  double Y = 0;
  friend bool operator==(const Vector&, const Vector&) = default;
  friend Vector operator+(Vector a, Vector b) { return {a.X + b.X, a.Y + b.Y}; }
  friend Vector operator-(Vector a, Vector b) { return {a.X - b.X, a.Y - b.Y}; }
  friend Vector operator*(Vector v, double f) { return {v.X * f, v.Y * f}; }
  friend Vector operator/(Vector v, double f) { return {v.X / f, v.Y / f}; }
};

struct Point {
  double X = 0;
  double Y = 0;
  friend bool operator==(const Point&, const Point&) = default;
  friend Vector operator-(Point a, Point b) { return {a.X - b.X, a.Y - b.Y}; }
  friend Point operator+(Point p, Vector v) { return {p.X + v.X, p.Y + v.Y}; }
  friend Point operator-(Point p, Vector v) { return {p.X - v.X, p.Y - v.Y}; }
  friend Point operator*(Point p, double f) { return {p.X * f, p.Y * f}; }
};

struct Size {
  double Width = 0;
  double Height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// x² + y². Thread-safe.
inline double LengthSquared(Vector v) { return v.X * v.X + v.Y * v.Y; }

// (width, height). Thread-safe.
inline Vector ToVector(Size s) { return {s.Width, s.Height}; }

// A 2-D affine matrix in row-vector form: (x, y) ↦ (x·M11 + y·M21 + OffsetX, x·M12 + y·M22 + OffsetY).
struct Matrix {
  double M11 = 1, M12 = 0, M21 = 0, M22 = 1, OffsetX = 0, OffsetY = 0;
  friend bool operator==(const Matrix&, const Matrix&) = default;

  static Matrix Scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static Matrix Translation(double x, double y) { return {1, 0, 0, 1, x, y}; }

  double Determinant() const { return M11 * M22 - M12 * M21; }

  // The inverse; throws InvalidOperationError when the matrix is not invertible. Thread-safe.
  Matrix Inverted() const;

  Point Transform(Point p) const { return {p.X * M11 + p.Y * M21 + OffsetX, p.X * M12 + p.Y * M22 + OffsetY}; }
};

// An ordered group of transforms; the first child applies first.
struct TransformGroup {
  std::vector<Matrix> Children;
  friend bool operator==(const TransformGroup&, const TransformGroup&) = default;
};

}  // namespace quorb::canvas
