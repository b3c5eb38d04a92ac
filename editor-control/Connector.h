// The connector, the end point of connections on a node: keeps its anchor in step with its item container and
// turns pointer and key input into the pending-connection and disconnect events; and the pending-connection
// preview that follows those events and finds the drop target.
#pragma once

#include "editor-control/CompatControl.h"
#include "editor-control/Connections.h"
#include "editor-control/ICommand.h"
#include "editor-control/Theme.h"
#include "editor-control/WeakElement.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

namespace quorb::canvas {

class ItemContainer;
class MeshlyEditor;

class PendingConnectionEventArgs : public RoutedEventArgs {
public:
  QObject* SourceConnectorData = nullptr;
  // At completion: the data of the target under the pointer (or nullptr).
  QObject* TargetConnectorData = nullptr;
  // In the drag event: the pointer's offset from the centre of the connector part.
  double OffsetX = 0;
  double OffsetY = 0;
  Point Anchor;
  // Started: a handler refuses the connection. Completed: the connection was cancelled.
  bool IsCanceled = false;
  // The pointer or key event behind this one (nullptr when none).
  const InputEvent* Input = nullptr;
};

class ConnectorEventArgs : public RoutedEventArgs {
public:
  QObject* ConnectorData = nullptr;
  Point Anchor;
};

class Connector : public CompatControl {
  Q_OBJECT

public:
  // Process-wide settings, read at each use.
  static inline bool OptimizeAnchors = true;
  static inline double AnchorOptimizationMargin = 1000;
  static inline int AnchorOptimizationSelectedItems = 20;
  static inline int AnchorOptimizationItems = 150;
  static inline bool AllowPendingCancel = true;
  static inline bool ClickToConnect = false;

  static const RoutedEvent& PendingConnectionStartedEvent();
  static const RoutedEvent& PendingConnectionDragEvent();
  static const RoutedEvent& PendingConnectionCompletedEvent();
  static const RoutedEvent& DisconnectEvent();

  explicit Connector(QGraphicsItem* parent = nullptr);
  ~Connector() override;

  // The connector part's laid-out size (the whole connector here). UI thread only.
  Size PartSize() const { return size_; }
  // A change to a non-zero size attaches the container handlers and refreshes the anchor. UI thread only.
  void SetSize(Size size);

  // Where connections attach, in graph coordinates. UI thread only.
  Point Anchor() const { return anchor_; }
  // Raised when Anchor changes (one-way out to a view model).
  Signal<Point> AnchorChanged;
  bool IsConnected() const { return isConnected_; }
  // Shown as ":connected"; becoming true refreshes the anchor. UI thread only.
  void SetIsConnected(bool value);
  bool IsPendingConnection() const { return pending_; }
  bool HasPseudoClass(const std::string& name) const;
  std::shared_ptr<ICommand> DisconnectCommand;
  QObject* DataContext() const override { return dataContext_; }
  void SetDataContext(QObject* value) { dataContext_ = value; }

  // The nearest item container and the editor (the container's, else the nearest one). UI thread only.
  ItemContainer* Container() const { return container_; }
  MeshlyEditor* Editor() const { return editor_; }

  // Anchor = container location + the offset of the part's centre in the container. UI thread only.
  void UpdateAnchor(Point location);
  void UpdateAnchor();
  // The connector moved inside its container: forget the cached offset and recompute. UI thread only.
  void InvalidateAnchor();
  // Attaches (or detaches) the container's location, preview and size notices. UI thread only.
  void TrySetAnchorUpdateEvents(bool attach);

  // The ring's brush: "Connector.BorderBrush" (a labelled connector's own palette brush) unless set here.
  const QBrush& BorderBrush() const { return borderBrush_.Get(); }
  void SetBorderBrush(const BrushValue& value);

  QRectF boundingRect() const override { return {0, 0, size_.Width, size_.Height}; }
  // A ring of BorderBrush, 2 thick, filled with it while connected or hovered by a pending connection.
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
  const QPen& RingPen() const { return ringPen_.Get(BorderBrush(), 2); }

protected:
  void UpdateAnchorOptimized(Point location);
  void UpdateAnchorBasedOnLocation(MeshlyEditor& editor, Point location);
  Vector GetAnchorOffset();

  virtual void OnConnectorDragStarted(const InputEvent* input);
  virtual void OnConnectorDrag(Vector offset, const InputEvent* input);
  virtual void OnConnectorDragCompleted(bool cancel, const InputEvent* input);
  virtual void OnDisconnect();

  void OnMouseDown(MouseButtonEventArgs& args) override;
  void OnMouseUp(MouseButtonEventArgs& args) override;
  void OnMouseMove(MouseEventArgs& args) override;
  void OnIsOverElementChanged() override { update(); }
  void keyReleaseEvent(QKeyEvent* event) override;
  QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
  bool sceneEvent(QEvent* event) override;

private:
  void FindOwners();
  void OnCaptureLost();
  void ReleaseCapture();
  void SetAnchor(Point value);

  Size size_;
  BrushValue borderBrush_;
  CachedPen ringPen_;
  Point anchor_;
  bool isConnected_ = false;
  bool pending_ = false;
  QObject* dataContext_ = nullptr;
  ItemContainer* container_ = nullptr;
  MeshlyEditor* editor_ = nullptr;
  bool attached_ = false;
  Signal<Point>::Id previewId_ = 0;
  Signal<Size>::Id sizeId_ = 0;
  Element::HandlerId locationId_ = 0;
  Vector partCentre_;
  struct OffsetCache {
    Vector offset;
    Size part, container;
  };
  std::optional<OffsetCache> offsetCache_;
  bool ignoreCaptureLoss_ = false;
  bool recaptured_ = false;
};

// The preview of a connection being drawn from a connector to the pointer.
class PendingConnection : public GraphicsElement {
  Q_OBJECT

public:
  // Lives in `parent` (a layer of the editor's viewport) and follows the editor's connector events.
  // UI thread only.
  PendingConnection(MeshlyEditor& editor, QGraphicsItem* parent);
  // Stops following the editor's connector events (a new pending-connection template replaces it). UI thread only.
  ~PendingConnection() override;

  // The connector of `editor` under the pointer of `input`; else, unless `allowOnlyConnectors`, the editor's
  // item container there, else the editor itself. UI thread only.
  static Element* GetPotentialConnector(MeshlyEditor& editor, bool allowOnlyConnectors, const InputEvent* input);

  Point SourceAnchor() const { return line_->Source(); }
  Point TargetAnchor() const { return line_->Target(); }
  QObject* Source() const { return source_; }
  QObject* Target() const { return target_; }
  QObject* PreviewTarget() const { return previewTarget_; }
  bool IsShown() const { return shown_; }
  bool EnablePreview = false;
  bool EnableSnapping = false;
  bool AllowOnlyConnectors() const { return allowOnlyConnectors_; }
  // Mirrored into the editor's AllowOnlyConnectorsAttached. UI thread only.
  void SetAllowOnlyConnectors(bool value);
  std::shared_ptr<ICommand> StartedCommand;
  std::shared_ptr<ICommand> CompletedCommand;
  // The line drawn from SourceAnchor to TargetAnchor (styled by the application).
  LineConnection& Line() const { return *line_; }

  // --- The preview box, shown at the line's end while EnablePreview is on ---
  // What the box shows: a QObject* is built by ContentTemplate (nothing without one); any other value is shown
  // as text in Foreground. UI thread only.
  const QVariant& Content() const { return content_; }
  void SetContent(QVariant value);
  void SetContentTemplate(std::shared_ptr<const DataTemplate> value);
  const QBrush& Background() const { return background_.Get(); }
  void SetBackground(const BrushValue& value);
  const QBrush& Foreground() const { return foreground_.Get(); }
  void SetForeground(const BrushValue& value);
  const QBrush& BorderBrush() const { return borderBrush_.Get(); }
  void SetBorderBrush(const BrushValue& value);
  Thickness BorderThickness() const { return borderThickness_; }
  void SetBorderThickness(Thickness value);
  Thickness Padding() const { return padding_; }
  void SetPadding(Thickness value);
  // The box's rectangle in the layer's coordinates: its top-left corner 15 right of and below TargetAnchor,
  // sized to the content plus padding and border. UI thread only.
  QRectF PreviewBoxRect() const;
  // Whether the box is drawn now (shown while the preview is on). UI thread only.
  bool IsPreviewBoxVisible() const;
  // Applies a theme: brushes, border, padding, the line's stroke, thickness and dashes, snapping and preview.
  // The editor's pending connection takes the pending connection theme. UI thread only.
  void ApplyTheme(const ControlTheme& theme);

  QRectF boundingRect() const override { return {}; }
  void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
  class PreviewBox;

  void OnStarted(PendingConnectionEventArgs& args);
  void OnDrag(PendingConnectionEventArgs& args);
  void OnCompleted(PendingConnectionEventArgs& args);
  void SetShown(bool value);
  void RebuildPreviewContent();
  void UpdatePreviewBox();

  MeshlyEditor& editor_;
  LineConnection* line_;  // child
  PreviewBox* box_;       // child
  QVariant content_;
  std::shared_ptr<const DataTemplate> contentTemplate_;
  BrushValue background_, foreground_, borderBrush_;
  Thickness borderThickness_ = Thickness::Uniform(1);
  Thickness padding_ = Thickness::Uniform(5);
  // Kept from one event to the next: the connectors' data and the element under the pointer may each go
  // while the connection is pending (an undo, a run's edit, Delete).
  QPointer<QObject> source_;
  QPointer<QObject> target_;
  QPointer<QObject> previewTarget_;
  WeakElement<> previousTarget_;
  bool allowOnlyConnectors_ = true;
  bool shown_ = false;
  std::vector<Element::HandlerId> editorHandlers_;
};

}  // namespace quorb::canvas
