// The node-graph canvas control: a graphics view whose root item carries the viewport transform, with the
// editor's properties, zoom, bring-into-view, fit-to-screen, logical scrolling and large-graph culling.
#pragma once

#include "editor-control/Animations.h"
#include "editor-control/Element.h"
#include "editor-control/Geometry.h"
#include "editor-control/ICommand.h"
#include "editor-control/MeshlyCanvas.h"
#include "editor-control/MultiSelector.h"
#include "editor-control/ViewportMath.h"

#include <QGraphicsView>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

class QGraphicsScene;

namespace quorb::canvas {

class MeshlyEditor;

enum class Orientation { Horizontal, Vertical };

// The connections host as the editor sees it (the connection layer implements it).
class IConnectionsHost {
public:
  virtual ~IConnectionsHost() = default;
  virtual int ItemCount() const = 0;
  // Shows or hides each connection container for the given viewport. UI thread only.
  virtual void ApplyViewportCulling(MeshlyEditor& editor, bool active, const Rect& viewport) = 0;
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
  // Graph to screen: [scale, translate], scale first.
  const TransformGroup& ViewportTransform() const { return viewportTransform_; }
  // The same with the translation multiplied by the top level's device pixel ratio.
  const TransformGroup& DpiScaledViewportTransform() const { return dpiViewportTransform_; }
  double BringIntoViewSpeed() const { return bringIntoViewSpeed_; }
  void SetBringIntoViewSpeed(double value) { Set(bringIntoViewSpeed_, value, "BringIntoViewSpeed"); }
  double BringIntoViewMaxDuration() const { return bringIntoViewMaxDuration_; }
  void SetBringIntoViewMaxDuration(double value) { Set(bringIntoViewMaxDuration_, value, "BringIntoViewMaxDuration"); }
  bool DisplayConnectionsOnTop() const { return connectionsOnTop_; }
  // Mirrored as the pseudo-class ":connections-on-top"; the connections layer then draws above the items.
  void SetDisplayConnectionsOnTop(bool value);
  bool DisableAutoPanning() const { return disableAutoPanning_; }
  void SetDisableAutoPanning(bool value) { Set(disableAutoPanning_, value, "DisableAutoPanning"); }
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
  void SetDisablePanning(bool value) { Set(disablePanning_, value, "DisablePanning"); }
  bool EnableRealtimeSelection() const { return enableRealtimeSelection_; }
  void SetEnableRealtimeSelection(bool value) { Set(enableRealtimeSelection_, value, "EnableRealtimeSelection"); }
  bool CanSelectMultipleConnections() const { return canSelectMultipleConnections_; }
  void SetCanSelectMultipleConnections(bool value) {
    Set(canSelectMultipleConnections_, value, "CanSelectMultipleConnections");
  }
  bool CanSelectMultipleItems() const { return canSelectMultipleItems_; }
  void SetCanSelectMultipleItems(bool value) { Set(canSelectMultipleItems_, value, "CanSelectMultipleItems"); }

  // --- State the interaction states set (read-only to applications) ---------------------------------------
  Rect SelectedArea() const { return selectedArea_; }
  void SetSelectedArea(const Rect& value) { Set(selectedArea_, value, "SelectedArea"); }
  bool IsSelecting() const { return isSelecting_; }
  void SetIsSelecting(bool value) { Set(isSelecting_, value, "IsSelecting"); }
  Point CuttingLineStart() const { return cuttingLineStart_; }
  void SetCuttingLineStart(Point value) { Set(cuttingLineStart_, value, "CuttingLineStart"); }
  Point CuttingLineEnd() const { return cuttingLineEnd_; }
  void SetCuttingLineEnd(Point value) { Set(cuttingLineEnd_, value, "CuttingLineEnd"); }
  bool IsCutting() const { return isCutting_; }
  void SetIsCutting(bool value) { Set(isCutting_, value, "IsCutting"); }
  bool IsPanning() const { return isPanning_; }
  void SetIsPanning(bool value) { Set(isPanning_, value, "IsPanning"); }
  // The last pointer position in graph space.
  Point MouseLocation() const { return mouseLocation_; }
  void SetMouseLocation(Point value) { Set(mouseLocation_, value, "MouseLocation"); }
  Rect PushedArea() const { return pushedArea_; }
  void SetPushedArea(const Rect& value) { Set(pushedArea_, value, "PushedArea"); }
  bool IsPushingItems() const { return isPushingItems_; }
  void SetIsPushingItems(bool value) { Set(isPushingItems_, value, "IsPushingItems"); }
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

  // --- Layers ---------------------------------------------------------------------------------------------
  // The root item that carries the viewport transform.
  QGraphicsItem& ViewportLayer() const { return *viewportLayer_; }
  // The items panel; positions of the pointer are taken relative to it (graph space).
  MeshlyCanvas& ItemsHost() const { return *itemsHost_; }
  // The layer the connection items go in: beneath the items, above them with DisplayConnectionsOnTop.
  QGraphicsItem& ConnectionsLayer() const { return *connectionsLayer_; }
  MeshlyCanvas& DecoratorsHost() const { return *decoratorsHost_; }
  void SetConnectionsHost(IConnectionsHost* host) { connectionsHost_ = host; }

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
  bool ShouldSimplifyConnectionGeometry() const;
  bool ShouldThrottleRealtimeSelection() const;
  int GetConnectionCount() const { return connectionsHost_ ? connectionsHost_->ItemCount() : 0; }
  // The number of items shown by the items panel.
  int ItemCount() const;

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
  bool event(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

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
  void UpdateTranslateParts();
  void UpdateViewportTransform();
  void UpdateViewportSize();
  void OnViewportUpdated();
  void UpdateScrollbars();
  void CancelBringIntoView();
  void RunLargeGraphPass();
  void UpdateMouseLocation(QPointF viewPosition);

  std::unique_ptr<QGraphicsScene> scene_;
  QGraphicsItem* viewportLayer_;  // owned by the scene
  MeshlyCanvas* itemsHost_;
  QGraphicsItem* connectionsLayer_;
  MeshlyCanvas* decoratorsHost_;
  IConnectionsHost* connectionsHost_ = nullptr;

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
  std::optional<std::stop_source> bringIntoView_;
  // Whether the running bring-into-view holds the pan and zoom locks.
  bool bringIntoViewLocks_ = false;
};

}  // namespace quorb::canvas
