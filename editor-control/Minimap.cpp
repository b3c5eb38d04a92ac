// The minimap's panel arithmetic, its items, its painting and its gestures.
#include "editor-control/Minimap.h"

#include "editor-control/EditorGestures.h"
#include "editor-control/MouseEventArgs.h"
#include "editor-control/QtInput.h"
#include "editor-control/ViewportMath.h"

#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <limits>

namespace quorb::canvas {

// Finds the box around the children and stores it in itemsExtent_ and extent_, which Arrange and
// the minimap's coordinate conversions read, so it has to run before them. Children at (-50, 0)
// sized 100x40 and (200, 100) sized 60x60 give the box (-50, 0, 310, 160). With a 400x100 viewport
// and ResizeToViewport off, the result is 400x160.
Size MinimapPanel::Measure(const std::vector<Child>& children) {
  double left = std::numeric_limits<double>::max();
  double top = std::numeric_limits<double>::max();
  // lowest() is the most negative double; min() would be a tiny positive number and would win over
  // children lying wholly at negative coordinates.
  double right = std::numeric_limits<double>::lowest();
  double bottom = std::numeric_limits<double>::lowest();
  for (const Child& child : children) {
    left = std::min(left, child.Location.X);
    top = std::min(top, child.Location.Y);
    right = std::max(right, child.Location.X + child.DesiredSize.Width);
    bottom = std::max(bottom, child.Location.Y + child.DesiredSize.Height);
  }
  // With no children the four edges still hold their starting extremes, so a zero rectangle takes
  // their place.
  itemsExtent_ = children.empty() ? Rect{} : Rect{left, top, right - left, bottom - top};
  extent_ = ResizeToViewport ? itemsExtent_.Union(Rect(ViewportLocation, ViewportSize)) : itemsExtent_;
  if (ResizeToViewport && children.empty()) {
    // Nothing to hold but the viewport.
    extent_ = Rect(ViewportLocation, ViewportSize);
  }
  // The size never drops below the viewport's, even when the extent does, so a small graph is not
  // magnified past the scale at which the viewport's size fits.
  return {std::max(extent_.Width, ViewportSize.Width), std::max(extent_.Height, ViewportSize.Height)};
}

// Shifts the children so that the extent's corner becomes the panel's origin: with an extent
// starting at (-50, 0), a child at (200, 100) goes to (250, 100). Results keep the order of the
// input, and the caller pairs them by index.
std::vector<Point> MinimapPanel::Arrange(const std::vector<Child>& children) const {
  std::vector<Point> positions;
  positions.reserve(children.size());
  for (const Child& child : children) {
    positions.push_back({child.Location.X - extent_.X, child.Location.Y - extent_.Y});
  }
  return positions;
}

namespace {

// Returns null while the item is in no scene, so setters called on a container under construction
// trigger no layout.
Minimap* MinimapOf(const QGraphicsItem* item) {
  if (const QGraphicsScene* scene = item->scene()) {
    for (QGraphicsView* view : scene->views()) {
      if (auto* minimap = qobject_cast<Minimap*>(view)) return minimap;
    }
  }
  return nullptr;
}

// Carries the viewbox transform (panel coordinates to the control's) for the panel and the viewport rectangle.
class ViewboxItem final : public PlainItem {
public:
  ViewboxItem() { setFlag(ItemHasNoContents); }
  QRectF boundingRect() const override { return {}; }
  void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};

}  // namespace

// --- Items ----------------------------------------------------------------------------------------------

MinimapItem::MinimapItem(QObject* content) : content_(content) {
  if (const auto theme = ThemeResources::Application().FindTheme("MinimapItem")) {
    if (const QVariant background = FindSetter(*theme, "Background"); background.isValid()) {
      background_ = BrushSetter(background);
    }
  }
}

void MinimapItem::SetContent(QObject* value) {
  content_ = value;
  RebuildVisual();
}

void MinimapItem::SetContentTemplate(std::shared_ptr<const DataTemplate> value) {
  contentTemplate_ = std::move(value);
  RebuildVisual();
}

// Deletes the old visual before building the next. Without a template, or when Build returns null,
// the item has no visual and its desired size is zero unless a size was set.
void MinimapItem::RebuildVisual() {
  delete visual_;
  visual_ = nullptr;
  if (contentTemplate_) {
    if (std::unique_ptr<QGraphicsItem> visual = contentTemplate_->Build(content_, this)) {
      // Ownership passes to the graphics item tree through the parent link; visual_ is only a
      // plain pointer to it.
      visual_ = visual.release();
      visual_->setParentItem(this);
      // A rebuilt visual takes on the current flag, otherwise new content would appear while
      // content is meant to be hidden.
      visual_->setVisible(showContent_);
    }
  }
  Remeasure();
}

void MinimapItem::SetLocation(Point value) {
  // InvalidateMeasure sets locations on each pass, so unchanged ones stop here.
  if (value == location_) {
    return;
  }
  location_ = value;
  Remeasure();
}

void MinimapItem::SetSize(std::optional<canvas::Size> value) {
  size_ = value;
  Remeasure();
}

// A set size wins over the visual. Otherwise the size reaches from the item's own origin to the
// visual's far edges, so a visual spanning -5 to 40 gives a width of 40, not 45. Visibility plays
// no part, so hiding the content does not change the layout.
canvas::Size MinimapItem::DesiredSize() const {
  if (size_) {
    return *size_;
  }
  if (!visual_) {
    return {};
  }
  const QRectF bounds = visual_->mapRectToParent(visual_->boundingRect() | visual_->childrenBoundingRect());
  return {std::max(0.0, bounds.right()), std::max(0.0, bounds.bottom())};
}

void MinimapItem::SetBackground(const BrushValue& value) {
  background_ = value;
  update();
}

void MinimapItem::SetShowContent(bool value) {
  showContent_ = value;
  if (visual_) visual_->setVisible(value);
}

// One item can move the common extent and thereby the position of its siblings, so the whole
// minimap is laid out again rather than this item alone.
void MinimapItem::Remeasure() {
  prepareGeometryChange();
  if (Minimap* minimap = MinimapOf(this)) {
    minimap->InvalidateMeasure();
  }
  update();
}

QRectF MinimapItem::boundingRect() const {
  const canvas::Size size = DesiredSize();
  return {0, 0, size.Width, size.Height};
}

void MinimapItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* /*option*/, QWidget* /*widget*/) {
  // The visual is a child item that paints itself; without a background nothing is drawn here.
  if (background_.IsNone()) {
    return;
  }
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(Qt::NoPen);
  painter->setBrush(background_.Get());
  painter->drawRoundedRect(boundingRect(), 3, 3);
}

// --- The panel and the viewport rectangle ----------------------------------------------------------------

// Holds the item boxes in panel coordinates; every layout request goes to the minimap, which measures it.
class Minimap::PanelItem final : public GraphicsElement {
public:
  PanelItem(Minimap& owner, QGraphicsItem* parent) : GraphicsElement(parent), owner_(owner) {
    setFlag(ItemHasNoContents);
  }
  void InvalidateArrange() override { owner_.InvalidateMeasure(); }

  std::vector<MinimapItem*> Items() const {
    std::vector<MinimapItem*> items;
    for (QGraphicsItem* child : childItems()) {
      if (auto* item = dynamic_cast<MinimapItem*>(child)) items.push_back(item);
    }
    return items;
  }

  QRectF boundingRect() const override { return {}; }
  void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
  Minimap& owner_;
};

// The viewport rectangle in panel coordinates, in the look of the viewport style (its stroke scales with the
// graph).
class Minimap::ViewportItem final : public PlainItem {
public:
  explicit ViewportItem(QGraphicsItem* parent) : PlainItem(parent) {}

  void SetRect(const QRectF& rect) {
    // Qt must hear of a geometry change before the bounding rectangle changes, or the old area may
    // stay painted.
    prepareGeometryChange();
    rect_ = rect;
    update();
  }
  void SetTheme(const Theme& theme) {
    prepareGeometryChange();
    // Everything returns to defaults first, so setters absent from the new style leave no trace of
    // the previous one, and an empty style draws nothing.
    stroke_ = fill_ = BrushValue();
    thickness_ = 0;
    join_ = Qt::MiterJoin;
    cap_ = Qt::SquareCap;
    if (theme) {
      stroke_ = BrushSetter(FindSetter(*theme, "Stroke"));
      fill_ = BrushSetter(FindSetter(*theme, "Fill"));
      const QVariant thickness = FindSetter(*theme, "StrokeThickness");
      // A style without a thickness gets a stroke of 1, while having no style at all leaves it at
      // 0.
      thickness_ = thickness.isValid() ? thickness.toDouble() : 1.0;
      if (const QVariant join = FindSetter(*theme, "StrokeJoin"); join.isValid()) {
        join_ = join.value<Qt::PenJoinStyle>();
      }
      if (const QVariant cap = FindSetter(*theme, "StrokeLineCap"); cap.isValid()) {
        cap_ = cap.value<Qt::PenCapStyle>();
      }
    }
    update();
  }

  QRectF boundingRect() const override {
    // The pen straddles the rectangle's edge, so half of it falls outside: a thickness of 4 widens
    // the bounds by 2 on each side.
    const double half = thickness_ / 2;
    return rect_.adjusted(-half, -half, half, half);
  }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    painter->setRenderHint(QPainter::Antialiasing, true);
    // Qt draws a pen of width zero as a one-pixel line, so a zero thickness needs NoPen to stay
    // invisible.
    if (stroke_.IsNone() || thickness_ <= 0) {
      painter->setPen(Qt::NoPen);
    } else {
      QPen pen(stroke_.Get(), thickness_);
      pen.setJoinStyle(join_);
      pen.setCapStyle(cap_);
      painter->setPen(pen);
    }
    painter->setBrush(fill_.Get());
    painter->drawRect(rect_);
  }

private:
  QRectF rect_;
  BrushValue stroke_, fill_;
  double thickness_ = 0;
  Qt::PenJoinStyle join_ = Qt::MiterJoin;
  Qt::PenCapStyle cap_ = Qt::SquareCap;
};

// --- The control ----------------------------------------------------------------------------------------

const RoutedEvent& Minimap::ZoomEvent() {
  static const RoutedEvent event{"Zoom", RoutingStrategy::Bubble};
  return event;
}

Minimap::Minimap(QWidget* parent) : QGraphicsView(parent), scene_(std::make_unique<QGraphicsScene>()) {
  setScene(scene_.get());
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setRenderHint(QPainter::Antialiasing);
  // The control's own rounded background is all it paints behind the graph.
  viewport()->setAutoFillBackground(false);
  // Layout passes can reposition many items, and without an index there is none to keep up to
  // date.
  scene_->setItemIndexMethod(QGraphicsScene::NoIndex);

  // The scene owns this item and, through it, the panel and the viewport rectangle. The panel must
  // exist before the generator, which is given a reference to it.
  viewbox_ = new ViewboxItem();
  scene_->addItem(viewbox_);
  panelItem_ = new PanelItem(*this, viewbox_);
  viewportItem_ = new ViewportItem(viewbox_);
  // Keeps the viewport rectangle above the item boxes.
  viewportItem_->setZValue(1);
  generator_ = std::make_unique<ItemContainerGenerator>(
      *panelItem_,
      [this](QObject* item) -> std::unique_ptr<QGraphicsItem> {
        auto container = std::make_unique<MinimapItem>();
        // Set ahead of the template, so that the visual is already built with the right
        // visibility.
        container->SetShowContent(contentShown_);
        container->SetContent(item);
        container->SetContentTemplate(itemTemplate_);
        return container;
      },
      [](QObject* item) { return dynamic_cast<MinimapItem*>(item) != nullptr; });
  generator_->Changed.Connect([this](const CollectionChange&) { InvalidateMeasure(); });

  if (const auto theme = ThemeResources::Application().FindTheme("Minimap")) {
    if (const auto padding = ThicknessSetter(FindSetter(*theme, "Padding"))) padding_ = *padding;
    if (const QVariant background = FindSetter(*theme, "Background"); background.isValid()) {
      background_ = BrushSetter(background);
    }
    SetViewportStyle(FindSetter(*theme, "ViewportStyle").value<Theme>());
  }
  InvalidateMeasure();
}

Minimap::~Minimap() {
  // Items that are their own containers belong to the application: they leave before the scene goes.
  generator_.reset();
  // scene_ is a member and is destroyed before the QGraphicsView base, so the view lets go of it
  // first.
  setScene(nullptr);
}

void Minimap::SetItemsSource(std::shared_ptr<IItemsList> value) {
  if (value != generator_->Source()) {
    generator_->SetSource(std::move(value));
  }
}

MinimapItem* Minimap::ContainerFromIndex(int index) const {
  return dynamic_cast<MinimapItem*>(generator_->ContainerFromIndex(index));
}

// Runs the whole layout at once: locations, item count, measure, arrange, then the transform. It
// does nothing before the generator exists or after it is gone.
void Minimap::InvalidateMeasure() {
  if (measuring_ || !generator_) {
    return;
  }
  // SetLocation below leads back here through Remeasure; the flag turns those nested calls away,
  // as the running pass already picks up the new locations.
  measuring_ = true;
  // Containers made for plain items take their locations now (an item may have moved).
  if (ItemLocation) {
    for (int i = 0; i < generator_->Count(); ++i) {
      QObject* item = generator_->ItemAt(i);
      // An item that is its own container keeps the location it was given.
      if (auto* container = ContainerFromIndex(i); container && container != item) {
        container->SetLocation(ItemLocation(item));
      }
    }
  }
  const std::vector<MinimapItem*> items = panelItem_->Items();
  SetItemCount(static_cast<int>(items.size()));
  std::vector<MinimapPanel::Child> children;
  children.reserve(items.size());
  for (const MinimapItem* item : items) {
    children.push_back({item->Location(), item->DesiredSize()});
  }
  desired_ = panel_.Measure(children);
  const std::vector<Point> positions = panel_.Arrange(children);
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i]->setPos(positions[i].X, positions[i].Y);
  }
  // Comes last because the transform needs desired_ and the viewport rectangle needs the extent,
  // both fresh from Measure.
  UpdateTransform();
  measuring_ = false;
}

void Minimap::SetItemCount(int count) {
  itemCount_ = count;
  UpdateContentShown();
}

bool Minimap::IsItemContentShown() const { return contentShown_; }

void Minimap::UpdateContentShown() {
  // The minimum itself counts as enough: with a minimum of 100, 99 items keep their content and
  // 100 lose it. The sign test comes before the cast, which would turn -1 into a huge count.
  const bool simplified =
      enableSimplification_ && itemCount_ >= 0 && static_cast<unsigned>(itemCount_) >= simplificationMinimum_;
  const bool shown = showItemContent_ && !simplified;
  if (shown == contentShown_) {
    return;
  }
  contentShown_ = shown;
  // Only existing items need telling; containers made later read contentShown_ in the generator's
  // factory.
  for (MinimapItem* item : panelItem_->Items()) {
    item->SetShowContent(shown);
  }
}

// Needs a full layout, because with ResizeToViewport on the extent follows the viewport and shifts
// the items. It emits no signal; MoveViewportTo does that for moves made by gesture.
void Minimap::SetViewportLocation(Point value) {
  panel_.ViewportLocation = value;
  InvalidateMeasure();
}

void Minimap::SetViewportSize(Size value) {
  panel_.ViewportSize = value;
  InvalidateMeasure();
}

void Minimap::SetResizeToViewport(bool value) {
  panel_.ResizeToViewport = value;
  InvalidateMeasure();
}

void Minimap::SetEnableItemContentSimplification(bool value) {
  enableSimplification_ = value;
  UpdateContentShown();
}

void Minimap::SetItemContentSimplificationMinimumItems(unsigned value) {
  simplificationMinimum_ = value;
  UpdateContentShown();
}

void Minimap::SetShowItemContent(bool value) {
  showItemContent_ = value;
  UpdateContentShown();
}

void Minimap::SetViewportStyle(Theme value) {
  viewportStyle_ = std::move(value);
  viewportItem_->SetTheme(viewportStyle_);
}

void Minimap::SetBackground(const BrushValue& value) {
  background_ = value;
  viewport()->update();
}

void Minimap::SetPadding(Thickness value) {
  padding_ = value;
  // Padding alters only the fit into the control, so the panel need not be measured again.
  UpdateTransform();
}

QTransform Minimap::GraphTransform() const {
  // The viewbox: the panel's desired size fitted uniformly into the padded area, centred.
  const QRectF area = QRectF(rect()).adjusted(padding_.Left, padding_.Top, -padding_.Right, -padding_.Bottom);
  // Avoids dividing by a zero size; the identity transform stands in until there is something to
  // fit.
  if (desired_.Width <= 0 || desired_.Height <= 0 || area.isEmpty()) {
    return {};
  }
  // The smaller ratio makes both directions fit. A 400x160 panel in a 200x200 area at the origin
  // gets min(0.5, 1.25) = 0.5, becomes 200x80 and is placed at (0, 60).
  const double scale = std::min(area.width() / desired_.Width, area.height() / desired_.Height);
  const double x = area.left() + (area.width() - desired_.Width * scale) / 2;
  const double y = area.top() + (area.height() - desired_.Height * scale) / 2;
  return QTransform(scale, 0, 0, scale, x, y);
}

QRectF Minimap::ViewportRect() const {
  const Rect extent = panel_.Extent();
  return QRectF(panel_.ViewportLocation.X - extent.X, panel_.ViewportLocation.Y - extent.Y, panel_.ViewportSize.Width,
                panel_.ViewportSize.Height);
}

// Undoes the viewbox transform, then adds the extent's corner that Arrange subtracted. With scale
// 0.5, offset (0, 60) and an extent starting at (-50, 0), the control point (100, 100) maps to
// panel (200, 80) and graph (150, 80).
Point Minimap::GraphPointAt(QPointF position) const {
  bool invertible = false;
  const QPointF panel = GraphTransform().inverted(&invertible).map(position);
  const Rect extent = panel_.Extent();
  return {panel.x() + extent.X, panel.y() + extent.Y};
}

void Minimap::UpdateTransform() {
  viewbox_->setTransform(GraphTransform());
  viewportItem_->SetRect(ViewportRect());
  viewport()->update();
}

void Minimap::MoveViewportTo(Point centre) {
  if (IsReadOnly) {
    return;
  }
  const Size size = panel_.ViewportSize;
  const Rect items = panel_.ItemsExtent();
  // The viewport may lie at most MaxViewportOffset beyond the items' box on each side.
  const double x = std::clamp(centre.X - size.Width / 2, items.X - MaxViewportOffset.Width - size.Width,
                              items.X + items.Width + MaxViewportOffset.Width);
  const double y = std::clamp(centre.Y - size.Height / 2, items.Y - MaxViewportOffset.Height - size.Height,
                              items.Y + items.Height + MaxViewportOffset.Height);
  const Point location{x, y};
  // Dragging on against a limit yields the same location, which causes neither a layout nor a
  // signal.
  if (location == panel_.ViewportLocation) {
    return;
  }
  // The layout is finished before the signal, so handlers see the minimap in its new state.
  SetViewportLocation(location);
  emit ViewportLocationChanged(location);
}

// The minimap changes no zoom itself; it passes the factor and the graph point to the event's
// handlers and reports whether one of them handled it.
bool Minimap::RaiseZoom(double notches, Point location) {
  if (IsReadOnly || notches == 0) {
    return false;
  }
  ZoomEventArgs args(WheelZoomFactor(notches), location);
  args.Source = this;
  RaiseEvent(ZoomEvent(), args);
  return args.Handled();
}

Element* Minimap::VisualParent() const { return ElementOfWidget(parentWidget()); }

void Minimap::drawBackground(QPainter* painter, const QRectF& /*rect*/) {
  if (background_.IsNone()) {
    return;
  }
  // The view goes on using this painter, so its state is restored afterwards.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(Qt::NoPen);
  painter->setBrush(background_.Get());
  painter->drawRoundedRect(QRectF(viewport()->rect()), 3, 3);
  painter->restore();
}

void Minimap::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  // Matching the scene to the viewport's size makes scene coordinates equal control pixels, which
  // GraphTransform and drawBackground rely on.
  setSceneRect(0, 0, viewport()->width(), viewport()->height());
  UpdateTransform();
}

void Minimap::mousePressEvent(QMouseEvent* event) {
  PointerPressedEvent press = ToPressedEvent(*event, ToPoint(event->position()), this, nullptr);
  MouseButtonEventArgs args(press);
  if (!IsReadOnly && EditorGestures::Instance().Minimap.DragViewport->Matches(this, args)) {
    draggingViewport_ = true;
    // The press alone already centres the viewport on the pointer, before any movement.
    MoveViewportTo(GraphPointAt(event->position()));
    event->accept();
    return;
  }
  QGraphicsView::mousePressEvent(event);
}

void Minimap::mouseMoveEvent(QMouseEvent* event) {
  // If IsReadOnly is switched on during a drag, moves are still consumed here, but MoveViewportTo
  // ignores them.
  if (draggingViewport_) {
    MoveViewportTo(GraphPointAt(event->position()));
    event->accept();
    return;
  }
  QGraphicsView::mouseMoveEvent(event);
}

void Minimap::mouseReleaseEvent(QMouseEvent* event) {
  if (draggingViewport_) {
    draggingViewport_ = false;
    event->accept();
    return;
  }
  QGraphicsView::mouseReleaseEvent(event);
}

void Minimap::wheelEvent(QWheelEvent* event) {
  // The modifiers must match exactly, and the zoom event is raised only if they do. When no
  // handler takes it, the wheel event goes on to the base class.
  if (ToKeyModifiers(event->modifiers()) == EditorGestures::Instance().Minimap.ZoomModifier &&
      RaiseZoom(WheelNotches(event->angleDelta()).Y, GraphPointAt(event->position()))) {
    event->accept();
    return;
  }
  QGraphicsView::wheelEvent(event);
}

}  // namespace quorb::canvas
