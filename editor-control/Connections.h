// The connection shapes: the base that offsets the ends, draws arrowheads, directional arrows, an outline and
// a label and turns the split and disconnect gestures into events; the straight and the circuit connection.
#pragma once

#include "editor-control/Animations.h"
#include "editor-control/CompatShape.h"
#include "editor-control/ICommand.h"
#include "editor-control/InputEvents.h"
#include "editor-control/MeshlyEditor.h"

#include <QFont>
#include <QPainterPath>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace quorb::canvas {

enum class ConnectionOffsetMode { None = 0, Circle = 1, Rectangle = 2, Edge = 3, Static = 4 };
enum class ConnectionDirection { Forward = 0, Backward = 1 };
enum class ArrowHeadEnds { Start = 0, End = 1, Both = 2, None = 3 };
enum class ArrowHeadShape { Arrowhead = 0, Ellipse = 1, Rectangle = 2 };

// The offset of one end for a mode: `delta` points to the other end, `size` is the offset size, `sign` the
// direction sign of this end. Throws std::logic_error for a mode outside the enumeration. Thread-safe.
Vector ConnectionModeOffset(ConnectionOffsetMode mode, Vector delta, Size size, double sign);

// The arguments of a connection's Split and Disconnect events.
class ConnectionEventArgs : public RoutedEventArgs {
public:
  explicit ConnectionEventArgs(QObject* connectionData) : ConnectionData(connectionData) {}
  QObject* ConnectionData;
  // Where the split gesture was pressed, relative to the connection; unset for Disconnect.
  std::optional<Point> SplitLocation;
};

// One connection between two graph points, drawn in the coordinates of the layer it lies in (graph space).
// The geometry is built lazily, once per change of a property that shapes it.
class BaseConnection : public CompatShape, public IConnectionShape {
  Q_OBJECT

public:
  // The two segments the arrowheads sit on; each arrowhead's tip is its segment's To.
  struct ArrowSegments {
    Point StartFrom, StartTo, EndFrom, EndTo;
  };

  static const RoutedEvent& DisconnectEvent();
  static const RoutedEvent& SplitEvent();

  explicit BaseConnection(QGraphicsItem* parent = nullptr);
  ~BaseConnection() override;

  // --- Properties (each change rebuilds the geometry, or only repaints where it shapes nothing) ---
  Point Source() const { return source_; }
  void SetSource(Point value) { SetGeometry(source_, value); }
  Point Target() const { return target_; }
  void SetTarget(Point value) { SetGeometry(target_, value); }
  Size SourceOffset() const { return sourceOffset_; }
  void SetSourceOffset(Size value) { SetGeometry(sourceOffset_, value); }
  Size TargetOffset() const { return targetOffset_; }
  void SetTargetOffset(Size value) { SetGeometry(targetOffset_, value); }
  ConnectionOffsetMode SourceOffsetMode() const { return sourceOffsetMode_; }
  void SetSourceOffsetMode(ConnectionOffsetMode value) { SetGeometry(sourceOffsetMode_, value); }
  ConnectionOffsetMode TargetOffsetMode() const { return targetOffsetMode_; }
  void SetTargetOffsetMode(ConnectionOffsetMode value) { SetGeometry(targetOffsetMode_, value); }
  canvas::Orientation SourceOrientation() const { return sourceOrientation_; }
  void SetSourceOrientation(canvas::Orientation value) { SetGeometry(sourceOrientation_, value); }
  canvas::Orientation TargetOrientation() const { return targetOrientation_; }
  void SetTargetOrientation(canvas::Orientation value) { SetGeometry(targetOrientation_, value); }
  ConnectionDirection Direction() const { return direction_; }
  void SetDirection(ConnectionDirection value) { SetGeometry(direction_, value); }
  unsigned DirectionalArrowsCount() const { return arrowsCount_; }
  void SetDirectionalArrowsCount(unsigned value) { SetGeometry(arrowsCount_, value); }
  double DirectionalArrowsOffset() const { return arrowsOffset_; }
  void SetDirectionalArrowsOffset(double value) { SetGeometry(arrowsOffset_, value); }
  bool IsAnimatingDirectionalArrows() const { return animating_; }
  // True starts the looping animation of DirectionalArrowsOffset (replacing a running one); false stops it.
  // UI thread only.
  void SetIsAnimatingDirectionalArrows(bool value);
  double DirectionalArrowsAnimationDuration() const { return animationSeconds_; }
  void SetDirectionalArrowsAnimationDuration(double seconds);
  // The end spacing of this connection type's theme: 30 for line and circuit connections, else 20.
  double ThemeSpacing() const;
  double Spacing() const { return spacing_; }
  void SetSpacing(double value) {
    spacingIsLocal_ = true;
    SetGeometry(spacing_, value);
  }
  // The sizes of the type's theme (stroke 3, ThemeSpacing) where the connection has no value of its own; the
  // editor's connections host applies them to the connections its template makes. UI thread only.
  void ApplyThemeSizes();
  Size ArrowSize() const { return arrowSize_; }
  void SetArrowSize(Size value) { SetGeometry(arrowSize_, value); }
  ArrowHeadEnds ArrowEnds() const { return arrowEnds_; }
  void SetArrowEnds(ArrowHeadEnds value) { SetGeometry(arrowEnds_, value); }
  ArrowHeadShape ArrowShape() const { return arrowShape_; }
  void SetArrowShape(ArrowHeadShape value) { SetGeometry(arrowShape_, value); }
  double OutlineThickness() const { return outlineThickness_; }
  void SetOutlineThickness(double value) { SetGeometry(outlineThickness_, value); }
  const QBrush& OutlineBrush() const { return outlineBrush_; }
  void SetOutlineBrush(const QBrush& value);
  // The label's brush; without one the label takes the stroke's.
  const QBrush& Foreground() const { return foreground_; }
  void SetForeground(const QBrush& value);
  const std::string& Text() const { return text_; }
  void SetText(std::string value);
  const QFont& Font() const { return font_; }
  void SetFont(const QFont& value);
  // The selection flags a connection container reads and mirrors (unselectable by default); a selectable
  // connection shows the hand cursor under the pointer. UI thread only.
  bool IsSelectable() const { return selectable_; }
  void SetIsSelectable(bool value);
  bool IsSelected() const { return selected_; }
  // Also selects or deselects the container holding the connection. UI thread only.
  void SetIsSelected(bool value);

  // The data item the connection shows (the parameter of its events and the remove command).
  QObject* DataContext() const override { return dataContext_; }
  void SetDataContext(QObject* value) { dataContext_ = value; }

  std::shared_ptr<ICommand> SplitCommand;
  std::shared_ptr<ICommand> DisconnectCommand;

  // --- Geometry ---
  // The offsets of the source and target ends (see ConnectionModeOffset), swapped for vertical ends.
  // UI thread only.
  std::pair<Vector, Vector> GetOffset() const;
  // The line, and the arrowheads and directional arrows (filled), as last built. UI thread only.
  const QPainterPath& LineGeometry() const;
  const QPainterPath& ArrowsGeometry() const;
  // The line as drawn zoomed out (below SimplifyBelowZoom): each curve replaced by its chord, a fraction of a
  // pixel away at that scale. UI thread only.
  const QPainterPath& ZoomedOutLineGeometry() const;
  // Where the label's top-left corner goes for a text of `textSize`; `source` and `target` include the
  // offsets. UI thread only.
  virtual Point GetTextPosition(QSizeF textSize, Point source, Point target) const;
  // Whether the box of the two offset ends, grown by max(1, stroke + outline) + 24, meets `viewport`.
  // UI thread only.
  bool IntersectsViewport(const Rect& viewport) const;
  // The box IntersectsViewport tests: the line's ends with the stroke and a margin around them. UI thread only.
  Rect CullingBox() const;
  // Follows the editor's decision to simplify connection geometry (bare lines on large graphs). UI thread only.
  void UpdatePerformanceRendering();
  // The same with the editor's decision already taken (a culling pass takes it once for all). UI thread only.
  void SetPerformanceRendering(bool simplified);
  bool IsSimplified() const { return simplified_; }

  // Raise Split / Disconnect and, when no handler took them, run SplitCommand (with the location) /
  // DisconnectCommand (with nothing). UI thread only.
  virtual void OnSplit(Point location);
  void OnDisconnect() override;

  // The item type of every connection shape: the editor's one-pass painter draws the zoomed-out lines of
  // many connections together, exactly as paint draws each.
  enum { Type = QGraphicsItem::UserType + 0x6c6e };
  int type() const override { return Type; }
  QRectF boundingRect() const override;
  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) final;

protected:
  // Draws the line from s to t (the offset ends) and returns the arrowhead segments.
  virtual ArrowSegments DrawLineGeometry(QPainterPath& line, Point source, Point target) const = 0;
  virtual void DrawDirectionalArrowsGeometry(QPainterPath& /*arrows*/, Point /*source*/, Point /*target*/) const {}
  virtual void DrawDefaultArrowhead(QPainterPath& arrows, bool reversed, canvas::Orientation orientation, Point from,
                                    Point to) const;
  void DrawArrowGeometry(QPainterPath& arrows, bool reversed, ArrowHeadShape shape, canvas::Orientation orientation,
                         Point from, Point to) const;
  void DrawEllipseArrowhead(QPainterPath& arrows, bool reversed, canvas::Orientation orientation, Point to) const;
  void DrawRectangleArrowhead(QPainterPath& arrows, bool reversed, canvas::Orientation orientation, Point to) const;
  // A filled triangle with its tip at `location` and its base ArrowSize width further along `direction`.
  void DrawDirectionalArrowheadGeometry(QPainterPath& arrows, Vector direction, Point location) const;
  // Rebuilds the geometry after a property of a subclass changed. UI thread only.
  void InvalidateConnectionGeometry();
  // The palette brush of a connection type for stroke and fill.
  void ApplyConnectionTheme(const char* type);
  void OnIsOverElementChanged() override;

  template <class T>
  void SetGeometry(T& field, const T& value) {
    if (!(field == value)) {
      field = value;
      InvalidateConnectionGeometry();
    }
  }

  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
  void EnsureConnectionGeometry() const;
  MeshlyEditor* Editor() const;
  void StartAnimation(double seconds);

  Point source_, target_;
  Size sourceOffset_{14, 0}, targetOffset_{14, 0};
  ConnectionOffsetMode sourceOffsetMode_ = ConnectionOffsetMode::Static;
  ConnectionOffsetMode targetOffsetMode_ = ConnectionOffsetMode::Static;
  canvas::Orientation sourceOrientation_ = canvas::Orientation::Horizontal;
  canvas::Orientation targetOrientation_ = canvas::Orientation::Horizontal;
  ConnectionDirection direction_ = ConnectionDirection::Forward;
  unsigned arrowsCount_ = 0;
  double arrowsOffset_ = 0;
  bool animating_ = false;
  double animationSeconds_ = 2;
  double spacing_ = 0;
  bool spacingIsLocal_ = false;
  Size arrowSize_{8, 8};
  ArrowHeadEnds arrowEnds_ = ArrowHeadEnds::End;
  ArrowHeadShape arrowShape_ = ArrowHeadShape::Arrowhead;
  double outlineThickness_ = 5;
  QBrush outlineBrush_{Qt::NoBrush};
  QBrush foreground_{Qt::NoBrush};
  std::string text_;
  QFont font_;
  QObject* dataContext_ = nullptr;
  bool selectable_ = false;
  bool selected_ = false;

  std::optional<std::stop_source> animation_;
  mutable std::optional<MeshlyEditor*> editor_;
  bool simplified_ = false;

  mutable bool stale_ = true;
  mutable bool hitShapeStale_ = true;
  mutable QPainterPath line_, arrows_, hitShape_, zoomedOutLine_;
  mutable QRectF bounds_;
  mutable QPointF textPosition_;
  mutable QString label_;
};

// A straight connection, optionally with spacing stubs along the end orientations and smooth corners.
class LineConnection : public BaseConnection {
  Q_OBJECT

public:
  explicit LineConnection(QGraphicsItem* parent = nullptr);

  double CornerRadius() const { return cornerRadius_; }
  void SetCornerRadius(double value) { SetGeometry(cornerRadius_, value); }

  // s + g along the source orientation and t − g along the target orientation (g = Spacing × direction).
  // UI thread only.
  std::pair<Point, Point> GetLinePoints(Point source, Point target) const;

  // Adds to an open figure (current point at or before a) a line towards `corner` and a quadratic curve
  // around it towards b, with a radius of at most half the shorter leg. Thread-safe.
  static void AddSmoothCorner(QPainterPath& path, Point a, Point corner, Point b, double radius);
  static Point InterpolateLineSegment(Point a, Point b, double f) {
    return {(1 - f) * a.X + f * b.X, (1 - f) * a.Y + f * b.Y};
  }

protected:
  ArrowSegments DrawLineGeometry(QPainterPath& line, Point source, Point target) const override;
  void DrawDirectionalArrowsGeometry(QPainterPath& arrows, Point source, Point target) const override;
  void DrawDefaultArrowhead(QPainterPath& arrows, bool reversed, canvas::Orientation orientation, Point from,
                            Point to) const override;
  // The fractions along the line of the directional arrows. UI thread only.
  std::vector<double> DirectionalArrowFractions() const;
  double DirectionSign() const { return Direction() == ConnectionDirection::Forward ? 1 : -1; }

private:
  double cornerRadius_ = 5;
};

// Three segments whose middle bend runs at a fixed angle with the horizontal, like a circuit-board trace.
class CircuitConnection : public LineConnection {
  Q_OBJECT

public:
  explicit CircuitConnection(QGraphicsItem* parent = nullptr);

  double Angle() const { return angle_; }
  void SetAngle(double degrees) { SetGeometry(angle_, degrees); }

  struct CircuitPoints {
    Point P1, C, P2;
  };
  // The stub ends and the bend between them. UI thread only.
  CircuitPoints GetCircuitPoints(Point source, Point target) const;
  // The bend point between p1 and p2 for the current Angle. UI thread only.
  Point GetControlPoint(Point p1, Point p2) const;
  // The point at length fraction f along q0 → q1 → q2 and the segment it lies on; nothing for a path of no
  // length. Thread-safe.
  struct LinePoint {
    Point SegmentStart, SegmentEnd, At;
  };
  static std::optional<LinePoint> InterpolateLine(Point q0, Point q1, Point q2, double f);

  Point GetTextPosition(QSizeF textSize, Point source, Point target) const override;

protected:
  ArrowSegments DrawLineGeometry(QPainterPath& line, Point source, Point target) const override;
  void DrawDirectionalArrowsGeometry(QPainterPath& arrows, Point source, Point target) const override;

private:
  double angle_ = 45;
};

// The line a cut is drawn along, with a dot at each end; pointer input passes through it.
class CuttingLine : public CompatShape {
  Q_OBJECT

public:
  // Whether the editor's cancel gesture may cancel a cut. Changeable at run time.
  static inline bool AllowCutCancel = true;

  explicit CuttingLine(QGraphicsItem* parent = nullptr);

  Point StartPoint() const { return start_; }
  void SetStartPoint(Point value);
  Point EndPoint() const { return end_; }
  void SetEndPoint(Point value);
  // The radius of the end dots: StrokeThickness × 1.2.
  double DotRadius() const { return StrokeThickness() * 1.2; }

  QRectF boundingRect() const override;

protected:
  QPainterPath CreateDefiningGeometry() const override;
  void Render(QPainter& painter) const override;

private:
  Point start_, end_;
};

}  // namespace quorb::canvas
