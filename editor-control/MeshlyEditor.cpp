// The canvas control: viewport, zoom, bring-into-view, fit-to-screen, logical scrolling and culling.
#include "editor-control/MeshlyEditor.h"

#include "editor-control/CommandManager.h"
#include "editor-control/ConnectionContainers.h"
#include "editor-control/Connections.h"
#include "editor-control/Connector.h"
#include "editor-control/NodeControls.h"
#include "editor-control/EditorCommands.h"
#include "editor-control/EditorGestures.h"
#include "editor-control/Errors.h"
#include "editor-control/ItemContainer.h"
#include "editor-control/GraphDrawList.h"
#include "editor-control/MouseEventArgs.h"
#include "editor-control/PushStrategy.h"
#include "editor-control/QtInput.h"
#include "editor-control/SelectionHelper.h"
#include "editor-control/WeakElement.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainterPath>
#include <QNativeGestureEvent>
#include <QResizeEvent>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <typeinfo>

namespace quorb::canvas {
namespace {

const QEvent::Type kLargeGraphPass = static_cast<QEvent::Type>(QEvent::registerEventType());

// A grouping item that draws nothing.
// Stacking of the overlays above the graph layer (z 0).
constexpr qreal kPendingConnectionZ = 1;
constexpr qreal kSelectionRectangleZ = 2;
constexpr qreal kPushedAreaZ = 3;
constexpr qreal kCuttingLineZ = 4;
constexpr qreal kDecoratorsZ = 5;

class LayerItem final : public PlainItem {
public:
  explicit LayerItem(QGraphicsItem* parent = nullptr) : PlainItem(parent) {
    setFlag(QGraphicsItem::ItemHasNoContents);
  }
  QRectF boundingRect() const override { return {}; }
  void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};

// Sets a flag for the rest of a scope and restores its earlier value after.
class FlagScope {
public:
  explicit FlagScope(bool& flag) : flag_(flag), saved_(flag) { flag_ = true; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;
  ~FlagScope() { flag_ = saved_; }

private:
  bool& flag_;
  bool saved_;
};

void CollectElements(const QGraphicsItem* item, std::vector<Element*>& out) {
  for (QGraphicsItem* child : item->childItems()) {
    if (auto* element = dynamic_cast<Element*>(child)) {
      out.push_back(element);
    } else {
      CollectElements(child, out);
    }
  }
}

bool AnyButtonDown(Qt::MouseButtons buttons) {
  return (buttons & (Qt::LeftButton | Qt::MiddleButton | Qt::RightButton)) != 0;
}

}  // namespace

// The layer of the connections and the items. While the editor paints it in one pass it reports no bounds
// and contains its children in its shape, so the view's drawing passes the whole graph by; at other times it
// has no bounds of its own and contains nothing (zoomed in) or bounds far beyond any graph (zoomed out, so
// that hit tests still reach its children).
class MeshlyEditor::GraphLayer final : public PlainItem {
public:
  GraphLayer(QGraphicsItem* parent, const bool& painting) : PlainItem(parent), painting_(painting) {
    setFlag(QGraphicsItem::ItemHasNoContents);
    setAcceptedMouseButtons(Qt::NoButton);
  }
  void SetPaintedInOnePass(bool value) {
    prepareGeometryChange();
    setFlag(QGraphicsItem::ItemHasNoContents, !value);
    setFlag(QGraphicsItem::ItemContainsChildrenInShape, value);
  }
  QRectF boundingRect() const override {
    if (flags() & QGraphicsItem::ItemHasNoContents) return {};
    if (painting_) {
      // A point well outside the viewport (the view grows even an empty rectangle by a pixel).
      return sceneTransform().inverted().mapRect(QRectF(-1000, -1000, 1, 1));
    }
    return {-kReach, -kReach, 2 * kReach, 2 * kReach};
  }
  void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

  // Graph units; at the zooms the one-pass painting is used at this stays well inside the view's integer
  // device coordinates.
  static constexpr double kReach = 1e7;
  static constexpr double kMaxZoom = 100;

private:
  const bool& painting_;
};

// The pointer as the states and item operations see it: the editor itself or a scene item holds capture.
class MeshlyEditor::EditorPointer final : public Pointer {
public:
  explicit EditorPointer(MeshlyEditor& editor) : editor_(editor) {}
  Element* Captured() const override { return editor_.CapturedElement(); }
  void Capture(Element* element) override { editor_.CapturePointer(element); }

private:
  MeshlyEditor& editor_;
};

MeshlyEditor::MeshlyEditor(QWidget* parent)
    : QGraphicsView(parent), scene_(std::make_unique<QGraphicsScene>()), pointer_(std::make_unique<EditorPointer>(*this)) {
  scene_->setItemIndexMethod(QGraphicsScene::NoIndex);
  // A fixed scene rectangle: without one the scene grows a bounding rectangle of every item it marks dirty,
  // which on a large graph costs more than the repaint (the view keeps its own rectangle anyway).
  scene_->setSceneRect(0, 0, 1, 1);
  setScene(scene_.get());
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setTransformationAnchor(QGraphicsView::NoAnchor);
  setResizeAnchor(QGraphicsView::NoAnchor);
  // A pan or zoom moves everything, so one full repaint is cheaper than collecting item regions.
  setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
  // Every item sets the pen and brush it paints with and leaves transforms and clipping alone, so the view
  // need not save and restore the painter around each of thousands of items.
  setOptimizationFlags(QGraphicsView::DontSavePainterState | QGraphicsView::DontAdjustForAntialiasing);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setMouseTracking(true);
  setSceneRect(0, 0, width(), height());

  auto layer = std::make_unique<LayerItem>();
  viewportLayer_ = layer.get();
  scene_->addItem(layer.release());
  graphLayer_ = new GraphLayer(viewportLayer_, paintingGraphInOnePass_);
  itemsHost_ = new MeshlyCanvas(graphLayer_);
  connectionsLayer_ = new LayerItem(graphLayer_);
  connectionsLayer_->setZValue(-1);
  drawList_ = std::make_unique<GraphDrawList>(*scene_, *graphLayer_);
  drawList_->SetHosts({itemsHost_});
  // Above items and connections, bottom to top: the pending connection, the selection and pushed-area rectangles,
  // the cutting line, the decorators.
  selectionRectangle_ = new AreaRectangle(viewportLayer_);
  selectionRectangle_->setZValue(kSelectionRectangleZ);
  pushedAreaRectangle_ = new AreaRectangle(viewportLayer_);
  pushedAreaRectangle_->setZValue(kPushedAreaZ);
  decoratorsControl_ = new DecoratorsControl(viewportLayer_);
  decoratorsControl_->setZValue(kDecoratorsZ);
  decoratorsHost_ = &decoratorsControl_->Panel();
  connect(itemsHost_, &MeshlyCanvas::ExtentChanged, this, [this](const Rect& extent) { SetItemsExtent(extent); });
  connect(decoratorsHost_, &MeshlyCanvas::ExtentChanged, this,
          [this](const Rect& extent) { SetDecoratorsExtent(extent); });

  items_ = std::make_unique<ItemContainerGenerator>(
      *itemsHost_, [this](QObject* item) { return CreateItemContainer(item); });
  items_->Changed.Connect([this](const CollectionChange& change) { OnItemsChanged(change); });
  items_->Realized.Connect([this](const std::vector<QObject*>& made) { OnItemContainersRealized(made); });
  connect(this, &MeshlyEditor::PropertyChanged, this, [this](const QString& name) {
    if (name == QLatin1String("DecoratorTemplate")) decoratorsControl_->SetItemTemplate(decoratorTemplate_);
    if (name == QLatin1String("DecoratorContainerStyle")) decoratorsControl_->SetItemContainerTheme(decoratorContainerStyle_);
    if (name == QLatin1String("PendingConnectionTemplate") || name == QLatin1String("PendingConnection")) {
      RebuildPendingConnection();
    }
  });

  scalePart_ = Matrix::Scale(zoom_, zoom_);
  UpdateTranslateParts();
  UpdateViewportTransform();

  // The editor commands are class bindings, registered once for the class.
  static const bool commandsRegistered = [] {
    EditorCommands::Register(typeid(MeshlyEditor));
    return true;
  }();
  (void)commandsRegistered;

  AddHandler(ItemContainer::DragStartedEvent(), [this](Element*, RoutedEventArgs& args) { OnItemsDragStarted(args); });
  AddHandler(ItemContainer::DragDeltaEvent(), [this](Element*, RoutedEventArgs& args) { OnItemsDragDelta(args); });
  AddHandler(ItemContainer::DragCompletedEvent(),
             [this](Element*, RoutedEventArgs& args) { OnItemsDragCompleted(args); });

  // A connection's disconnect gesture removes it through the application; the event stays unhandled, so the
  // connection's own disconnect command runs as well.
  AddHandler(BaseConnection::DisconnectEvent(), [this](Element*, RoutedEventArgs& args) {
    QObject* data = static_cast<ConnectionEventArgs&>(args).ConnectionData;
    ExecuteIfAllowed(RemoveConnectionCommand.get(), data ? std::any(data) : std::any());
  });

  // A connector asks the application whether a connection may start from it: a refusal cancels the start.
  AddHandler(Connector::PendingConnectionStartedEvent(), [this](Element*, RoutedEventArgs& raw) {
    auto& args = static_cast<PendingConnectionEventArgs&>(raw);
    if (args.IsCanceled || !ConnectionStartedCommand) {
      return;
    }
    const std::any source = args.SourceConnectorData ? std::any(args.SourceConnectorData) : std::any();
    if (!ConnectionStartedCommand->CanExecute(source)) {
      args.IsCanceled = true;
      return;
    }
    ConnectionStartedCommand->Execute(source);
  });
  AddHandler(Connector::PendingConnectionCompletedEvent(), [this](Element*, RoutedEventArgs& raw) {
    auto& args = static_cast<PendingConnectionEventArgs&>(raw);
    if (!args.IsCanceled) {
      ExecuteIfAllowed(ConnectionCompletedCommand.get(),
                       std::pair<QObject*, QObject*>(args.SourceConnectorData, args.TargetConnectorData));
    }
  });
  AddHandler(Connector::DisconnectEvent(), [this](Element*, RoutedEventArgs& raw) {
    auto& args = static_cast<ConnectorEventArgs&>(raw);
    if (ExecuteIfAllowed(DisconnectConnectorCommand.get(),
                         args.ConnectorData ? std::any(args.ConnectorData) : std::any())) {
      args.SetHandled(true);
    }
  });

  // The connections host the editor's template holds; it attaches itself.
  new ConnectionsMultiSelector(*this, connectionsLayer_);

  cuttingLine_ = new CuttingLine(viewportLayer_);
  cuttingLine_->setZValue(kCuttingLineZ);
  cuttingLine_->setVisible(false);

  // The look and the defaults the editor's theme gives (the pending connection comes from its template); a
  // recoloured palette repaints.
  ApplyTheme(ThemeResources::Application().FindTheme("MeshlyEditor"));
  themeChangedId_ = ThemeResources::Application().Changed.Connect([this] {
    // Pens and brushes come from the theme: the kept zoomed-out lines are recorded again.
    drawList_->Invalidate();
    viewport()->update();
  });

  PushState(std::make_unique<EditorDefaultState>(*this));

  // The layers above are the editor's template; applying it starts auto-panning and enters the top state.
  OnDisableAutoPanningChanged(disableAutoPanning_);
  CurrentState().Enter(nullptr, nullptr);
}

MeshlyEditor::~MeshlyEditor() {
  tearingDown_ = true;
  // The items leaving the scene below no longer concern the drawing.
  drawList_.reset();
  ThemeResources::Application().Changed.Disconnect(themeChangedId_);
  // The preview stops following the editor's events before the editor goes.
  delete pendingConnectionVisual_;
  pendingConnectionVisual_ = nullptr;
  CancelBringIntoView();
  if (autoPanTimer_) {
    autoPanTimer_->stop();
  }
  selectedItemsSubscription_.Reset();
  connectionsSubscription_.Reset();
  // Items that are their own containers belong to the application: they leave the scene before it goes.
  delete decoratorsControl_;
  decoratorsControl_ = nullptr;
  items_.reset();
  // The items go with the scene; nothing may call back into a half-destroyed editor meanwhile.
  disconnect(itemsHost_, nullptr, this, nullptr);
  setScene(nullptr);
}

// --- Items and selection --------------------------------------------------------------------------------

std::unique_ptr<QGraphicsItem> MeshlyEditor::CreateItemContainer(QObject* item) {
  auto container = std::make_unique<ItemContainer>(*this, item);
  if (itemContainerTheme_) {
    container->ApplyTheme(*itemContainerTheme_);
  }
  if (itemTemplate_) {
    container->SetContentVisual(itemTemplate_->Build(item));
  }
  if (lodSimplified_) {
    if (auto* content = dynamic_cast<ILevelOfDetail*>(container->ContentVisual())) content->SetSimplified(true);
  }
  return container;
}

std::unique_ptr<IPushStrategy> MeshlyEditor::CreatePushStrategy(Orientation orientation) {
  if (orientation == Orientation::Horizontal) {
    return std::make_unique<HorizontalPushStrategy>(*this);
  }
  return std::make_unique<VerticalPushStrategy>(*this);
}

std::unique_ptr<IDraggingStrategy> MeshlyEditor::CreateDraggingStrategy(
    const std::vector<QGraphicsItem*>& containers) const {
  if (OptimizeDragging) {
    return std::make_unique<DraggingOptimized>(containers, gridCellSize_);
  }
  return std::make_unique<DraggingSimple>(containers, gridCellSize_);
}

void MeshlyEditor::SetItemsSource(std::shared_ptr<IItemsList> value) {
  if (value == items_->Source()) {
    return;
  }
  items_->SetSource(std::move(value));
  emit PropertyChanged(QStringLiteral("ItemsSource"));
}

std::vector<QGraphicsItem*> MeshlyEditor::ItemContainers() const {
  items_->RealizeAll();
  std::vector<QGraphicsItem*> containers;
  containers.reserve(static_cast<std::size_t>(items_->Count()));
  for (int i = 0; i < items_->Count(); ++i) {
    containers.push_back(items_->ContainerFromIndex(i));
  }
  return containers;
}

std::vector<QGraphicsItem*> MeshlyEditor::SelectedContainers() const {
  items_->RealizeNow(Selection());
  std::vector<QGraphicsItem*> containers;
  containers.reserve(Selection().size());
  for (QObject* item : Selection()) {
    containers.push_back(items_->ContainerFromItem(item));
  }
  return containers;
}

void MeshlyEditor::SetContainerBatching(int minimumItems, std::chrono::milliseconds turnBudget) {
  batchingMinimumItems_ = std::max(0, minimumItems);
  ItemContainerGenerator::Deferral deferral;
  deferral.MinimumItems = batchingMinimumItems_;
  deferral.Budget = std::max(std::chrono::milliseconds(0), turnBudget);
  deferral.Urgency = [this](QObject* item) { return ContainerUrgency(item); };
  items_->SetDeferral(std::move(deferral));
}

bool MeshlyEditor::AreContainersSettled() const {
  return items_->IsSettled() && (!connectionsHost_ || connectionsHost_->IsSettled());
}

void MeshlyEditor::RealizeAllContainers() {
  items_->RealizeAll();
  if (connectionsHost_) {
    connectionsHost_->RealizeReady();
  }
}

bool MeshlyEditor::IsConnectionReady(QObject* /*connection*/) const { return true; }

std::optional<Point> MeshlyEditor::ItemLocationHint(QObject* /*item*/) const { return std::nullopt; }

int MeshlyEditor::ContainerUrgency(QObject* item) const {
  const std::optional<Point> location = ItemLocationHint(item);
  if (!location) {
    return 0;
  }
  // A container whose corner lies a little above or left of the view still shows its rest.
  constexpr double kReach = 300;
  const Rect view(location_.X - kReach, location_.Y - kReach, viewportSize_.Width + kReach,
                  viewportSize_.Height + kReach);
  const Rect at(*location, Size{});
  if (view.Intersects(at)) {
    return 2;
  }
  return GetInflatedViewport(viewportCullingMargin_).Intersects(at) ? 1 : 0;
}

void MeshlyEditor::OnItemContainersRealized(const std::vector<QObject*>& items) {
  // A container made for an item selected meanwhile shows it.
  if (!Selection().empty()) {
    for (QObject* item : items) {
      if (IsSelected(item)) {
        if (auto* container = dynamic_cast<ItemContainer*>(items_->ContainerFromItem(item))) {
          container->OnSelectionChanged(true);
        }
      }
    }
  }
  if (connectionsHost_) {
    connectionsHost_->RealizeReady();
  }
  OnContainersMade();
}

void MeshlyEditor::OnContainersMade() {
  const auto now = std::chrono::steady_clock::now();
  if (AreContainersSettled() || now - lastMadePass_ >= ItemContainerGenerator::kPassesEvery) {
    lastMadePass_ = now;
    UpdateLargeGraphVisuals();
  }
}

void MeshlyEditor::OnItemsChanged(const CollectionChange& change) {
  if (connectionsHost_ && change.Action != CollectionChangeAction::Move) {
    connectionsHost_->RealizeReady();
  }
  switch (change.Action) {
    case CollectionChangeAction::Reset:
      OnSourceReset();
      break;
    case CollectionChangeAction::Remove:
    case CollectionChangeAction::Replace: {
      // An item that left the list can no longer be selected.
      BatchUpdate batch(*this);
      for (QObject* item : change.OldItems) {
        if (items_->IndexOf(item) < 0) {
          UnselectItem(item);
        }
      }
      break;
    }
    case CollectionChangeAction::Add:
    case CollectionChangeAction::Move:
      break;
  }
}

void MeshlyEditor::OnSourceReset() {
  ClearSelection();
  if (selectedItems_) {
    FlagScope synchronising(synchronisingSelection_);
    selectedItems_->Clear();
  }
}

void MeshlyEditor::SetSelectedItems(std::shared_ptr<IItemsList> value) {
  if (value == selectedItems_) {
    return;
  }
  selectedItemsSubscription_.Reset();
  selectedItems_ = std::move(value);
  selectedItemsSubscription_ = CollectionSubscription(
      selectedItems_, [this](const CollectionChange& change) { OnSelectedItemsChanged(change); });
  SelectBoundItems();
  emit PropertyChanged(QStringLiteral("SelectedItems"));
}

void MeshlyEditor::SelectBoundItems() {
  // One change of the selection: exactly the bound list's elements that are items.
  std::vector<QObject*> next;
  for (int i = 0, n = CountEnumerable(selectedItems_.get()); i < n; ++i) {
    QObject* element = selectedItems_->At(i);
    if (items_->IndexOf(element) >= 0) {
      next.push_back(element);
    }
  }
  SetSelection(next);
}

void MeshlyEditor::OnSelectedItemsChanged(const CollectionChange& change) {
  if (!canSelectMultipleItems_ || synchronisingSelection_) {
    return;
  }
  BatchUpdate batch(*this);
  switch (change.Action) {
    case CollectionChangeAction::Add:
      for (QObject* element : change.NewItems) {
        if (items_->IndexOf(element) >= 0) {
          SelectItem(element);
        }
      }
      break;
    case CollectionChangeAction::Remove:
      for (QObject* element : change.OldItems) {
        UnselectItem(element);
      }
      break;
    case CollectionChangeAction::Reset:
      ClearSelection();
      break;
    case CollectionChangeAction::Replace:
    case CollectionChangeAction::Move:
      break;
  }
}

void MeshlyEditor::OnSelectionChanged(const SelectionChangedEventArgs& args) {
  for (QObject* item : args.AddedItems) {
    if (auto* container = dynamic_cast<ItemContainer*>(items_->ContainerFromItem(item))) {
      container->OnSelectionChanged(true);
    }
  }
  for (QObject* item : args.RemovedItems) {
    if (auto* container = dynamic_cast<ItemContainer*>(items_->ContainerFromItem(item))) {
      container->OnSelectionChanged(false);
    }
  }
  if (!selectedItems_) {
    return;
  }
  // One change of the bound list per change of the selection, however many items it holds.
  FlagScope synchronising(synchronisingSelection_);
  ApplySelectionChange(*selectedItems_, args.AddedItems, args.RemovedItems);
}

// --- Previewed selection, item drags and cutting --------------------------------------------------------

void MeshlyEditor::ApplyPreviewingSelection() {
  SetIsSelecting(true);
  {
    BatchUpdate batch(*this);
    for (int i = 0, n = items_->Count(); i < n; ++i) {
      auto* container = dynamic_cast<ItemContainer*>(items_->ContainerFromIndex(i));
      if (!container) {
        continue;
      }
      const std::optional<bool> preview = container->IsPreviewingSelection();
      if (preview == true && container->IsSelectable()) {
        SelectItem(items_->ItemAt(i));
      } else if (preview == false) {
        UnselectItem(items_->ItemAt(i));
      }
      container->SetIsPreviewingSelection(std::nullopt);
    }
  }
  SetIsSelecting(false);
}

void MeshlyEditor::ClearPreviewingSelection() {
  for (int i = 0, n = items_->Count(); i < n; ++i) {
    if (auto* container = dynamic_cast<ItemContainer*>(items_->ContainerFromIndex(i))) {
      container->SetIsPreviewingSelection(std::nullopt);
    }
  }
}

void MeshlyEditor::UnselectAllConnection() {
  if (connectionsHost_) {
    connectionsHost_->UnselectAll();
  }
}

void MeshlyEditor::OnItemsDragStarted(RoutedEventArgs& args) {
  draggingStrategy_ = CreateDraggingStrategy(SelectedContainers());
  if (!Selection().empty()) {
    RunFlagCommand(true, ItemsDragStartedCommand.get(), nullptr);
    args.SetHandled(true);
  }
}

void MeshlyEditor::OnItemsDragDelta(RoutedEventArgs& args) {
  const auto& delta = static_cast<const DragDeltaEventArgs&>(args);
  if (draggingStrategy_) {
    draggingStrategy_->Update({delta.HorizontalChange, delta.VerticalChange});
  }
  UpdateConnectionViewportCulling();
}

void MeshlyEditor::OnItemsDragCompleted(RoutedEventArgs& args) {
  const auto& completed = static_cast<const DragCompletedEventArgs&>(args);
  if (draggingStrategy_) {
    if (completed.Canceled && ItemContainer::AllowDragCancel) {
      draggingStrategy_->Abort();
    } else {
      {
        FlagScope completing(dragCompleting_);
        draggingStrategy_->End();
      }
      itemsHost_->InvalidateArrange();
    }
  }
  // Also after a cancelled drag, so that an application always sees the end of one.
  RunFlagCommand(false, nullptr, ItemsDragCompletedCommand.get());
}

std::set<std::type_index>& MeshlyEditor::CuttingConnectionTypes() {
  static std::set<std::type_index> types;
  return types;
}

void MeshlyEditor::StartCutting(Point point) {
  SetCuttingLineStart(point);
  SetCuttingLineEnd(point);
  SetIsCutting(true);
}

void MeshlyEditor::EndCutting(Point point) {
  SetCuttingLineEnd(point);
  // Each removal may take other crossed connections with it (an application that rebuilds its list), so each
  // is looked up again before it is asked.
  std::vector<WeakElement<>> crossed;
  for (Element* element : SelectionHelper::GetIntersectingElements(
           *connectionsLayer_, LineGeometry(cuttingLineStart_, cuttingLineEnd_), CuttingConnectionTypes())) {
    crossed.emplace_back(element);
  }
  for (const WeakElement<>& kept : crossed) {
    Element* element = kept.Get();
    if (!element) {
      continue;
    }
    if (!RemoveConnectionCommand) {
      if (auto* shape = dynamic_cast<IConnectionShape*>(element)) {
        shape->OnDisconnect();
      }
    } else {
      QObject* data = element->DataContext();
      ExecuteIfAllowed(RemoveConnectionCommand.get(), data ? std::any(data) : std::any());
    }
  }
  SetIsCutting(false);
}

void MeshlyEditor::SetDataContext(QObject* value) {
  if (!Set(dataContext_, value, "DataContext")) {
    return;
  }
  SelectBoundItems();
  UpdateLargeGraphVisuals();
}

void MeshlyEditor::SetCanSelectMultipleItems(bool value) {
  SetSelectionMode(value ? SelectionMode::Multiple : SelectionMode::Single);
  Set(canSelectMultipleItems_, value, "CanSelectMultipleItems");
}

void MeshlyEditor::SetConnections(std::shared_ptr<IItemsList> value) {
  if (value == connections_) {
    return;
  }
  connectionsSubscription_.Reset();
  connections_ = std::move(value);
  connectionsSubscription_ =
      CollectionSubscription(connections_, [this](const CollectionChange&) { UpdateLargeGraphVisuals(); });
  emit PropertyChanged(QStringLiteral("Connections"));
  UpdateLargeGraphVisuals();
}

const std::shared_ptr<IItemsList>& MeshlyEditor::Decorators() const { return decoratorsControl_->ItemsSource(); }

void MeshlyEditor::SetDecorators(std::shared_ptr<IItemsList> value) {
  if (value == decoratorsControl_->ItemsSource()) {
    return;
  }
  decoratorsControl_->SetItemsSource(std::move(value));
  emit PropertyChanged(QStringLiteral("Decorators"));
}

void MeshlyEditor::SetConnectionsHost(IConnectionsHost* host) {
  connectionsHost_ = host;
  if (drawList_) drawList_->SetHosts({itemsHost_, dynamic_cast<const QGraphicsItem*>(host)});
  UpdateLargeGraphVisuals();
}

// --- Started and completed commands ---------------------------------------------------------------------

void MeshlyEditor::RunFlagCommand(bool value, ICommand* started, ICommand* completed) {
  const std::any parameter = dataContext_ ? std::any(dataContext_) : std::any();
  ExecuteIfAllowed(value ? started : completed, parameter);
}

void MeshlyEditor::SetSelectedArea(const Rect& value) {
  if (Set(selectedArea_, value, "SelectedArea")) {
    UpdateAreaRectangles();
  }
}

void MeshlyEditor::SetPushedArea(const Rect& value) {
  if (Set(pushedArea_, value, "PushedArea")) {
    UpdateAreaRectangles();
  }
}

void MeshlyEditor::SetSelectionRectangleStyle(Theme value) {
  if (Set(selectionRectangleStyle_, value, "SelectionRectangleStyle")) {
    selectionRectangle_->SetTheme(selectionRectangleStyle_);
  }
}

void MeshlyEditor::SetPushedAreaStyle(Theme value) {
  if (Set(pushedAreaStyle_, value, "PushedAreaStyle")) {
    pushedAreaRectangle_->SetTheme(pushedAreaStyle_);
  }
}

void MeshlyEditor::SetBackground(const BrushValue& value) {
  background_ = value;
  viewport()->update();
}

void MeshlyEditor::ApplyTheme(Theme theme) {
  editorTheme_ = std::move(theme);
  if (editorTheme_) {
    for (const auto& [property, value] : EffectiveSetters(*editorTheme_)) {
      ApplyThemeSetter(property, value);
    }
  }
  UpdateConnectionsLayerOrder();
}

void MeshlyEditor::ApplyThemeSetter(const std::string& property, const QVariant& value) {
  if (property == "Foreground") {
    SetForeground(BrushSetter(value));
  } else if (property == "Background") {
    SetBackground(BrushSetter(value));
  } else if (property == "IsTabStop") {
    // Tab passes by an editor that is no tab stop; a click or the application still focuses it.
    setFocusPolicy(value.toBool() ? Qt::StrongFocus : Qt::ClickFocus);
  } else if (property == "EnableRealtimeSelection") {
    SetEnableRealtimeSelection(value.toBool());
  } else if (property == "DisplayConnectionsOnTop") {
    SetDisplayConnectionsOnTop(value.toBool());
  } else if (property == "SelectionRectangleStyle") {
    SetSelectionRectangleStyle(value.value<Theme>());
  } else if (property == "PushedAreaStyle") {
    SetPushedAreaStyle(value.value<Theme>());
  } else if (property == "ConnectionTemplate") {
    SetConnectionTemplate(value.value<Template>());
  } else if (property == "PendingConnectionTemplate") {
    SetPendingConnectionTemplate(value.value<Template>());
  }
  // ClipToBounds: a view clips to its viewport anyway. Template: the editor builds its layers itself, the two
  // parts the template names among them.
}

void MeshlyEditor::UpdateConnectionsLayerOrder() {
  // Beneath the items unless on top: then the same z as the items, added after them, so drawn above them.
  double z = connectionsOnTop_ ? 0 : -1;
  if (editorTheme_) {
    const QVariant styled = FindStyleSetter(*editorTheme_, "PART_ConnectionsHost", "ZIndex",
                                            [this](const std::string& name) { return HasPseudoClass(name); });
    if (styled.isValid()) z = styled.toDouble();
  }
  connectionsLayer_->setZValue(z);
}

void MeshlyEditor::RebuildPendingConnection() {
  // The old preview stops following the connector events as it goes.
  delete pendingConnectionVisual_;
  pendingConnectionVisual_ = nullptr;
  if (!pendingConnectionTemplate_) {
    return;
  }
  std::unique_ptr<QGraphicsItem> visual = pendingConnectionTemplate_->Build(pendingConnection_, viewportLayer_);
  if (!visual) {
    return;
  }
  visual->setParentItem(viewportLayer_);
  visual->setZValue(kPendingConnectionZ);
  pendingConnectionVisual_ = visual.release();
  pendingConnectionPreview_ = dynamic_cast<canvas::PendingConnection*>(pendingConnectionVisual_);
  if (!pendingConnectionPreview_) {
    for (QGraphicsItem* child : pendingConnectionVisual_->childItems()) {
      if (auto* pending = dynamic_cast<canvas::PendingConnection*>(child)) {
        pendingConnectionPreview_ = pending;
        break;
      }
    }
  }
}

canvas::PendingConnection& MeshlyEditor::PendingConnectionPreview() const {
  if (!pendingConnectionPreview_) {
    throw InvalidOperationError("The pending-connection template made no pending connection.");
  }
  return *pendingConnectionPreview_;
}

void MeshlyEditor::paintEvent(QPaintEvent* event) {
  const bool saved = paintingGraphInOnePass_;
  paintingGraphInOnePass_ = graphInOnePass_;
  QGraphicsView::paintEvent(event);
  paintingGraphInOnePass_ = saved;
}

void MeshlyEditor::drawBackground(QPainter* painter, const QRectF& rect) {
  painter->fillRect(rect, background_.Get());
  if (paintingGraphInOnePass_) {
    // Everything else in the viewport layer lies above the graph, so the graph may go right on the background.
    drawList_->Paint(*painter, painter->worldTransform().mapRect(rect), viewport());
  }
}

void MeshlyEditor::UpdateLevelOfDetail() {
  const bool simplified = zoom_ < SimplifyBelowZoom;
  // Zoomed out the cards and lines are plain and many are on screen at once: the view's per-item work
  // would cost more than the painting itself.
  const bool onePass = simplified && zoom_ < GraphLayer::kMaxZoom;
  if (onePass != graphInOnePass_) {
    graphInOnePass_ = onePass;
    graphLayer_->SetPaintedInOnePass(onePass);
    drawList_->SetActive(onePass);
  }
  if (simplified == lodSimplified_) {
    return;
  }
  lodSimplified_ = simplified;
  for (int i = 0, n = items_->Count(); i < n; ++i) {
    if (auto* container = dynamic_cast<ItemContainer*>(items_->ContainerFromIndex(i))) {
      if (auto* content = dynamic_cast<ILevelOfDetail*>(container->ContentVisual())) content->SetSimplified(simplified);
    }
  }
}

void MeshlyEditor::UpdateDecoratorScale() {
  decoratorsControl_->SetViewportZoom(zoom_);
}

void MeshlyEditor::UpdateCuttingLine() {
  // Drawn in screen units like the area rectangles, so its thickness and dashes stay the same at every zoom.
  cuttingLine_->setTransform(QTransform::fromScale(1 / zoom_, 1 / zoom_));
  cuttingLine_->SetStartPoint(cuttingLineStart_ * zoom_);
  cuttingLine_->SetEndPoint(cuttingLineEnd_ * zoom_);
}

void MeshlyEditor::UpdateAreaRectangles() {
  UpdateCuttingLine();
  selectionRectangle_->SetArea(selectedArea_, zoom_);
  selectionRectangle_->setVisible(isSelecting_);
  pushedAreaRectangle_->SetArea(pushedArea_, zoom_);
  pushedAreaRectangle_->setVisible(isPushingItems_);
}

void MeshlyEditor::SetIsSelecting(bool value) {
  if (Set(isSelecting_, value, "IsSelecting")) {
    UpdateAreaRectangles();
    RunFlagCommand(value, ItemsSelectStartedCommand.get(), ItemsSelectCompletedCommand.get());
  }
}

const QGraphicsItem& MeshlyEditor::CuttingLineItem() const { return *cuttingLine_; }

void MeshlyEditor::SetCuttingLineStart(Point value) {
  if (Set(cuttingLineStart_, value, "CuttingLineStart")) {
    UpdateCuttingLine();
  }
}

void MeshlyEditor::SetCuttingLineEnd(Point value) {
  if (Set(cuttingLineEnd_, value, "CuttingLineEnd")) {
    UpdateCuttingLine();
  }
}

void MeshlyEditor::SetIsCutting(bool value) {
  if (Set(isCutting_, value, "IsCutting")) {
    cuttingLine_->setVisible(value);
    RunFlagCommand(value, CuttingStartedCommand.get(), CuttingCompletedCommand.get());
  }
}

void MeshlyEditor::SetIsPushingItems(bool value) {
  if (Set(isPushingItems_, value, "IsPushingItems")) {
    UpdateAreaRectangles();
    RunFlagCommand(value, ItemsDragStartedCommand.get(), ItemsDragCompletedCommand.get());
  }
}

// --- Pushing items --------------------------------------------------------------------------------------

void MeshlyEditor::StartPushingItems(Point point, Orientation orientation) {
  SetIsPushingItems(true);
  SetPushedAreaOrientation(orientation);
  pushStrategy_ = CreatePushStrategy(orientation);
  SetPushedArea(pushStrategy_ ? pushStrategy_->Start(point) : Rect::Empty());
}

void MeshlyEditor::EndPushingItems() {
  if (!isPushingItems_) {
    return;
  }
  if (pushStrategy_) {
    pushStrategy_->End();
  }
  SetPushedArea(Rect::Empty());
  pushStrategy_.reset();
  SetIsPushingItems(false);
}

void MeshlyEditor::CancelPushingItems() {
  if (!AllowPushCancel) {
    throw InvalidOperationError("Push items cancellation is not allowed");
  }
  if (!isPushingItems_) {
    return;
  }
  if (pushStrategy_) {
    pushStrategy_->Cancel();
  }
  SetPushedArea(Rect::Empty());
  SetIsPushingItems(false);
}

void MeshlyEditor::UpdatePushedArea() {
  if (isPushingItems_ && pushStrategy_) {
    SetPushedArea(pushStrategy_->OnViewportChanged());
  }
}

// --- Interaction states ---------------------------------------------------------------------------------

void MeshlyEditor::PushState(std::unique_ptr<EditorState> state, MouseButtonEventArgs* event) {
  EditorState* previous = states_.empty() ? nullptr : states_.back().get();
  states_.push_back(std::move(state));
  states_.back()->Enter(previous, event);
}

void MeshlyEditor::PopState() {
  if (states_.size() <= 1) {
    return;
  }
  std::unique_ptr<EditorState> state = std::move(states_.back());
  states_.pop_back();
  EditorState& popped = *state;
  // A state usually pops itself from one of its own handlers: it must outlive that call.
  if (retiredStates_.empty()) {
    QMetaObject::invokeMethod(this, [this] { retiredStates_.clear(); }, Qt::QueuedConnection);
  }
  retiredStates_.push_back(std::move(state));
  popped.Exit();
}

void MeshlyEditor::PopAllStates() {
  while (states_.size() > 1) {
    PopState();
  }
}

// --- Auto-panning ---------------------------------------------------------------------------------------

void MeshlyEditor::SetDisableAutoPanning(bool value) {
  if (Set(disableAutoPanning_, value, "DisableAutoPanning")) {
    OnDisableAutoPanningChanged(value);
  }
}

void MeshlyEditor::SetDisablePanning(bool value) {
  if (Set(disablePanning_, value, "DisablePanning")) {
    OnDisableAutoPanningChanged(disableAutoPanning_ || disablePanning_);
  }
}

void MeshlyEditor::OnDisableAutoPanningChanged(bool disable) {
  if (disable) {
    if (autoPanTimer_) {
      autoPanTimer_->stop();
    }
    return;
  }
  const double interval = AutoPanTickMilliseconds;
  if (!std::isfinite(interval) || interval < 0 || interval > std::numeric_limits<int>::max()) {
    throw ArgumentError("The auto-pan tick interval must be a finite, non-negative number of milliseconds.",
                        "interval");
  }
  if (!autoPanTimer_) {
    autoPanTimer_ = new QTimer(this);
    connect(autoPanTimer_, &QTimer::timeout, this, [this] { HandleAutoPanning(); });
  }
  autoPanTimer_->setInterval(static_cast<int>(std::lround(interval)));
  autoPanTimer_->start();
}

void MeshlyEditor::HandleAutoPanning() {
  if (isPanning_ || !isMouseCaptureWithin_) {
    return;
  }
  const double step = std::min(autoPanSpeed_, autoPanSpeed_ * AutoPanTickMilliseconds) / (zoom_ * 2);
  // The pointer keeps its place on screen while the graph moves under it: its graph location moves as well.
  Point location = location_;
  if (lastPointer_.X <= autoPanEdgeDistance_) {
    location.X -= step;
    mouseLocation_.X -= step;
  } else if (lastPointer_.X >= width() - autoPanEdgeDistance_) {
    location.X += step;
    mouseLocation_.X += step;
  }
  if (lastPointer_.Y <= autoPanEdgeDistance_) {
    location.Y -= step;
    mouseLocation_.Y -= step;
  } else if (lastPointer_.Y >= height() - autoPanEdgeDistance_) {
    location.Y += step;
    mouseLocation_.Y += step;
  }
  SetViewportLocation(location);
  CurrentState().HandleAutoPanning(nullptr);
}

// --- Properties -----------------------------------------------------------------------------------------

void MeshlyEditor::SetViewportZoom(double value) {
  zoomBase_ = value;
  ApplyZoom(CoerceViewportZoom(value, minZoom_, maxZoom_));
}

void MeshlyEditor::SetMinViewportZoom(double value) {
  if (!Set(minZoom_, CoerceMinViewportZoom(value), "MinViewportZoom")) {
    return;
  }
  Set(maxZoom_, CoerceMaxViewportZoom(maxZoomBase_, minZoom_), "MaxViewportZoom");
  ApplyZoom(CoerceViewportZoom(zoomBase_, minZoom_, maxZoom_));
}

void MeshlyEditor::SetMaxViewportZoom(double value) {
  maxZoomBase_ = value;
  if (Set(maxZoom_, CoerceMaxViewportZoom(value, minZoom_), "MaxViewportZoom")) {
    ApplyZoom(CoerceViewportZoom(zoomBase_, minZoom_, maxZoom_));
  }
}

void MeshlyEditor::ApplyZoom(double coerced) {
  if (coerced == zoom_) {
    return;
  }
  zoom_ = coerced;
  scalePart_ = Matrix::Scale(zoom_, zoom_);
  // The translation depends on the zoom too; refreshing it here keeps the transform right for any zoom change.
  UpdateTranslateParts();
  UpdateViewportSize();
  UpdateViewportTransform();
  UpdateAreaRectangles();
  UpdateDecoratorScale();
  UpdateLevelOfDetail();
  UpdateLargeGraphVisuals();
  OnViewportUpdated();
  emit PropertyChanged(QStringLiteral("ViewportZoom"));
  emit ViewportZoomChanged(zoom_);
}

void MeshlyEditor::SetViewportLocation(Point value) {
  if (value == location_) {
    return;
  }
  location_ = value;
  UpdateTranslateParts();
  OnViewportUpdated();
  UpdateViewportTransform();
  emit PropertyChanged(QStringLiteral("ViewportLocation"));
  emit ViewportLocationChanged(location_);
}

void MeshlyEditor::SetItemsExtent(const Rect& value) {
  if (Set(itemsExtent_, value, "ItemsExtent")) {
    UpdateScrollbars();
    UpdateLargeGraphVisuals();
  }
}

void MeshlyEditor::SetDecoratorsExtent(const Rect& value) { Set(decoratorsExtent_, value, "DecoratorsExtent"); }

void MeshlyEditor::SetIsMouseCaptureWithin(bool value) { Set(isMouseCaptureWithin_, value, "IsMouseCaptureWithin"); }

void MeshlyEditor::SetDisplayConnectionsOnTop(bool value) {
  if (!Set(connectionsOnTop_, value, "DisplayConnectionsOnTop")) {
    return;
  }
  if (value) {
    pseudoClasses_.insert(":connections-on-top");
  } else {
    pseudoClasses_.erase(":connections-on-top");
  }
  UpdateConnectionsLayerOrder();
}

// --- Transforms -----------------------------------------------------------------------------------------

void MeshlyEditor::UpdateTranslateParts() {
  translatePart_ = Matrix::Translation(-location_.X * zoom_, -location_.Y * zoom_);
  const QWidget* top = window();
  const double scaling = top ? top->devicePixelRatioF() : 1.0;
  dpiTranslatePart_ = Matrix::Translation(translatePart_.OffsetX * scaling, translatePart_.OffsetY * scaling);
}

void MeshlyEditor::UpdateViewportTransform() {
  viewportTransform_ = TransformGroup{{scalePart_, translatePart_}};
  dpiViewportTransform_ = TransformGroup{{scalePart_, dpiTranslatePart_}};
  // Everything moves, so everything repaints: saying so first lets the scene skip marking each of thousands of
  // items dirty (the items' scene transforms then follow lazily, as they are drawn or asked for).
  scene_->update();
  viewportLayer_->setTransform(QTransform(scalePart_.M11, 0, 0, scalePart_.M22, translatePart_.OffsetX,
                                          translatePart_.OffsetY));
  emit PropertyChanged(QStringLiteral("ViewportTransform"));
}

void MeshlyEditor::UpdateViewportSize() {
  Set(viewportSize_, Size{width() / zoom_, height() / zoom_}, "ViewportSize");
}

void MeshlyEditor::OnViewportUpdated() {
  items_->InvalidateUrgency();
  if (connectionsHost_) {
    connectionsHost_->InvalidateUrgency();
  }
  UpdateScrollbars();
  UpdatePushedArea();
  UpdateLargeGraphVisuals();
  emit ViewportUpdated();
}

void MeshlyEditor::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  setSceneRect(0, 0, width(), height());
  UpdateViewportSize();
  OnViewportUpdated();
}

// --- Zoom and bring-into-view ---------------------------------------------------------------------------

void MeshlyEditor::ZoomIn() {
  ZoomAtPosition(std::pow(2.0, 1.0 / 3.0), location_ + ToVector(viewportSize_) / 2);
}

void MeshlyEditor::ZoomOut() {
  ZoomAtPosition(std::pow(2.0, -1.0 / 3.0), location_ + ToVector(viewportSize_) / 2);
}

void MeshlyEditor::ZoomAtPosition(double factor, Point location) {
  if (disableZooming_) {
    return;
  }
  const double previous = zoom_;
  SetViewportZoom(previous * factor);
  if (std::abs(previous - zoom_) > 1e-7) {
    SetViewportLocation(ZoomedViewportLocation(location_, location, previous, zoom_));
  }
}

void MeshlyEditor::CancelBringIntoView() {
  if (bringIntoView_) {
    auto source = std::move(*bringIntoView_);
    bringIntoView_.reset();
    source.request_stop();
  }
  // A cancelled move must not leave the canvas locked: give back what it took, as it was before.
  if (bringIntoViewLocks_) {
    bringIntoViewLocks_ = false;
    SetIsPanning(lockedIsPanning_);
    SetDisablePanning(lockedDisablePanning_);
    SetDisableZooming(lockedDisableZooming_);
  }
}

void MeshlyEditor::BringIntoView(Point point, bool animated, std::function<void()> onFinish) {
  CancelBringIntoView();
  const Point target = point - ToVector(viewportSize_) / 2;
  if (!animated || target == location_) {
    SetViewportLocation(target);
    if (onFinish) {
      onFinish();
    }
    return;
  }
  const double distance = std::sqrt(LengthSquared(target - location_));
  const double seconds = BringIntoViewSeconds(distance, bringIntoViewSpeed_, zoom_, bringIntoViewMaxDuration_);
  if (std::isnan(seconds)) {
    // Refused before the locks are taken, so a bad speed never freezes the canvas.
    throw ArgumentError("The animation duration must be a finite, non-negative number of seconds.", "duration");
  }
  lockedIsPanning_ = isPanning_;
  lockedDisablePanning_ = disablePanning_;
  lockedDisableZooming_ = disableZooming_;
  SetIsPanning(true);
  SetDisablePanning(true);
  SetDisableZooming(true);
  bringIntoViewLocks_ = true;
  bringIntoView_.emplace();
  DependencyObjectExtensions::StartAnimation(
      *this, {[this] { return location_; }, [this](Point p) { SetViewportLocation(p); }}, target, seconds,
      bringIntoView_->get_token(), [this, onFinish = std::move(onFinish)](QObject*) {
        bringIntoView_.reset();
        bringIntoViewLocks_ = false;
        SetIsPanning(false);
        SetDisablePanning(false);
        SetDisableZooming(false);
        if (onFinish) {
          onFinish();
        }
      });
}

void MeshlyEditor::FitToScreen(std::optional<Rect> area) {
  const Rect rectangle = (area ? *area : FitExtent()).Inflate(FitToScreenMargin);
  if (!(rectangle.Width > 0) || !(rectangle.Height > 0)) {
    return;
  }
  const double factor =
      std::min(viewportSize_.Width / rectangle.Width, viewportSize_.Height / rectangle.Height);
  const Point centre = rectangle.Center();
  ZoomAtPosition(factor, centre);
  BringIntoView(centre, false);
}

Rect MeshlyEditor::FitExtent() const {
  if (items_->IsSettled()) {
    return itemsExtent_;
  }
  // While containers come in turns (and the extent is brought up to date only now and then), every item
  // counts where it will be placed, as large as the largest container made so far: fitting never has to
  // make thousands of containers at once.
  Size typical;
  bool any = false;
  for (int i = 0, n = items_->Count(); i < n; ++i) {
    if (const QGraphicsItem* container = items_->ContainerFromIndex(i)) {
      const QRectF bounds = container->boundingRect();
      typical = {std::max(typical.Width, bounds.width()), std::max(typical.Height, bounds.height())};
      any = true;
    }
  }
  Rect extent = itemsExtent_;
  bool empty = !any;
  for (int i = 0, n = items_->Count(); i < n; ++i) {
    if (const std::optional<Point> location = ItemLocationHint(items_->ItemAt(i))) {
      const Rect at(*location, typical);
      extent = empty ? at : extent.Union(at);
      empty = false;
    }
  }
  return extent;
}

// --- Logical scrolling ----------------------------------------------------------------------------------

void MeshlyEditor::UpdateScrollbars() {
  if (scrolling_) {
    return;
  }
  scrollOrigin_.reset();
  scroll_ = ComputeLogicalScroll(itemsExtent_, Rect(location_, viewportSize_));
  emit ScrollInvalidated();
}

void MeshlyEditor::SetOffset(Vector value) {
  if (!scrollOrigin_) {
    scrollOrigin_ = location_;
  }
  scrolling_ = true;
  scroll_.Offset = value;
  SetViewportLocation({std::min(itemsExtent_.X, scrollOrigin_->X) + value.X,
                       std::min(itemsExtent_.Y, scrollOrigin_->Y) + value.Y});
  emit ScrollInvalidated();
  scrolling_ = false;
}

bool MeshlyEditor::BringIntoView(Element* /*control*/, const Rect& /*rectangle*/) { return false; }

// --- Large graphs ---------------------------------------------------------------------------------------

void MeshlyEditor::UpdateLargeGraphVisuals() {
  if (largeGraphUpdatePosted_) {
    return;
  }
  largeGraphUpdatePosted_ = true;
  // Low priority: the pass runs after pending input and layout, once for a whole burst of changes.
  QCoreApplication::postEvent(this, new QEvent(kLargeGraphPass), Qt::LowEventPriority);
}

void MeshlyEditor::RunLargeGraphPass() {
  largeGraphUpdatePosted_ = false;
  UpdateItemViewportCulling();
  UpdateConnectionViewportCulling();
}

Rect MeshlyEditor::GetInflatedViewport(double margin) const {
  return InflatedViewport(Rect(location_, viewportSize_), zoom_, margin);
}

bool MeshlyEditor::IsItemContainerInViewport(const IViewportCullable& container, const Rect& viewport) {
  return IsItemInViewport(container.Location(), container.RenderedSize(), container.DesiredSize(), viewport);
}

void MeshlyEditor::SetLargeGraphVisibility(QGraphicsItem& element, bool visible) {
  if (element.isVisible() != visible) {
    element.setVisible(visible);
  }
}

std::uint64_t MeshlyEditor::GraphChangeCount() const { return drawList_->ChangeCount(); }

void MeshlyEditor::UpdateItemViewportCulling() {
  const int count = ItemCount();
  const bool active = enableViewportCulling_ && static_cast<std::uint32_t>(count) >= viewportCullingMinimumItems_ &&
                      viewportSize_.Width > 0 && viewportSize_.Height > 0;
  const Rect viewport = GetInflatedViewport(viewportCullingMargin_);
  // While no item reported a change, an item container left shown whose rectangle meets the viewport stays as
  // it is, and one hidden for lying outside stays hidden unless its selection or a preview shows it: the pass
  // places only the others (at a pan step, the few near the margin's edge).
  const bool kept = itemCulling_.Holds(drawList_->ChangeCount(), count, active, false);
  itemCulling_.Begin(kept, count);
  std::vector<int> skippedShown, skippedHidden;
  {
    const GraphDrawList::CullingPass pass(*drawList_);
    for (int i = 0; i < count; ++i) {
      if (kept && itemCulling_.StaysShown(i, viewport)) {
        if (VerifyCulling) skippedShown.push_back(i);
        continue;
      }
      QGraphicsItem* child = items_->ContainerFromIndex(i);
      // Nearly always an item container; a cast to the interface costs more than the rest of the test.
      const bool itemContainer = child && child->type() == ItemContainer::Type;
      const IViewportCullable* container = itemContainer ? static_cast<const ItemContainer*>(child)
                                                         : dynamic_cast<const IViewportCullable*>(child);
      if (!container) {
        itemCulling_.Keep(i, std::nullopt, true);
        continue;
      }
      const bool own = active && (container->IsSelected() || container->HasPreviewSelection() ||
                                  container->IsPreviewingLocation());
      if (kept && !own && itemCulling_.StaysOutside(i, viewport) && !child->isVisible()) {
        if (VerifyCulling) skippedHidden.push_back(i);
        continue;
      }
      const std::optional<Rect> rect =
          ItemCullingRect(container->Location(), container->RenderedSize(), container->DesiredSize());
      const bool visible = !active || own || !rect || rect->Intersects(viewport);
      if (visible && !child->isVisible()) {
        // Hidden items are not arranged; put it where it belongs now.
        child->setPos(ToQPointF(container->Location()));
      }
      SetLargeGraphVisibility(*child, visible);
      // Only item containers report every change of their place, size and visibility; others are read each time.
      itemCulling_.Keep(i, rect, visible && itemContainer, !visible && itemContainer);
    }
  }
  itemCulling_.Commit(drawList_->ChangeCount(), active, false);
  // What was passed over must be what the full rules decide: in the viewport (so its own state does not matter)
  // and visible, or outside it, neither selected nor previewed, and hidden.
  const auto check = [&](const std::vector<int>& skipped, bool shown) {
    for (const int i : skipped) {
      QGraphicsItem* child = items_->ContainerFromIndex(i);
      const auto* container = dynamic_cast<const IViewportCullable*>(child);
      if (container && (IsItemContainerInViewport(*container, viewport) != shown || child->isVisible() != shown ||
                        (!shown && (container->IsSelected() || container->HasPreviewSelection() ||
                                    container->IsPreviewingLocation())))) {
        qFatal("A kept culling decision is stale: an item did not report a change");
      }
    }
  };
  check(skippedShown, true);
  check(skippedHidden, false);
}

void MeshlyEditor::UpdateConnectionViewportCulling() {
  if (!connectionsHost_) {
    return;
  }
  const bool active = enableConnectionViewportCulling_ &&
                      static_cast<std::uint32_t>(connectionsHost_->ItemCount()) >= connectionCullingMinimum_ &&
                      viewportSize_.Width > 0 && viewportSize_.Height > 0;
  const GraphDrawList::CullingPass pass(*drawList_);
  connectionsHost_->ApplyViewportCulling(*this, active, GetInflatedViewport(connectionCullingMargin_));
}

bool MeshlyEditor::ShouldSimplifyConnectionGeometry() const {
  return enableSimplification_ && static_cast<std::uint32_t>(GetConnectionCount()) >= simplificationMinimum_;
}

bool MeshlyEditor::ShouldThrottleRealtimeSelection() const {
  return autoThrottle_ && static_cast<std::uint32_t>(ItemCount()) >= throttleMinimumItems_ &&
         throttleMilliseconds_ > 0;
}

// --- Input ----------------------------------------------------------------------------------------------

bool MeshlyEditor::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride: {
      // A key that runs one of the route's commands here is the editor's, not a window shortcut's.
      const KeyEvent key = ToKeyEvent(*static_cast<QKeyEvent*>(event), this);
      if (TranslateCommandGesture(key, false)) {
        event->accept();
        return true;
      }
      break;
    }
    case QEvent::WindowDeactivate:
      LoseCapture();
      break;
    default:
      if (event->type() == kLargeGraphPass) {
        RunLargeGraphPass();
        return true;
      }
      break;
  }
  return QGraphicsView::event(event);
}

void MeshlyEditor::UpdateMouseLocation(QPointF viewPosition) {
  SetMouseLocation(ToPoint(itemsHost_->mapFromScene(mapToScene(viewPosition.toPoint()))));
  // Auto-panning reads this. Presses refresh it too: a tap, or a window that appeared under a still
  // pointer, presses with no move before it, and a tick would pan towards wherever the pointer once was.
  lastPointer_ = ToPoint(viewPosition);
}

// --- Pointer capture ------------------------------------------------------------------------------------

Element* MeshlyEditor::CapturedElement() const {
  if (editorCaptured_) {
    return const_cast<MeshlyEditor*>(this);
  }
  QGraphicsItem* grabber = scene_->mouseGrabberItem();
  return grabber ? dynamic_cast<Element*>(grabber) : nullptr;
}

void MeshlyEditor::CapturePointer(Element* element) {
  if (element == this) {
    if (QGraphicsItem* grabber = scene_->mouseGrabberItem()) {
      grabber->ungrabMouse();
    }
    editorCaptured_ = true;
    return;
  }
  if (editorCaptured_) {
    ReleaseEditorCapture();
  }
  if (auto* item = dynamic_cast<QGraphicsItem*>(element); item && item->scene() == scene_.get()) {
    if (scene_->mouseGrabberItem() != item) {
      item->grabMouse();
    }
  } else if (!element) {
    if (QGraphicsItem* grabber = scene_->mouseGrabberItem()) {
      grabber->ungrabMouse();
    }
  }
}

void MeshlyEditor::ReleaseEditorCapture() {
  if (!editorCaptured_) {
    return;
  }
  editorCaptured_ = false;
  // Losing the capture ends every running operation as completed, and stops auto-panning.
  PropagateMouseCapturedWithin(this, false);
  PopAllStates();
}

void MeshlyEditor::LoseCapture() {
  CapturePointer(nullptr);
  rightPressed_ = false;
  heldContextMenu_.reset();
}

void MeshlyEditor::focusOutEvent(QFocusEvent* event) {
  // A popup or another window takes the pointer along with the focus.
  if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason) {
    LoseCapture();
  }
  QGraphicsView::focusOutEvent(event);
}

void MeshlyEditor::hideEvent(QHideEvent* event) {
  LoseCapture();
  QGraphicsView::hideEvent(event);
}

// --- Pointer routing ------------------------------------------------------------------------------------

Point MeshlyEditor::RootPosition(QPointF viewPosition) const {
  return ToPoint(mapToScene(viewPosition.toPoint()));
}

void MeshlyEditor::mousePressEvent(QMouseEvent* event) { HandlePointerPressed(event, false); }

void MeshlyEditor::mouseDoubleClickEvent(QMouseEvent* event) { HandlePointerPressed(event, true); }

void MeshlyEditor::HandlePointerPressed(QMouseEvent* event, bool doubleClick) {
  UpdateMouseLocation(event->position());
  if (event->button() == Qt::RightButton) {
    rightPressed_ = true;
    heldContextMenu_.reset();
  }
  // Before anything inside sees the press: a press anywhere takes the capture from whatever held it.
  if (!isMouseCaptureWithin_) {
    CapturePointer(nullptr);
  }
  // While the editor holds the capture, a further button's press is the editor's alone.
  if (!editorCaptured_) {
    if (doubleClick) {
      QGraphicsView::mouseDoubleClickEvent(event);
    } else {
      QGraphicsView::mousePressEvent(event);
    }
    if (scene_->mouseGrabberItem()) {
      event->accept();
      return;  // an item inside took the press
    }
    setFocus(Qt::MouseFocusReason);
    CapturePointer(this);
    PropagateMouseCapturedWithin(this, true);
  }
  PointerPressedEvent press = ToPressedEvent(*event, RootPosition(event->position()), this, pointer_.get());
  MouseButtonEventArgs args(press);
  CurrentState().HandleMouseDown(args);
  event->accept();
}

void MeshlyEditor::mouseMoveEvent(QMouseEvent* event) {
  UpdateMouseLocation(event->position());
  if (!editorCaptured_) {
    QGraphicsView::mouseMoveEvent(event);
  }
  PointerEvent move = ToMovedEvent(*event, RootPosition(event->position()), this, pointer_.get());
  MouseEventArgs args(&move);
  CurrentState().HandleMouseMove(args);
}

void MeshlyEditor::mouseReleaseEvent(QMouseEvent* event) {
  UpdateMouseLocation(event->position());
  releaseHandled_ = false;
  if (!editorCaptured_) {
    QGraphicsView::mouseReleaseEvent(event);
  }
  // A release an item inside handled does not reach the editor.
  if (!releaseHandled_) {
    PointerReleasedEvent release = ToReleasedEvent(*event, RootPosition(event->position()), this, pointer_.get());
    MouseButtonEventArgs args(release);
    CurrentState().HandleMouseUp(args);
    if (editorCaptured_ && !AnyButtonDown(event->buttons())) {
      ReleaseEditorCapture();
    }
    if (isSelecting_) {
      release.SetHandled(true);
    }
    releaseHandled_ = release.Handled();
  }
  if (event->button() == Qt::RightButton) {
    DeliverHeldContextMenu(!releaseHandled_);
  }
  event->accept();
}

void MeshlyEditor::DeliverHeldContextMenu(bool open) {
  rightPressed_ = false;
  std::unique_ptr<QContextMenuEvent> held = std::move(heldContextMenu_);
  if (!held || !open) {
    return;
  }
  // Through the usual route: the items under the pointer, then the editor and its parents.
  deliveringContextMenu_ = true;
  QContextMenuEvent request(QContextMenuEvent::Mouse, held->pos(), held->globalPos(), held->modifiers());
  QApplication::sendEvent(viewport(), &request);
  deliveringContextMenu_ = false;
}

// --- Keys -----------------------------------------------------------------------------------------------

bool MeshlyEditor::TranslateCommandGesture(const KeyEvent& key, bool execute) {
  if (key.Key == Key::None) {
    return false;
  }
  Element* target = ElementOfItem(scene_->focusItem());
  if (!target) {
    target = this;
  }
  // Each element of the route offers the commands of its own and its class's bindings, nearest first.
  for (Element* e = target; e; e = e->VisualParent()) {
    std::vector<std::shared_ptr<CommandBinding>> bindings = e->CommandBindings();
    const auto classBindings = CommandManager::ClassCommandBindings(std::type_index(typeid(*e)));
    bindings.insert(bindings.end(), classBindings.begin(), classBindings.end());
    for (const auto& binding : bindings) {
      const RoutedCommand* command = binding ? binding->Command() : nullptr;
      if (!command) {
        continue;
      }
      const auto& gestures = command->Gestures();
      const bool matches = std::any_of(gestures.begin(), gestures.end(), [&](const auto& gesture) {
        return gesture && gesture->Matches(target, key);
      });
      if (matches && command->CanExecute(std::any(), target)) {
        if (execute) {
          command->Execute(std::any(), target);
        }
        return true;
      }
    }
  }
  return false;
}

void MeshlyEditor::keyPressEvent(QKeyEvent* event) {
  // The focused item sees the key first; the base key handling of the items control does not run.
  event->ignore();
  QCoreApplication::sendEvent(scene_.get(), event);
  if (event->isAccepted()) {
    return;
  }
  const KeyEvent key = ToKeyEvent(*event, this);
  event->setAccepted(TranslateCommandGesture(key, true));
}

void MeshlyEditor::keyReleaseEvent(QKeyEvent* event) {
  if (event->isAutoRepeat()) {
    event->ignore();
    return;
  }
  event->ignore();
  QCoreApplication::sendEvent(scene_.get(), event);
  if (event->isAccepted()) {
    return;
  }
  KeyEvent key = ToKeyEvent(*event, this);
  key.SetHandled(false);
  CurrentState().HandleKeyUp(key);
  event->setAccepted(key.Handled());
}

void MeshlyEditor::wheelEvent(QWheelEvent* event) {
  // Items under the pointer see the wheel first.
  QGraphicsView::wheelEvent(event);
  if (event->isAccepted()) {
    return;
  }
  UpdateMouseLocation(event->position());
  PointerWheelEvent wheel = ToWheelEvent(*event, ToPoint(mapToScene(event->position().toPoint())), this);
  MouseWheelEventArgs args(&wheel);
  CurrentState().HandleMouseWheel(args);
  if (!args.Handled() && args.Modifiers() == EditorGestures::Instance().Editor.ZoomModifier) {
    ZoomAtPosition(WheelZoomFactor(wheel.Delta.Y), mouseLocation_);
    args.SetHandled(true);
  }
  event->setAccepted(args.Handled());
}

bool MeshlyEditor::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ContextMenu && !deliveringContextMenu_) {
    auto* request = static_cast<QContextMenuEvent*>(event);
    // Some platforms ask for the menu with the right press: the release decides (a pan opens none).
    if (request->reason() == QContextMenuEvent::Mouse && rightPressed_) {
      heldContextMenu_ = std::make_unique<QContextMenuEvent>(request->reason(), request->pos(), request->globalPos(),
                                                             request->modifiers());
      event->accept();
      return true;
    }
  }
  if (event->type() == QEvent::NativeGesture) {
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() == Qt::ZoomNativeGesture) {
      // The state sees a wheel without a pointer event (no delta, no modifiers); what it marks on that wheel
      // does not mark the magnify itself.
      MouseWheelEventArgs args(nullptr);
      CurrentState().HandleMouseWheel(args);
      if (ToKeyModifiers(gesture->modifiers()) == EditorGestures::Instance().Editor.ZoomModifier) {
        UpdateMouseLocation(gesture->position());
        ZoomAtPosition(MagnifyZoomFactor(gesture->value()), mouseLocation_);
        event->accept();
        return true;
      }
    }
  }
  return QGraphicsView::viewportEvent(event);
}

// --- Element --------------------------------------------------------------------------------------------

Element* MeshlyEditor::VisualParent() const { return ElementOfWidget(parentWidget()); }

std::vector<Element*> MeshlyEditor::VisualChildren() const {
  std::vector<Element*> children;
  CollectElements(viewportLayer_, children);
  return children;
}

Element* MeshlyEditor::InputHitTest(Point point) const {
  const QPointF scenePoint(point.X, point.Y);
  for (QGraphicsItem* item : scene_->items(scenePoint, Qt::IntersectsItemShape, Qt::DescendingOrder)) {
    QGraphicsItem* carrier = item;
    while (carrier && !dynamic_cast<Element*>(carrier)) {
      carrier = carrier->parentItem();
    }
    auto* element = carrier ? dynamic_cast<Element*>(carrier) : nullptr;
    if (element && carrier->isVisible() && element->IsEnabled() && element->IsHitTestVisible()) {
      return element;
    }
  }
  const bool inside = point.X >= 0 && point.Y >= 0 && point.X < width() && point.Y < height();
  return inside && isEnabled() ? const_cast<MeshlyEditor*>(this) : nullptr;
}

}  // namespace quorb::canvas
