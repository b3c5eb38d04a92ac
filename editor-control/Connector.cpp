// Connector anchors and pending-connection input, and the pending-connection preview.
#include "editor-control/Connector.h"

#include <QPainter>

#include "editor-control/EditorGestures.h"
#include "editor-control/ItemContainer.h"
#include "editor-control/MeshlyEditor.h"
#include "editor-control/QtInput.h"
#include "editor-control/VisualTree.h"

#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QScopeGuard>

#include <cmath>

namespace quorb::canvas {
namespace {

// Turns presses, moves and releases on a connector into bubbling events that carry the connector's
// anchor, and previews the connection being dragged from them. A connector keeps its anchor by
// listening to its item container's moves and resizes while it is connected, and refreshes it just
// before a drag starts. Its pending flag is set by an accepted start and cleared once, on
// completion, cancel or lost capture. The preview handles the same events on the editor: it may
// refuse the start through the event's arguments, then moves its line and box on each drag and
// runs the commands at start and end.
const ConnectorGestures& Gestures() { return EditorGestures::Instance().Connector; }

// The preview box's top-left corner lies this far right of and below the line's end.
constexpr double kPreviewBoxMargin = 15;

}  // namespace

// The event lives in a function-local static, so it is built on the first call and callers get the
// same object from then on.
const RoutedEvent& Connector::PendingConnectionStartedEvent() {
  static const RoutedEvent event{"PendingConnectionStarted", RoutingStrategy::Bubble};
  return event;
}
const RoutedEvent& Connector::PendingConnectionDragEvent() {
  static const RoutedEvent event{"PendingConnectionDrag", RoutingStrategy::Bubble};
  return event;
}
const RoutedEvent& Connector::PendingConnectionCompletedEvent() {
  static const RoutedEvent event{"PendingConnectionCompleted", RoutingStrategy::Bubble};
  return event;
}
const RoutedEvent& Connector::DisconnectEvent() {
  static const RoutedEvent event{"Disconnect", RoutingStrategy::Bubble};
  return event;
}

Connector::Connector(QGraphicsItem* parent)
    : CompatControl(parent), borderBrush_(ThemeBrush("Connector.BorderBrush")) {
  setFlag(QGraphicsItem::ItemIsFocusable);
  // With a parent given, the owners are known at once, but no handlers are attached here: that
  // waits for a non-zero size or for entering a scene.
  FindOwners();
}

void Connector::SetBorderBrush(const BrushValue& value) {
  borderBrush_ = value;
  update();
}

void Connector::paint(QPainter* painter, const QStyleOptionGraphicsItem* /*option*/, QWidget* /*widget*/) {
  if (size_.Width <= 0 || size_.Height <= 0) {
    return;
  }
  const QRectF part(0, 0, size_.Width, size_.Height);
  // The disc marks a connected or hovered connector; the ring is then drawn over it in either
  // case.
  if (isConnected_ || IsOverElement()) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(BorderBrush());
    painter->drawEllipse(part);
  }
  painter->setBrush(Qt::NoBrush);
  painter->setPen(RingPen());
  // Inset by one unit on each side so the pen stays inside the part: a 10 × 10 connector gets a
  // ring in the box from (1, 1) to (9, 9).
  painter->drawEllipse(part.adjusted(1, 1, -1, -1));
}

Connector::~Connector() {
  // Taken away while it holds the pointer (a pending connection meeting an undo, a run's edit, Delete): the
  // scene would drop a dying grabber without telling it, so it lets go first and the connection ends as on a
  // lost capture while the connector is whole.
  if (scene() && scene()->mouseGrabberItem() == this && editor_ && !editor_->IsTearingDown()) {
    ungrabMouse();
  }
  // The handlers capture this connector, so they must be gone from the container before it dies.
  TrySetAnchorUpdateEvents(false);
}

// The names are matched exactly: the first has a leading colon, the second has none, and an
// unknown name reads as not set.
bool Connector::HasPseudoClass(const std::string& name) const {
  if (name == ":connected") return isConnected_;
  if (name == "isOverElement") return IsOverElement();
  return false;
}

// An item container is preferred, since it names its own editor; a connector outside one falls
// back to the nearest editor above it and then has no anchor to follow. The cached offset was
// measured in the former container, so it is dropped.
void Connector::FindOwners() {
  container_ = GetParentOfType<ItemContainer>(this);
  editor_ = container_ ? &container_->Editor() : GetParentOfType<MeshlyEditor>(this);
  offsetCache_.reset();
}

QVariant Connector::itemChange(GraphicsItemChange change, const QVariant& value) {
  if (change == ItemSceneHasChanged || change == ItemParentHasChanged) {
    // Entering or leaving a scene is the connector's load and unload.
    TrySetAnchorUpdateEvents(false);
    // This comes after detaching, because the handler ids belong to the old container and this
    // call replaces the pointer to it.
    FindOwners();
    if (scene()) {
      TrySetAnchorUpdateEvents(true);
      // A connector that arrives connected (a card of an opened flow) has no anchor yet, and its container
      // may never move or resize to give it one.
      if (isConnected_) {
        UpdateAnchor();
      }
    }
  }
  return CompatControl::itemChange(change, value);
}

// Repeated calls do no harm: the attached flag keeps a single set of handlers, and detaching
// without one does nothing. Attaching needs both a container and an editor; without them it is
// left for a later call.
void Connector::TrySetAnchorUpdateEvents(bool attach) {
  if (attach) {
    if (!container_ || !editor_ || attached_) {
      return;
    }
    previewId_ = container_->PreviewLocationChanged.Connect([this](Point p) {
      // A preview away from the committed location is a drag in progress and may skip far-off
      // anchors; one equal to the location gets a full update.
      if (p != container_->Location()) {
        UpdateAnchorOptimized(p);
      } else if (isConnected_) {
        UpdateAnchor(p);
      }
    });
    sizeId_ = container_->SizeChanged.Connect([this](Size) {
      // The offset depends on the container's size, so it is measured again even where the
      // container did not move.
      offsetCache_.reset();
      if (isConnected_) {
        UpdateAnchor(container_->Location());
      }
    });
    locationId_ = container_->AddHandler(ItemContainer::LocationChangedEvent(), [this](Element*, RoutedEventArgs&) {
      if (isConnected_) {
        UpdateAnchor(container_->Location());
      }
    });
    attached_ = true;
  } else if (attached_) {
    container_->PreviewLocationChanged.Disconnect(previewId_);
    container_->SizeChanged.Disconnect(sizeId_);
    container_->RemoveHandler(locationId_);
    attached_ = false;
  }
}

// A size of zero in both directions is stored, but neither attaches handlers nor moves the anchor.
// One non-zero side is enough to do both, though painting needs two.
void Connector::SetSize(Size size) {
  if (size == size_) {
    return;
  }
  // Qt must hear of the change before the size is altered, or the scene keeps the old bounds in
  // its index.
  prepareGeometryChange();
  size_ = size;
  if (size.Width > 0 || size.Height > 0) {
    offsetCache_.reset();
    TrySetAnchorUpdateEvents(true);
    if (container_ && isConnected_) {
      UpdateAnchor(container_->Location());
    }
  }
}

void Connector::SetIsConnected(bool value) {
  if (value == isConnected_) {
    return;
  }
  isConnected_ = value;
  update();
  if (value) {
    // Container moves are ignored while unconnected, so the anchor may be out of date by now.
    UpdateAnchor();
  }
}

void Connector::SetAnchor(Point value) {
  // Listeners are told only of a real change, so the several handlers that may report one
  // container move cause one notification.
  if (value != anchor_) {
    anchor_ = value;
    AnchorChanged(anchor_);
  }
}

void Connector::UpdateAnchor() {
  if (container_) {
    UpdateAnchor(container_->Location());
  }
}

// For changes the cache key cannot show: it holds only the two sizes, so a connector moved within
// its container would otherwise keep its old offset. An unconnected connector measures again at
// its next anchor update.
void Connector::InvalidateAnchor() {
  offsetCache_.reset();
  if (isConnected_) {
    UpdateAnchor();
  }
}

void Connector::UpdateAnchor(Point location) {
  if (!container_) {
    return;
  }
  // The location is passed in rather than read from the container, so that a preview position can
  // be used before it is committed.
  SetAnchor(location + GetAnchorOffset());
}

// Gives the connector's centre in container coordinates, less half the difference between the
// container's actual and desired size. Needs a container; UpdateAnchor checks for it first.
Vector Connector::GetAnchorOffset() {
  const Size containerSize = container_->ActualSize();
  if (offsetCache_ && offsetCache_->part == size_ && offsetCache_->container == containerSize) {
    return offsetCache_->offset;
  }
  const Size desired = container_->DesiredSize();
  const Size margin{containerSize.Width - desired.Width, containerSize.Height - desired.Height};
  // For a 10 × 10 connector in a container of actual size 104 × 54 and desired size 100 × 50, the
  // margin is 4 × 4 and the local point is (5 − 2, 5 − 2) = (3, 3).
  const QPointF local(size_.Width / 2 - margin.Width / 2, size_.Height / 2 - margin.Height / 2);
  const QPointF inContainer = mapToItem(container_, local);
  const Vector offset{inContainer.x(), inContainer.y()};
  offsetCache_ = OffsetCache{offset, size_, containerSize};
  return offset;
}

void Connector::UpdateAnchorOptimized(Point location) {
  if (!editor_ || !isConnected_) {
    return;
  }
  const auto& selected = editor_->SelectedItems();
  // The two limits differ at the edge: the selection must exceed its limit, while the item count
  // need only reach its own.
  if (OptimizeAnchors && ((selected && selected->Count() > AnchorOptimizationSelectedItems) ||
                          editor_->ItemCount() >= AnchorOptimizationItems)) {
    UpdateAnchorBasedOnLocation(*editor_, location);
  } else {
    UpdateAnchor(location);
  }
}

void Connector::UpdateAnchorBasedOnLocation(MeshlyEditor& editor, Point location) {
  // Far outside the viewport the anchor waits for the drag to commit.
  const Rect near = Rect(editor.ViewportLocation(), editor.ViewportSize())
                        .Inflate(AnchorOptimizationMargin / editor.ViewportZoom());
  // The container's location is tested, not the anchor itself. Dividing the margin by the zoom
  // keeps it constant on screen: at zoom 0.5 it spans twice as many graph units.
  if (location.X >= near.Left() && location.X <= near.Right() && location.Y >= near.Top() &&
      location.Y <= near.Bottom()) {
    UpdateAnchor(location);
  }
}

// --- Input ----------------------------------------------------------------------------------------------

void Connector::OnMouseDown(MouseButtonEventArgs& args) {
  setFocus(Qt::MouseFocusReason);
  CaptureMouseSafe();
  args.SetHandled(true);
  const ConnectorGestures& gestures = Gestures();
  // Disconnect is tried first, so it wins where one press matches both gestures.
  if (gestures.Disconnect->Matches(this, args)) {
    OnDisconnect();
    return;
  }
  if (gestures.Connect->Matches(this, args)) {
    // In click mode the first press starts the connection and the second one completes it; in drag
    // mode the release completes it.
    if (ClickToConnect && pending_) {
      OnConnectorDragCompleted(false, &args.Event());
    } else {
      // An unconnected connector does not follow its container, so the anchor has to be refreshed
      // before the start event carries it.
      UpdateAnchor();
      OnConnectorDragStarted(&args.Event());
    }
  }
}

void Connector::OnMouseUp(MouseButtonEventArgs& args) {
  const ConnectorGestures& gestures = Gestures();
  // Read before anything below can end the connection, so a release in click mode counts as
  // handled while one is pending.
  args.SetHandled(ClickToConnect && pending_);
  bool canceled = false;
  if (!ClickToConnect && gestures.Connect->Matches(this, args)) {
    OnConnectorDragCompleted(false, &args.Event());
    args.SetHandled(true);
  } else if (AllowPendingCancel && pending_ && gestures.Cancel->Matches(this, args)) {
    OnConnectorDragCompleted(true, &args.Event());
    ReleaseCapture();
    args.SetHandled(true);
    canceled = true;
  }
  // Once nothing is pending the pointer is let go; this also covers a press that started no
  // connection.
  if (IsMouseCaptured() && !pending_) {
    ReleaseCapture();
  } else if (!canceled && ClickToConnect && pending_) {
    // The toolkit lets the capture go at the end of the release: take it again afterwards.
    ignoreCaptureLoss_ = true;
    // Queued on this object, so Qt drops the call if the connector is destroyed before it runs.
    QMetaObject::invokeMethod(
        this,
        [this] {
          // The connection may have ended, or the connector left its scene, between the release
          // and this call.
          if (pending_ && scene()) {
            grabMouse();
            PropagateMouseCapturedWithin(this, true);
            recaptured_ = true;
          }
          // Cleared here too, in case no loss of capture came to use the flag up; otherwise a
          // later, real loss would be ignored.
          ignoreCaptureLoss_ = false;
        },
        Qt::QueuedConnection);
  }
}

void Connector::OnMouseMove(MouseEventArgs& args) {
  if (pending_) {
    const Point position = args.GetPosition(this);
    // The offset is measured from the connector's centre, as the anchor is: with the centre at (5,
    // 5), a pointer at (25, 5) gives (20, 0). The preview adds it to the anchor.
    OnConnectorDrag(position - Point{partCentre_.X, partCentre_.Y}, args.Event());
  }
}

void Connector::keyReleaseEvent(QKeyEvent* event) {
  KeyEvent key = ToKeyEvent(*event, this);
  if (AllowPendingCancel && Gestures().Cancel->Matches(this, key)) {
    OnConnectorDragCompleted(true, nullptr);
    ReleaseCapture();
  }
  // Left unaccepted even after a cancel, so the key goes on to the parent items.
  event->ignore();
}

bool Connector::sceneEvent(QEvent* event) {
  // Qt sends this for a deliberate release as well; by then the connection is usually no longer
  // pending and completing it again does nothing.
  if (event->type() == QEvent::UngrabMouse) {
    OnCaptureLost();
  }
  return CompatControl::sceneEvent(event);
}

void Connector::OnCaptureLost() {
  // Swallows the one loss expected between a click-mode release and the queued grab; without this
  // the release would cancel the connection it has just started.
  if (ignoreCaptureLoss_) {
    ignoreCaptureLoss_ = false;
    return;
  }
  recaptured_ = false;
  OnConnectorDragCompleted(true, nullptr);
  // Whatever took the capture away, nothing inside the editor holds it now (auto-panning stops).
  PropagateMouseCapturedWithin(this, false);
}

// There are two ways to let go, matching the two ways of capturing. A grab taken directly by the
// queued call in OnMouseUp is undone on the scene, while one taken in OnMouseDown goes through the
// pointer callback's own release.
void Connector::ReleaseCapture() {
  if (recaptured_) {
    // Cleared before ungrabbing, which comes back into this object through OnCaptureLost.
    recaptured_ = false;
    if (scene() && scene()->mouseGrabberItem() == this) {
      ungrabMouse();
    }
    PropagateMouseCapturedWithin(this, false);
    return;
  }
  if (InPointerCallback()) {
    ReleaseMouseCapture();
  }
}

// --- Events ---------------------------------------------------------------------------------------------

void Connector::OnConnectorDragStarted(const InputEvent* input) {
  // Fixed for the whole drag, so a connector that changes size meanwhile does not shift the
  // offsets.
  partCentre_ = {size_.Width * 0.5, size_.Height * 0.5};
  PendingConnectionEventArgs args;
  args.Input = input;
  args.SourceConnectorData = dataContext_;
  args.Anchor = anchor_;
  RaiseEvent(PendingConnectionStartedEvent(), args);
  // A listener refuses the connection by setting the cancel flag; the connector then stays idle
  // and no drag or completed event follows.
  pending_ = !args.IsCanceled;
  if (!pending_ && InPointerCallback() && IsMouseCaptured()) {
    ReleaseCapture();  // refused
  }
}

void Connector::OnConnectorDrag(Vector offset, const InputEvent* input) {
  PendingConnectionEventArgs args;
  args.Input = input;
  args.SourceConnectorData = dataContext_;
  args.OffsetX = offset.X;
  args.OffsetY = offset.Y;
  args.Anchor = anchor_;
  RaiseEvent(PendingConnectionDragEvent(), args);
}

void Connector::OnConnectorDragCompleted(bool cancel, const InputEvent* input) {
  // Release, cancel gesture, key and lost capture can all end up here for one connection; only the
  // first gets past this check, so the completed event is raised once.
  if (!pending_) {
    return;
  }
  Element* target =
      editor_ ? PendingConnection::GetPotentialConnector(*editor_, editor_->AllowOnlyConnectorsAttached(), input)
              : nullptr;
  PendingConnectionEventArgs args;
  args.Input = input;
  args.SourceConnectorData = dataContext_;
  // The target is looked up for a cancel as well; the preview reads it only when the connection
  // was not canceled.
  args.TargetConnectorData = target ? target->DataContext() : nullptr;
  args.Anchor = anchor_;
  args.IsCanceled = cancel;
  // Listeners already see the connector as idle.
  pending_ = false;
  RaiseEvent(PendingConnectionCompletedEvent(), args);
}

void Connector::OnDisconnect() {
  // Ignored while a connection is being drawn from this connector, and where there is nothing to
  // disconnect.
  if (!isConnected_ || pending_) {
    return;
  }
  ConnectorEventArgs args;
  args.ConnectorData = dataContext_;
  args.Anchor = anchor_;
  RaiseEvent(DisconnectEvent(), args);
  // The command is the fallback for an event that no handler took; without a data item it gets an
  // empty parameter.
  if (!args.Handled()) {
    ExecuteIfAllowed(DisconnectCommand.get(), dataContext_ ? std::any(dataContext_) : std::any());
  }
}

// --- Pending connection ---------------------------------------------------------------------------------

// The preview box: a rounded border around the pending connection's content, drawn from caches the owner
// keeps current. Pointer input passes through it.
class PendingConnection::PreviewBox final : public QGraphicsItem {
public:
  explicit PreviewBox(PendingConnection& owner) : QGraphicsItem(&owner), owner_(owner) {
    // Keeps the box from taking the presses and hovers meant for what lies under the pointer.
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
  }

  // Lays the box out for content of `contentSize` (and the text to draw, if any). UI thread only.
  void Layout(QSizeF contentSize, QString text, QPointF textOrigin) {
    const Thickness b = owner_.BorderThickness();
    const Thickness p = owner_.Padding();
    prepareGeometryChange();
    // With borders of 1, padding of 5 and content of 40 × 16, the box is 1 + 5 + 40 + 5 + 1 = 52
    // wide and 28 high.
    bounds_ = QRectF(0, 0, b.Left + p.Left + contentSize.width() + p.Right + b.Right,
                     b.Top + p.Top + contentSize.height() + p.Bottom + b.Bottom);
    paths_ = MakeBorderPaths(bounds_, b, kCornerRadius);
    text_ = std::move(text);
    textOrigin_ = textOrigin;
    update();
  }
  // Shared by the text and by template visuals, so both start inside the border and padding.
  QPointF ContentOrigin() const {
    const Thickness b = owner_.BorderThickness();
    const Thickness p = owner_.Padding();
    return {b.Left + p.Left, b.Top + p.Top};
  }

  QRectF boundingRect() const override { return bounds_; }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    painter->setPen(Qt::NoPen);
    // Smooths the rounded corners; switched off again before the text is drawn.
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->fillPath(paths_.Inner, owner_.Background());
    painter->fillPath(paths_.Ring, owner_.BorderBrush());
    painter->setRenderHint(QPainter::Antialiasing, false);
    if (!text_.isEmpty()) {
      painter->setFont(font_);
      painter->setPen(QPen(owner_.Foreground(), 1));
      painter->drawText(textOrigin_, text_);
    }
  }

  // Used both to measure the text in RebuildPreviewContent and to draw it here, so a change needs
  // the content rebuilt or the box no longer fits.
  QFont font_;

private:
  static constexpr double kCornerRadius = 3;

  PendingConnection& owner_;
  QRectF bounds_;
  BorderPaths paths_;
  QString text_;
  QPointF textOrigin_;
};

PendingConnection::PendingConnection(MeshlyEditor& editor, QGraphicsItem* parent)
    : GraphicsElement(parent), editor_(editor) {
  // Only the child line and box draw anything.
  setFlag(QGraphicsItem::ItemHasNoContents);
  SetIsHitTestVisible(false);
  // The line and the box are child items, which Qt deletes with this one. Both must exist before
  // the theme is applied, because its setters write to them and lay the box out.
  line_ = new LineConnection(this);
  line_->SetIsHitTestVisible(false);
  // From anchor to anchor: no end spacing, no arrowheads, no offsets.
  line_->SetSpacing(0);
  line_->SetArrowSize({0, 0});
  line_->SetSourceOffsetMode(ConnectionOffsetMode::None);
  line_->SetTargetOffsetMode(ConnectionOffsetMode::None);
  line_->setAcceptedMouseButtons(Qt::NoButton);
  box_ = new PreviewBox(*this);
  box_->font_ = editor.font();
  if (const auto theme = ThemeResources::Application().FindTheme("PendingConnection")) {
    ApplyTheme(*theme);
  }
  SetShown(false);
  editorHandlers_ = {
      editor_.AddHandler(Connector::PendingConnectionStartedEvent(), [this](Element*, RoutedEventArgs& args) {
        OnStarted(static_cast<PendingConnectionEventArgs&>(args));
      }),
      editor_.AddHandler(Connector::PendingConnectionDragEvent(), [this](Element*, RoutedEventArgs& args) {
        OnDrag(static_cast<PendingConnectionEventArgs&>(args));
      }),
      editor_.AddHandler(Connector::PendingConnectionCompletedEvent(), [this](Element*, RoutedEventArgs& args) {
        OnCompleted(static_cast<PendingConnectionEventArgs&>(args));
      })};
  // Connectors read this setting from the editor when they complete a connection, so the editor's
  // copy has to match from the start.
  editor_.SetAllowOnlyConnectorsAttached(allowOnlyConnectors_);
}

PendingConnection::~PendingConnection() {
  // The handlers capture this object, so they are taken off the editor, which must still be alive
  // here.
  for (const Element::HandlerId id : editorHandlers_) {
    editor_.RemoveHandler(id);
  }
}

void PendingConnection::ApplyTheme(const ControlTheme& theme) {
  const auto brush = [&](const char* name, void (PendingConnection::*set)(const BrushValue&)) {
    // A setter missing from the theme leaves the current value in place.
    if (const QVariant value = FindSetter(theme, name); value.isValid()) (this->*set)(BrushSetter(value));
  };
  brush("Background", &PendingConnection::SetBackground);
  brush("Foreground", &PendingConnection::SetForeground);
  brush("BorderBrush", &PendingConnection::SetBorderBrush);
  if (const QVariant value = FindSetter(theme, "Stroke"); value.isValid()) line_->SetStroke(BrushSetter(value));
  if (const QVariant value = FindSetter(theme, "StrokeThickness"); value.isValid()) {
    line_->SetStrokeThickness(value.toDouble());
  }
  if (const QVariant value = FindSetter(theme, "StrokeDashArray"); value.isValid()) {
    line_->SetStrokeDashArray(value.value<QVector<qreal>>());
  }
  if (const auto value = ThicknessSetter(FindSetter(theme, "BorderThickness"))) SetBorderThickness(*value);
  if (const auto value = ThicknessSetter(FindSetter(theme, "Padding"))) SetPadding(*value);
  // Snapping also marks the connector under the pointer, which the connector and node themes light up.
  if (const QVariant value = FindSetter(theme, "EnableSnapping"); value.isValid()) EnableSnapping = value.toBool();
  if (const QVariant value = FindSetter(theme, "EnablePreview"); value.isValid()) EnablePreview = value.toBool();
}

void PendingConnection::SetContent(QVariant value) {
  content_ = std::move(value);
  RebuildPreviewContent();
}

void PendingConnection::SetContentTemplate(std::shared_ptr<const DataTemplate> value) {
  contentTemplate_ = std::move(value);
  RebuildPreviewContent();
}

void PendingConnection::SetBackground(const BrushValue& value) {
  background_ = value;
  box_->update();
}

void PendingConnection::SetForeground(const BrushValue& value) {
  foreground_ = value;
  box_->update();
}

void PendingConnection::SetBorderBrush(const BrushValue& value) {
  borderBrush_ = value;
  box_->update();
}

void PendingConnection::SetBorderThickness(Thickness value) {
  borderThickness_ = value;
  RebuildPreviewContent();
}

void PendingConnection::SetPadding(Thickness value) {
  padding_ = value;
  RebuildPreviewContent();
}

// Fills the box by the kind of content. A data object is shown through the template, and gives an
// empty box without one; another valid value is shown as text; no content leaves only border and
// padding.
void PendingConnection::RebuildPreviewContent() {
  // The visual a template built for the content is the box's only other child.
  for (QGraphicsItem* child : box_->childItems()) delete child;
  QString text;
  QSizeF size;
  QPointF textOrigin;
  auto* data = content_.userType() == QMetaType::QObjectStar ? content_.value<QObject*>() : nullptr;
  if (data) {
    if (contentTemplate_) {
      if (std::unique_ptr<QGraphicsItem> visual = contentTemplate_->Build(data)) {
        QGraphicsItem* shown = visual.release();
        shown->setParentItem(box_);
        shown->setPos(box_->ContentOrigin());
        const QRectF bounds = shown->boundingRect() | shown->childrenBoundingRect();
        // Measured from the content origin to the right and bottom edges: bounds from x = −5 to x
        // = 40 give a width of 40, and the part left of the origin is not counted.
        size = QSizeF(std::max(0.0, bounds.right()), std::max(0.0, bounds.bottom()));
      }
    }
  } else if (content_.isValid()) {
    text = content_.toString();
    const QFontMetricsF metrics(box_->font_);
    // Whole pixels, so the border falls on pixel edges.
    size = QSizeF(std::ceil(metrics.horizontalAdvance(text)), std::ceil(metrics.height()));
    // Text is drawn from its baseline, which lies one ascent below the top of the content area.
    textOrigin = box_->ContentOrigin() + QPointF(0, metrics.ascent());
  }
  box_->Layout(size, std::move(text), textOrigin);
  UpdatePreviewBox();
}

void PendingConnection::UpdatePreviewBox() {
  const Point end = line_->Target();
  // A line ending at (100, 50) puts the corner of the box at (115, 65).
  box_->setPos(end.X + kPreviewBoxMargin, end.Y + kPreviewBoxMargin);
  box_->setVisible(EnablePreview);
}

QRectF PendingConnection::PreviewBoxRect() const { return box_->mapRectToParent(box_->boundingRect()); }

bool PendingConnection::IsPreviewBoxVisible() const { return box_->isVisible() && isVisible(); }

void PendingConnection::SetAllowOnlyConnectors(bool value) {
  allowOnlyConnectors_ = value;
  editor_.SetAllowOnlyConnectorsAttached(value);
}

void PendingConnection::SetShown(bool value) {
  // The drag and completed handlers check this flag, so a refused or finished connection is left
  // alone by them.
  shown_ = value;
  setVisible(value);
}

Element* PendingConnection::GetPotentialConnector(MeshlyEditor& editor, bool allowOnlyConnectors,
                                                  const InputEvent* input) {
  const auto* pointer = dynamic_cast<const PointerEvent*>(input);
  // Input that is no pointer event, or none at all, carries no position, so the lookup falls back
  // to a default point.
  const Point position = pointer ? pointer->RootPosition : Point{};
  // Tries the narrowest target first: connector, then item container, then the editor itself. Each
  // hit must belong to this editor, which rules out elements of another editor nested in it.
  if (auto* connector = GetElementUnderMouse<Connector>(&editor, position); connector && connector->Editor() == &editor) {
    return connector;
  }
  if (allowOnlyConnectors) {
    return nullptr;
  }
  if (auto* container = GetElementUnderMouse<ItemContainer>(&editor, position);
      container && &container->Editor() == &editor) {
    return container;
  }
  return &editor;
}

void PendingConnection::OnStarted(PendingConnectionEventArgs& args) {
  // An earlier handler has already refused the start, so the preview stays out of it.
  if (args.IsCanceled) {
    return;
  }
  args.SetHandled(true);
  // The answer travels back in the arguments: the connector reads the flag after raising the event
  // and does not become pending if the command cannot run.
  args.IsCanceled = StartedCommand && !StartedCommand->CanExecute(args.SourceConnectorData);
  // Forgets the previous connection's target, so a cancel leaves none behind.
  target_ = nullptr;
  SetShown(!args.IsCanceled);
  line_->SetSource(args.Anchor);
  line_->SetTarget(args.Anchor + Vector{args.OffsetX, args.OffsetY});
  UpdatePreviewBox();
  source_ = args.SourceConnectorData;
  if (!args.IsCanceled && StartedCommand) {
    StartedCommand->Execute(source_.data());
  }
  if (EnablePreview) {
    previewTarget_ = args.SourceConnectorData;
  }
}

void PendingConnection::OnDrag(PendingConnectionEventArgs& args) {
  if (!shown_) {
    return;
  }
  args.SetHandled(true);
  line_->SetTarget(args.Anchor + Vector{args.OffsetX, args.OffsetY});
  // The box follows the line's end, also where the end snaps below.
  const auto follow = qScopeGuard([this] { UpdatePreviewBox(); });
  // With both options off, no lookup of the element under the pointer is needed.
  if (!EnablePreview && !EnableSnapping) {
    return;
  }
  Element* target = GetPotentialConnector(editor_, allowOnlyConnectors_, args.Input);
  if (auto* connector = dynamic_cast<Connector*>(target); connector && EnableSnapping) {
    // An unconnected connector may hold an outdated anchor, so it is brought up to date before the
    // line snaps to it.
    connector->UpdateAnchor();
    line_->SetTarget(connector->Anchor());
  }
  // A target that went since the last move needs no unmarking: it reads as none.
  if (previousTarget_.Get() != target) {
    if (Element* previous = previousTarget_.Get()) {
      previous->SetIsOverElement(false);
    }
    if (target) {
      target->SetIsOverElement(true);
    }
    if (EnablePreview) {
      previewTarget_ = target ? target->DataContext() : nullptr;
    }
    previousTarget_ = target;
  }
}

void PendingConnection::OnCompleted(PendingConnectionEventArgs& args) {
  if (!shown_) {
    return;
  }
  args.SetHandled(true);
  // Hidden before the command runs, so the preview is already gone while the command does its
  // work.
  SetShown(false);
  if (Element* previous = previousTarget_.Get()) {
    previous->SetIsOverElement(false);
  }
  // Cleared even on a cancel, so the next connection marks its first target again, though it be
  // the same element.
  previousTarget_ = {};
  if (!args.IsCanceled) {
    target_ = args.TargetConnectorData;
    ExecuteIfAllowed(CompletedCommand.get(), target_.data());
  }
  if (EnablePreview) {
    previewTarget_ = nullptr;
  }
}

}  // namespace quorb::canvas
