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

// An axis-aligned rectangle; Empty() is the rectangle of no size at the origin.
struct Rect {
  double X = 0;
  double Y = 0;
  double Width = 0;
  double Height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;

  static Rect Empty() { return {}; }
  Rect(double x = 0, double y = 0, double width = 0, double height = 0) : X(x), Y(y), Width(width), Height(height) {}
  Rect(Point location, Size size) : X(location.X), Y(location.Y), Width(size.Width), Height(size.Height) {}

  double Left() const { return X; }
  double Top() const { return Y; }
  double Right() const { return X + Width; }
  double Bottom() const { return Y + Height; }
  Point TopLeft() const { return {X, Y}; }
  Point Center() const { return {X + Width / 2, Y + Height / 2}; }
  Size GetSize() const { return {Width, Height}; }

  // Grown by `d` on every side. Thread-safe.
  Rect Inflate(double d) const { return {X - d, Y - d, Width + 2 * d, Height + 2 * d}; }

  // The smallest rectangle holding both. Thread-safe.
  Rect Union(const Rect& o) const;

  // Whether the two overlap or touch. Thread-safe.
  bool Intersects(const Rect& o) const {
    return o.X <= Right() && X <= o.Right() && o.Y <= Bottom() && Y <= o.Bottom();
  }
};

// Four side widths of a border or margin.
struct Thickness {
  double Left = 0;
  double Top = 0;
  double Right = 0;
  double Bottom = 0;
  friend bool operator==(const Thickness&, const Thickness&) = default;
  static Thickness Uniform(double d) { return {d, d, d, d}; }
  friend Thickness operator-(Thickness a, Thickness b) {
    return {a.Left - b.Left, a.Top - b.Top, a.Right - b.Right, a.Bottom - b.Bottom};
  }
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
