// Connection geometry (offsets, lines, bends, arrowheads, directional arrows, labels), the split and
// disconnect gestures, and the cutting line.
#include "editor-control/Connections.h"

#include "editor-control/ConnectionContainers.h"
#include "editor-control/EditorGestures.h"
#include "editor-control/GraphDrawList.h"
#include "editor-control/QtInput.h"
#include "editor-control/VisualTree.h"

#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace quorb::canvas {
namespace {

// Zero and NaN both give 0, so an axis without a difference gets no offset from the callers below.
double Sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

double Length(Vector v) { return std::sqrt(LengthSquared(v)); }

// The zero vector comes back as zero instead of being divided by its own length. Circle offsets
// and smooth corners rely on this when two points coincide.
Vector Normalised(Vector v) {
  const double length = Length(v);
  return length > 0 ? v / length : Vector{};
}

QPointF Q(Point p) { return {p.X, p.Y}; }

// Each triangle is a closed subpath of its own, so several arrowheads can share one path and still
// be filled separately.
void Triangle(QPainterPath& path, Point a, Point b, Point c) {
  path.moveTo(Q(a));
  path.lineTo(Q(b));
  path.lineTo(Q(c));
  path.closeSubpath();
}

// Along an end's orientation: x for horizontal, y for vertical.
Vector Along(Orientation orientation, double amount) {
  return orientation == Orientation::Horizontal ? Vector{amount, 0} : Vector{0, amount};
}

// A line's zoomed-out form: each rounded corner (a line into a quadratic curve) turned back into its sharp
// corner, and the points left in the middle of a straight run dropped, so the stroker draws fewer segments.
QPainterPath ZoomedOutForm(const QPainterPath& line) {
  // Holds the subpath being collected; nothing reaches the result until flush writes it out.
  std::vector<QPointF> points;
  QPainterPath form;
  const auto flush = [&] {
    if (points.empty()) return;
    form.moveTo(points.front());
    for (std::size_t k = 1; k < points.size(); ++k) form.lineTo(points[k]);
    points.clear();
  };
  const auto add = [&](QPointF p) {
    // Repeated points are skipped here, because a segment of no length would leave the
    // straightness test below without a direction.
    if (!points.empty() && points.back() == p) return;
    // The previous point lies on the straight run from the one before it to p: drop it.
    if (points.size() >= 2) {
      const QPointF a = points[points.size() - 2];
      const QPointF b = points.back();
      const double cross = (b.x() - a.x()) * (p.y() - a.y()) - (b.y() - a.y()) * (p.x() - a.x());
      const double dot = (b.x() - a.x()) * (p.x() - b.x()) + (b.y() - a.y()) * (p.y() - b.y());
      // The cross product is near zero when the three points lie on one line, and the dot product
      // tells whether the run goes forward. From (0,0) over (10,0) to (20,0) the dot is 100 and
      // the middle point goes; back to (5,0) it is -50 and the turning point stays.
      if (std::abs(cross) <= 1e-9 * (1 + std::abs(dot)) && dot >= 0) points.pop_back();
    }
    points.push_back(p);
  };
  for (int i = 0, n = line.elementCount(); i < n; ++i) {
    const QPainterPath::Element e = line.elementAt(i);
    if (e.isMoveTo()) {
      flush();
      // This goes straight into the list, as flush has just emptied it and there is nothing to
      // compare with.
      points.push_back(e);
    } else if (e.isLineTo()) {
      add(e);
    } else if (e.isCurveTo() && i + 2 < n && !points.empty()) {
      // A quadratic curve is kept as a cubic whose first control point lies 2/3 of the way to the corner.
      const QPointF from = points.back();
      const QPointF c1 = e;
      // Multiplying by 1.5 undoes the 2/3: from (0,0) with a corner at (6,0), the first control
      // point is (4,0), and 4 * 1.5 gives back 6.
      add(from + (c1 - from) * 1.5);
      // A cubic takes three path elements: first control point, second control point, end. The
      // second one is not needed, and the index then skips the two extra elements.
      add(line.elementAt(i + 2));
      i += 2;
    }
  }
  // Subpaths are otherwise written only when the next one begins, so without this call the last
  // one would be lost.
  flush();
  return form;
}

}  // namespace

// Returns what to add to an end's anchor. `delta` points from this end to the other one, and
// `size` acts as a half extent measured from the anchor. `sign` matters only to Static, which
// ignores `delta`.
Vector ConnectionModeOffset(ConnectionOffsetMode mode, Vector delta, Size size, double sign) {
  const double w = size.Width;
  const double h = size.Height;
  switch (mode) {
    case ConnectionOffsetMode::None:
      return {};
    case ConnectionOffsetMode::Circle: {
      // For delta (3,4) and size (10,10) the unit vector is (0.6,0.8) and the offset (6,8).
      // Unequal sizes stretch the circle into an ellipse.
      const Vector unit = Normalised(delta);
      return {unit.X * w, unit.Y * h};
    }
    case ConnectionOffsetMode::Rectangle: {
      // Coincident ends give the ray no direction: no offset rather than a NaN.
      if (delta.X == 0 && delta.Y == 0) {
        return {};
      }
      const double angle = std::atan2(delta.Y, delta.X);
      // Decides which side of the box the ray leaves by. With w=10, h=5 and delta (40,10), 400 >
      // 200 picks a vertical side and gives (10,2.5). With delta (10,40), 100 < 800 picks a
      // horizontal side and gives (1.25,5).
      if (2 * h * std::abs(delta.X) > 2 * w * std::abs(delta.Y)) {
        const double x = Sign(delta.X) * w;
        return {x, std::tan(angle) * x};
      }
      const double y = Sign(delta.Y) * h;
      const double tangent = std::tan(angle);
      // A level ray gets here when the height is zero; y is then 0 too, and the check avoids 0/0.
      return {tangent != 0 ? y / tangent : 0, y};
    }
    case ConnectionOffsetMode::Edge:
      // Each axis is handled alone and capped at half the distance, so equal settings at both ends
      // cannot make the ends pass each other. Delta (10,-100) with size (20,20) gives (5,-20).
      return {Sign(delta.X) * std::min(std::abs(delta.X) * 0.5, w), Sign(delta.Y) * std::min(std::abs(delta.Y) * 0.5, h)};
    case ConnectionOffsetMode::Static:
      return {sign * w, sign * h};
  }
  // Reached only by a value outside the cases above, such as a mode added to the enum but not
  // here.
  throw std::logic_error("The connection offset mode is not implemented.");
}

// --- Base -----------------------------------------------------------------------------------------------

const RoutedEvent& BaseConnection::DisconnectEvent() {
  // The local static is built on the first call, and later calls return the same object, so
  // raising and subscribing refer to one event.
  static const RoutedEvent event{"Disconnect", RoutingStrategy::Bubble};
  return event;
}

const RoutedEvent& BaseConnection::SplitEvent() {
  static const RoutedEvent event{"Split", RoutingStrategy::Bubble};
  return event;
}

BaseConnection::BaseConnection(QGraphicsItem* parent) : CompatShape(parent) {
  // Without this flag the setFocus call in mousePressEvent would have no effect.
  setFlag(QGraphicsItem::ItemIsFocusable);
  ApplyConnectionTheme("Connection");
}

// Stroke and fill share one brush, so arrowheads match their line. Derived constructors call this
// again with their own type name, and the last call wins: "LineConnection" looks up
// "LineConnection.StrokeBrush".
void BaseConnection::ApplyConnectionTheme(const char* type) {
  // The colours follow the palette; the sizes of the type's theme (thickness 3, end spacing) are applied by
  // the editor's connections host, so a connection made alone keeps the properties' own defaults.
  const std::string brush = std::string(type) + ".StrokeBrush";
  SetStroke(ThemeBrush(brush));
  SetFill(ThemeBrush(brush));
}

// Sizes that were set locally are left alone; only untouched ones take the theme's values.
void BaseConnection::ApplyThemeSizes() {
  if (!HasLocalStrokeThickness()) {
    SetStrokeThickness(3);
  }
  if (!spacingIsLocal_) {
    SetGeometry(spacing_, ThemeSpacing());
  }
}

double BaseConnection::ThemeSpacing() const {
  // This depends on the finished object's dynamic type. Called from the BaseConnection constructor
  // it would give 20 for every type.
  if (dynamic_cast<const CircuitConnection*>(this) || dynamic_cast<const LineConnection*>(this)) {
    return 30;
  }
  return 20;
}

void BaseConnection::OnIsOverElementChanged() {
  // A cutting line over the connection dims it.
  setOpacity(IsOverElement() ? 0.4 : 1.0);
}

BaseConnection::~BaseConnection() {
  if (animation_) {
    // The animation's callbacks hold a raw `this`, so it is told to stop when the connection goes
    // away.
    animation_->request_stop();
  }
}

void BaseConnection::InvalidateConnectionGeometry() {
  // Must come before stale_ is set: Qt has to note the old bounds first, and once the flag is up
  // boundingRect() rebuilds and answers with the new ones.
  prepareGeometryChange();
  stale_ = true;
  // The zoomed-out drawing keeps the line.
  GraphDrawList::ReportContentChanged(*this);
  update();
}

void BaseConnection::SetOutlineBrush(const QBrush& value) {
  if (outlineBrush_ != value) {
    outlineBrush_ = value;
    // More than a repaint is needed, because having an outline or not changes the margin of the
    // bounds and the width of the hit shape.
    InvalidateConnectionGeometry();
  }
}

void BaseConnection::SetForeground(const QBrush& value) {
  // The label's colour has no part in bounds or hit shape, so the cached geometry stays valid.
  foreground_ = value;
  update();
}

void BaseConnection::SetText(std::string value) {
  if (text_ != value) {
    text_ = std::move(value);
    InvalidateConnectionGeometry();
  }
}

void BaseConnection::SetFont(const QFont& value) {
  if (font_ != value) {
    font_ = value;
    InvalidateConnectionGeometry();
  }
}

MeshlyEditor* BaseConnection::Editor() const {
  // The walk up the parents is done once and its result kept for later calls.
  if (!editor_) {
    editor_ = GetParentOfType<MeshlyEditor>(this);
  }
  return *editor_;
}

std::pair<Vector, Vector> BaseConnection::GetOffset() const {
  const double d = direction_ == ConnectionDirection::Forward ? 1 : -1;
  // The two ends get opposite signs, so Static offsets move them towards each other on a forward
  // connection: with size (10,0), a source at x=0 goes to 10 and a target at x=100 goes to 90.
  Vector sourceOffset = ConnectionModeOffset(sourceOffsetMode_, target_ - source_, sourceOffset_, d);
  Vector targetOffset = ConnectionModeOffset(targetOffsetMode_, source_ - target_, targetOffset_, -d);
  // Offsets are worked out as for a horizontal end and then turned: a Static (10,0) becomes (0,10)
  // on a vertical one.
  if (sourceOrientation_ == Orientation::Vertical) {
    std::swap(sourceOffset.X, sourceOffset.Y);
  }
  if (targetOrientation_ == Orientation::Vertical) {
    std::swap(targetOffset.X, targetOffset.Y);
  }
  return {sourceOffset, targetOffset};
}

// Rebuilds every cached path, the label and the bounds in one go, but only after an invalidation.
// Readers of those caches call this first, so several property changes in a row cost one rebuild.
void BaseConnection::EnsureConnectionGeometry() const {
  if (!stale_) {
    return;
  }
  stale_ = false;
  line_ = QPainterPath();
  arrows_ = QPainterPath();
  const auto [so, to] = GetOffset();
  const Point s = source_ + so;
  const Point t = target_ + to;
  const ArrowSegments segments = DrawLineGeometry(line_, s, t);
  zoomedOutLine_ = ZoomedOutForm(line_);
  // A zero size switches the arrowheads off in simplified mode; the check below also skips them
  // when just one dimension is zero.
  const Size size = simplified_ ? Size{} : arrowSize_;
  if (size.Width != 0 && size.Height != 0) {
    const bool forward = direction_ == ConnectionDirection::Forward;
    const auto start = [&] {
      // The head at the source looks away from the target, so on a forward connection it is the
      // reversed one and its body reaches from the tip towards the target. The head at the target
      // is the opposite case.
      DrawArrowGeometry(arrows_, forward, arrowShape_, sourceOrientation_, segments.StartFrom, segments.StartTo);
    };
    const auto end = [&] {
      DrawArrowGeometry(arrows_, !forward, arrowShape_, targetOrientation_, segments.EndFrom, segments.EndTo);
    };
    switch (arrowEnds_) {
      case ArrowHeadEnds::Start: start(); break;
      case ArrowHeadEnds::End: end(); break;
      case ArrowHeadEnds::Both:
        end();
        start();
        break;
      case ArrowHeadEnds::None: break;
    }
  }
  if (!simplified_ && arrowsCount_ > 0) {
    DrawDirectionalArrowsGeometry(arrows_, s, t);
  }
  // The label is laid out once per change; paint only draws it.
  label_ = simplified_ ? QString() : QString::fromStdString(text_);
  QRectF textBox;
  if (!label_.isEmpty()) {
    const QFontMetricsF metrics(font_);
    const QSizeF textSize = metrics.size(Qt::TextSingleLine, label_);
    const Point at = GetTextPosition(textSize, s, t);
    // Qt draws text from its baseline, while GetTextPosition gives the top left corner, so the
    // ascent is added. The box below keeps the corner itself.
    textPosition_ = QPointF(at.X, at.Y + metrics.ascent());
    textBox = QRectF(Q(at), textSize);
  }
  // The hit shape waits for the first hit test: zoomed out, most connections are drawn and never hit.
  hitShapeStale_ = true;
  // The outline shows on both sides of the stroke, hence twice its thickness. Thickness 3 with
  // outline 2 gives 7, the pen width that paint() uses; keep this, shape() and paint() in step.
  const double outline = outlineBrush_.style() != Qt::NoBrush && !simplified_ ? outlineThickness_ * 2 : 0;
  const double margin = std::max(1.0, StrokeThickness() + outline);
  // controlPointRect() is quicker than an exact curve box and encloses the curves, so the bounds
  // may be slightly large but do not cut a curve off.
  bounds_ = line_.controlPointRect().united(arrows_.controlPointRect()).adjusted(-margin, -margin, margin, margin);
  if (!textBox.isEmpty()) {
    bounds_ = bounds_.united(textBox);
  }
}

// The reference points at a cached path that the next rebuild replaces, so copy it if it must
// outlive a change.
const QPainterPath& BaseConnection::LineGeometry() const {
  EnsureConnectionGeometry();
  return line_;
}

const QPainterPath& BaseConnection::ZoomedOutLineGeometry() const {
  EnsureConnectionGeometry();
  return zoomedOutLine_;
}

const QPainterPath& BaseConnection::ArrowsGeometry() const {
  EnsureConnectionGeometry();
  return arrows_;
}

QRectF BaseConnection::boundingRect() const {
  EnsureConnectionGeometry();
  return bounds_;
}

QPainterPath BaseConnection::shape() const {
  EnsureConnectionGeometry();
  if (hitShapeStale_) {
    hitShapeStale_ = false;
    QPainterPathStroker stroker;
    // Uses the width of the drawn pen, outline included, so a click on the visible border counts
    // as a hit.
    const double outline = outlineBrush_.style() != Qt::NoBrush && !simplified_ ? outlineThickness_ * 2 : 0;
    stroker.setWidth(std::max(1.0, StrokeThickness() + outline));
    hitShape_ = stroker.createStroke(line_).united(arrows_);
    // The arrowheads are stroked as well as filled when drawn, so their rim is added to the filled
    // area.
    hitShape_ = hitShape_.united(stroker.createStroke(arrows_));
  }
  return hitShape_;
}

void BaseConnection::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* /*widget*/) {
  EnsureConnectionGeometry();
  // This test looks at the painter's own zoom and is separate from simplified_, which is set from
  // outside. At exactly the threshold the full form is drawn.
  if (option && option->levelOfDetailFromTransform(painter->worldTransform()) < MeshlyEditor::SimplifyBelowZoom) {
    // Zoomed out: the bare line, one pixel wide; arrowheads, outline and label would be a few pixels of noise.
    // (ItemTreePainter draws this form of many connections at once: keep the two alike.)
    painter->setPen(CachedCosmeticPen());
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(zoomedOutLine_);
    return;
  }
  // With thickness 3 and outline 2 the wide pen is 7; the normal stroke drawn afterwards covers
  // the middle 3 and leaves 2 visible on each side.
  if (!simplified_ && outlineBrush_.style() != Qt::NoBrush) {
    // Around the stroke, so beneath it.
    QPen outline(outlineBrush_, outlineThickness_ * 2 + StrokeThickness(), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    outline.setMiterLimit(10);
    painter->setPen(outline);
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(line_);
    painter->setBrush(outlineBrush_);
    painter->drawPath(arrows_);
  }
  painter->setPen(CachedStrokePen());
  painter->setBrush(Qt::NoBrush);
  painter->drawPath(line_);
  painter->setBrush(Fill());
  painter->drawPath(arrows_);
  if (!label_.isEmpty()) {
    painter->setFont(font_);
    // Without a foreground brush the label takes the colour of the line.
    painter->setPen(QPen(foreground_.style() != Qt::NoBrush ? foreground_ : Stroke(), 1));
    painter->drawText(textPosition_, label_);
  }
}

void BaseConnection::DrawArrowGeometry(QPainterPath& arrows, bool reversed, ArrowHeadShape shape,
                                       Orientation orientation, Point from, Point to) const {
  // `to` is the tip in every shape. `from` is passed on only to the default head, the one shape
  // that overrides may turn along the line; other enum values also end up there.
  switch (shape) {
    case ArrowHeadShape::Ellipse: DrawEllipseArrowhead(arrows, reversed, orientation, to); break;
    case ArrowHeadShape::Rectangle: DrawRectangleArrowhead(arrows, reversed, orientation, to); break;
    default: DrawDefaultArrowhead(arrows, reversed, orientation, from, to); break;
  }
}

void BaseConnection::DrawDefaultArrowhead(QPainterPath& arrows, bool reversed, Orientation orientation,
                                          Point /*from*/, Point to) const {
  // Picks the side of the tip on which the body lies. For a tip at (100,50) and size 8x8, a
  // horizontal head has its base at x=92, and at x=108 when reversed.
  const double k = reversed ? -1 : 1;
  const double w = arrowSize_.Width;
  const double h = arrowSize_.Height;
  if (orientation == Orientation::Horizontal) {
    Triangle(arrows, to, {to.X - k * w, to.Y + h / 2}, {to.X - k * w, to.Y - h / 2});
  } else {
    // Width stays on x and height on y for vertical ends too, so here the height is the length of
    // the head.
    Triangle(arrows, to, {to.X - w / 2, to.Y - k * h}, {to.X + w / 2, to.Y - k * h});
  }
}

void BaseConnection::DrawRectangleArrowhead(QPainterPath& arrows, bool reversed, Orientation orientation,
                                            Point to) const {
  const double k = reversed ? -1 : 1;
  const double w = arrowSize_.Width;
  const double h = arrowSize_.Height;
  const double x = to.X;
  const double y = to.Y;
  // The outline starts at the tip, which is the middle of the rectangle's front side; the body
  // lies behind it.
  arrows.moveTo(x, y);
  if (orientation == Orientation::Horizontal) {
    arrows.lineTo(x, y + h / 2);
    arrows.lineTo(x - k * w, y + h / 2);
    arrows.lineTo(x - k * w, y - h / 2);
    arrows.lineTo(x, y - h / 2);
  } else {
    arrows.lineTo(x - w / 2, y);
    arrows.lineTo(x - w / 2, y - k * h);
    arrows.lineTo(x + w / 2, y - k * h);
    arrows.lineTo(x + w / 2, y);
  }
  arrows.closeSubpath();
}

void BaseConnection::DrawEllipseArrowhead(QPainterPath& arrows, bool reversed, Orientation orientation,
                                          Point to) const {
  const double k = reversed ? -1 : 1;
  const double rx = arrowSize_.Width / 2;
  const double ry = arrowSize_.Height / 2;
  // The centre sits one radius behind the tip, so the ellipse touches the end point instead of
  // being centred on it.
  const double cx = orientation == Orientation::Horizontal ? to.X - k * rx : to.X;
  const double cy = orientation == Orientation::Horizontal ? to.Y : to.Y - k * ry;
  // With control points at this fraction of the radius, each of the four cubics closely follows a
  // quarter of the ellipse.
  constexpr double kappa = 0.5522847498307936;
  const double ox = rx * kappa;
  const double oy = ry * kappa;
  arrows.moveTo(cx, cy - ry);
  arrows.cubicTo(cx + ox, cy - ry, cx + rx, cy - oy, cx + rx, cy);
  arrows.cubicTo(cx + rx, cy + oy, cx + ox, cy + ry, cx, cy + ry);
  arrows.cubicTo(cx - ox, cy + ry, cx - rx, cy + oy, cx - rx, cy);
  arrows.cubicTo(cx - rx, cy - oy, cx - ox, cy - ry, cx, cy - ry);
  arrows.closeSubpath();
}

// `direction` runs from the tip back to the base, so callers pass start minus end. For a line from
// (0,0) to (100,0), direction (-100,0) and size 8x8 put the base of a head at (50,0) on x=42, from
// y=-4 to y=4.
void BaseConnection::DrawDirectionalArrowheadGeometry(QPainterPath& arrows, Vector direction, Point location) const {
  const double a = std::atan2(direction.Y, direction.X);
  const double l = arrowSize_.Width;
  const double b = arrowSize_.Height * 0.5;
  const double x = location.X;
  const double y = location.Y;
  Triangle(arrows, location, {x + l * std::cos(a) - b * std::sin(a), y + l * std::sin(a) + b * std::cos(a)},
           {x + l * std::cos(a) + b * std::sin(a), y + l * std::sin(a) - b * std::cos(a)});
}

// Returns the top left corner that centres the text between the two points `spacing_` away from
// the ends. Horizontal ends at (0,0) and (200,100) with spacing 20 give (20,0) and (180,100), so a
// 40x10 text starts at (80,45).
Point BaseConnection::GetTextPosition(QSizeF textSize, Point source, Point target) const {
  const double sp = spacing_ * (direction_ == ConnectionDirection::Forward ? 1 : -1);
  const Point p1 = source + Along(sourceOrientation_, sp);
  const Point p2 = target - Along(targetOrientation_, sp);
  return {(p1.X + p2.X - textSize.width()) * 0.5, (p1.Y + p2.Y - textSize.height()) * 0.5};
}

// Works from the two offset ends alone and does not build the paths, so a stale connection can be
// tested against the viewport cheaply.
Rect BaseConnection::CullingBox() const {
  const auto [so, to] = GetOffset();
  const Point s = source_ + so;
  const Point t = target_ + to;
  // The minimum of 1 keeps a level or upright connection from having an empty box: ends at (0,0)
  // and (100,0) give 100x1.
  const Rect box(std::min(s.X, t.X), std::min(s.Y, t.Y), std::max(1.0, std::abs(s.X - t.X)),
                 std::max(1.0, std::abs(s.Y - t.Y)));
  return box.Inflate(std::max(1.0, StrokeThickness() + outlineThickness_) + 24);
}

bool BaseConnection::IntersectsViewport(const Rect& viewport) const { return CullingBox().Intersects(viewport); }

void BaseConnection::UpdatePerformanceRendering() {
  MeshlyEditor* editor = Editor();
  // A connection outside an editor has no one to ask and is drawn in full.
  SetPerformanceRendering(editor && editor->ShouldSimplifyConnectionGeometry());
}

void BaseConnection::SetPerformanceRendering(bool simplified) {
  // Repeating the same decision on every culling pass must not throw the geometry away, so only a
  // real change invalidates.
  if (simplified != simplified_) {
    simplified_ = simplified;
    InvalidateConnectionGeometry();
  }
}

// `location` is in the connection's own coordinates, as mousePressEvent passes it. Event handlers
// come first; the command runs only if none of them marked the event handled.
void BaseConnection::OnSplit(Point location) {
  ConnectionEventArgs args(dataContext_);
  args.SplitLocation = location;
  RaiseEvent(SplitEvent(), args);
  if (!args.Handled()) {
    ExecuteIfAllowed(SplitCommand.get(), location);
  }
}

// Follows the same order as OnSplit, but the command gets an empty parameter.
void BaseConnection::OnDisconnect() {
  ConnectionEventArgs args(dataContext_);
  RaiseEvent(DisconnectEvent(), args);
  if (!args.Handled()) {
    ExecuteIfAllowed(DisconnectCommand.get(), std::any());
  }
}

void BaseConnection::SetIsAnimatingDirectionalArrows(bool value) {
  // Remembered apart from the animation itself, so a later change of duration knows whether to
  // restart. Turning it off leaves the arrows where they are.
  animating_ = value;
  if (value) {
    StartAnimation(animationSeconds_);
  } else if (animation_) {
    animation_->request_stop();
    animation_.reset();
  }
}

void BaseConnection::SetDirectionalArrowsAnimationDuration(double seconds) {
  animationSeconds_ = seconds;
  if (animating_) {
    // The duration is fixed when an animation starts, so a new one replaces it and carries on from
    // the current offset.
    StartAnimation(seconds);
  }
}

void BaseConnection::StartAnimation(double seconds) {
  if (animation_) {
    // The previous run must be stopped first, or two animations would write the same offset. A
    // stop source cannot be reused after a stop, so a fresh one is made.
    animation_->request_stop();
  }
  animation_.emplace();
  // One loop adds exactly 1 to the offset. Arrow positions use only the fractional part, so 0.25
  // and 1.25 look the same and the loop restarts without a jump.
  DependencyObjectExtensions::StartLoopingAnimation(
      *this, {[this] { return arrowsOffset_; }, [this](double v) { SetDirectionalArrowsOffset(v); }},
      arrowsOffset_ + 1, seconds, animation_->get_token());
}

void BaseConnection::SetIsSelectable(bool value) {
  selectable_ = value;
  if (value) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
}

void BaseConnection::SetIsSelected(bool value) {
  if (selected_ == value) {
    return;
  }
  // Stored before the container is told: if the container sets the same value here again, the
  // check above returns and the exchange ends.
  selected_ = value;
  update();
  // The container holding the connection follows (and may refuse: it then writes false back).
  if (auto* container = GetParentOfType<ConnectionContainer>(this); container && container->IsSelected() != value) {
    container->SetIsSelected(value);
  }
}

void BaseConnection::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  // Accepting the press makes Qt send the matching release to this item.
  event->accept();
  setFocus(Qt::MouseFocusReason);
  ScenePointer pointer(scene());
  PointerPressedEvent press = ToPressedEvent(*event, this, &pointer);
  pointer.Capture(this);
  PropagateMouseCapturedWithin(this, true);
  const ConnectionGestures& gestures = EditorGestures::Instance().Connection;
  // Split is tested first, so a press that matches both gestures only splits.
  if (gestures.Split->Matches(this, press)) {
    OnSplit(ToPoint(event->pos()));
    press.SetHandled(true);
  } else if (gestures.Disconnect->Matches(this, press)) {
    OnDisconnect();
    press.SetHandled(true);
  }
  // The press goes on to the container (selection), unless the line took it.
  if (auto* container = GetParentOfType<ConnectionContainer>(this); container && !press.Handled()) {
    MouseButtonEventArgs args(press);
    container->OnConnectionPressed(args);
  }
}

void BaseConnection::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  ScenePointer pointer(scene());
  PointerReleasedEvent release = ToReleasedEvent(*event, this, &pointer);
  // The grab may already have gone elsewhere, so it is given up only while this item still holds
  // it.
  if (scene() && scene()->mouseGrabberItem() == this) {
    ungrabMouse();
    PropagateMouseCapturedWithin(this, false);
  }
  // Unlike the press, the release is passed on even when the press was used for a split or
  // disconnect.
  if (auto* container = GetParentOfType<ConnectionContainer>(this)) {
    MouseButtonEventArgs args(release);
    container->OnConnectionReleased(args);
  }
}

// --- Line -----------------------------------------------------------------------------------------------

LineConnection::LineConnection(QGraphicsItem* parent) : BaseConnection(parent) {
  ApplyConnectionTheme("LineConnection");
  // Runs once, when the first LineConnection is built, and enters the type in the set of cutting
  // connection types.
  static const bool registered = [] {
    MeshlyEditor::CuttingConnectionTypes().insert(typeid(LineConnection));
    return true;
  }();
  (void)registered;
}

// The two bends lie one spacing away from the ends, along each end's orientation. With spacing 30,
// horizontal ends at (0,0) and (100,50) bend at (30,0) and (70,50); a backward connection bends on
// the other sides.
std::pair<Point, Point> LineConnection::GetLinePoints(Point source, Point target) const {
  const double g = Spacing() * DirectionSign();
  return {source + Along(SourceOrientation(), g), target - Along(TargetOrientation(), g)};
}

// Expects the path to be on the stretch from `a` to `corner` already, and leaves it where the
// curve ends, so the caller must continue from there to `b`.
void LineConnection::AddSmoothCorner(QPainterPath& path, Point a, Point corner, Point b, double radius) {
  Vector u1 = corner - a;
  Vector u2 = b - corner;
  // Half the shorter neighbour is the limit, so two corners sharing a segment cannot overlap. With
  // a=(0,0), corner=(30,0), b=(30,100) and radius 50, r is 15 and the curve runs from (15,0) to
  // (30,15). A neighbour of no length gives a sharp corner.
  const double r = std::min(0.5 * std::sqrt(std::min(LengthSquared(u1), LengthSquared(u2))), radius);
  u1 = Normalised(u1);
  u2 = Normalised(u2);
  path.lineTo(Q(corner - u1 * r));
  path.quadTo(Q(corner), Q(corner + u2 * r));
}

BaseConnection::ArrowSegments LineConnection::DrawLineGeometry(QPainterPath& line, Point s, Point t) const {
  const auto [p1, p2] = GetLinePoints(s, t);
  line.moveTo(Q(s));
  // With no spacing the bends fall on the ends themselves and there is nothing to round.
  if (cornerRadius_ > 0 && Spacing() > 0) {
    AddSmoothCorner(line, s, p1, p2, cornerRadius_);
    AddSmoothCorner(line, p1, p2, t, cornerRadius_);
  } else {
    line.lineTo(Q(p1));
    line.lineTo(Q(p2));
  }
  line.lineTo(Q(t));
  // Each head's tip is paired with the opposite end, which gives its direction when the spacing is
  // too small for a straight piece along the orientation.
  return {t, s, s, t};
}

// Spreads the arrows evenly and shifts them by the animated offset, wrapping at 1. Three arrows
// sit at 0.25, 0.5 and 0.75 with offset 0, and at 0.75, 0 and 0.25 with offset 0.5.
std::vector<double> LineConnection::DirectionalArrowFractions() const {
  std::vector<double> fractions;
  const unsigned n = DirectionalArrowsCount();
  const double step = 1.0 / (n + 1);
  for (unsigned i = 1; i <= n; ++i) {
    double f = std::fmod(DirectionalArrowsOffset() + i * step, 1.0);
    // fmod keeps the sign of its first argument, so a negative offset needs lifting into range:
    // -0.25 becomes 0.75.
    if (f < 0) {
      f += 1;
    }
    fractions.push_back(f);
  }
  return fractions;
}

void LineConnection::DrawDirectionalArrowsGeometry(QPainterPath& arrows, Point s, Point t) const {
  const auto [p1, p2] = GetLinePoints(s, t);
  if (p1 == p2) {
    return;  // no direction to point along
  }
  // The fractions run between the two bends, so the short pieces at the ends carry no directional
  // arrows.
  for (double f : DirectionalArrowFractions()) {
    DrawDirectionalArrowheadGeometry(arrows, p1 - p2, InterpolateLineSegment(p1, p2, f));
  }
}

void LineConnection::DrawDefaultArrowhead(QPainterPath& arrows, bool reversed, Orientation orientation, Point from,
                                          Point to) const {
  // From a spacing of 1 up, the line meets its end along the orientation and the axis-aligned head
  // fits. Below that it arrives at a slant, and the head is turned to follow it.
  if (Spacing() >= 1) {
    BaseConnection::DrawDefaultArrowhead(arrows, reversed, orientation, from, to);
    return;
  }
  const Vector direction = from - to;
  if (direction.X == 0 && direction.Y == 0) {
    // A segment of no length (a straight circuit bends at its end) has no direction: align with the end.
    BaseConnection::DrawDefaultArrowhead(arrows, reversed, orientation, from, to);
    return;
  }
  const double a = std::atan2(direction.Y, direction.X);
  const double w = ArrowSize().Width;
  const double h = ArrowSize().Height / 2;
  Triangle(arrows, to, {to.X + w * std::cos(a) - h * std::sin(a), to.Y + w * std::sin(a) + h * std::cos(a)},
           {to.X + w * std::cos(a) + h * std::sin(a), to.Y + w * std::sin(a) - h * std::cos(a)});
}

// --- Circuit --------------------------------------------------------------------------------------------

CircuitConnection::CircuitConnection(QGraphicsItem* parent) : LineConnection(parent) {
  ApplyConnectionTheme("CircuitConnection");
  static const bool registered = [] {
    // The set holds exact types, so the entry made for LineConnection does not cover this derived
    // class.
    MeshlyEditor::CuttingConnectionTypes().insert(typeid(CircuitConnection));
    return true;
  }();
  (void)registered;
}

// Finds the one bend that splits the way into a piece along an axis and a piece at `angle_`
// degrees from the horizontal. `k` is the width the slanted piece needs to cover dy, and `m` the
// height it needs to cover dx.
Point CircuitConnection::GetControlPoint(Point p1, Point p2) const {
  const double dx = p2.X - p1.X;
  const double dy = p2.Y - p1.Y;
  const double tangent = std::tan(angle_ * std::numbers::pi / 180);
  const double k = std::abs(dy) / tangent;
  const double m = tangent * std::abs(dx);
  if (std::abs(dx) > k) {
    // The way is wide, so the rest is level. At 45 degrees, (0,0) to (100,40) has k=40 and bends
    // at (60,0), level first; from (100,0) to (0,40) it bends at (60,40), slanted first.
    return dx > 0 ? Point{p2.X - k, p1.Y} : Point{p1.X - k, p2.Y};
  }
  if (std::abs(dy) > m) {
    if (dy > 0) {
      // The way is steep, so the rest is upright. At 45 degrees, (0,0) to (40,100) has m=40 and
      // bends at (40,40), slanted first; going left, the upright piece comes first.
      return dx < 0 ? Point{p1.X, p2.Y - m} : Point{p2.X, p1.Y + m};
    }
    return dx < 0 ? Point{p1.X, p2.Y + m} : Point{p2.X, p1.Y - m};
  }
  // An exact tie follows the sign of dy like the branch above.
  return dy > 0 ? Point{p2.X, p1.Y + m} : Point{p2.X, p1.Y - m};
}

CircuitConnection::CircuitPoints CircuitConnection::GetCircuitPoints(Point s, Point t) const {
  const double d = DirectionSign();
  // Moves the last bend back by the width of the arrowhead too, so a straight piece remains in
  // front of the head. With t at x=200, width 8 and spacing 30, P2 is at x=162. The line, the
  // arrows and the label all use these points.
  const Point target = Spacing() > 0 ? t - Along(TargetOrientation(), ArrowSize().Width * d) : t;
  const double g = Spacing() * d;
  const Point p1 = s + Along(SourceOrientation(), g);
  const Point p2 = target - Along(TargetOrientation(), g);
  return {p1, GetControlPoint(p1, p2), p2};
}

std::optional<CircuitConnection::LinePoint> CircuitConnection::InterpolateLine(Point q0, Point q1, Point q2, double f) {
  const double l1 = Length(q1 - q0);
  const double l2 = Length(q2 - q1);
  const double l = l1 + l2;
  // Three coincident points have no length to divide by; written this way the test also catches
  // NaN.
  if (!(l > 0)) {
    return std::nullopt;
  }
  const double f1 = l1 / l;
  if (f <= f1 && l1 > 0) {
    // `f` is a share of the whole length, rescaled to the segment it falls in. With lengths 30 and
    // 10, f=0.5 lies 2/3 along the first segment, and f=0.875 halfway along the second.
    return LinePoint{q0, q1, InterpolateLineSegment(q0, q1, f / f1)};
  }
  return LinePoint{q1, q2, InterpolateLineSegment(q1, q2, (f - f1) / (l2 / l))};
}

BaseConnection::ArrowSegments CircuitConnection::DrawLineGeometry(QPainterPath& line, Point s, Point t) const {
  const CircuitPoints points = GetCircuitPoints(s, t);
  line.moveTo(Q(s));
  if (CornerRadius() > 0) {
    AddSmoothCorner(line, s, points.P1, points.C, CornerRadius());
    AddSmoothCorner(line, points.P1, points.C, points.P2, CornerRadius());
    AddSmoothCorner(line, points.C, points.P2, t, CornerRadius());
  } else {
    line.lineTo(Q(points.P1));
    line.lineTo(Q(points.C));
    line.lineTo(Q(points.P2));
  }
  line.lineTo(Q(t));
  // With hardly any spacing the ends leave and arrive at a slant, so both heads take their
  // direction from the bend C.
  if (Spacing() < 1) {
    return {points.C, s, points.C, t};
  }
  // The ends run along the orientations: only the tips count.
  return {points.P1, s, points.P2, t};
}

void CircuitConnection::DrawDirectionalArrowsGeometry(QPainterPath& arrows, Point s, Point t) const {
  const CircuitPoints points = GetCircuitPoints(s, t);
  for (double f : DirectionalArrowFractions()) {
    if (const auto at = InterpolateLine(points.P1, points.C, points.P2, f)) {
      DrawDirectionalArrowheadGeometry(arrows, at->SegmentStart - at->SegmentEnd, at->At);
    }
  }
}

Point CircuitConnection::GetTextPosition(QSizeF textSize, Point s, Point t) const {
  const CircuitPoints points = GetCircuitPoints(s, t);
  // The label goes on the longer of the two pieces between P1 and P2, and on the second when they
  // are equal. P1=(30,0), C=(90,0), P2=(130,40) compares 3600 with 3200 and centres the text on
  // (60,0).
  const bool first = LengthSquared(points.C - points.P1) > LengthSquared(points.P2 - points.C);
  const Point a = first ? points.P1 : points.C;
  const Point b = first ? points.C : points.P2;
  return {(a.X + b.X - textSize.width()) * 0.5, (a.Y + b.Y - textSize.height()) * 0.5};
}

// --- Cutting line ---------------------------------------------------------------------------------------

CuttingLine::CuttingLine(QGraphicsItem* parent) : CompatShape(parent) {
  SetStrokeThickness(3);
  SetStrokeDashArray({2, 1});
  SetStroke(ThemeBrush("MeshlyEditor.CuttingLineStrokeBrush"));
  SetFill(ThemeBrush("MeshlyEditor.CuttingLineBackgroundBrush"));
  // The line follows the pointer while cutting, so it takes no hits, buttons or hover and leaves
  // them to the items below.
  SetIsHitTestVisible(false);
  setAcceptedMouseButtons(Qt::NoButton);
  setAcceptHoverEvents(false);
}

void CuttingLine::SetStartPoint(Point value) {
  if (value != start_) {
    start_ = value;
    InvalidateGeometry();
  }
}

void CuttingLine::SetEndPoint(Point value) {
  if (value != end_) {
    end_ = value;
    InvalidateGeometry();
  }
}

QPainterPath CuttingLine::CreateDefiningGeometry() const {
  QPainterPath line;
  line.moveTo(Q(start_));
  line.lineTo(Q(end_));
  return line;
}

// The defining geometry holds just the line, so the dots that Render adds at both ends must be
// included here, or they would be clipped and leave traces when the line moves.
QRectF CuttingLine::boundingRect() const {
  const double r = DotRadius();
  return CompatShape::boundingRect()
      .united(QRectF(start_.X - r, start_.Y - r, 2 * r, 2 * r))
      .united(QRectF(end_.X - r, end_.Y - r, 2 * r, 2 * r));
}

void CuttingLine::Render(QPainter& painter) const {
  // The fill brush colours nothing but the end dots, so without one there is nothing to draw here.
  if (Fill().style() == Qt::NoBrush) {
    return;
  }
  const double r = DotRadius();
  // A pen would widen the dots beyond DotRadius(), which is all that boundingRect() allows for.
  painter.setPen(Qt::NoPen);
  painter.setBrush(Fill());
  painter.drawEllipse(Q(start_), r, r);
  painter.drawEllipse(Q(end_), r, r);
}

}  // namespace quorb::canvas
