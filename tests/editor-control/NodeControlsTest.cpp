// Node cards, labelled connectors and decorators; and a picture of a small graph of three nodes joined by a
// circuit and a straight connection that follow their connectors' anchors.
#include "editor-control/Connections.h"
#include "editor-control/ItemContainer.h"
#include "editor-control/MeshlyEditor.h"
#include "editor-control/NodeControls.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>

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

}  // namespace
}  // namespace quorb::canvas
