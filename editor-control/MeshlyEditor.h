// The node-graph canvas control: a graphics view whose root item carries the viewport transform, with the
// editor's properties, zoom, bring-into-view, fit-to-screen, logical scrolling and large-graph culling.
#pragma once

#include "editor-control/Animations.h"
#include "editor-control/AreaRectangle.h"
#include "editor-control/CullingMemo.h"
#include "editor-control/DraggingStrategy.h"
#include "editor-control/EditorState.h"
#include "editor-control/Element.h"
#include "editor-control/Geometry.h"
#include "editor-control/ICommand.h"
#include "editor-control/ItemContainerGenerator.h"
#include "editor-control/ItemsList.h"
#include "editor-control/MeshlyCanvas.h"
#include "editor-control/MultiSelector.h"
#include "editor-control/Templates.h"
#include "editor-control/Theme.h"
#include "editor-control/ViewportMath.h"

#include <QGraphicsView>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <typeindex>
#include <vector>

class QContextMenuEvent;
class QGraphicsScene;
class QTimer;

namespace quorb::canvas {

class GraphDrawList;

class CuttingLine;
class DecoratorsControl;
class MeshlyEditor;
class PendingConnection;

enum class Orientation { Horizontal, Vertical };

// The connections host as the editor sees it (the connection layer implements it). The host follows the
// editor's Connections, SelectedConnections, SelectedConnection, CanSelectMultipleConnections and
// ConnectionTemplate through PropertyChanged, and writes a selection change back with SetSelectedConnection.
class IConnectionsHost {
public:
  virtual ~IConnectionsHost() = default;
  virtual int ItemCount() const = 0;
  // Shows or hides each connection container for the given viewport. UI thread only.
  virtual void ApplyViewportCulling(MeshlyEditor& editor, bool active, const Rect& viewport) = 0;
  // Clears the connection selection (a rubber band starts). UI thread only.
  virtual void UnselectAll() {}
  // Makes the containers of the connections that waited for their ends and have them now. UI thread only.
  virtual void RealizeReady() {}
  // Whether every connection that can have its container has it, stacked in order. UI thread only.
  virtual bool IsSettled() const { return true; }
  // The viewport moved: the connections nearest it are made first from the next turn on. UI thread only.
  virtual void InvalidateUrgency() {}
};

// A connection shape that a cut may remove: without a RemoveConnectionCommand it disconnects itself.
class IConnectionShape {
public:
  virtual ~IConnectionShape() = default;
  // Raises the shape's own disconnect. UI thread only.
  virtual void OnDisconnect() = 0;
};

// The view's own transform stays identity and its scene coordinates are its screen coordinates; the root
// item maps graph space to screen space: a graph point p is shown at (p − ViewportLocation) × ViewportZoom.
// The scene has no index: the editor's culling hides what lies far outside the viewport instead.
class MeshlyEditor : public QGraphicsView, public MultiSelector, public Element, public MouseCaptureWithinHost {
  Q_OBJECT

public:
  // Class-wide settings an application may change at run time.
  static inline double RightReleaseHandledDistance = 12;
  static inline bool SnapOnDragEnd = true;
  static inline double AutoPanTickMilliseconds = 16;
  static inline double FitToScreenMargin = 30;
  static inline bool OptimizeDragging = true;
  static inline bool PreviewCutTargets = false;
  static inline bool AllowPushCancel = true;
  static inline double ScrollLineSize = 60;

  explicit MeshlyEditor(QWidget* parent = nullptr);
  ~MeshlyEditor() override;

  // --- Items ----------------------------------------------------------------------------------------------
  // The items shown in item containers on the items panel; a list that notifies is followed change by change.
  // A new source (or a reset of it) clears the selection and the contents of SelectedItems. UI thread only.
  const std::shared_ptr<IItemsList>& ItemsSource() const { return items_->Source(); }
  void SetItemsSource(std::shared_ptr<IItemsList> value);
  // The items as the editor last saw them, in order.
  std::vector<QObject*> Items() const { return items_->Items(); }
  // The container of an item (nullptr when it has none). UI thread only.
  QGraphicsItem* ContainerFromItem(const QObject* item) const { return items_->ContainerFromItem(item); }
  QGraphicsItem* ContainerFromIndex(int index) const { return items_->ContainerFromIndex(index); }
  // The first index of an item, or −1. UI thread only.
  int IndexOfItem(const QObject* item) const { return items_->IndexOf(item); }
  // The container of every item, in item order (those not made yet are made first). UI thread only.
  std::vector<QGraphicsItem*> ItemContainers() const;
  // The container of each selected item in selection order (nullptr for an item without one; those not made
  // yet are made first). UI thread only.
  std::vector<QGraphicsItem*> SelectedContainers() const;
  // Lists of at least this many items (0: none) get their containers over several turns of the event loop,
  // those in and near the viewport first (by ItemLocationHint); their connections' containers follow as both
  // ends have theirs (IsConnectionReady). Until then ContainerFromItem gives nullptr for an item that waits.
  // Applies from the next items source on. UI thread only.
  // `turnBudget`: how long one turn makes containers before it yields (at least one container a turn).
  int ContainerBatchingMinimumItems() const { return batchingMinimumItems_; }
  void SetContainerBatching(int minimumItems, std::chrono::milliseconds turnBudget = std::chrono::milliseconds(20));
  // Whether every item and connection that can have its container has it, stacked in item order. UI thread only.
  bool AreContainersSettled() const;
  // Makes every container that waits now. UI thread only.
  void RealizeAllContainers();
  // Whether a connection's container may be made: an application whose connection shapes follow the items'
  // connectors says no while an end's item has no container yet. True by default. UI thread only.
  virtual bool IsConnectionReady(QObject* connection) const;
  // How soon an item's (or connection's) container is wanted: 2 in or just beside the viewport, 1 within the
  // culling margin, 0 elsewhere or where ItemLocationHint does not know. UI thread only.
  int ContainerUrgency(QObject* item) const;
  // Containers were made in a turn: the passes over every container (culling) follow, now and then while more
  // are to come. UI thread only.
  void OnContainersMade();
  // The list kept in step with the selection: the editor appends what gets selected and removes what gets
  // deselected; while CanSelectMultipleItems, additions, removals and resets of a notifying list select,
  // deselect and clear. Setting it selects exactly its elements that are items. UI thread only.
  const std::shared_ptr<IItemsList>& SelectedItems() const { return selectedItems_; }
  void SetSelectedItems(std::shared_ptr<IItemsList> value);
  // The parameter of the started and completed commands; a change selects SelectedItems' elements anew.
  // UI thread only.
  QObject* DataContext() const override { return dataContext_; }
  void SetDataContext(QObject* value);

  // --- Connections, decorators, templates and themes ------------------------------------------------------
  const std::shared_ptr<IItemsList>& Connections() const { return connections_; }
  // A change, and every change of a notifying list, asks for a large-graph update. UI thread only.
  void SetConnections(std::shared_ptr<IItemsList> value);
  const std::shared_ptr<IItemsList>& SelectedConnections() const { return selectedConnections_; }
  void SetSelectedConnections(std::shared_ptr<IItemsList> value) {
    Set(selectedConnections_, value, "SelectedConnections");
  }
  QObject* SelectedConnection() const { return selectedConnection_; }
  void SetSelectedConnection(QObject* value) { Set(selectedConnection_, value, "SelectedConnection"); }
  QObject* PendingConnection() const { return pendingConnection_; }
  void SetPendingConnection(QObject* value) { Set(pendingConnection_, value, "PendingConnection"); }
  // Decorator items, placed on the decorators panel. UI thread only.
  const std::shared_ptr<IItemsList>& Decorators() const;
  void SetDecorators(std::shared_ptr<IItemsList> value);
  using Template = std::shared_ptr<const DataTemplate>;
  using Theme = std::shared_ptr<const ControlTheme>;
  // Builds the content visual of each item container the editor makes. UI thread only.
  const Template& ItemTemplate() const { return itemTemplate_; }
  void SetItemTemplate(Template value) { Set(itemTemplate_, value, "ItemTemplate"); }
  const Template& ConnectionTemplate() const { return connectionTemplate_; }
  void SetConnectionTemplate(Template value) { Set(connectionTemplate_, value, "ConnectionTemplate"); }
  const Template& DecoratorTemplate() const { return decoratorTemplate_; }
  void SetDecoratorTemplate(Template value) { Set(decoratorTemplate_, value, "DecoratorTemplate"); }
  const Template& PendingConnectionTemplate() const { return pendingConnectionTemplate_; }
  void SetPendingConnectionTemplate(Template value) {
    Set(pendingConnectionTemplate_, value, "PendingConnectionTemplate");
  }
  const Theme& SelectionRectangleStyle() const { return selectionRectangleStyle_; }
  void SetSelectionRectangleStyle(Theme value);
  const Theme& CuttingLineStyle() const { return cuttingLineStyle_; }
  void SetCuttingLineStyle(Theme value) { Set(cuttingLineStyle_, value, "CuttingLineStyle"); }
  const Theme& DecoratorContainerStyle() const { return decoratorContainerStyle_; }
  void SetDecoratorContainerStyle(Theme value) { Set(decoratorContainerStyle_, value, "DecoratorContainerStyle"); }
  const Theme& PushedAreaStyle() const { return pushedAreaStyle_; }
  void SetPushedAreaStyle(Theme value);
  const Theme& ItemContainerTheme() const { return itemContainerTheme_; }
  void SetItemContainerTheme(Theme value) { Set(itemContainerTheme_, value, "ItemContainerTheme"); }

  // --- Viewport -------------------------------------------------------------------------------------------
  double ViewportZoom() const { return zoom_; }
  // Clamped into [MinViewportZoom, MaxViewportZoom]. UI thread only.
  void SetViewportZoom(double value);
  double MinViewportZoom() const { return minZoom_; }
  // Not greater than 0.1 gives 0.1; re-clamps MaxViewportZoom and ViewportZoom. UI thread only.
  void SetMinViewportZoom(double value);
  double MaxViewportZoom() const { return maxZoom_; }
  // Below MinViewportZoom gives MinViewportZoom; re-clamps ViewportZoom. UI thread only.
  void SetMaxViewportZoom(double value);
  Point ViewportLocation() const { return location_; }
  void SetViewportLocation(Point value);
  // The visible area in graph units: the editor's size ÷ ViewportZoom.
  Size ViewportSize() const { return viewportSize_; }
  Rect ItemsExtent() const { return itemsExtent_; }
  void SetItemsExtent(const Rect& value);
  Rect DecoratorsExtent() const { return decoratorsExtent_; }
  void SetDecoratorsExtent(const Rect& value);
  bool IsMouseCaptureWithin() const { return isMouseCaptureWithin_; }
  void SetIsMouseCaptureWithin(bool value) override;
  // True once the editor's destruction began: its items go with it, and a gesture an item was part of is
  // then dropped rather than ended. UI thread only.
  bool IsTearingDown() const { return tearingDown_; }
  // Graph to screen: [scale, translate], scale first.
  const TransformGroup& ViewportTransform() const { return viewportTransform_; }
  // The same with the translation multiplied by the top level's device pixel ratio.
  const TransformGroup& DpiScaledViewportTransform() const { return dpiViewportTransform_; }
  double BringIntoViewSpeed() const { return bringIntoViewSpeed_; }
  void SetBringIntoViewSpeed(double value) { Set(bringIntoViewSpeed_, value, "BringIntoViewSpeed"); }
  double BringIntoViewMaxDuration() const { return bringIntoViewMaxDuration_; }
  void SetBringIntoViewMaxDuration(double value) { Set(bringIntoViewMaxDuration_, value, "BringIntoViewMaxDuration"); }
  // The editor's background: "MeshlyEditor.BackgroundBrush" unless set here, read at every repaint.
  const QBrush& Background() const { return background_.Get(); }
  void SetBackground(const BrushValue& value);
  // The brush the editor hands its content for text: "MeshlyEditor.ForegroundBrush" unless set here.
  const QBrush& Foreground() const { return foreground_.Get(); }
  void SetForeground(const BrushValue& value) { foreground_ = value; }
  // The theme the editor took its property values and layer order from (the application's "MeshlyEditor" theme
  // when it was made). UI thread only.
  const Theme& EditorTheme() const { return editorTheme_; }
  // Gives every property `theme` (and the themes it is based on) sets its value, in the theme's order, and takes
  // the connections layer's order from its nested styles. UI thread only.
  void ApplyTheme(Theme theme);
  // Below this zoom node cards paint their simplified form (no text, no connector rows) and connections
  // their bare lines. Class-wide, changeable at run time.
  static inline double SimplifyBelowZoom = 0.5;
  bool IsLevelOfDetailSimplified() const { return lodSimplified_; }
  // Whether the view leaves the connections and items to the editor, which paints them in one pass (while
  // simplified): the view's per-item work would cost more than the painting itself. UI thread only.
  bool IsGraphPaintedInOnePass() const { return graphInOnePass_; }
  bool DisplayConnectionsOnTop() const { return connectionsOnTop_; }
  // Mirrored as the pseudo-class ":connections-on-top"; the connections layer then draws above the items.
  void SetDisplayConnectionsOnTop(bool value);
  bool DisableAutoPanning() const { return disableAutoPanning_; }
  // A change starts or stops the auto-pan timer. UI thread only.
  void SetDisableAutoPanning(bool value);
  double AutoPanSpeed() const { return autoPanSpeed_; }
  void SetAutoPanSpeed(double value) { Set(autoPanSpeed_, value, "AutoPanSpeed"); }
  double AutoPanEdgeDistance() const { return autoPanEdgeDistance_; }
  void SetAutoPanEdgeDistance(double value) { Set(autoPanEdgeDistance_, value, "AutoPanEdgeDistance"); }
  std::uint32_t GridCellSize() const { return gridCellSize_; }
  // 0 gives 1. UI thread only.
  void SetGridCellSize(std::uint32_t value) { Set(gridCellSize_, CoerceGridCellSize(value), "GridCellSize"); }
  bool DisableZooming() const { return disableZooming_; }
  void SetDisableZooming(bool value) { Set(disableZooming_, value, "DisableZooming"); }
  bool DisablePanning() const { return disablePanning_; }
  // A change restarts the auto-pan timer (unless DisableAutoPanning) or stops it. UI thread only.
  void SetDisablePanning(bool value);
  bool EnableRealtimeSelection() const { return enableRealtimeSelection_; }
  void SetEnableRealtimeSelection(bool value) { Set(enableRealtimeSelection_, value, "EnableRealtimeSelection"); }
  bool CanSelectMultipleConnections() const { return canSelectMultipleConnections_; }
  void SetCanSelectMultipleConnections(bool value) {
    Set(canSelectMultipleConnections_, value, "CanSelectMultipleConnections");
  }
  bool CanSelectMultipleItems() const { return canSelectMultipleItems_; }
  // Every set also makes the selection mode multiple (true) or single (false). UI thread only.
  void SetCanSelectMultipleItems(bool value);

  // Whether a pending connection completes only on a connector (else also on an item container or the empty
  // canvas); the pending-connection preview sets it. UI thread only.
  bool AllowOnlyConnectorsAttached() const { return allowOnlyConnectors_; }
  void SetAllowOnlyConnectorsAttached(bool value) { allowOnlyConnectors_ = value; }
  // The pending-connection preview PendingConnectionTemplate made for PendingConnection (made again when either
  // changes). Throws InvalidOperationError when the template made no pending connection. UI thread only.
  canvas::PendingConnection& PendingConnectionPreview() const;

  // --- State the interaction states set (read-only to applications) ---------------------------------------
  Rect SelectedArea() const { return selectedArea_; }
  void SetSelectedArea(const Rect& value);
  bool IsSelecting() const { return isSelecting_; }
  // Becoming true runs ItemsSelectStartedCommand, becoming false ItemsSelectCompletedCommand. UI thread only.
  void SetIsSelecting(bool value);
  Point CuttingLineStart() const { return cuttingLineStart_; }
  void SetCuttingLineStart(Point value);
  Point CuttingLineEnd() const { return cuttingLineEnd_; }
  void SetCuttingLineEnd(Point value);
  bool IsCutting() const { return isCutting_; }
  // Becoming true runs CuttingStartedCommand, becoming false CuttingCompletedCommand. UI thread only.
  void SetIsCutting(bool value);
  bool IsPanning() const { return isPanning_; }
  void SetIsPanning(bool value) { Set(isPanning_, value, "IsPanning"); }
  // The last pointer position in graph space.
  Point MouseLocation() const { return mouseLocation_; }
  void SetMouseLocation(Point value) { Set(mouseLocation_, value, "MouseLocation"); }
  Rect PushedArea() const { return pushedArea_; }
  void SetPushedArea(const Rect& value);
  bool IsPushingItems() const { return isPushingItems_; }
  // Becoming true runs ItemsDragStartedCommand, becoming false ItemsDragCompletedCommand. UI thread only.
  void SetIsPushingItems(bool value);
  Orientation PushedAreaOrientation() const { return pushedAreaOrientation_; }
  void SetPushedAreaOrientation(Orientation value) { Set(pushedAreaOrientation_, value, "PushedAreaOrientation"); }

  // --- Large graphs ---------------------------------------------------------------------------------------
  bool EnableViewportCulling() const { return enableViewportCulling_; }
  void SetEnableViewportCulling(bool value) { SetLargeGraph(enableViewportCulling_, value, "EnableViewportCulling"); }
  std::uint32_t ViewportCullingMinimumItems() const { return viewportCullingMinimumItems_; }
  void SetViewportCullingMinimumItems(std::uint32_t value) {
    SetLargeGraph(viewportCullingMinimumItems_, value, "ViewportCullingMinimumItems");
  }
  double ViewportCullingMargin() const { return viewportCullingMargin_; }
  void SetViewportCullingMargin(double value) { SetLargeGraph(viewportCullingMargin_, value, "ViewportCullingMargin"); }
  bool EnableConnectionViewportCulling() const { return enableConnectionViewportCulling_; }
  void SetEnableConnectionViewportCulling(bool value) {
    SetLargeGraph(enableConnectionViewportCulling_, value, "EnableConnectionViewportCulling");
  }
  std::uint32_t ConnectionViewportCullingMinimumConnections() const { return connectionCullingMinimum_; }
  void SetConnectionViewportCullingMinimumConnections(std::uint32_t value) {
    SetLargeGraph(connectionCullingMinimum_, value, "ConnectionViewportCullingMinimumConnections");
  }
  double ConnectionViewportCullingMargin() const { return connectionCullingMargin_; }
  void SetConnectionViewportCullingMargin(double value) {
    SetLargeGraph(connectionCullingMargin_, value, "ConnectionViewportCullingMargin");
  }
  bool EnableConnectionGeometrySimplification() const { return enableSimplification_; }
  void SetEnableConnectionGeometrySimplification(bool value) {
    SetLargeGraph(enableSimplification_, value, "EnableConnectionGeometrySimplification");
  }
  std::uint32_t ConnectionGeometrySimplificationMinimumConnections() const { return simplificationMinimum_; }
  void SetConnectionGeometrySimplificationMinimumConnections(std::uint32_t value) {
    SetLargeGraph(simplificationMinimum_, value, "ConnectionGeometrySimplificationMinimumConnections");
  }
  bool AutoThrottleRealtimeSelection() const { return autoThrottle_; }
  void SetAutoThrottleRealtimeSelection(bool value) { Set(autoThrottle_, value, "AutoThrottleRealtimeSelection"); }
  std::uint32_t RealtimeSelectionThrottleMinimumItems() const { return throttleMinimumItems_; }
  void SetRealtimeSelectionThrottleMinimumItems(std::uint32_t value) {
    Set(throttleMinimumItems_, value, "RealtimeSelectionThrottleMinimumItems");
  }
  double RealtimeSelectionThrottleMilliseconds() const { return throttleMilliseconds_; }
  void SetRealtimeSelectionThrottleMilliseconds(double value) {
    Set(throttleMilliseconds_, value, "RealtimeSelectionThrottleMilliseconds");
  }

  // --- Application commands -------------------------------------------------------------------------------
  std::shared_ptr<ICommand> ConnectionCompletedCommand, ConnectionStartedCommand, DisconnectConnectorCommand,
      RemoveConnectionCommand, ItemsDragStartedCommand, ItemsDragCompletedCommand, ItemsSelectStartedCommand,
      ItemsSelectCompletedCommand, CuttingStartedCommand, CuttingCompletedCommand;

  // --- Selection and item operations ----------------------------------------------------------------------
  // Applies every container's rubber-band preview to the selection in one batch (true selects a selectable
  // container, false deselects) and clears the previews; IsSelecting is true meanwhile. UI thread only.
  void ApplyPreviewingSelection();
  // Clears every container's rubber-band preview. UI thread only.
  void ClearPreviewingSelection();
  // Clears the connection selection of the connections host. UI thread only.
  void UnselectAllConnection();
  // DraggingOptimized when OptimizeDragging, else DraggingSimple, with the current GridCellSize. UI thread only.
  std::unique_ptr<IDraggingStrategy> CreateDraggingStrategy(const std::vector<QGraphicsItem*>& containers) const;
  // The strategy of the last item drag (kept after it ends), or nullptr. UI thread only.
  IDraggingStrategy* DraggingStrategy() const { return draggingStrategy_.get(); }
  // True while a drag is being committed: containers then leave arranging to the end of it. UI thread only.
  bool IsDragCompleting() const { return dragCompleting_; }
  // Starts and ends a cut at graph points; the end removes what the line crosses (RemoveConnectionCommand
  // for each crossed element's data, else each crossed connection shape disconnects itself). UI thread only.
  void StartCutting(Point point);
  void EndCutting(Point point);
  // The element types a cut may remove (the connection shapes add theirs). UI thread only.
  static std::set<std::type_index>& CuttingConnectionTypes();
  // An element inside the editor handled the release of the pointer: the held context menu stays closed.
  // UI thread only.
  void OnPointerReleaseHandled() { releaseHandled_ = true; }

  // --- Interaction states ---------------------------------------------------------------------------------
  // The top of the state stack; the default state stays at the bottom. UI thread only.
  EditorState& CurrentState() const { return *states_.back(); }
  // Pushes `state` and enters it with the previous top and the event that caused the push. UI thread only.
  void PushState(std::unique_ptr<EditorState> state, MouseButtonEventArgs* event = nullptr);
  // Pops and exits the top state; nothing when only the default state is left. A popped state is deleted on
  // the next turn of the event loop, so it may pop itself. UI thread only.
  void PopState();
  void PopAllStates();

  // --- Auto-panning ---------------------------------------------------------------------------------------
  // Starts the auto-pan timer (created on first use, ticking every AutoPanTickMilliseconds) or stops it.
  // Throws ArgumentError naming "interval" for a tick interval that is not a finite, non-negative number.
  // UI thread only.
  void OnDisableAutoPanningChanged(bool disable);
  // One tick: while the pointer is captured inside the editor and no pan runs, moves the viewport by
  // min(AutoPanSpeed, AutoPanSpeed × AutoPanTickMilliseconds) ÷ (2 × zoom) towards each edge whose band the
  // last pointer position lies in, then lets the current state follow. UI thread only.
  void HandleAutoPanning();
  // The auto-pan timer, or nullptr before auto-panning was first enabled. UI thread only.
  const QTimer* AutoPanTimer() const { return autoPanTimer_; }

  // --- Pushing items --------------------------------------------------------------------------------------
  // Starts a push at a graph point along an axis: IsPushingItems, the orientation, a new push strategy and
  // the pushed area it starts with. UI thread only.
  void StartPushingItems(Point point, Orientation orientation);
  // Commits a running push; nothing when none runs. UI thread only.
  void EndPushingItems();
  // Undoes a running push. Throws InvalidOperationError when AllowPushCancel is false. UI thread only.
  void CancelPushingItems();
  // The strategy of the running push (kept after a cancel until the next push), or nullptr. UI thread only.
  IPushStrategy* PushStrategy() const { return pushStrategy_.get(); }

  // --- Layers ---------------------------------------------------------------------------------------------
  // The root item that carries the viewport transform.
  QGraphicsItem& ViewportLayer() const { return *viewportLayer_; }
  // The items panel; positions of the pointer are taken relative to it (graph space).
  MeshlyCanvas& ItemsHost() const { return *itemsHost_; }
  // The layer the connection items go in: beneath the items, above them with DisplayConnectionsOnTop.
  QGraphicsItem& ConnectionsLayer() const { return *connectionsLayer_; }
  MeshlyCanvas& DecoratorsHost() const { return *decoratorsHost_; }
  DecoratorsControl& DecoratorsLayer() const { return *decoratorsControl_; }
  // The rubber-band rectangle (shown while IsSelecting) and the pushed-area rectangle (while IsPushingItems).
  const AreaRectangle& SelectionRectangle() const { return *selectionRectangle_; }
  const AreaRectangle& PushedAreaRectangle() const { return *pushedAreaRectangle_; }
  const QGraphicsItem& CuttingLineItem() const;
  // The cutting line, shown while IsCutting between CuttingLineStart and CuttingLineEnd.
  CuttingLine& CuttingLineShape() const { return *cuttingLine_; }
  // Attaches the connections host (nullptr detaches it) and asks for a large-graph update. UI thread only.
  void SetConnectionsHost(IConnectionsHost* host);

  bool HasPseudoClass(const std::string& name) const { return pseudoClasses_.count(name) > 0; }

  // --- Viewport operations --------------------------------------------------------------------------------
  // Zoom by 2^(1/3) (or 2^(−1/3)) about the viewport centre. UI thread only.
  void ZoomIn();
  void ZoomOut();
  // Multiplies the zoom by `factor` (clamped) keeping the graph point `location` in place; nothing while
  // DisableZooming. UI thread only.
  void ZoomAtPosition(double factor, Point location);
  // Centres the graph point; animated moves lock panning and zooming until they end (or are cancelled).
  // UI thread only.
  void BringIntoView(Point point, bool animated = true, std::function<void()> onFinish = {});
  // Fits `area` (all items by default) grown by FitToScreenMargin into the viewport. UI thread only.
  void FitToScreen(std::optional<Rect> area = std::nullopt);
  // The grid position of a value: see the free SnapToGrid. UI thread only.
  double SnapToGrid(double value) const { return canvas::SnapToGrid(value, gridCellSize_); }

  // --- Logical scrolling ----------------------------------------------------------------------------------
  bool IsLogicalScrollEnabled() const { return true; }
  Size Extent() const { return scroll_.Extent; }
  Vector Offset() const { return scroll_.Offset; }
  // Moves the viewport as a scroll bar asks; the scroll origin is kept for the rest of the gesture.
  void SetOffset(Vector value);
  Size Viewport() const { return viewportSize_; }
  Size PageScrollSize() const { return viewportSize_; }
  Size ScrollSize() const { return {ScrollLineSize / zoom_, ScrollLineSize / zoom_}; }
  bool CanHorizontallyScroll = false;
  bool CanVerticallyScroll = false;
  // The logical-scrolling request to show a part of a child: not supported, returns false.
  bool BringIntoView(Element* control, const Rect& rectangle);

  // --- Large-graph visuals --------------------------------------------------------------------------------
  // Asks for one deferred culling pass; requests before it runs coalesce. UI thread only.
  void UpdateLargeGraphVisuals();
  bool IsLargeGraphUpdatePosted() const { return largeGraphUpdatePosted_; }
  void UpdateItemViewportCulling();
  void UpdateConnectionViewportCulling();
  Rect GetInflatedViewport(double margin) const;
  static bool IsItemContainerInViewport(const IViewportCullable& container, const Rect& viewport);
  // Sets the visibility only when it differs. UI thread only.
  static void SetLargeGraphVisibility(QGraphicsItem& element, bool visible);
  // How many changes the graph's items have reported; a culling pass keeps its decisions while it stands.
  // UI thread only.
  std::uint64_t GraphChangeCount() const;
  // Tests set this: every culling pass that kept earlier decisions checks each item against the full rules.
  // UI thread only.
  static inline bool VerifyCulling = false;
  bool ShouldSimplifyConnectionGeometry() const;
  bool ShouldThrottleRealtimeSelection() const;
  // The connections host's item count, else the number of Connections. UI thread only.
  int GetConnectionCount() const {
    return connectionsHost_ ? connectionsHost_->ItemCount() : CountEnumerable(connections_.get());
  }
  // The number of items. UI thread only.
  int ItemCount() const { return items_->Count(); }

  // --- Element --------------------------------------------------------------------------------------------
  Element* VisualParent() const override;
  std::vector<Element*> VisualChildren() const override;
  Element* InputHitTest(Point point) const override;

signals:
  void ViewportZoomChanged(double zoom);
  void ViewportLocationChanged(const quorb::canvas::Point& location);
  // Raised at the end of every viewport update.
  void ViewportUpdated();
  void ScrollInvalidated();
  // Every property change, by property name.
  void PropertyChanged(const QString& name);

protected:
  // The container of an item that is not its own container: an ItemContainer with ItemTemplate's visual.
  // UI thread only.
  virtual std::unique_ptr<QGraphicsItem> CreateItemContainer(QObject* item);
  // Where an item's container will be placed, when the application knows it before the container exists
  // (its containers are then made nearest the viewport first). None by default. UI thread only.
  virtual std::optional<Point> ItemLocationHint(QObject* item) const;
  // The push strategy for an axis. UI thread only.
  virtual std::unique_ptr<IPushStrategy> CreatePushStrategy(Orientation orientation);

  // Keeps SelectedItems in step with the selection. UI thread only.
  void OnSelectionChanged(const SelectionChangedEventArgs& args) override;

  bool event(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void drawBackground(QPainter* painter, const QRectF& rect) override;

private:
  template <class T>
  bool Set(T& field, const T& value, const char* name) {
    if (field == value) {
      return false;
    }
    field = value;
    emit PropertyChanged(QString::fromLatin1(name));
    return true;
  }
  template <class T>
  void SetLargeGraph(T& field, const T& value, const char* name) {
    if (Set(field, value, name)) {
      UpdateLargeGraphVisuals();
    }
  }

  void ApplyZoom(double coerced);
  void UpdateLevelOfDetail();
  void UpdateDecoratorScale();
  void UpdateCuttingLine();
  void UpdateTranslateParts();
  void UpdateViewportTransform();
  void UpdateViewportSize();
  void OnViewportUpdated();
  void UpdateScrollbars();
  void CancelBringIntoView();
  void RunLargeGraphPass();
  // Sets MouseLocation and the last pointer position from a position in the viewport; every pointer event
  // that says where the pointer is comes through here. UI thread only.
  void UpdateMouseLocation(QPointF viewPosition);
  void UpdatePushedArea();
  void UpdateAreaRectangles();
  void ApplyThemeSetter(const std::string& property, const QVariant& value);
  void UpdateConnectionsLayerOrder();
  void RebuildPendingConnection();
  void RunFlagCommand(bool value, ICommand* started, ICommand* completed);
  void OnItemsChanged(const CollectionChange& change);
  void OnItemContainersRealized(const std::vector<QObject*>& items);
  // The items' extent, counting the items that wait for their containers where they will be.
  Rect FitExtent() const;
  void OnSelectedItemsChanged(const CollectionChange& change);
  void SelectBoundItems();
  void OnSourceReset();
  void OnItemsDragStarted(RoutedEventArgs& args);
  void OnItemsDragDelta(RoutedEventArgs& args);
  void OnItemsDragCompleted(RoutedEventArgs& args);

  // Pointer capture: the editor itself or a scene item holds it (Pointer is the face the states see).
  class EditorPointer;
  Element* CapturedElement() const;
  void CapturePointer(Element* element);
  void ReleaseEditorCapture();
  // The capture goes away whatever held it (a popup, the window going inactive, the editor hidden).
  void LoseCapture();
  Point RootPosition(QPointF viewPosition) const;
  void HandlePointerPressed(QMouseEvent* event, bool doubleClick);
  // The routed command of the focused element's route whose gesture matches `key`, executed when `execute`;
  // whether one that can execute was found. UI thread only.
  bool TranslateCommandGesture(const KeyEvent& key, bool execute);
  void DeliverHeldContextMenu(bool open);

  class GraphLayer;

  std::unique_ptr<QGraphicsScene> scene_;
  QGraphicsItem* viewportLayer_;  // owned by the scene
  // Holds the connections layer and the items panel (owned by the scene).
  GraphLayer* graphLayer_;
  // What the one-pass painting draws, kept between frames (active while the graph is painted in one pass).
  std::unique_ptr<GraphDrawList> drawList_;
  // Zoomed out the graph is painted in one pass from the background (the view's own drawing passes it by);
  // the second flag is set while the editor paints.
  bool graphInOnePass_ = false;
  bool paintingGraphInOnePass_ = false;
  MeshlyCanvas* itemsHost_;
  QGraphicsItem* connectionsLayer_;
  AreaRectangle* selectionRectangle_;    // owned by the scene
  AreaRectangle* pushedAreaRectangle_;  // owned by the scene
  CuttingLine* cuttingLine_;            // owned by the scene
  // Made by PendingConnectionTemplate; owned by the scene, deleted by the editor when it makes another.
  QPointer<canvas::PendingConnection> pendingConnectionPreview_;
  QGraphicsItem* pendingConnectionVisual_ = nullptr;  // owned by the scene, the template's visual
  bool allowOnlyConnectors_ = true;
  MeshlyCanvas* decoratorsHost_;
  IConnectionsHost* connectionsHost_ = nullptr;
  std::unique_ptr<ItemContainerGenerator> items_;
  int batchingMinimumItems_ = 0;
  std::chrono::steady_clock::time_point lastMadePass_;
  DecoratorsControl* decoratorsControl_;  // owned by the scene until the editor deletes it
  std::shared_ptr<IItemsList> selectedItems_, connections_, selectedConnections_;
  CollectionSubscription selectedItemsSubscription_, connectionsSubscription_;
  QObject* dataContext_ = nullptr;
  QObject* selectedConnection_ = nullptr;
  QObject* pendingConnection_ = nullptr;
  Template itemTemplate_, connectionTemplate_, decoratorTemplate_, pendingConnectionTemplate_;
  Theme selectionRectangleStyle_, cuttingLineStyle_, decoratorContainerStyle_, pushedAreaStyle_, itemContainerTheme_;
  // True while the editor writes selection changes into SelectedItems.
  bool synchronisingSelection_ = false;
  std::vector<std::unique_ptr<EditorState>> states_;
  std::vector<std::unique_ptr<EditorState>> retiredStates_;
  QTimer* autoPanTimer_ = nullptr;  // child of the editor
  // The pointer's last position relative to the editor (screen units), from any pointer event.
  Point lastPointer_;
  std::unique_ptr<IPushStrategy> pushStrategy_;
  std::unique_ptr<IDraggingStrategy> draggingStrategy_;
  bool dragCompleting_ = false;
  std::unique_ptr<EditorPointer> pointer_;
  bool editorCaptured_ = false;
  bool releaseHandled_ = false;
  // The right button's press-time context-menu request, held until its release decides.
  bool rightPressed_ = false;
  std::unique_ptr<QContextMenuEvent> heldContextMenu_;
  bool deliveringContextMenu_ = false;
  bool tearingDown_ = false;

  double zoom_ = 1, zoomBase_ = 1;
  double minZoom_ = 0.1;
  double maxZoom_ = 2, maxZoomBase_ = 2;
  Point location_;
  Size viewportSize_;
  Rect itemsExtent_, decoratorsExtent_;
  bool isMouseCaptureWithin_ = false;
  Matrix scalePart_, translatePart_, dpiTranslatePart_;
  TransformGroup viewportTransform_, dpiViewportTransform_;
  double bringIntoViewSpeed_ = 1000, bringIntoViewMaxDuration_ = 1;
  bool connectionsOnTop_ = false;
  BrushValue background_, foreground_;
  Theme editorTheme_;
  bool lodSimplified_ = false;
  Signal<>::Id themeChangedId_ = 0;
  bool disableAutoPanning_ = false;
  double autoPanSpeed_ = 15, autoPanEdgeDistance_ = 15;
  std::uint32_t gridCellSize_ = 1;
  bool disableZooming_ = false, disablePanning_ = false, enableRealtimeSelection_ = false;
  bool canSelectMultipleConnections_ = true, canSelectMultipleItems_ = true;
  Rect selectedArea_, pushedArea_;
  bool isSelecting_ = false, isCutting_ = false, isPanning_ = false, isPushingItems_ = false;
  Point cuttingLineStart_, cuttingLineEnd_, mouseLocation_;
  Orientation pushedAreaOrientation_ = Orientation::Horizontal;
  bool enableViewportCulling_ = true;
  std::uint32_t viewportCullingMinimumItems_ = 150;
  double viewportCullingMargin_ = 800;
  bool enableConnectionViewportCulling_ = true;
  std::uint32_t connectionCullingMinimum_ = 150;
  double connectionCullingMargin_ = 1200;
  bool enableSimplification_ = true;
  std::uint32_t simplificationMinimum_ = 150;
  bool autoThrottle_ = true;
  std::uint32_t throttleMinimumItems_ = 150;
  double throttleMilliseconds_ = 33;

  std::set<std::string> pseudoClasses_;
  LogicalScroll scroll_;
  std::optional<Point> scrollOrigin_;
  bool scrolling_ = false;
  bool largeGraphUpdatePosted_ = false;
  CullingMemo itemCulling_;
  std::optional<std::stop_source> bringIntoView_;
  // Whether the running bring-into-view holds the pan and zoom locks, and what they were before it.
  bool bringIntoViewLocks_ = false;
  bool lockedIsPanning_ = false, lockedDisablePanning_ = false, lockedDisableZooming_ = false;
};

}  // namespace quorb::canvas
