// Vector path data parsing, with elliptical arcs converted to cubic Béziers.
#include "app/views/PathDataParser.h"

#include <QTransform>

#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

namespace quorb::views {
namespace {

// Turns path text into a QPainterPath in one left-to-right pass. ParsePathData reads a command
// letter from the scanner, pulls that command's numbers and flags, and appends to the path at
// once, so the order of reads is the order of the text. The scanner's position is the shared
// state: reads skip leading separators and move it on, and Fail reports it, so it must stand on
// the offending character when Fail is called. Arcs go through ArcTo, which needs the path's
// current point to be the arc's start.
class Scanner {
public:
  explicit Scanner(std::string_view data) : data_(data) {}

  void SkipSeparators() {
    while (pos_ < data_.size() && IsSeparator(data_[pos_])) {
      ++pos_;
    }
  }
  bool AtEnd() {
    SkipSeparators();
    return pos_ >= data_.size();
  }
  // True when the next token starts a number (so a command's arguments repeat).
  bool AtNumber() {
    SkipSeparators();
    if (pos_ >= data_.size()) {
      return false;
    }
    const char c = data_[pos_];
    return IsDigit(c) || c == '-' || c == '+' || c == '.';
  }
  // Needs a preceding AtEnd that returned false, because it indexes without a bounds check.
  char Command() {
    SkipSeparators();
    return data_[pos_++];
  }
  double Number() {
    SkipSeparators();
    // pos_ stays at the token's start until the value is accepted, so a failure names where the
    // number began.
    const std::size_t start = pos_;
    std::size_t p = pos_;
    if (p < data_.size() && (data_[p] == '-' || data_[p] == '+')) {
      ++p;
    }
    bool digits = false;
    while (p < data_.size() && IsDigit(data_[p])) {
      ++p;
      digits = true;
    }
    if (p < data_.size() && data_[p] == '.') {
      ++p;
      while (p < data_.size() && IsDigit(data_[p])) {
        ++p;
        digits = true;
      }
    }
    if (!digits) {
      Fail("a number");
    }
    if (p < data_.size() && (data_[p] == 'e' || data_[p] == 'E')) {
      // The exponent is taken only when a digit follows. In "1e5" all three characters belong to
      // the number; in "1e" the number ends after "1" and the "e" is left to be read as the next
      // token.
      std::size_t q = p + 1;
      if (q < data_.size() && (data_[q] == '-' || data_[q] == '+')) {
        ++q;
      }
      if (q < data_.size() && IsDigit(data_[q])) {
        while (q < data_.size() && IsDigit(data_[q])) {
          ++q;
        }
        p = q;
      }
    }
    // from_chars takes no leading '+'.
    const std::size_t from = data_[start] == '+' ? start + 1 : start;
    double value = 0;
    const auto [end, error] = std::from_chars(data_.data() + from, data_.data() + p, value);
    // The whole scanned token must convert. A value out of double's range, such as "1e999", is
    // refused here too.
    if (error != std::errc() || end != data_.data() + p || !std::isfinite(value)) {
      Fail("a finite number");
    }
    pos_ = p;
    return value;
  }
  // Reads exactly one character, so flags may run into what follows: "0110 10" gives the flags 0
  // and 1, then the numbers 10 and 10.
  bool Flag() {
    SkipSeparators();
    if (pos_ < data_.size() && (data_[pos_] == '0' || data_[pos_] == '1')) {
      return data_[pos_++] == '1';
    }
    Fail("an arc flag (0 or 1)");
  }
  [[noreturn]] void Fail(const std::string& expected) const {
    throw PathDataError("path data: expected " + expected + " at position " + std::to_string(pos_ + 1));
  }
  // Undoes one Command call so that Fail points at the command letter itself.
  void Back() { --pos_; }

private:
  static bool IsSeparator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r'; }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  std::string_view data_;
  std::size_t pos_ = 0;
};

// Signed angle from u to v in radians, between -pi and pi; ArcTo corrects its sign and adds full
// turns.
double AngleBetween(double ux, double uy, double vx, double vy) {
  return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
}

// Appends the elliptical arc from the path's current point to `to` (endpoint form, converted to centre form and
// then to cubic segments of at most 90 degrees).
void ArcTo(QPainterPath& path, double rx, double ry, double rotationDegrees, bool largeArc, bool sweep,
           QPointF to) {
  const QPointF from = path.currentPosition();
  if (from == to) {
    return;
  }
  rx = std::abs(rx);
  ry = std::abs(ry);
  if (rx == 0 || ry == 0) {
    path.lineTo(to);
    return;
  }
  // Half the chord is rotated into the ellipse's own axes, where the equations have no rotation.
  // From (0,0) to (10,10) without rotation, x1 and y1 are both -5.
  const double phi = rotationDegrees * std::numbers::pi / 180.0;
  const double cosPhi = std::cos(phi);
  const double sinPhi = std::sin(phi);
  const double dx = (from.x() - to.x()) / 2;
  const double dy = (from.y() - to.y()) / 2;
  const double x1 = cosPhi * dx + sinPhi * dy;
  const double y1 = -sinPhi * dx + cosPhi * dy;

  // Above 1 the ellipse cannot span the chord. A chord of 10 with radii of 2 gives lambda 6.25, so
  // both radii grow by 2.5 to 5, which just reaches.
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  if (lambda > 1) {
    const double s = std::sqrt(lambda);
    rx *= s;
    ry *= s;
  }
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // Rounding can push num slightly below zero after the radii were scaled, and the square root
  // would then be NaN; hence the max.
  double coef = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
  // Two centres fit the same radii and end points, and the flags choose between them. From (0,0)
  // to (10,10) with radii 10, small arc and sweep set, coef stays 1 and the centre is (0,10); with
  // sweep clear it is (10,0).
  if (largeArc == sweep) {
    coef = -coef;
  }
  const double cx1 = coef * rx * y1 / ry;
  const double cy1 = -coef * ry * x1 / rx;
  const double cx = cosPhi * cx1 - sinPhi * cy1 + (from.x() + to.x()) / 2;
  const double cy = sinPhi * cx1 + cosPhi * cy1 + (from.y() + to.y()) / 2;

  const double ux = (x1 - cx1) / rx;
  const double uy = (y1 - cy1) / ry;
  const double vx = (-x1 - cx1) / rx;
  const double vy = (-y1 - cy1) / ry;
  const double start = AngleBetween(1, 0, ux, uy);
  double extent = AngleBetween(ux, uy, vx, vy);
  // The extent's sign must match the sweep direction. A sweep that measures -90 degrees becomes
  // 270, and is later cut into three segments.
  if (!sweep && extent > 0) {
    extent -= 2 * std::numbers::pi;
  } else if (sweep && extent < 0) {
    extent += 2 * std::numbers::pi;
  }

  // The small subtraction keeps a quarter turn that rounding has pushed just above 90 degrees in
  // one segment instead of two.
  const int segments = std::max(1, static_cast<int>(std::ceil(std::abs(extent) / (std::numbers::pi / 2) - 1e-9)));
  const double step = extent / segments;
  // Handle length for a cubic approximating an arc of `step`, about 0.5523 for a quarter turn. It
  // carries the sign of `step`, so the handles also point the right way on a reversed sweep.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  const auto point = [&](double angle) {
    const double ex = rx * std::cos(angle);
    const double ey = ry * std::sin(angle);
    return QPointF(cx + cosPhi * ex - sinPhi * ey, cy + sinPhi * ex + cosPhi * ey);
  };
  const auto derivative = [&](double angle) {
    const double ex = -rx * std::sin(angle);
    const double ey = ry * std::cos(angle);
    return QPointF(cosPhi * ex - sinPhi * ey, sinPhi * ex + cosPhi * ey);
  };
  double angle = start;
  for (int i = 0; i < segments; ++i) {
    const double next = angle + step;
    const QPointF p0 = point(angle);
    // The last segment ends on `to` itself rather than the computed point, so rounding does not
    // shift where the next command starts.
    const QPointF p3 = i + 1 == segments ? to : point(next);
    path.cubicTo(p0 + k * derivative(angle), point(next) - k * derivative(next), p3);
    angle = next;
  }
}

}  // namespace

QPainterPath ParsePathData(std::string_view data) {
  QPainterPath path;
  path.setFillRule(Qt::OddEvenFill);
  Scanner scan(data);
  bool started = false;
  bool closed = false;  // the last command was Z: the next drawing command starts from the figure's start
  QPointF figureStart;
  while (!scan.AtEnd()) {
    const char command = scan.Command();
    if (!started && command != 'M') {
      scan.Back();
      scan.Fail("a move (M) to start the path");
    }
    // Qt does not leave the current point at the figure's start after closeSubpath, so without
    // this move a drawing command after Z would begin elsewhere.
    if (closed && command != 'M' && command != 'Z') {
      path.moveTo(figureStart);
    }
    closed = false;
    const auto point = [&scan] {
      // x is read in its own statement because the evaluation order of two calls in one argument
      // list is not fixed.
      const double x = scan.Number();
      return QPointF(x, scan.Number());
    };
    switch (command) {
      case 'M':
        // Only the first pair becomes the figure's start; further pairs are lines and do not
        // change where drawing resumes after Z.
        figureStart = point();
        path.moveTo(figureStart);
        started = true;
        while (scan.AtNumber()) {
          path.lineTo(point());
        }
        break;
      case 'L':
        // The body runs before the test, so a command without arguments fails in Number instead of
        // being ignored.
        do {
          path.lineTo(point());
        } while (scan.AtNumber());
        break;
      case 'H':
        do {
          path.lineTo(scan.Number(), path.currentPosition().y());
        } while (scan.AtNumber());
        break;
      case 'V':
        do {
          path.lineTo(path.currentPosition().x(), scan.Number());
        } while (scan.AtNumber());
        break;
      case 'Q':
        do {
          const QPointF control = point();
          path.quadTo(control, point());
        } while (scan.AtNumber());
        break;
      case 'A':
        do {
          const double rx = scan.Number();
          const double ry = scan.Number();
          const double rotation = scan.Number();
          const bool largeArc = scan.Flag();
          const bool sweep = scan.Flag();
          ArcTo(path, rx, ry, rotation, largeArc, sweep, point());
        } while (scan.AtNumber());
        break;
      case 'Z':
        path.closeSubpath();
        closed = true;
        break;
      default:
        scan.Back();
        scan.Fail("a command (M, L, H, V, Q, A or Z)");
    }
  }
  return path;
}

}  // namespace quorb::views
