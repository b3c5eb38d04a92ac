// Node cards, labelled connectors and decorators; the templates and container styles of nodes, grouping and
// state nodes; and a picture of a small graph of three nodes joined by a circuit and a straight connection that
// follow their connectors' anchors.
#include "editor-control/Connections.h"
#include "editor-control/ItemContainer.h"
#include "editor-control/MeshlyEditor.h"
#include "editor-control/NodeControls.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsView>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <any>
#include <cmath>
#include <memory>
#include <vector>

namespace quorb::canvas {
namespace {

TEST(NodeControls, HeaderFooterAndOrientationClasses) {
  Node node;
  EXPECT_FALSE(node.HasPseudoClass(":has-header"));
  node.SetHeader(QString());  // an empty text is a header too
  EXPECT_TRUE(node.HasPseudoClass(":has-header"));
  node.SetHeader(QVariant());
  EXPECT_FALSE(node.HasPseudoClass(":has-header"));

  std::vector<std::pair<bool, bool>> changes;
  node.HasFooterChanged.Connect([&](bool was, bool is) { changes.emplace_back(was, is); });
  node.SetFooter(QString("one"));
  node.SetFooter(QString("two"));
  node.SetFooter(QVariant());
  EXPECT_EQ(changes, (std::vector<std::pair<bool, bool>>{{false, true}, {true, true}, {true, false}}));

  NodeInput input;
  EXPECT_FALSE(input.HasPseudoClass(":vertical"));
  input.SetOrientation(Orientation::Vertical);
  EXPECT_TRUE(input.HasPseudoClass(":vertical"));
  input.SetOrientation(Orientation::Horizontal);
  EXPECT_FALSE(input.HasPseudoClass(":vertical"));
}

TEST(NodeControls, MeasureAndArrange) {
  QObject a, b, c;
  Node node;
  node.SetHeader(QString("Header"));
  node.SetInput(std::make_shared<ObservableItemList>(std::vector<QObject*>{&a, &b}));
  node.SetOutput(std::make_shared<ObservableItemList>(std::vector<QObject*>{&c}));
  auto* first = dynamic_cast<NodeInput*>(node.ConnectorAt(true, 0));
  auto* second = dynamic_cast<NodeInput*>(node.ConnectorAt(true, 1));
  auto* output = dynamic_cast<NodeOutput*>(node.ConnectorAt(false, 0));
  ASSERT_TRUE(first && second && output);
  EXPECT_EQ(first->DataContext(), &a);
  // Inputs stack down the left edge under the header, rows padded 4,2,4,2 with no gap between them; the
  // output's glyph sits 4 in from the right edge.
  const double glyph = NodeConnector::kGlyphSize;
  EXPECT_EQ(first->RowRect(), QRectF(-4, -2, 4 + glyph + 5 + 4, glyph + 4));
  EXPECT_EQ(first->scenePos(), QPointF(4, node.HeaderRect().bottom() + 2));
  EXPECT_EQ(second->scenePos().y(), first->scenePos().y() + glyph + 4);
  EXPECT_DOUBLE_EQ(output->scenePos().x() + glyph + 4, node.Size().width());
  EXPECT_GE(node.Size().height(), node.HeaderRect().height() + 2 * (glyph + 4));
  // The content column keeps 16 on both sides between the connector columns.
  EXPECT_DOUBLE_EQ(node.ContentRect().left(), first->RowRect().width());
  EXPECT_DOUBLE_EQ(node.ContentRect().width(), 2 * Node::kContentSpacing + 0);

  // A label widens the column and the card.
  const double before = node.Size().width();
  second->SetHeader("a long input label");
  node.InvalidateMeasure();
  EXPECT_GT(node.Size().width(), before);
  // Without outputs the node still lays out.
  node.SetOutput(nullptr);
  EXPECT_EQ(node.ConnectorAt(false, 0), nullptr);
}

TEST(NodeControls, DecoratorsGetContainersAtTheirLocation) {
  MeshlyEditor editor;
  editor.SetDecoratorTemplate(std::make_shared<DataTemplate>([](QObject*) {
    return std::make_unique<QGraphicsRectItem>(0, 0, 30, 20);
  }));
  QObject decorator;
  editor.SetDecorators(std::make_shared<ObservableItemList>(std::vector<QObject*>{&decorator}));
  const auto children = editor.DecoratorsHost().childItems();
  ASSERT_EQ(children.size(), 1);
  auto* container = dynamic_cast<DecoratorContainer*>(children.front());
  ASSERT_NE(container, nullptr);
  int moved = 0;
  container->AddHandler(DecoratorContainer::LocationChangedEvent(), [&](Element*, RoutedEventArgs&) { ++moved; });
  container->SetLocation({40, 50});
  EXPECT_EQ(moved, 1);
  editor.DecoratorsHost().Arrange();
  EXPECT_EQ(container->pos(), QPointF(40, 50));
  EXPECT_EQ(editor.DecoratorsExtent(), (Rect{40, 50, 30.5, 20.5}));
}

// Three nodes: A at (20, 120) with one output, B at (300, 240) and C at (300, 20) with one input each; A's output
// joins B's input with a circuit connection and C's input with a straight one.
TEST(NodeControls, PictureOfASmallGraph) {
  QObject a, b, c, aOut, bIn, cIn;
  std::vector<NodeConnector*> connectors;
  MeshlyEditor editor;
  editor.SetItemTemplate(std::make_shared<DataTemplate>([&](QObject* data) {
    auto node = std::make_unique<Node>();
    node->SetContentBrush(QColor(40, 40, 40));
    QObject* port = data == &a ? &aOut : data == &b ? &bIn : &cIn;
    auto ports = std::make_shared<ObservableItemList>(std::vector<QObject*>{port});
    if (data == &a) {
      node->SetOutput(ports);
    } else {
      node->SetInput(ports);
    }
    auto* connector = static_cast<NodeConnector*>(node->ConnectorAt(data != &a, 0));
    connector->SetFill(QColor(0, 200, 0));
    connectors.push_back(connector);
    return node;
  }));
  editor.SetItemsSource(std::make_shared<ObservableItemList>(std::vector<QObject*>{&a, &b, &c}));
  const Point locations[] = {{20, 120}, {300, 240}, {300, 20}};
  for (int i = 0; i < 3; ++i) {
    dynamic_cast<ItemContainer*>(editor.ContainerFromIndex(i))->SetLocation(locations[i]);
  }
  editor.resize(500, 300);
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  editor.ItemsHost().Arrange();

  auto* circuit = new CircuitConnection(&editor.ConnectionsLayer());
  auto* line = new LineConnection(&editor.ConnectionsLayer());
  for (BaseConnection* connection : {static_cast<BaseConnection*>(circuit), static_cast<BaseConnection*>(line)}) {
    connection->SetStroke(QColor(255, 0, 0));
    connection->SetFill(QColor(255, 0, 0));
    connection->SetStrokeThickness(2);
  }
  line->SetStroke(QColor(0, 0, 255));
  line->SetFill(QColor(0, 0, 255));
  // The anchors flow out to the shapes as an application's port view models would carry them.
  connectors[0]->AnchorChanged.Connect([&](Point p) {
    circuit->SetSource(p);
    line->SetSource(p);
  });
  connectors[1]->AnchorChanged.Connect([&](Point p) { circuit->SetTarget(p); });
  connectors[2]->AnchorChanged.Connect([&](Point p) { line->SetTarget(p); });
  for (NodeConnector* connector : connectors) connector->SetIsConnected(true);

  const Point source = connectors[0]->Anchor();
  const Point target = connectors[1]->Anchor();
  EXPECT_EQ(circuit->Source(), source);
  EXPECT_EQ(circuit->Target(), target);
  const auto bend = circuit->GetCircuitPoints(source + Vector{14, 0}, target - Vector{14, 0});

  QImage picture(500, 300, QImage::Format_ARGB32);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  editor.scene()->render(&painter, QRectF(0, 0, 500, 300), QRectF(0, 0, 500, 300));
  painter.end();
  const auto at = [&](Point p) { return picture.pixelColor(static_cast<int>(p.X), static_cast<int>(p.Y)); };
  // The circuit runs level out of the source, bends down at 45°, and ends in its arrowhead at the target.
  EXPECT_EQ(at({(source.X + 14 + bend.C.X) / 2, source.Y}), QColor(255, 0, 0));
  EXPECT_EQ(at({(bend.C.X + target.X - 14) / 2, (bend.C.Y + target.Y) / 2}), QColor(255, 0, 0));
  // Inside the end arrowhead, which lies along the diagonal (6 back from its tip, 2 beside the stroke).
  const Point tip = target - Vector{14, 0};
  const double r = std::sqrt(0.5);
  EXPECT_EQ(at(tip - Vector{6 * r, 6 * r} + Vector{2 * r, -2 * r}), QColor(255, 0, 0));
  EXPECT_EQ(at(tip - Vector{6 * r, 6 * r} + Vector{5 * r, -5 * r}), QColor(Qt::white));
  // The straight connection to C and the connector glyphs.
  const Point toC = connectors[2]->Anchor();
  EXPECT_EQ(at({(source.X + toC.X) / 2, (source.Y + toC.Y) / 2}), QColor(0, 0, 255));
  EXPECT_EQ(at(source), QColor(0, 200, 0));
  EXPECT_EQ(at({source.X - 10, source.Y}), QColor(0x2D, 0x2D, 0x30));  // node A's output row

  // Moving node B by 10 moves the circuit's end by exactly 10.
  auto* containerB = dynamic_cast<ItemContainer*>(editor.ContainerFromIndex(1));
  containerB->SetLocation(containerB->Location() + Vector{10, 10});
  EXPECT_EQ(circuit->Target(), (target + Vector{10, 10}));
  EXPECT_EQ(line->Target(), toC);
}

// A box of a fixed size without a pen (its bounds are its size), for templates.
std::unique_ptr<QGraphicsItem> Box(double w, double h) {
  auto box = std::make_unique<QGraphicsRectItem>(0, 0, w, h);
  box->setPen(Qt::NoPen);
  return box;
}

// A template that makes a box and remembers the data it was made for.
std::shared_ptr<const DataTemplate> BoxTemplate(double w, double h, std::vector<QObject*>& madeFor) {
  return std::make_shared<DataTemplate>([w, h, &madeFor](QObject* data) {
    madeFor.push_back(data);
    return Box(w, h);
  });
}

TEST(NodeControls, HeaderAndFooterTemplatesAndContainerStyles) {
  QObject title, status;
  std::vector<QObject*> madeFor;
  Node node;
  node.SetHeaderTemplate(BoxTemplate(80, 10, madeFor));
  node.SetHeader(QVariant::fromValue<QObject*>(&title));
  ASSERT_NE(node.HeaderVisual(), nullptr);
  EXPECT_EQ(madeFor, std::vector<QObject*>{&title});
  // The strip holds the visual inside its 6,4,6,4 padding.
  EXPECT_EQ(node.HeaderRect().height(), 10 + 8);
  EXPECT_EQ(node.HeaderVisual()->pos(), QPointF(6, 4));
  EXPECT_GE(node.Size().width(), 80 + 12);
  // A text header under a template has no object to show: the template makes its visual without data.
  node.SetHeader(QString("text"));
  EXPECT_EQ(madeFor.back(), nullptr);

  node.SetFooterTemplate(BoxTemplate(20, 6, madeFor));
  EXPECT_EQ(node.FooterVisual(), nullptr);  // no footer yet
  node.SetFooter(QVariant::fromValue<QObject*>(&status));
  ASSERT_NE(node.FooterVisual(), nullptr);
  EXPECT_EQ(madeFor.back(), &status);
  EXPECT_EQ(node.FooterRect().height(), 6 + 8);
  EXPECT_EQ(node.FooterVisual()->pos(), QPointF(6, node.FooterRect().top() + 4));

  // The hosts' themes: the header's and footer's padding, the body's padding around the columns.
  auto padded = [](const char* padding) {
    auto theme = std::make_shared<ControlTheme>();
    theme->TargetType = "Border";
    theme->Setters = {{"Padding", QString(padding)}, {"Background", QVariant::fromValue(QBrush(Qt::red))}};
    return theme;
  };
  node.SetHeaderContainerStyle(padded("10,2,10,2"));
  EXPECT_EQ(node.HeaderRect().height(), 10 + 4);
  EXPECT_EQ(node.HeaderVisual()->pos(), QPointF(10, 2));
  QObject port;
  node.SetInput(std::make_shared<ObservableItemList>(std::vector<QObject*>{&port}));
  auto* input = dynamic_cast<NodeInput*>(node.ConnectorAt(true, 0));
  ASSERT_NE(input, nullptr);
  const QPointF before = input->pos();
  node.SetContentContainerStyle(padded("3,5,3,5"));
  EXPECT_EQ(input->pos(), before + QPointF(3, 5));
  EXPECT_EQ(node.ContentRect().top(), node.HeaderRect().bottom() + 5);
}

TEST(NodeControls, ConnectorTemplateStandsInForTheRing) {
  QObject port;
  std::vector<QObject*> madeFor;
  NodeInput input;
  input.SetDataContext(&port);
  EXPECT_EQ(input.ConnectorVisual(), nullptr);
  input.SetConnectorTemplate(BoxTemplate(14, 14, madeFor));
  ASSERT_NE(input.ConnectorVisual(), nullptr);
  EXPECT_EQ(input.ConnectorVisual()->parentItem(), &input);
  EXPECT_EQ(madeFor, std::vector<QObject*>{&port});

  // Drawn: the (empty) visual and no ring, neither its stroke nor its connected fill: the row shows through.
  QGraphicsScene scene;
  scene.addItem(&input);
  input.SetIsConnected(true);
  const auto render = [&] {
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    scene.render(&painter, QRectF(0, 0, 40, 40), QRectF(-10, -10, 40, 40));
    return image;
  };
  const QColor row = QColor::fromRgba(0xFF2D2D30u);
  QImage image = render();
  EXPECT_EQ(image.pixelColor(17, 17), row);  // the connected fill would be here
  EXPECT_EQ(image.pixelColor(10, 17), row);  // the ring's stroke would be here
  input.SetConnectorTemplate(nullptr);
  image = render();
  EXPECT_NE(image.pixelColor(17, 17), row);
  EXPECT_EQ(input.ConnectorVisual(), nullptr);
  scene.removeItem(&input);
}

TEST(NodeControls, StateNodeShowsItsContentThroughItsTemplate) {
  QObject state;
  std::vector<QObject*> madeFor;
  StateNode node;
  node.SetContent(&state);
  EXPECT_EQ(node.ContentVisual(), nullptr);  // no template, nothing to show
  node.SetContentTemplate(BoxTemplate(60, 40, madeFor));
  ASSERT_NE(node.ContentVisual(), nullptr);
  EXPECT_EQ(madeFor, std::vector<QObject*>{&state});
  // Ring 10, padding 7,5,7,5 around the content.
  EXPECT_EQ(node.InnerRect(), QRectF(10, 10, 60 + 14, 40 + 10));
  EXPECT_EQ(node.ContentVisual()->pos(), QPointF(17, 15));
  QObject other;
  node.SetContent(&other);
  EXPECT_EQ(madeFor.back(), &other);
}

TEST(NodeControls, KnotConnectorTakesNoFocus) {
  KnotNode knot;
  EXPECT_FALSE(knot.Connector().flags() & QGraphicsItem::ItemIsFocusable);
  EXPECT_EQ(knot.Connector().cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(knot.cursor().shape(), Qt::SizeAllCursor);
}

// A command that records its parameters.
struct SizeCommand final : ICommand {
  bool CanExecute(const std::any&) const override { return true; }
  void Execute(const std::any& parameter) override { sizes.push_back(std::any_cast<Size>(parameter)); }
  std::vector<Size> sizes;
};

TEST(NodeControls, GroupingNodeTakesItsActualSize) {
  GroupingNode group;
  std::vector<Size> changes;
  group.ActualSizeChanged.Connect([&](Size size) { changes.push_back(size); });
  const struct {
    Size set;
    QSizeF size;
  } cases[] = {{{300, 200}, {300, 200}}, {{10, 10}, {150, 30}}, {{400, 25}, {400, 30}}};
  for (const auto& c : cases) {
    group.SetActualSize(c.set);
    EXPECT_EQ(group.Size(), c.size) << c.set.Width << " × " << c.set.Height;
  }
  group.SetActualSize({400, 25});  // no change, no notice
  EXPECT_EQ(changes.size(), 3u);
}

TEST(NodeControls, DraggingTheGripResizesAGroupWithEventsAndCommands) {
  QGraphicsScene scene;
  auto* group = new GroupingNode();
  scene.addItem(group);
  group->SetActualSize({200, 100});
  auto started = std::make_shared<SizeCommand>();
  auto completed = std::make_shared<SizeCommand>();
  group->ResizeStartedCommand = started;
  group->ResizeCompletedCommand = completed;
  std::vector<std::pair<Size, Size>> events;
  for (const RoutedEvent* event : {&GroupingNode::ResizeStartedEvent(), &GroupingNode::ResizeCompletedEvent()}) {
    group->AddHandler(*event, [&](Element*, RoutedEventArgs& raw) {
      auto& args = static_cast<ResizeEventArgs&>(raw);
      events.emplace_back(args.PreviousSize, args.NewSize);
    });
  }

  QGraphicsView view(&scene);
  view.setSceneRect(0, 0, 400, 300);
  view.resize(400, 300);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  const QPoint grip = view.mapFromScene(group->ResizeThumbRect().center());
  QTest::mousePress(view.viewport(), Qt::LeftButton, {}, grip);
  EXPECT_TRUE(group->IsResizing());
  QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(50, 20)), view.viewport()->mapToGlobal(QPointF(grip + QPoint(50, 20))),
                   Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(view.viewport(), &move);
  EXPECT_EQ(group->ActualSize(), (Size{250, 120}));
  QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, grip + QPoint(50, 20));
  EXPECT_FALSE(group->IsResizing());
  EXPECT_EQ(group->Size(), QSizeF(250, 120));
  using Pair = std::pair<Size, Size>;
  EXPECT_EQ(events, (std::vector<Pair>{{{200, 100}, {200, 100}}, {{200, 100}, {250, 120}}}));
  EXPECT_EQ(started->sizes, std::vector<Size>{(Size{200, 100})});
  EXPECT_EQ(completed->sizes, std::vector<Size>{(Size{250, 120})});

  // Without CanResize the grip is gone and a press there starts nothing.
  group->SetCanResize(false);
  QTest::mousePress(view.viewport(), Qt::LeftButton, {}, view.mapFromScene(QPointF(240, 110)));
  EXPECT_FALSE(group->IsResizing());
  QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, view.mapFromScene(QPointF(240, 110)));
  EXPECT_EQ(events.size(), 2u);
}

}  // namespace
}  // namespace quorb::canvas
