// The item container: selection and drag input, preview pseudo-classes and the selection border.
#include "editor-control/ItemContainer.h"

#include "editor-control/EditorGestures.h"
#include "editor-control/GraphDrawList.h"
#include "editor-control/MeshlyEditor.h"
#include "editor-control/QtInput.h"
#include "editor-control/SolidFill.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QPainterPath>

#include <algorithm>

namespace quorb::canvas {
namespace {

// Turns pointer and key input on one item into selection changes and drag events, and draws its
// border. Input handlers wrap each Qt event and hand it to the top of a state stack: the default
// state arms drags and selects on release, and a dragging state pushed above it raises the drag
// events. Selection itself lives in the editor; the container keeps only class bits that the
// editor refreshes through OnSelectionChanged. A press must take the capture first, because losing
// it is what unwinds the stack and clears the pressed mark.
const ItemContainerGestures& Gestures() { return EditorGestures::Instance().ItemContainer; }

// Counts left, middle and right only, so a held extra button does not keep the container's capture
// alive after a release.
bool AnyButtonDown(Qt::MouseButtons buttons) {
  return (buttons & (Qt::LeftButton | Qt::MiddleButton | Qt::RightButton)) != 0;
}

}  // namespace

// --- States ---------------------------------------------------------------------------------------------

void ContainerDefaultState::HandleMouseDown(MouseButtonEventArgs& args) {
  // Each press starts a new gesture, so a cancellation left over from the previous one must not
  // suppress this press's release.
  dragCanceled_ = false;
  ItemContainer& container = Container();
  const ItemContainerGestures& gestures = Gestures();
  if (!gestures.Drag->Matches(&container, args)) {
    return;
  }
  // Only arms the drag; the first move starts it. A container that is not draggable still gets its
  // selection handling on release.
  canDrag_ = container.IsDraggable();
  // Pressing an unselected item forgets the others, unless the press adds to the selection.
  if (canDrag_ && !container.IsSelected() && !gestures.Selection.Append->Matches(&container, args) &&
      !gestures.Selection.Invert->Matches(&container, args)) {
    // The pressed item is not selected here: the drag's Enter or the release does that. Pressing
    // an item that is already selected skips the clearing, so a drag can carry the whole
    // selection.
    container.Editor().ClearSelection();
  }
}

void ContainerDefaultState::HandleMouseMove(MouseEventArgs& args) {
  // Any move after an armed press starts the drag: there is no distance threshold.
  if (canDrag_) {
    // The move is passed on so that Enter can take its position as the start of the drag. canDrag_
    // stays set while dragging, and ReEnter resets it.
    Container().PushState(std::make_unique<ContainerDraggingState>(Container()), &args);
  }
}

// Selects on a release that no drag consumed. A finished drag handles its own release in the
// dragging state, so this sees a release after a drag only if the drag ended while the button was
// still down.
void ContainerDefaultState::HandleMouseUp(MouseButtonEventArgs& args) {
  ItemContainer& container = Container();
  const ItemContainerGestures& gestures = Gestures();
  const SelectionGestures& selection = gestures.Selection;
  if (!dragCanceled_ && selection.Select->Matches(&container, args)) {
    MeshlyEditor& editor = container.Editor();
    // Lives to the end of the block, so the clearing and the selecting that follows it fall in the
    // same batch.
    MultiSelector::BatchUpdate batch(editor);
    // Tried in the order append, invert, remove; the first match wins, and with no match the item
    // replaces the selection. With A and B selected, a plain left click on A leaves only A, while
    // a right click on A keeps both.
    if (selection.Append->Matches(&container, args)) {
      container.SetIsSelected(true);
    } else if (selection.Invert->Matches(&container, args)) {
      container.SetIsSelected(!container.IsSelected());
    } else if (selection.Remove->Matches(&container, args)) {
      container.SetIsSelected(false);
    } else {
      // A right click on a selected item keeps the multi-selection (for a context menu).
      const bool keepOthers = args.ChangedButton() == MouseButton::Right &&
                              args.RightButton() == MouseButtonState::Released && container.IsSelected();
      if (!keepOthers) {
        editor.ClearSelection();
      }
      container.SetIsSelected(true);
    }
    canDrag_ = false;
  }
  if (!dragCanceled_ && gestures.Drag->Matches(&container, args)) {
    canDrag_ = false;
  }
  // The suppression covers one release only, whether or not a gesture matched it.
  dragCanceled_ = false;
}

// Called by PopState after the popped state's Exit, so the drag's final outcome is already known.
// A cancelled drag sets dragCanceled_, which makes the release still to come leave the selection
// alone.
void ContainerDefaultState::ReEnter(ContainerState& popped) {
  if (auto* dragging = dynamic_cast<ContainerDraggingState*>(&popped)) {
    Container().SetIsSelected(true);
    dragCanceled_ = dragging->Canceled();
  }
  canDrag_ = false;
}

// Starts out with the outcome of a drag that ends without a release: if the capture is lost, Exit
// reports this value.
ContainerDraggingState::ContainerDraggingState(ItemContainer& container)
    : ContainerState(container), canceled_(ItemContainer::AllowDragCancel) {}

void ContainerDraggingState::Enter(ContainerState* /*previous*/, MouseEventArgs* event) {
  ItemContainer& container = Container();
  // The drag starts where the first move was seen, not where the button went down. Without an
  // event it starts at the origin of the items panel.
  start_ = event ? event->GetPosition(&container.Editor().ItemsHost()) : Point{};
  previous_ = current_ = start_;
  // Selected before DragStarted is raised, so listeners that move the selection find this item in
  // it.
  container.SetIsSelected(true);
  container.SetIsPreviewingLocation(true);
  DragStartedEventArgs args(start_.X, start_.Y);
  container.RaiseEvent(ItemContainer::DragStartedEvent(), args);
}

// Raises the step since the last move, measured in the items panel's space. From (10,10), moves to
// (15,12) and (13,20) give deltas (5,2) and (-2,8), which add up to the (3,10) that Exit reports.
void ContainerDraggingState::HandleMouseMove(MouseEventArgs& args) {
  current_ = args.GetPosition(&Container().Editor().ItemsHost());
  const Vector change = current_ - previous_;
  DragDeltaEventArgs delta(change.X, change.Y);
  Container().RaiseEvent(ItemContainer::DragDeltaEvent(), delta);
  previous_ = current_;
}

void ContainerDraggingState::HandleMouseUp(MouseButtonEventArgs& args) {
  ItemContainer& container = Container();
  const ItemContainerGestures& gestures = Gestures();
  const bool cancel = gestures.Cancel->Matches(&container, args) && ItemContainer::AllowDragCancel;
  const bool drag = gestures.Drag->Matches(&container, args);
  if (!cancel && !drag) {
    return;
  }
  // A release that matches both gestures completes the drag; only a release matching the cancel
  // gesture alone cancels it.
  canceled_ = cancel && !drag;
  const double distance = MeshlyEditor::RightReleaseHandledDistance;
  // Compares squares to avoid a root: with a limit of 4, an offset of (3,3) gives 18 > 16 and
  // marks the release handled. The offset comes from the last move, not from the release position.
  if (args.ChangedButton() == MouseButton::Right && LengthSquared(current_ - start_) > distance * distance) {
    args.SetHandled(true);
  }
  container.PopState();
}

void ContainerDraggingState::HandleKeyUp(KeyEvent& event) {
  canceled_ = Gestures().Cancel->Matches(&Container(), event) && ItemContainer::AllowDragCancel;
  if (canceled_) {
    // The button is usually still down here, so the default state becomes current again and its
    // dragCanceled_ flag absorbs the coming release.
    Container().PopState();
  }
}

// Runs however the drag ends: by release, cancel key or lost capture. The preview flag is cleared
// before DragCompleted, so listeners no longer see the location as a preview.
void ContainerDraggingState::Exit() {
  ItemContainer& container = Container();
  container.SetIsPreviewingLocation(false);
  const Vector total = current_ - start_;
  DragCompletedEventArgs args(total.X, total.Y, canceled_);
  container.RaiseEvent(ItemContainer::DragCompletedEvent(), args);
}

// --- Container ------------------------------------------------------------------------------------------

const RoutedEvent& ItemContainer::DragStartedEvent() {
  // Built on the first call and returned by reference, so each caller gets the same event object;
  // the five functions below work the same way.
  static const RoutedEvent event{"DragStarted", RoutingStrategy::Bubble};
  return event;
}
const RoutedEvent& ItemContainer::DragDeltaEvent() {
  static const RoutedEvent event{"DragDelta", RoutingStrategy::Bubble};
  return event;
}
const RoutedEvent& ItemContainer::DragCompletedEvent() {
  static const RoutedEvent event{"DragCompleted", RoutingStrategy::Bubble};
  return event;
}
const RoutedEvent& ItemContainer::SelectedEvent() {
  static const RoutedEvent event{"Selected", RoutingStrategy::Bubble};
  return event;
}
const RoutedEvent& ItemContainer::UnselectedEvent() {
  static const RoutedEvent event{"Unselected", RoutingStrategy::Bubble};
  return event;
}
const RoutedEvent& ItemContainer::LocationChangedEvent() {
  static const RoutedEvent event{"LocationChanged", RoutingStrategy::Bubble};
  return event;
}

ItemContainer::ItemContainer(MeshlyEditor& editor, QObject* item)
    : editor_(editor),
      item_(item),
      borderBrush_(ThemeBrush("ItemContainer.BorderBrush")),
      selectedBrush_(ThemeBrush("ItemContainer.SelectedBrush")),
      highlightBrush_(ThemeBrush("ItemContainer.HighlightBrush")) {
  // Without this flag setFocus would have no effect, and key releases, including the one that
  // cancels a drag, would not reach the container.
  setFlag(QGraphicsItem::ItemIsFocusable);
  UpdateBorderPaths();
  // The default state is the permanent bottom of the stack; CurrentState and PushState read the
  // last element without checking for an empty stack.
  states_.push_back(std::make_unique<ContainerDefaultState>(*this));
  // Sets the null-previewing class at once, since classes_ starts at zero and the setter returns
  // early on an unset value.
  UpdatePreviewClasses();
}

ItemContainer::~ItemContainer() {
  // Taken away while it or something inside holds the pointer (a drag or a pending connection meeting an undo,
  // a run's edit, Delete): the scene would drop a dying grabber without telling it, so the grabber lets go
  // first and its gesture ends as on a lost capture while everything is whole (a drag's other items go back,
  // a pending connection is cancelled).
  if (QGraphicsItem* grabber = scene() ? scene()->mouseGrabberItem() : nullptr;
      grabber && (grabber == this || isAncestorOf(grabber)) && !editor_.IsTearingDown()) {
    // If the container itself is the grabber, its own sceneEvent override still runs, because the
    // destructor body has not finished and the states and members are intact.
    grabber->ungrabMouse();
  }
  // The content goes first, while the container's notices still exist for what inside listens to them.
  const auto children = childItems();
  // Iterates over a copy of the child list, as each deletion removes the child from the
  // container's own list.
  for (QGraphicsItem* child : children) {
    delete child;
  }
  // The content visual was among the children just deleted, so the pointer must not outlive it.
  contentVisual_ = nullptr;
}

// Takes ownership by parenting the visual. Passing null removes the content, and the size then
// falls back to the explicit size or to zero.
void ItemContainer::SetContentVisual(std::unique_ptr<QGraphicsItem> visual) {
  delete contentVisual_;
  contentVisual_ = visual.release();
  if (contentVisual_) {
    contentVisual_->setParentItem(this);
  }
  InvalidateMeasure();
}

void ItemContainer::SetSize(std::optional<Size> size) {
  size_ = size;
  InvalidateMeasure();
}

// Computes the desired size from the content and the laid-out size from the explicit size, if set.
// Content reaching to (100,40) inside a border of 1 wants 102 by 42; an explicit 200 by 50
// overrides the laid-out size but not the desired one.
void ItemContainer::InvalidateMeasure() {
  Size desired = size_.value_or(Size{});
  if (contentVisual_) {
    // The content sits inside the border, which the container draws around it.
    const Thickness t = borderThickness_;
    contentVisual_->setPos(t.Left, t.Top);
    const QRectF bounds = contentVisual_->boundingRect() | contentVisual_->childrenBoundingRect();
    // Measures from the content's own origin to its right and bottom edges, so parts left of or
    // above the origin add nothing, and content lying wholly on the negative side counts as zero.
    desired = {std::max(0.0, bounds.right()) + t.Left + t.Right, std::max(0.0, bounds.bottom()) + t.Top + t.Bottom};
  }
  const Size measured = size_.value_or(desired);
  if (!(desired == desiredSize_)) {
    // Culling falls back on the desired size of a container never laid out: its kept decision goes.
    GraphDrawList::ReportBoundsChanged(*this);
    desiredSize_ = desired;
  }
  // The desired size can change while an explicit size holds the laid-out one fixed; then there is
  // no repainting, arranging or notice to do.
  if (measured == actualSize_) {
    return;
  }
  // Qt needs this before boundingRect changes, or its scene index keeps the old rectangle.
  prepareGeometryChange();
  actualSize_ = measured;
  UpdateBorderPaths();
  if (auto* host = dynamic_cast<MeshlyCanvas*>(parentItem())) {
    host->InvalidateArrange();
  }
  // Raised last, so listeners see the new size with the border paths already rebuilt.
  SizeChanged(actualSize_);
}

void ItemContainer::SetIsSelectable(bool value) {
  isSelectable_ = value;
  if (!value) {
    SetIsSelected(false);
  }
}

bool ItemContainer::IsSelected() const { return editor_.IsSelected(Item()); }

// Only asks the editor; the selected class and the events follow when the editor calls
// OnSelectionChanged.
void ItemContainer::SetIsSelected(bool value) {
  if (value) {
    editor_.SelectItem(Item());
  } else {
    editor_.UnselectItem(Item());
  }
}

void ItemContainer::OnSelectionChanged(bool selected) {
  SetPseudoClass(kSelected, selected);
  update();
  // A rubber band selects many items at once; nothing listens per item then.
  if (!editor_.IsSelecting()) {
    RoutedEventArgs args;
    RaiseEvent(selected ? SelectedEvent() : UnselectedEvent(), args);
  }
}

// The early return matters during a rubber band, where most pointer moves leave a given
// container's preview unchanged and should not repaint it.
void ItemContainer::SetIsPreviewingSelection(std::optional<bool> value) {
  if (value == isPreviewingSelection_) {
    return;
  }
  isPreviewingSelection_ = value;
  UpdatePreviewClasses();
  update();
}

// Keeps exactly one of the three classes set. An unset optional compares unequal to both true and
// false, so it falls through to the null class.
void ItemContainer::UpdatePreviewClasses() {
  SetPseudoClass(kPreviewing, isPreviewingSelection_ == true);
  SetPseudoClass(kNotPreviewing, isPreviewingSelection_ == false);
  SetPseudoClass(kNullPreviewing, !isPreviewingSelection_.has_value());
}

// Commits a location. Setting the current location again returns at once: no event is raised and
// the preview flag stays as it was.
void ItemContainer::SetLocation(Point location) {
  if (location == location_) {
    return;
  }
  location_ = location;
  // Culling tests the location, which a hidden container's position does not follow: its kept decision goes.
  GraphDrawList::ReportBoundsChanged(*this);
  SetIsPreviewingLocation(false);
  if (isVisible()) {
    setPos(ToQPointF(location_));
  }
  RoutedEventArgs args;
  RaiseEvent(LocationChangedEvent(), args);
  // A drag being committed arranges once at its end.
  if (!editor_.IsDragCompleting()) {
    if (auto* host = dynamic_cast<MeshlyCanvas*>(parentItem())) {
      host->InvalidateArrange();
    }
  }
}

void ItemContainer::SetIsPreviewingLocation(bool value) { isPreviewingLocation_ = value; }

// Moves only the rendering: location_ and the item's position stay untouched, so a drag can be
// undone by setting a zero vector.
void ItemContainer::SetTranslation(Vector value) {
  if (value == translation_) {
    return;
  }
  translation_ = value;
  setTransform(QTransform::fromTranslate(value.X, value.Y));
}

void ItemContainer::SetBorderThickness(Thickness value) {
  // The selection margin is derived from this thickness, so the bounding rectangle can change even
  // when the laid-out size does not.
  prepareGeometryChange();
  borderThickness_ = value;
  // Needed here as well, because InvalidateMeasure rebuilds the paths only when the laid-out size
  // changes, and an explicit size can hold that fixed.
  UpdateBorderPaths();
  InvalidateMeasure();
  update();
}

void ItemContainer::SetSelectedBorderThickness(Thickness value) {
  prepareGeometryChange();
  selectedBorderThickness_ = value;
  UpdateBorderPaths();
  update();
}

void ItemContainer::SetBorderBrush(const BrushValue& value) {
  borderBrush_ = value;
  update();
}

void ItemContainer::SetSelectedBrush(const BrushValue& value) {
  selectedBrush_ = value;
  update();
}

void ItemContainer::SetHighlightBrush(const BrushValue& value) {
  highlightBrush_ = value;
  update();
}

void ItemContainer::ApplyTheme(const ControlTheme& theme) {
  // A setter missing from the theme leaves the current thickness alone, so a partial theme changes
  // only what it names. The brush helper below follows the same rule.
  const auto thickness = [&](const char* name, void (ItemContainer::*set)(Thickness)) {
    const QVariant value = FindSetter(theme, name);
    if (value.isValid()) {
      (this->*set)(Thickness::Uniform(value.toDouble()));
    }
  };
  thickness("BorderThickness", &ItemContainer::SetBorderThickness);
  thickness("SelectedBorderThickness", &ItemContainer::SetSelectedBorderThickness);
  const auto brush = [&](const char* name, void (ItemContainer::*set)(const BrushValue&)) {
    const QVariant value = FindSetter(theme, name);
    if (value.isValid()) {
      (this->*set)(BrushSetter(value));
    }
  };
  brush("BorderBrush", &ItemContainer::SetBorderBrush);
  brush("SelectedBrush", &ItemContainer::SetSelectedBrush);
  brush("HighlightBrush", &ItemContainer::SetHighlightBrush);
}

void ItemContainer::UpdateBorderPaths() {
  // Builds a frame from a rounded outer and a square inner rectangle; the odd-even rule leaves the
  // overlap unfilled. At 100 by 40 with thicknesses 1 and 2, the margin is -1: the normal ring
  // spans 0 to 100 across and the selected one -1 to 101, and both have their inner edges at 1 and
  // 99.
  const auto ring = [this](Thickness thickness, Thickness margin) {
    const QRectF outer(margin.Left, margin.Top, actualSize_.Width - margin.Left - margin.Right,
                       actualSize_.Height - margin.Top - margin.Bottom);
    const QRectF inner = outer.adjusted(thickness.Left, thickness.Top, -thickness.Right, -thickness.Bottom);
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addRoundedRect(outer, 3, 3);
    path.addRect(inner);
    return path;
  };
  normalBorder_ = ring(borderThickness_, Thickness{});
  selectedBorder_ = ring(selectedBorderThickness_, SelectedMargin());
}

// Names must match exactly, including the leading colon, which "isOverElement" lacks. An unknown
// name reads as not set.
bool ItemContainer::HasPseudoClass(const std::string& name) const {
  static const std::pair<const char*, ClassBit> kNames[] = {
      {":selected", kSelected},
      {":pressed", kPressed},
      {":previewing-selection", kPreviewing},
      {":not-previewing-selection", kNotPreviewing},
      {":null-previewing-selection", kNullPreviewing},
      {"isOverElement", kOverElement},
  };
  for (const auto& [text, bit] : kNames) {
    if (name == text) {
      return (classes_ & bit) != 0;
    }
  }
  return false;
}

void ItemContainer::OnIsOverElementChanged() {
  SetPseudoClass(kOverElement, IsOverElement());
  update();
}

// --- States ---------------------------------------------------------------------------------------------

void ItemContainer::PushState(std::unique_ptr<ContainerState> state, MouseEventArgs* event) {
  // The pointer stays valid when the vector grows, since the vector moves the owning pointers and
  // not the states.
  ContainerState* previous = states_.back().get();
  states_.push_back(std::move(state));
  if (!dynamic_cast<ContainerDefaultState*>(states_.back().get())) {
    states_.back()->Enter(previous, event);
  }
}

void ItemContainer::PopState() {
  if (states_.size() <= 1) {
    // The default state is never popped, so there is always a current state.
    return;
  }
  std::unique_ptr<ContainerState> state = std::move(states_.back());
  // Removed from the stack before Exit runs, so a DragCompleted listener that causes another pop
  // cannot exit the same state twice.
  states_.pop_back();
  ContainerState& popped = *state;
  // A state usually pops itself from one of its handlers: it must outlive that call.
  if (retiredStates_.empty()) {
    // One queued clearing serves the states retired until it runs. With the container as context,
    // Qt drops the call if the container is destroyed first.
    QMetaObject::invokeMethod(this, [this] { retiredStates_.clear(); }, Qt::QueuedConnection);
  }
  retiredStates_.push_back(std::move(state));
  popped.Exit();
  if (auto* top = dynamic_cast<ContainerDefaultState*>(states_.back().get())) {
    top->ReEnter(popped);
  }
}

void ItemContainer::PopAllStates() {
  while (states_.size() > 1) {
    PopState();
  }
}

// --- Hit tests ------------------------------------------------------------------------------------------

bool ItemContainer::IsSelectableLocation(Point point) const {
  // Takes a point in the container's own coordinates. With a size of 100 by 40, (100,40) is inside
  // and (100.5,20) is not.
  const Size size = desiredSizeForSelection_.value_or(actualSize_);
  return point.X >= 0 && point.X <= size.Width && point.Y >= 0 && point.Y <= size.Height;
}

bool ItemContainer::IsSelectableInArea(const Rect& area, bool isContained) const {
  const Rect item(location_, desiredSizeForSelection_.value_or(actualSize_));
  if (!isContained) {
    return area.Intersects(item);
  }
  const auto inside = [&area](double x, double y) {
    return x >= area.Left() && x <= area.Right() && y >= area.Top() && y <= area.Bottom();
  };
  // Two opposite corners suffice because both rectangles are axis-aligned. An item at (90,10)
  // sized 20 by 20 intersects an area from (0,0) to (100,100) but is not contained, as its right
  // edge is at 110.
  return inside(item.Left(), item.Top()) && inside(item.Right(), item.Bottom());
}

// --- Painting -------------------------------------------------------------------------------------------

QRectF ItemContainer::boundingRect() const {
  // The selection border may grow outwards by the negative part of SelectedMargin.
  const Thickness m = SelectedMargin();
  // Only negative margins widen the rectangle: a margin of -1 turns 100 by 40 into 102 by 42
  // starting at (-1,-1). If this were smaller than the selection ring, repaints would leave traces
  // of it behind.
  return QRectF(0, 0, actualSize_.Width, actualSize_.Height)
      .adjusted(std::min(0.0, m.Left), std::min(0.0, m.Top), -std::min(0.0, m.Right), -std::min(0.0, m.Bottom));
}

void ItemContainer::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* /*widget*/) {
  // Selected with no rubber band running, or previewed as selected; a pending connection's highlight wins.
  const bool selectedLook = isPreviewingSelection_ ? *isPreviewingSelection_ : IsSelected();
  const bool selectedRing = IsOverElement() || selectedLook;
  // During a rubber band the preview overrides the real selection, so a selected item previewed as
  // false is painted with the normal border.
  const QBrush& brush = IsOverElement() ? highlightBrush_.Get() : selectedLook ? selectedBrush_.Get() : borderBrush_.Get();
  // A transparent border (the usual unselected look) costs nothing.
  if (FillsNothing(*painter, brush)) {
    return;
  }
  if (option && option->levelOfDetailFromTransform(painter->worldTransform()) < MeshlyEditor::SimplifyBelowZoom) {
    // Zoomed out the rounding is invisible: four bands fill much faster than a path.
    const Thickness t = selectedRing ? selectedBorderThickness_ : borderThickness_;
    const Thickness m = selectedRing ? SelectedMargin() : Thickness{};
    FillBorder(*painter,
               QRectF(m.Left, m.Top, actualSize_.Width - m.Left - m.Right, actualSize_.Height - m.Top - m.Bottom),
               QMarginsF(t.Left, t.Top, t.Right, t.Bottom), brush);
    return;
  }
  painter->fillPath(selectedRing ? selectedBorder_ : normalBorder_, brush);
}

// --- Input ----------------------------------------------------------------------------------------------

bool ItemContainer::HoldsCapture() const { return scene() && scene()->mouseGrabberItem() == this; }

// The single end point for a press: reached after a normal release, when the stack is already down
// to the default state, and after a capture taken away mid-drag, when popping raises
// DragCompleted.
void ItemContainer::OnCaptureLost() {
  PopAllStates();
  SetPseudoClass(kPressed, false);
  // Whatever took the capture away, nothing inside the editor holds it now (auto-panning stops).
  PropagateMouseCapturedWithin(this, false);
}

bool ItemContainer::sceneEvent(QEvent* event) {
  if (event->type() == QEvent::UngrabMouse) {
    OnCaptureLost();
  }
  return GraphicsElement::sceneEvent(event);
}

void ItemContainer::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  if (!IsSelectableLocation(ToPoint(event->pos()))) {
    // An ignored press goes on to whatever lies beneath, so the part outside the selection size
    // does not block items under it.
    event->ignore();
    return;
  }
  event->accept();
  ScenePointer pointer(scene());
  PointerPressedEvent press = ToPressedEvent(*event, this, &pointer);
  editor_.setFocus(Qt::MouseFocusReason);
  setFocus(Qt::MouseFocusReason);
  // Captured before the state sees the press, so moves and the release arrive here even when the
  // pointer leaves the item.
  pointer.Capture(this);
  PropagateMouseCapturedWithin(this, true);
  SetPseudoClass(kPressed, true);
  MouseButtonEventArgs args(press);
  CurrentState().HandleMouseDown(args);
}

// Qt delivers the second press of a quick pair as a double click, so it is treated as a press to
// arm dragging and selection again.
void ItemContainer::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) { mousePressEvent(event); }

void ItemContainer::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  ScenePointer pointer(scene());
  PointerEvent move = ToMovedEvent(*event, this, &pointer);
  MouseEventArgs args(&move);
  CurrentState().HandleMouseMove(args);
}

void ItemContainer::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  ScenePointer pointer(scene());
  PointerReleasedEvent release = ToReleasedEvent(*event, this, &pointer);
  // A release outside the selection size still counts while the container holds the capture,
  // otherwise a drag ending there would not finish.
  if (IsSelectableLocation(ToPoint(event->pos())) || HoldsCapture()) {
    MouseButtonEventArgs args(release);
    CurrentState().HandleMouseUp(args);
  }
  // Asks about the capture again, as the handler may have lost it. While another button is still
  // down the capture stays, and the gesture goes on.
  if (HoldsCapture() && !AnyButtonDown(event->buttons())) {
    SetPseudoClass(kPressed, false);
    ungrabMouse();  // the capture loss unwinds the states and clears the capture marks
  }
  if (release.Handled()) {
    editor_.OnPointerReleaseHandled();
  }
}

void ItemContainer::keyPressEvent(QKeyEvent* event) {
  // Key presses belong to the editor's command gestures.
  event->ignore();
}

void ItemContainer::keyReleaseEvent(QKeyEvent* event) {
  KeyEvent key = ToKeyEvent(*event, this);
  // Cleared first so that the accepted flag set below reflects only what the current state did
  // with the key.
  key.SetHandled(false);
  CurrentState().HandleKeyUp(key);
  event->setAccepted(key.Handled());
}

void ItemContainer::wheelEvent(QGraphicsSceneWheelEvent* event) {
  PointerWheelEvent wheel = ToWheelEvent(*event, this);
  MouseWheelEventArgs args(&wheel);
  // Neither the default nor the dragging state overrides this handler. An event left unaccepted
  // travels on to the items beneath.
  CurrentState().HandleMouseWheel(args);
  event->setAccepted(wheel.Handled());
}

}  // namespace quorb::canvas
