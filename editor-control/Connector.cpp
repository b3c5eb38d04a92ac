// Connector anchors and pending-connection input, and the pending-connection preview.
#include "editor-control/Connector.h"

#include <QPainter>

#include "editor-control/EditorGestures.h"
#include "editor-control/ItemContainer.h"
#include "editor-control/MeshlyEditor.h"
#include "editor-control/QtInput.h"
#include "editor-control/VisualTree.h"

#include <QGraphicsScene>
#include <QKeyEvent>

namespace quorb::canvas {
namespace {

const ConnectorGestures& Gestures() { return EditorGestures::Instance().Connector; }

}  // namespace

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
  if (isConnected_ || IsOverElement()) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(BorderBrush());
    painter->drawEllipse(part);
  }
  painter->setBrush(Qt::NoBrush);
  painter->setPen(RingPen());
  painter->drawEllipse(part.adjusted(1, 1, -1, -1));
}

Connector::~Connector() { TrySetAnchorUpdateEvents(false); }

bool Connector::HasPseudoClass(const std::string& name) const {
  if (name == ":connected") return isConnected_;
  if (name == "isOverElement") return IsOverElement();
  return false;
}

void Connector::FindOwners() {
  container_ = GetParentOfType<ItemContainer>(this);
  editor_ = container_ ? &container_->Editor() : GetParentOfType<MeshlyEditor>(this);
  offsetCache_.reset();
}

QVariant Connector::itemChange(GraphicsItemChange change, const QVariant& value) {
  if (change == ItemSceneHasChanged || change == ItemParentHasChanged) {
    // Entering or leaving a scene is the connector's load and unload.
    TrySetAnchorUpdateEvents(false);
    FindOwners();
    if (scene()) {
      TrySetAnchorUpdateEvents(true);
    }
  }
  return CompatControl::itemChange(change, value);
}

void Connector::TrySetAnchorUpdateEvents(bool attach) {
  if (attach) {
    if (!container_ || !editor_ || attached_) {
      return;
    }
    previewId_ = container_->PreviewLocationChanged.Connect([this](Point p) {
      if (p != container_->Location()) {
        UpdateAnchorOptimized(p);
      } else if (isConnected_) {
        UpdateAnchor(p);
      }
    });
    sizeId_ = container_->SizeChanged.Connect([this](Size) {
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

void Connector::SetSize(Size size) {
  if (size == size_) {
    return;
  }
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
    UpdateAnchor();
  }
}

void Connector::SetAnchor(Point value) {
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
  SetAnchor(location + GetAnchorOffset());
}

Vector Connector::GetAnchorOffset() {
  const Size containerSize = container_->ActualSize();
  if (offsetCache_ && offsetCache_->part == size_ && offsetCache_->container == containerSize) {
    return offsetCache_->offset;
  }
  const Size desired = container_->DesiredSize();
  const Size margin{containerSize.Width - desired.Width, containerSize.Height - desired.Height};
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
  if (gestures.Disconnect->Matches(this, args)) {
    OnDisconnect();
    return;
  }
  if (gestures.Connect->Matches(this, args)) {
    if (ClickToConnect && pending_) {
      OnConnectorDragCompleted(false, &args.Event());
    } else {
      UpdateAnchor();
      OnConnectorDragStarted(&args.Event());
    }
  }
}

void Connector::OnMouseUp(MouseButtonEventArgs& args) {
  const ConnectorGestures& gestures = Gestures();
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
  if (IsMouseCaptured() && !pending_) {
    ReleaseCapture();
  } else if (!canceled && ClickToConnect && pending_) {
    // The toolkit lets the capture go at the end of the release: take it again afterwards.
    ignoreCaptureLoss_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (pending_ && scene()) {
            grabMouse();
            PropagateMouseCapturedWithin(this, true);
            recaptured_ = true;
          }
          ignoreCaptureLoss_ = false;
        },
        Qt::QueuedConnection);
  }
}

void Connector::OnMouseMove(MouseEventArgs& args) {
  if (pending_) {
    const Point position = args.GetPosition(this);
    OnConnectorDrag(position - Point{partCentre_.X, partCentre_.Y}, args.Event());
  }
}

void Connector::keyReleaseEvent(QKeyEvent* event) {
  KeyEvent key = ToKeyEvent(*event, this);
  if (AllowPendingCancel && Gestures().Cancel->Matches(this, key)) {
    OnConnectorDragCompleted(true, nullptr);
    ReleaseCapture();
  }
  event->ignore();
}

bool Connector::sceneEvent(QEvent* event) {
  if (event->type() == QEvent::UngrabMouse) {
    OnCaptureLost();
  }
  return CompatControl::sceneEvent(event);
}

void Connector::OnCaptureLost() {
  if (ignoreCaptureLoss_) {
    ignoreCaptureLoss_ = false;
    return;
  }
  recaptured_ = false;
  OnConnectorDragCompleted(true, nullptr);
}

void Connector::ReleaseCapture() {
  if (recaptured_) {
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
  partCentre_ = {size_.Width * 0.5, size_.Height * 0.5};
  PendingConnectionEventArgs args;
  args.Input = input;
  args.SourceConnectorData = dataContext_;
  args.Anchor = anchor_;
  RaiseEvent(PendingConnectionStartedEvent(), args);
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
  if (!pending_) {
    return;
  }
  Element* target =
      editor_ ? PendingConnection::GetPotentialConnector(*editor_, editor_->AllowOnlyConnectorsAttached(), input)
              : nullptr;
  PendingConnectionEventArgs args;
  args.Input = input;
  args.SourceConnectorData = dataContext_;
  args.TargetConnectorData = target ? target->DataContext() : nullptr;
  args.Anchor = anchor_;
  args.IsCanceled = cancel;
  // Listeners already see the connector as idle.
  pending_ = false;
  RaiseEvent(PendingConnectionCompletedEvent(), args);
}

void Connector::OnDisconnect() {
  if (!isConnected_ || pending_) {
    return;
  }
  ConnectorEventArgs args;
  args.ConnectorData = dataContext_;
  args.Anchor = anchor_;
  RaiseEvent(DisconnectEvent(), args);
  if (!args.Handled()) {
    ExecuteIfAllowed(DisconnectCommand.get(), dataContext_ ? std::any(dataContext_) : std::any());
  }
}

// --- Pending connection ---------------------------------------------------------------------------------

PendingConnection::PendingConnection(MeshlyEditor& editor, QGraphicsItem* parent)
    : GraphicsElement(parent), editor_(editor) {
  setFlag(QGraphicsItem::ItemHasNoContents);
  SetIsHitTestVisible(false);
  line_ = new LineConnection(this);
  line_->SetIsHitTestVisible(false);
  // From anchor to anchor: no end spacing, no arrowheads, no offsets; dashed 4, 4 at thickness 3.
  line_->SetSpacing(0);
  line_->SetArrowSize({0, 0});
  line_->SetSourceOffsetMode(ConnectionOffsetMode::None);
  line_->SetTargetOffsetMode(ConnectionOffsetMode::None);
  line_->SetStroke(ThemeBrush("PendingConnection.StrokeBrush"));
  line_->SetStrokeThickness(3);
  line_->SetStrokeDashArray({4, 4});
  line_->setAcceptedMouseButtons(Qt::NoButton);
  SetShown(false);
  editor_.AddHandler(Connector::PendingConnectionStartedEvent(), [this](Element*, RoutedEventArgs& args) {
    OnStarted(static_cast<PendingConnectionEventArgs&>(args));
  });
  editor_.AddHandler(Connector::PendingConnectionDragEvent(), [this](Element*, RoutedEventArgs& args) {
    OnDrag(static_cast<PendingConnectionEventArgs&>(args));
  });
  editor_.AddHandler(Connector::PendingConnectionCompletedEvent(), [this](Element*, RoutedEventArgs& args) {
    OnCompleted(static_cast<PendingConnectionEventArgs&>(args));
  });
  editor_.SetAllowOnlyConnectorsAttached(allowOnlyConnectors_);
}

void PendingConnection::SetAllowOnlyConnectors(bool value) {
  allowOnlyConnectors_ = value;
  editor_.SetAllowOnlyConnectorsAttached(value);
}

void PendingConnection::SetShown(bool value) {
  shown_ = value;
  setVisible(value);
}

Element* PendingConnection::GetPotentialConnector(MeshlyEditor& editor, bool allowOnlyConnectors,
                                                  const InputEvent* input) {
  const auto* pointer = dynamic_cast<const PointerEvent*>(input);
  const Point position = pointer ? pointer->RootPosition : Point{};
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
  if (args.IsCanceled) {
    return;
  }
  args.SetHandled(true);
  args.IsCanceled = StartedCommand && !StartedCommand->CanExecute(args.SourceConnectorData);
  target_ = nullptr;
  SetShown(!args.IsCanceled);
  line_->SetSource(args.Anchor);
  line_->SetTarget(args.Anchor + Vector{args.OffsetX, args.OffsetY});
  source_ = args.SourceConnectorData;
  if (!args.IsCanceled && StartedCommand) {
    StartedCommand->Execute(source_);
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
  if (!EnablePreview && !EnableSnapping) {
    return;
  }
  Element* target = GetPotentialConnector(editor_, allowOnlyConnectors_, args.Input);
  if (auto* connector = dynamic_cast<Connector*>(target); connector && EnableSnapping) {
    connector->UpdateAnchor();
    line_->SetTarget(connector->Anchor());
  }
  if (target != previousTarget_) {
    if (previousTarget_) {
      previousTarget_->SetIsOverElement(false);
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
  SetShown(false);
  if (previousTarget_) {
    previousTarget_->SetIsOverElement(false);
    previousTarget_ = nullptr;
  }
  if (!args.IsCanceled) {
    target_ = args.TargetConnectorData;
    ExecuteIfAllowed(CompletedCommand.get(), target_);
  }
  if (EnablePreview) {
    previewTarget_ = nullptr;
  }
}

}  // namespace quorb::canvas
