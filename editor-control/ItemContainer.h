// The container of one item on the editor's canvas: its graph location, selection border, rubber-band preview
// and the two-state machine that turns pointer input into selection changes and drag notifications.
#pragma once

#include "editor-control/GraphicsElement.h"
#include "editor-control/MeshlyCanvas.h"
#include "editor-control/MouseEventArgs.h"
#include "editor-control/Signal.h"
#include "editor-control/Templates.h"
#include "editor-control/Theme.h"

#include <QBrush>
#include <QPainterPath>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorb::canvas {

class ItemContainer;
class MeshlyEditor;

// One interaction of an item container; every handler does nothing in the base.
class ContainerState {
public:
  explicit ContainerState(ItemContainer& container) : container_(container) {}
  ContainerState(const ContainerState&) = delete;
  ContainerState& operator=(const ContainerState&) = delete;
  virtual ~ContainerState() = default;

  virtual void HandleMouseDown(MouseButtonEventArgs& /*args*/) {}
  virtual void HandleMouseUp(MouseButtonEventArgs& /*args*/) {}
  virtual void HandleMouseMove(MouseEventArgs& /*args*/) {}
  virtual void HandleMouseWheel(MouseWheelEventArgs& /*args*/) {}
  virtual void HandleKeyUp(KeyEvent& /*event*/) {}
  // Became the top state; both are null when the template is applied again.
  virtual void Enter(ContainerState* /*previous*/, MouseEventArgs* /*event*/) {}
  virtual void Exit() {}

protected:
  ItemContainer& Container() const { return container_; }

private:
  ItemContainer& container_;
};

// The state at the bottom: a press arms a drag, a move starts it, a release selects.
class ContainerDefaultState final : public ContainerState {
public:
  using ContainerState::ContainerState;
  void HandleMouseDown(MouseButtonEventArgs& args) override;
  void HandleMouseMove(MouseEventArgs& args) override;
  void HandleMouseUp(MouseButtonEventArgs& args) override;
  // The state above was popped. UI thread only.
  void ReEnter(ContainerState& popped);

private:
  bool canDrag_ = false;
  // The drag that just ended was cancelled: its release leaves the selection alone.
  bool dragCanceled_ = false;
};

// A drag of the item (and with it the editor's selection): raises DragStarted, DragDelta and DragCompleted.
class ContainerDraggingState final : public ContainerState {
public:
  explicit ContainerDraggingState(ItemContainer& container);
  void Enter(ContainerState* previous, MouseEventArgs* event) override;
  void HandleMouseMove(MouseEventArgs& args) override;
  void HandleMouseUp(MouseButtonEventArgs& args) override;
  void HandleKeyUp(KeyEvent& event) override;
  void Exit() override;
  bool Canceled() const { return canceled_; }

private:
  bool canceled_;
  // Graph space: positions relative to the editor's items panel.
  Point start_, previous_, current_;
};

class ItemContainer : public GraphicsElement, public IItemContainer {
  Q_OBJECT

public:
  // Whether the cancel gesture may cancel an item drag; also what a drag reports when it ends without a
  // release (capture loss). Class-wide, changeable at run time.
  static inline bool AllowDragCancel = true;

  // Bubbling routed events: DragStartedEventArgs, DragDeltaEventArgs, DragCompletedEventArgs, and plain
  // arguments for the other three (source = the container).
  static const RoutedEvent& DragStartedEvent();
  static const RoutedEvent& DragDeltaEvent();
  static const RoutedEvent& DragCompletedEvent();
  static const RoutedEvent& SelectedEvent();
  static const RoutedEvent& UnselectedEvent();
  static const RoutedEvent& LocationChangedEvent();

  // The container of `item` (nullptr: the container stands for itself). UI thread only.
  explicit ItemContainer(MeshlyEditor& editor, QObject* item = nullptr);
  ~ItemContainer() override;

  MeshlyEditor& Editor() const { return editor_; }
  // The item the container shows; itself when it is its own container.
  QObject* Item() const { return item_ ? item_ : const_cast<ItemContainer*>(this); }
  QObject* Content() const { return item_; }
  QObject* DataContext() const override { return item_; }
  // The visual of the content, placed at the container's origin (owned by the container). UI thread only.
  void SetContentVisual(std::unique_ptr<QGraphicsItem> visual);
  QGraphicsItem* ContentVisual() const { return contentVisual_; }

  // --- Size ---
  // The laid-out size: the explicit size when set, else the content visual's bounds. UI thread only.
  Size ActualSize() const { return actualSize_; }
  void SetSize(std::optional<Size> size);
  // Measures the content again (after it changed size). UI thread only.
  void InvalidateMeasure();
  const std::optional<Size>& DesiredSizeForSelection() const { return desiredSizeForSelection_; }
  void SetDesiredSizeForSelection(std::optional<Size> value) { desiredSizeForSelection_ = value; }

  // --- Properties ---
  bool IsSelectable() const { return isSelectable_; }
  // Making the container unselectable deselects it. UI thread only.
  void SetIsSelectable(bool value);
  // Whether the editor's selection holds the item; setting selects or deselects it there. UI thread only.
  bool IsSelected() const override;
  void SetIsSelected(bool value);
  // The rubber-band preview: true = will be selected, false = will not, unset = untouched. Set by the
  // editor's selection code only. UI thread only.
  std::optional<bool> IsPreviewingSelection() const { return isPreviewingSelection_; }
  void SetIsPreviewingSelection(std::optional<bool> value);
  Point Location() const override { return location_; }
  // Clears IsPreviewingLocation, raises LocationChanged and moves the container. UI thread only.
  void SetLocation(Point location) override;
  bool IsPreviewingLocation() const override { return isPreviewingLocation_; }
  void SetIsPreviewingLocation(bool value);
  bool IsDraggable() const { return isDraggable_; }
  void SetIsDraggable(bool value) { isDraggable_ = value; }
  // The render translation through which a drag previews a move. UI thread only.
  Vector Translation() const { return translation_; }
  void SetTranslation(Vector value);

  // --- Look (set by themes) ---
  Thickness BorderThickness() const { return borderThickness_; }
  void SetBorderThickness(Thickness value);
  Thickness SelectedBorderThickness() const { return selectedBorderThickness_; }
  void SetSelectedBorderThickness(Thickness value);
  // BorderThickness − SelectedBorderThickness, side by side: the selection border grows outwards.
  Thickness SelectedMargin() const { return borderThickness_ - selectedBorderThickness_; }
  // The brushes start as the palette's ("ItemContainer.BorderBrush", "…SelectedBrush", "…HighlightBrush") and
  // are read when the border is painted, so a recoloured palette shows at once.
  const QBrush& BorderBrush() const { return borderBrush_.Get(); }
  void SetBorderBrush(const BrushValue& value);
  const QBrush& SelectedBrush() const { return selectedBrush_.Get(); }
  void SetSelectedBrush(const BrushValue& value);
  const QBrush& HighlightBrush() const { return highlightBrush_.Get(); }
  void SetHighlightBrush(const BrushValue& value);
  // Applies a control theme's BorderThickness, SelectedBorderThickness, BorderBrush, SelectedBrush and
  // HighlightBrush setters (its own, then its bases'). UI thread only.
  void ApplyTheme(const ControlTheme& theme);
  // ":selected", ":pressed" and the three previewing-selection classes; "isOverElement" as a style class.
  bool HasPseudoClass(const std::string& name) const;

  // Raised by the dragging strategies with the location they preview.
  Signal<Point> PreviewLocationChanged;
  // Raised after the laid-out size changed.
  Signal<Size> SizeChanged;

  // --- States ---
  ContainerState& CurrentState() const { return *states_.back(); }
  // Pushes and enters a state (a default state is not entered). UI thread only.
  void PushState(std::unique_ptr<ContainerState> state, MouseEventArgs* event = nullptr);
  // Pops and exits the top state (kept alive until the event loop turns, as it may pop itself); a default
  // state below is re-entered. Nothing when only the default state is left. UI thread only.
  void PopState();
  void PopAllStates();

  // --- Hit tests ---
  // Inside the selection size (DesiredSizeForSelection, else the laid-out size), bounds included.
  bool IsSelectableLocation(Point point) const;
  // isContained false: the item rectangle intersects `area`; true: both of its corners lie inside it.
  bool IsSelectableInArea(const Rect& area, bool isContained) const;

  // --- Canvas item ---
  // What the content asks for (the explicit size without content); ActualSize may be larger.
  Size DesiredSize() const override { return desiredSize_; }
  Size RenderedSize() const override { return actualSize_; }
  bool HasPreviewSelection() const override { return isPreviewingSelection_.has_value(); }

  // The editor tells the container that its item was selected or deselected. UI thread only.
  void OnSelectionChanged(bool selected);

  // The item type of item containers: the editor's culling pass tells them from other items without a cast.
  enum { Type = QGraphicsItem::UserType + 0x6963 };
  int type() const override { return Type; }
  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
  void OnIsOverElementChanged() override;
  bool sceneEvent(QEvent* event) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void wheelEvent(QGraphicsSceneWheelEvent* event) override;

private:
  // The classes as bits: a rubber band sets them on thousands of containers per pointer move.
  enum ClassBit : unsigned {
    kSelected = 1,
    kPressed = 2,
    kPreviewing = 4,
    kNotPreviewing = 8,
    kNullPreviewing = 16,
    kOverElement = 32,
  };
  void SetPseudoClass(ClassBit bit, bool on) { classes_ = on ? (classes_ | bit) : (classes_ & ~bit); }
  void UpdatePreviewClasses();
  void OnCaptureLost();
  bool HoldsCapture() const;

  MeshlyEditor& editor_;
  QObject* item_;
  QGraphicsItem* contentVisual_ = nullptr;  // child item
  std::vector<std::unique_ptr<ContainerState>> states_;
  std::vector<std::unique_ptr<ContainerState>> retiredStates_;
  std::optional<Size> size_;
  Size actualSize_;
  Size desiredSize_;
  std::optional<Size> desiredSizeForSelection_;
  bool isSelectable_ = true;
  std::optional<bool> isPreviewingSelection_;
  Point location_;
  bool isPreviewingLocation_ = false;
  bool isDraggable_ = true;
  Vector translation_;
  void UpdateBorderPaths();

  Thickness borderThickness_ = Thickness::Uniform(1);
  Thickness selectedBorderThickness_ = Thickness::Uniform(2);
  BrushValue borderBrush_, selectedBrush_, highlightBrush_;
  // The two borders as filled rings, remade when the size or a thickness changes.
  QPainterPath normalBorder_, selectedBorder_;
  unsigned classes_ = 0;
};

}  // namespace quorb::canvas
