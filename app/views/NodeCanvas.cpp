// NodeCanvas and NodeCard: the canvas bound to a flow editor, and the node card.
#include "app/views/NodeCanvas.h"

#include "app/views/AppPalette.h"
#include "app/views/ContextMenus.h"
#include "app/views/StatusColors.h"
#include "app/views/StyleSheet.h"
#include "app/views/ViewModelItems.h"
#include "editor-control/CommandTargetTracker.h"
#include "editor-control/EditorCommands.h"
#include "editor-control/ICommand.h"
#include "editor-control/ItemContainer.h"
#include "editor-control/SolidFill.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneHoverEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <any>
#include <cmath>
#include <set>
#include <utility>

namespace quorb::views {
namespace {

constexpr QRgb kCardBackgroundRgb = 0xFF10141D;
constexpr QRgb kCardHeaderRgb = 0xFF171C29;
constexpr QRgb kCardTextRgb = 0xFFC9CFDD;
constexpr QRgb kConnectorTextRgb = 0xFFAAB2C4;
const QColor kCardText = QColor::fromRgba(kCardTextRgb);
const QColor kBreakpoint = QColor::fromRgba(0xFFE51400);
const QColor kGridDot = QColor::fromRgba(0xFF20283A);

// One brush per colour, shared by every card and connector: zoomed out thousands of cards are filled per
// frame, and a brush of each card's own would be fetched from its own memory every time.
template <QRgb Colour>
const QBrush& SharedBrush() {
  static const QBrush brush(QColor::fromRgba(Colour), Qt::SolidPattern);
  return brush;
}

canvas::Point ToPoint(QPointF p) { return {p.x(), p.y()}; }
QPointF ToQPoint(canvas::Point p) { return {p.X, p.Y}; }

// Runs when `object` announces `name`, until `context` is gone; the object's other announcements do not
// visit it.
void WhenChanged(ObservableObject* object, const char* name, QObject* context, std::function<void()> action) {
  object->WhenChanged(QString::fromLatin1(name), context, std::move(action));
}

// One of the editor's commands as the canvas control runs it, with the canvas's parameter turned into the
// editor's.
class CanvasCommand final : public canvas::ICommand {
public:
  using Convert = std::function<std::optional<std::any>(const std::any&)>;
  CanvasCommand(quorb::ICommand& command, Convert convert) : command_(command), convert_(std::move(convert)) {}

  bool CanExecute(const std::any& parameter) const override {
    return command_.CanExecute() && convert_(parameter).has_value();
  }
  void Execute(const std::any& parameter) override {
    if (const std::optional<std::any> converted = convert_(parameter)) command_.ExecuteWith(*converted);
  }

private:
  quorb::ICommand& command_;
  Convert convert_;
};

// A connector whose right click opens the menu of its connections; a connector without connections has an
// empty menu and opens nothing.
template <class Base>
class MenuConnector final : public Base {
protected:
  void OnContextMenuRequested(QGraphicsSceneContextMenuEvent& event) override {
    auto* vm = dynamic_cast<editor::ConnectorViewModel*>(this->DataContext());
    if (!vm || !event.widget()) return;
    if (PopUpContextMenu(vm->ContextMenuItems().Items(), *event.widget(), event.screenPos())) event.accept();
  }
};

// A node's connector drawn as the canvas's input or output connector, following the view model's title and
// connected state and writing its anchor back.
template <class Connector>
std::unique_ptr<QGraphicsItem> BuildConnector(QObject* data) {
  auto* vm = dynamic_cast<editor::ConnectorViewModel*>(data);
  auto connector = std::make_unique<MenuConnector<Connector>>();
  connector->SetDataContext(data);
  connector->SetBackground(SharedBrush<kCardBackgroundRgb>());
  connector->SetForeground(SharedBrush<kConnectorTextRgb>());
  connector->SetBorderBrush(SharedBrush<kQuorbAccentColor>());
  if (!vm) return connector;
  Connector* raw = connector.get();
  raw->SetHeader(vm->Title());
  raw->SetIsConnected(vm->IsConnected());
  WhenChanged(vm, "Title", raw, [raw, vm] { raw->SetHeader(vm->Title()); });
  WhenChanged(vm, "IsConnected", raw, [raw, vm] { raw->SetIsConnected(vm->IsConnected()); });
  QPointer<editor::ConnectorViewModel> weak(vm);
  raw->AnchorChanged.Connect([weak](canvas::Point anchor) {
    if (weak) weak->SetAnchor(ToQPoint(anchor));
  });
  return connector;
}

}  // namespace

// The card's run-state frame, drawn above the connector rows so a thick border stays whole. Takes no input.
class NodeCard::StatusFrame final : public canvas::PlainItem {
public:
  explicit StatusFrame(NodeCard& card) : canvas::PlainItem(&card), card_(card) {
    setZValue(10);
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
  }
  void SetRect(const QRectF& rect) {
    if (rect == rect_) return;
    prepareGeometryChange();
    rect_ = rect;
  }
  QRectF boundingRect() const override { return rect_; }
  QPainterPath shape() const override { return {}; }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override { Draw(*painter, card_, rect_); }

  // Draws the frame of `card` around `r` (the frame sits at the card's origin, so both share coordinates).
  // UI thread only.
  static void Draw(QPainter& painter, const NodeCard& card, const QRectF& r) {
    const editor::NodeExecutionState state = card.status_;
    const QMarginsF border = NodeStatusBorderThickness(state);
    const QBrush& brush = NodeStatusBrush(state);
    canvas::FillBorder(painter, r, border, brush);
  }

private:
  NodeCard& card_;
  QRectF rect_;
};

// ---- NodeCard ----

NodeCard::NodeCard(editor::NodeViewModel& node) : node_(node) {
  titleFont_.setPixelSize(11);
  titleFont_.setWeight(QFont::DemiBold);
  badgeFont_.setPixelSize(10);
  smallBadgeFont_.setPixelSize(9);
  SetBackground(SharedBrush<kCardBackgroundRgb>());
  SetContentBrush(SharedBrush<kCardBackgroundRgb>());
  SetHeaderBrush(SharedBrush<kCardHeaderRgb>());
  SetForeground(SharedBrush<kCardTextRgb>());
  // The header row is drawn by the card itself; a non-text header keeps the node's header band.
  SetHeader(QVariant::fromValue(1));
  SetInputConnectorTemplate(std::make_shared<canvas::DataTemplate>(&BuildConnector<canvas::NodeInput>));
  SetOutputConnectorTemplate(std::make_shared<canvas::DataTemplate>(&BuildConnector<canvas::NodeOutput>));
  SetInput(std::make_shared<ViewModelItems<editor::ConnectorViewModel>>(node.Input()));
  SetOutput(std::make_shared<ViewModelItems<editor::ConnectorViewModel>>(node.Output()));
  setAcceptHoverEvents(true);
  frame_ = new StatusFrame(*this);
  connect(&node, &ObservableObject::PropertyChanged, this, [this](const QString& name) {
    // Only what the card shows; a run refresh raises several changes on every card, so each does the least
    // it can: one lookup, and no repaint of a card the canvas has hidden (it repaints when shown).
    enum class Shown { Nothing, Status, Tip, Look, Header };
    static const QHash<QString, Shown> kShown = {
        {QStringLiteral("Status"), Shown::Status},         {QStringLiteral("StatusTip"), Shown::Tip},
        {QStringLiteral("GlowBright"), Shown::Look},       {QStringLiteral("HasBreakpoint"), Shown::Look},
        {QStringLiteral("Title"), Shown::Header},          {QStringLiteral("LiveStatus"), Shown::Header},
        {QStringLiteral("ElapsedText"), Shown::Header},    {QStringLiteral("HasBadges"), Shown::Header},
        {QStringLiteral("HasOverflow"), Shown::Header},    {QStringLiteral("OverflowCount"), Shown::Header},
        {QStringLiteral("TeardownOrder"), Shown::Header},  {QStringLiteral("Badges"), Shown::Header},
    };
    switch (kShown.value(name, Shown::Nothing)) {
      case Shown::Status:
        Refresh();
        break;
      case Shown::Tip:
        if (const QString tip = node_.StatusTip().value_or(QString()); tip != toolTip()) setToolTip(tip);
        break;
      case Shown::Look:
        glow_ = GlowLookFor(node_.IsRunning(), node_.GlowBright(), node_.IsPausedState());
        if (isVisible()) update(boundingRect());
        break;
      case Shown::Header:
        LayOutHeader();
        InvalidateMeasure();
        update(boundingRect());
        break;
      case Shown::Nothing:
        break;
    }
  });
  connect(&node.Badges(), &QAbstractItemModel::modelReset, this, [this] {
    LayOutHeader();
    InvalidateMeasure();
  });
  LayOutHeader();
  InvalidateMeasure();
  Refresh();
  setToolTip(node_.StatusTip().value_or(QString()));
}

QRectF NodeCard::GutterRect() const { return {0, 0, kGutterWidth, HeaderRect().height()}; }

void NodeCard::LayOutHeader() {
  badges_.clear();
  const double height = kHeaderHeight;
  double x = kGutterWidth;
  const QFontMetricsF title(titleFont_);
  titleRect_ = QRectF(x, 0, title.horizontalAdvance(node_.Title()), height);
  x = titleRect_.right() + 6;
  const auto add = [&](const QString& text, const QFont& font, QColor background, QColor foreground, double padX,
                       QString tip) {
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(text) + 2 * padX, metrics.height() + 2);
    badges_.push_back({QRectF(QPointF(x, (height - size.height()) / 2), size), text, background, foreground, tip});
    return size.width();
  };
  if (node_.LiveStatus()) x += add(*node_.LiveStatus(), badgeFont_, QColor::fromRgba(0xFF1976D2), Qt::white, 4, {}) + 6;
  if (node_.ElapsedText()) {
    x += add(*node_.ElapsedText(), badgeFont_, QColor::fromRgba(0xFF3D2E00), QColor::fromRgba(0xFFFFD54F), 4, {}) + 6;
  }
  if (node_.HasBadges()) {
    for (const auto& badge : node_.Badges()) {
      x += add(badge.Display(), smallBadgeFont_, QColor::fromRgba(0xFF6A1B9A), Qt::white, 3, badge.ScopeId()) + 2;
    }
    x += 4;
  }
  if (node_.HasOverflow()) {
    x += add(QStringLiteral("+%1").arg(node_.OverflowCount()), smallBadgeFont_, QColor::fromRgba(0xFF4A148C),
             Qt::white, 3, node_.TeardownOrder()) + 6;
  }
  headerWidth_ = x + kStripPaddingX;
}

void NodeCard::Refresh() {
  status_ = node_.Status();
  glow_ = GlowLookFor(node_.IsRunning(), node_.GlowBright(), node_.IsPausedState());
  // Setting an equal opacity still goes through the item's change notification: compare first.
  const double opacity = NodeStatusOpacity(node_.Status());
  if (opacity != this->opacity()) setOpacity(opacity);
  frame_->SetRect(Node::boundingRect());
  // The card's area holds its frame, so one update repaints both.
  if (isVisible()) update(boundingRect());
}

QRectF NodeCard::boundingRect() const {
  return Node::boundingRect().adjusted(-kGlowMargin - 2, -kGlowMargin - 2, kGlowMargin + 2, kGlowMargin + 2);
}

void NodeCard::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) {
  const NodeGlowLook& glow = glow_;
  if (glow.Visible) {
    painter->save();
    painter->setOpacity(painter->opacity() * glow.Opacity);
    painter->setPen(QPen(glow.Colour, 3));
    painter->setBrush(Qt::NoBrush);
    const QRectF ring = Node::boundingRect().adjusted(-kGlowMargin + 1.5, -kGlowMargin + 1.5, kGlowMargin - 1.5,
                                                      kGlowMargin - 1.5);
    painter->drawRoundedRect(ring, 8, 8);
    painter->restore();
  }
  if (IsSimplified()) {
    Node::paint(painter, option, widget);
    // Zoomed out the frame item is hidden and drawn here, right after the card as it would be (the rows
    // that lie between them are hidden too): one item fewer to visit for each of thousands of cards.
    StatusFrame::Draw(*painter, *this, Node::boundingRect());
    return;
  }
  frame_->SetRect(Node::boundingRect());
  Node::paint(painter, option, widget);
}

void NodeCard::SetSimplified(bool value) {
  Node::SetSimplified(value);
  // The hidden frame does not follow the card's size: it catches up before it shows again.
  if (!value) frame_->SetRect(Node::boundingRect());
  frame_->setVisible(!value);
}

void NodeCard::PaintOverlay(QPainter& painter, bool simplified) {
  if (simplified) return;
  painter.save();
  painter.setPen(Qt::NoPen);
  if (node_.HasBreakpoint()) {
    const QRectF gutter = GutterRect();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(kBreakpoint);
    const QRectF dot(gutter.center().x() - kDotSize / 2, gutter.center().y() - kDotSize / 2, kDotSize, kDotSize);
    QPainterPath circle;
    circle.addEllipse(dot);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(circle, kBreakpoint);
  }
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setFont(titleFont_);
  painter.setPen(kCardText);
  painter.drawText(titleRect_, Qt::AlignVCenter | Qt::AlignLeft, node_.Title());
  for (const Badge& badge : badges_) {
    QPainterPath path;
    path.addRoundedRect(badge.Rect, 3, 3);
    painter.fillPath(path, badge.Background);
    painter.setPen(badge.Foreground);
    painter.setFont(badge.Text.startsWith('+') || badge.Background == QColor::fromRgba(0xFF6A1B9A) ? smallBadgeFont_
                                                                                                     : badgeFont_);
    painter.drawText(badge.Rect, Qt::AlignCenter, badge.Text);
  }
  painter.restore();
}

void NodeCard::hoverMoveEvent(QGraphicsSceneHoverEvent* event) {
  QString tip = node_.StatusTip().value_or(QString());
  for (const Badge& badge : badges_) {
    if (badge.Rect.contains(event->pos()) && !badge.ToolTip.isEmpty()) tip = badge.ToolTip;
  }
  setToolTip(tip);
  Node::hoverMoveEvent(event);
}

// ---- NodeCanvas ----

NodeCanvas::NodeCanvas(QWidget* parent) : MeshlyEditor(parent) {
  // Class command bindings answer for an element's exact type only: the canvas, a type of its own, takes the
  // editor's commands (zoom, select all, bring into view, fit, align) and their key gestures for itself.
  static const bool commandsRegistered = [] {
    canvas::EditorCommands::Register(typeid(NodeCanvas));
    return true;
  }();
  (void)commandsRegistered;
  // The canvas's routed commands go to the focused element and are asked again on input (once per application).
  canvas::CommandTargetTracker::Install(*QCoreApplication::instance());
  setObjectName(QStringLiteral("NodeCanvas"));
  setFocusPolicy(Qt::StrongFocus);
  SetDisplayConnectionsOnTop(true);
  SetGridCellSize(16);
  SetContainerBatching(kBatchedCardsFrom);
  // The dot grid: one dot per 16 × 16 tile on the window's background, fixed to the view.
  QPixmap tile(16, 16);
  tile.fill(QColor::fromRgba(kQuorbBackgroundColor));
  {
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kGridDot);
    painter.drawEllipse(QPointF(1, 1), 0.65, 0.65);
  }
  SetBackground(QBrush(tile));

  auto theme = std::make_shared<canvas::ControlTheme>();
  theme->TargetType = "ItemContainer";
  theme->Setters = {{"BorderBrush", QVariant::fromValue(QBrush(QColor::fromRgba(kTransparent)))},
                    {"SelectedBrush", QVariant::fromValue(QBrush(QColor::fromRgba(kQuorbAccentColor)))},
                    {"SelectedBorderThickness", QVariant(2.0)}};
  SetItemContainerTheme(theme);
  SetItemTemplate(std::make_shared<canvas::DataTemplate>([](QObject* data) -> std::unique_ptr<QGraphicsItem> {
    auto* node = dynamic_cast<editor::NodeViewModel*>(data);
    if (!node) return nullptr;
    return std::make_unique<NodeCard>(*node);
  }));
  SetConnectionTemplate(std::make_shared<canvas::DataTemplate>([](QObject* data) -> std::unique_ptr<QGraphicsItem> {
    auto* item = dynamic_cast<ConnectionItem*>(data);
    editor::ConnectionViewModel* connection = item ? item->Connection().get() : nullptr;
    auto shape = std::make_unique<canvas::CircuitConnection>();
    shape->SetDataContext(data);
    shape->SetStrokeThickness(2);
    if (!connection) return shape;
    canvas::CircuitConnection* raw = shape.get();
    editor::ConnectorViewModel* source = connection->Source().get();
    editor::ConnectorViewModel* target = connection->Target().get();
    const auto place = [raw, source, target] {
      raw->SetSource(ToPoint(source->Anchor()));
      raw->SetTarget(ToPoint(target->Anchor()));
    };
    const auto colour = [raw, source, target] {
      const auto from = source->Owner();
      const auto to = target->Owner();
      const QColor c = ConnectionColour(from && from->IsSelected(), to && to->IsSelected());
      raw->SetStroke(c);
      raw->SetFill(c);
    };
    place();
    colour();
    WhenChanged(source, "Anchor", raw, place);
    WhenChanged(target, "Anchor", raw, place);
    if (const auto owner = source->Owner()) WhenChanged(owner.get(), "IsSelected", raw, colour);
    if (const auto owner = target->Owner()) WhenChanged(owner.get(), "IsSelected", raw, colour);
    return shape;
  }));
}

NodeCanvas::~NodeCanvas() { SetEditor(nullptr); }

QColor NodeCanvas::ConnectionColour(bool sourceSelected, bool targetSelected) {
  if (sourceSelected) return QColor::fromRgba(kQuorbOutgoingConnectionColor);
  if (targetSelected) return QColor::fromRgba(kQuorbIncomingConnectionColor);
  return QColor::fromRgba(kQuorbAccentColor);
}

void NodeCanvas::SetEditor(editor::GraphEditorViewModel* editor) {
  for (const auto& link : links_) disconnect(link);
  links_.clear();
  ConnectionCompletedCommand.reset();
  RemoveConnectionCommand.reset();
  ItemsDragCompletedCommand.reset();
  SetConnections(nullptr);
  SetSelectedItems(nullptr);
  SetItemsSource(nullptr);
  SetDataContext(nullptr);
  connectionItems_.clear();
  editor_ = editor;
  if (!editor) return;

  SetDataContext(editor);
  SetViewportZoom(editor->ViewportZoom());
  SetViewportLocation(ToPoint(editor->ViewportLocation()));
  using Nodes = ViewModelItems<editor::NodeViewModel>;
  SetItemsSource(std::make_shared<Nodes>(editor->Nodes()));
  SetSelectedItems(std::make_shared<Nodes>(editor->SelectedNodes(), &editor->Nodes()));
  SetConnections(std::make_shared<ViewModelItems<editor::ConnectionViewModel>>(
      editor->Connections(), nullptr,
      [this](const std::shared_ptr<editor::ConnectionViewModel>& connection) -> QObject* {
        auto& item = connectionItems_[connection.get()];
        if (!item) item = std::make_unique<ConnectionItem>(connection);
        return item.get();
      },
      [this, weak = QPointer<editor::GraphEditorViewModel>(editor)](const canvas::CollectionChange& change) {
        // Drop the objects of connections that left the list, once the canvas has let go of them.
        if (change.Action != canvas::CollectionChangeAction::Remove &&
            change.Action != canvas::CollectionChangeAction::Reset) {
          return;
        }
        if (!weak) return;
        std::set<const editor::ConnectionViewModel*> live;
        for (const auto& connection : weak->Connections()) live.insert(connection.get());
        std::erase_if(connectionItems_, [&](const auto& entry) { return !live.count(entry.first); });
      }));

  QPointer<editor::GraphEditorViewModel> weak(editor);
  ConnectionCompletedCommand = std::make_shared<CanvasCommand>(
      editor->ConnectCommand(), [weak](const std::any& parameter) -> std::optional<std::any> {
        const auto* pair = std::any_cast<std::pair<QObject*, QObject*>>(&parameter);
        if (!weak || !pair) return std::nullopt;
        const auto resolve = [&](QObject* object) -> editor::GraphEditorViewModel::ConnectorPtr {
          auto* connector = dynamic_cast<editor::ConnectorViewModel*>(object);
          const auto owner = connector ? connector->Owner() : nullptr;
          if (!owner) return nullptr;
          return weak->FindConnector(owner->Id(), connector->PortName(), connector->Direction());
        };
        editor::ConnectRequest request{resolve(pair->first), resolve(pair->second)};
        if (!request.first) return std::nullopt;
        return std::any(request);
      });
  RemoveConnectionCommand = std::make_shared<CanvasCommand>(
      editor->RemoveConnectionCommand(), [weak](const std::any& parameter) -> std::optional<std::any> {
        auto* const* object = std::any_cast<QObject*>(&parameter);
        if (!weak || !object) return std::nullopt;
        auto* item = dynamic_cast<ConnectionItem*>(*object);
        if (!item) return std::nullopt;
        return std::any(item->Connection());
      });
  ItemsDragCompletedCommand = std::make_shared<CanvasCommand>(
      editor->NodesDragCompletedCommand(), [weak](const std::any&) -> std::optional<std::any> {
        return std::any(std::any(static_cast<QObject*>(weak.data())));
      });

  // The viewport, both ways.
  links_.push_back(connect(this, &MeshlyEditor::ViewportZoomChanged, this, [this](double zoom) {
    if (editor_ && !syncing_) editor_->SetViewportZoom(zoom);
  }));
  links_.push_back(connect(this, &MeshlyEditor::ViewportLocationChanged, this, [this](const canvas::Point& location) {
    if (editor_ && !syncing_) editor_->SetViewportLocation(ToQPoint(location));
  }));
  links_.push_back(connect(editor, &ObservableObject::PropertyChanged, this, [this](const QString& name) {
    if (!editor_ || syncing_) return;
    syncing_ = true;
    if (name == QLatin1String("ViewportZoom")) SetViewportZoom(editor_->ViewportZoom());
    if (name == QLatin1String("ViewportLocation")) SetViewportLocation(ToPoint(editor_->ViewportLocation()));
    syncing_ = false;
    // The canvas may have clamped the zoom: hand its value back.
    if (name == QLatin1String("ViewportZoom") && ViewportZoom() != editor_->ViewportZoom()) {
      editor_->SetViewportZoom(ViewportZoom());
    }
  }));
}

std::unique_ptr<QGraphicsItem> NodeCanvas::CreateItemContainer(QObject* item) {
  std::unique_ptr<QGraphicsItem> made = MeshlyEditor::CreateItemContainer(item);
  auto* container = dynamic_cast<canvas::ItemContainer*>(made.get());
  auto* node = dynamic_cast<editor::NodeViewModel*>(item);
  if (!container || !node) return made;
  container->SetLocation(ToPoint(node->Location()));
  if (node->IsSelected()) container->SetIsSelected(true);
  QPointer<editor::NodeViewModel> weak(node);
  container->AddHandler(canvas::ItemContainer::LocationChangedEvent(), [weak, container](canvas::Element*, canvas::RoutedEventArgs&) {
    if (weak) weak->SetLocation(ToQPoint(container->Location()));
  });
  container->AddHandler(canvas::ItemContainer::SelectedEvent(), [weak](canvas::Element*, canvas::RoutedEventArgs&) {
    if (weak) weak->SetIsSelected(true);
  });
  container->AddHandler(canvas::ItemContainer::UnselectedEvent(), [weak](canvas::Element*, canvas::RoutedEventArgs&) {
    if (weak) weak->SetIsSelected(false);
  });
  // Watchers of these two alone: a run refresh raises several other changes on every node.
  WhenChanged(node, "Location", container, [container, node] {
    if (!(container->Location() == ToPoint(node->Location()))) container->SetLocation(ToPoint(node->Location()));
  });
  WhenChanged(node, "IsSelected", container, [container, node] {
    if (container->IsSelected() != node->IsSelected()) container->SetIsSelected(node->IsSelected());
  });
  return made;
}

std::optional<canvas::Point> NodeCanvas::ItemLocationHint(QObject* item) const {
  if (auto* node = dynamic_cast<editor::NodeViewModel*>(item)) return ToPoint(node->Location());
  // A connection is wanted as soon as the card it starts from.
  if (auto* connection = dynamic_cast<ConnectionItem*>(item)) {
    const auto& source = connection->Connection()->Source();
    if (const auto owner = source ? source->Owner() : nullptr) return ToPoint(owner->Location());
  }
  return std::nullopt;
}

bool NodeCanvas::IsConnectionReady(QObject* connection) const {
  auto* item = dynamic_cast<ConnectionItem*>(connection);
  if (!item) return true;
  // An end whose node is not on the canvas never gets a card: the connection does not wait for it.
  const auto placed = [this](const std::shared_ptr<editor::ConnectorViewModel>& connector) {
    const auto owner = connector ? connector->Owner() : nullptr;
    return !owner || IndexOfItem(owner.get()) < 0 || ContainerFromItem(owner.get()) != nullptr;
  };
  return placed(item->Connection()->Source()) && placed(item->Connection()->Target());
}

void NodeCanvas::OnSelectionChanged(const canvas::SelectionChangedEventArgs& args) {
  MeshlyEditor::OnSelectionChanged(args);
  // A rubber band or a click on the empty canvas changes the selection without the containers' per-item
  // events, so the nodes are told here, for every change.
  for (QObject* item : args.AddedItems) {
    if (auto* node = dynamic_cast<editor::NodeViewModel*>(item)) node->SetIsSelected(true);
  }
  for (QObject* item : args.RemovedItems) {
    if (auto* node = dynamic_cast<editor::NodeViewModel*>(item)) node->SetIsSelected(false);
  }
}

// ---- input ----

canvas::Element* NodeCanvas::ElementAt(QPoint viewPosition) const {
  const QPointF scenePoint = mapToScene(viewPosition);
  return InputHitTest({scenePoint.x(), scenePoint.y()});
}

editor::GraphEditorViewModel::NodePtr NodeCanvas::ResolveNode(QPoint viewPosition) const {
  if (!editor_) return nullptr;
  for (canvas::Element* element = ElementAt(viewPosition); element; element = element->VisualParent()) {
    auto* node = dynamic_cast<editor::NodeViewModel*>(element->DataContext());
    if (!node) continue;
    for (const auto& candidate : editor_->Nodes()) {
      if (candidate.get() == node) return candidate;
    }
    return nullptr;
  }
  return nullptr;
}

bool NodeCanvas::IsOnBreakpointGutter(QPoint viewPosition) const {
  for (canvas::Element* element = ElementAt(viewPosition); element; element = element->VisualParent()) {
    if (auto* card = dynamic_cast<NodeCard*>(element)) {
      return card->GutterRect().contains(card->mapFromScene(mapToScene(viewPosition)));
    }
    if (dynamic_cast<canvas::ItemContainer*>(element)) return false;
  }
  return false;
}

bool NodeCanvas::OfferPress(QMouseEvent& event, int clickCount) {
  if (!PointerPressed) return false;
  const QPoint at = event.position().toPoint();
  const PointerPress press{event.button(), clickCount, ResolveNode(at), IsOnBreakpointGutter(at)};
  if (!PointerPressed(press)) return false;
  event.accept();
  return true;
}

void NodeCanvas::mousePressEvent(QMouseEvent* event) {
  if (!OfferPress(*event, 1)) MeshlyEditor::mousePressEvent(event);
}

void NodeCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!OfferPress(*event, 2)) MeshlyEditor::mouseDoubleClickEvent(event);
}

void NodeCanvas::mouseReleaseEvent(QMouseEvent* event) {
  // The item that took the right press still holds the pointer here; the canvas lets go of it below.
  editor::MenuItemViewModel::Entries menu;
  QGraphicsItem* holder = event->button() == Qt::RightButton ? scene()->mouseGrabberItem() : nullptr;
  const QPointF scenePoint = mapToScene(event->position().toPoint());
  if (auto* container = dynamic_cast<canvas::ItemContainer*>(holder)) {
    // Only a release over the card: a right drag that ends elsewhere opens nothing.
    const QPointF at = container->mapFromScene(scenePoint);
    const canvas::Size size = container->ActualSize();
    auto* card = dynamic_cast<NodeCard*>(container->ContentVisual());
    if (card && at.x() >= 0 && at.y() >= 0 && at.x() <= size.Width && at.y() <= size.Height) {
      menu = card->ViewModel().ContextMenuItems().Items();
    }
  } else if (auto* shape = dynamic_cast<canvas::CircuitConnection*>(holder)) {
    auto* item = dynamic_cast<ConnectionItem*>(shape->DataContext());
    if (item && shape->contains(shape->mapFromScene(scenePoint))) menu = item->Connection()->ContextMenuItems();
  }
  MeshlyEditor::mouseReleaseEvent(event);
  if (!menu.empty()) PopUpContextMenu(menu, *this, event->globalPosition().toPoint());
}

void NodeCanvas::keyPressEvent(QKeyEvent* event) {
  MeshlyEditor::keyPressEvent(event);
  if (!event->isAccepted() && KeyDown && KeyDown(*event)) event->accept();
}

NodeCard* NodeCanvas::CardOf(const editor::NodeViewModel& node) const {
  auto* container = dynamic_cast<canvas::ItemContainer*>(ContainerFromItem(&node));
  return container ? dynamic_cast<NodeCard*>(container->ContentVisual()) : nullptr;
}

canvas::CircuitConnection* NodeCanvas::ShapeOf(const editor::ConnectionViewModel& connection) const {
  const auto Is = [&connection](canvas::CircuitConnection* shape) {
    auto* item = dynamic_cast<ConnectionItem*>(shape->DataContext());
    return item && item->Connection().get() == &connection;
  };
  for (QGraphicsItem* item : ConnectionsLayer().childItems()) {
    for (QGraphicsItem* child : item->childItems()) {
      for (QGraphicsItem* shape : child->childItems()) {
        auto* circuit = dynamic_cast<canvas::CircuitConnection*>(shape);
        if (circuit && Is(circuit)) return circuit;
      }
      auto* circuit = dynamic_cast<canvas::CircuitConnection*>(child);
      if (circuit && Is(circuit)) return circuit;
    }
  }
  return nullptr;
}

}  // namespace quorb::views
