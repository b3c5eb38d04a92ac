// Connectors on item containers: anchors that follow moves and sizes, the anchor optimisation of large drags,
// the pending-connection lifecycle with real input, drop targets, snapping, disconnecting and click mode.
#include "editor-control/CanvasTestItems.h"
#include "editor-control/Connector.h"
#include "editor-control/ItemContainer.h"
#include "editor-control/MeshlyEditor.h"

#include <gtest/gtest.h>

#include <QGraphicsRectItem>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorb::canvas {
namespace {

using testing::RecordingCommand;
using Pair = std::pair<QObject*, QObject*>;

// An editor that places each new container, as an application places a node's card before it shows it.
class PlacingEditor : public MeshlyEditor {
public:
  std::function<void(ItemContainer&, QObject*)> Place;

protected:
  std::unique_ptr<QGraphicsItem> CreateItemContainer(QObject* item) override {
    std::unique_ptr<QGraphicsItem> made = MeshlyEditor::CreateItemContainer(item);
    if (auto* container = dynamic_cast<ItemContainer*>(made.get()); container && Place) Place(*container, item);
    return made;
  }
};

// Two nodes, 100 × 60 at (20, 20) and (300, 20), each with an input connector at its left edge and an output
// at its right edge (10 × 10 at y 25), on a 600 × 400 editor that does not auto-pan. The containers have no
// border, so a node's coordinates are its container's.
class Connectors : public ::testing::Test {
protected:
  void SetUp() override {
    editor.SetItemContainerTheme(std::make_shared<ControlTheme>(
        ControlTheme{"ItemContainer", nullptr, {{"BorderThickness", 0.0}}}));
    for (int i = 0; i < 2; ++i) {
      nodes.push_back(std::make_unique<QObject>());
      ports.push_back(std::make_unique<QObject>());
      ports.push_back(std::make_unique<QObject>());
    }
    editor.SetItemTemplate(std::make_shared<DataTemplate>([this](QObject* node) {
      auto body = std::make_unique<QGraphicsRectItem>(0, 0, 100, 60);
      body->setPen(Qt::NoPen);  // measured exactly 100 × 60
      std::size_t n = 0;
      while (nodes[n].get() != node) ++n;
      for (std::size_t side = 0; side < 2; ++side) {
        auto* connector = new Connector(body.get());
        connector->setPos(side == 0 ? 0 : 90, 25);
        connector->SetSize({10, 10});
        connector->SetDataContext(ports[n * 2 + side].get());
        connector->SetIsConnected(builtConnected);
        made.push_back(connector);
      }
      return body;
    }));
    items = std::make_shared<ObservableItemList>(std::vector<QObject*>{nodes[0].get(), nodes[1].get()});
    editor.SetItemsSource(items);
    C(0)->SetLocation({20, 20});
    C(1)->SetLocation({300, 20});
    editor.resize(600, 400);
    // The auto-pan timer would tick whenever a move without a button turns the event loop (QTest sends such a
    // move through the platform's cursor): these tests are about connectors, not about how long a step took.
    editor.SetDisableAutoPanning(true);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.ItemsHost().Arrange();
  }
  void TearDown() override {
    Connector::ClickToConnect = false;
    QCoreApplication::sendPostedEvents();
  }

  ItemContainer* C(int i) const { return dynamic_cast<ItemContainer*>(editor.ContainerFromIndex(i)); }
  // Node n's input (side 0) or output (side 1).
  Connector* Port(int n, int side) const { return made[static_cast<std::size_t>(n * 2 + side)]; }
  QObject* Data(int n, int side) const { return ports[static_cast<std::size_t>(n * 2 + side)].get(); }
  static QPoint Centre(int n, int side) { return QPoint(20 + n * 280 + (side == 0 ? 5 : 95), 50); }
  std::vector<bool>* Completions() {
    auto* list = &completions;
    editor.AddHandler(Connector::PendingConnectionCompletedEvent(), [list](Element*, RoutedEventArgs& args) {
      list->push_back(static_cast<PendingConnectionEventArgs&>(args).IsCanceled);
    }, true);
    return list;
  }

  std::vector<std::unique_ptr<QObject>> nodes, ports;
  std::vector<Connector*> made;  // owned by their containers
  std::vector<bool> completions;
  std::shared_ptr<ObservableItemList> items;
  bool builtConnected = false;
  PlacingEditor editor;
};

TEST_F(Connectors, AnchorsFollowConnectedNodes) {
  Connector* output = Port(0, 1);
  EXPECT_EQ(output->Container(), C(0));
  EXPECT_EQ(output->Editor(), &editor);
  EXPECT_EQ(output->Anchor(), Point{});  // not connected: never computed
  output->SetIsConnected(true);
  EXPECT_TRUE(output->HasPseudoClass(":connected"));
  EXPECT_EQ(output->Anchor(), (Point{115, 50}));
  C(0)->SetLocation({30, 20});
  EXPECT_EQ(output->Anchor(), (Point{125, 50}));
  EXPECT_EQ(Port(0, 0)->Anchor(), Point{});  // the unconnected input stays

  // A previewed drag location moves the anchor; an abort brings it back.
  C(0)->PreviewLocationChanged(Point{40, 30});
  EXPECT_EQ(output->Anchor(), (Point{135, 60}));
  C(0)->PreviewLocationChanged(C(0)->Location());
  EXPECT_EQ(output->Anchor(), (Point{125, 50}));

  // A container laid out larger than it asks shifts the anchor back by half the difference.
  C(0)->SetSize(Size{120, 80});
  EXPECT_EQ(output->Anchor(), (Point{115, 40}));
}

TEST_F(Connectors, ConnectorsBuiltConnectedHaveTheirAnchorsOnArrival) {
  // A node of an opened flow: its connectors are connected before they are in any container, and the
  // container is placed before it joins the canvas; nothing moves or resizes afterwards.
  builtConnected = true;
  editor.Place = [](ItemContainer& container, QObject*) { container.SetLocation({200, 150}); };
  nodes.push_back(std::make_unique<QObject>());
  ports.push_back(std::make_unique<QObject>());
  ports.push_back(std::make_unique<QObject>());
  items->Add(nodes[2].get());
  editor.ItemsHost().Arrange();
  ASSERT_EQ(C(2)->Location(), (Point{200, 150}));
  EXPECT_TRUE(Port(2, 0)->IsConnected());
  EXPECT_EQ(Port(2, 0)->Anchor(), (Point{205, 180}));
  EXPECT_EQ(Port(2, 1)->Anchor(), (Point{295, 180}));
}

TEST_F(Connectors, FarPreviewsOfLargeDragsWait) {
  Connector* output = Port(0, 1);
  output->SetIsConnected(true);
  std::vector<std::unique_ptr<QObject>> many;
  auto selected = std::make_shared<ObservableItemList>();
  for (int i = 0; i < 21; ++i) {
    many.push_back(std::make_unique<QObject>());
    selected->Add(many.back().get());
  }
  editor.SetSelectedItems(selected);
  // The viewport (0, 0, 600, 400) grown by 1000 at zoom 1 reaches x −1000.
  C(0)->PreviewLocationChanged(Point{-1001, 0});
  EXPECT_EQ(output->Anchor(), (Point{115, 50}));
  C(0)->PreviewLocationChanged(Point{-1000, 0});
  EXPECT_EQ(output->Anchor(), (Point{-905, 30}));
}

TEST_F(Connectors, DragAConnectionBetweenTwoNodes) {
  auto started = std::make_shared<RecordingCommand>();
  auto completed = std::make_shared<RecordingCommand>();
  editor.ConnectionStartedCommand = started;
  editor.ConnectionCompletedCommand = completed;
  Completions();
  PendingConnection& preview = editor.PendingConnectionPreview();

  QTest::mousePress(editor.viewport(), Qt::LeftButton, Qt::NoModifier, Centre(0, 1));
  EXPECT_TRUE(Port(0, 1)->IsPendingConnection());
  EXPECT_TRUE(preview.IsShown());
  EXPECT_EQ(preview.SourceAnchor(), (Point{115, 50}));
  ASSERT_EQ(started->executed.size(), 1u);
  EXPECT_EQ(std::any_cast<QObject*>(started->executed[0]), Data(0, 1));

  QTest::mouseMove(editor.viewport(), QPoint(200, 80));
  EXPECT_EQ(preview.TargetAnchor(), (Point{200, 80}));
  QTest::mouseMove(editor.viewport(), Centre(1, 0));
  EXPECT_TRUE(Port(1, 0)->IsOverElement());  // the theme turns snapping on, which marks the hovered connector
  QTest::mouseRelease(editor.viewport(), Qt::LeftButton, Qt::NoModifier, Centre(1, 0));
  EXPECT_FALSE(Port(0, 1)->IsPendingConnection());
  EXPECT_FALSE(preview.IsShown());
  EXPECT_EQ(completions, std::vector<bool>{false});  // once, whatever capture loss follows
  ASSERT_EQ(completed->executed.size(), 1u);
  const auto pair = std::any_cast<Pair>(completed->executed[0]);
  EXPECT_EQ(pair.first, Data(0, 1));
  EXPECT_EQ(pair.second, Data(1, 0));
  EXPECT_EQ(preview.Target(), Data(1, 0));
  EXPECT_FALSE(editor.IsMouseCaptureWithin());

  // Over empty canvas: no target while only connectors count; the editor's data otherwise, or the node's.
  QObject context;
  editor.SetDataContext(&context);
  const struct {
    const char* name;
    bool onlyConnectors;
    QPoint drop;
    QObject* target;
  } drops[] = {
      {"empty canvas, connectors only", true, QPoint(200, 300), nullptr},
      {"empty canvas", false, QPoint(200, 300), &context},
      {"on a node", false, QPoint(350, 30), nodes[1].get()},
  };
  for (const auto& d : drops) {
    SCOPED_TRACE(d.name);
    preview.SetAllowOnlyConnectors(d.onlyConnectors);
    QTest::mousePress(editor.viewport(), Qt::LeftButton, Qt::NoModifier, Centre(0, 1));
    QTest::mouseMove(editor.viewport(), d.drop);
    QTest::mouseRelease(editor.viewport(), Qt::LeftButton, Qt::NoModifier, d.drop);
    const auto last = std::any_cast<Pair>(completed->executed.back());
    EXPECT_EQ(last.second, d.target);
  }
}

TEST_F(Connectors, AConnectorOfAnotherEditorIsNeverATarget) {
  // A container of another editor that ended up on this editor's canvas, with a connector at (25, 225).
  MeshlyEditor other;
  QObject foreignPort;
  auto* foreign = new ItemContainer(other);
  foreign->SetBorderThickness(Thickness{});
  auto body = std::make_unique<QGraphicsRectItem>(0, 0, 100, 60);
  auto* connector = new Connector(body.get());
  connector->setPos(0, 25);
  connector->SetSize({10, 10});
  connector->SetDataContext(&foreignPort);
  foreign->SetContentVisual(std::move(body));
  foreign->setParentItem(&editor.ItemsHost());
  foreign->setPos(20, 200);
  ASSERT_EQ(connector->Editor(), &other);

  auto completed = std::make_shared<RecordingCommand>();
  editor.ConnectionCompletedCommand = completed;
  PendingConnection& preview = editor.PendingConnectionPreview();
  preview.EnableSnapping = true;
  QTest::mousePress(editor.viewport(), Qt::LeftButton, Qt::NoModifier, Centre(0, 1));
  QTest::mouseMove(editor.viewport(), QPoint(25, 230));
  EXPECT_FALSE(connector->IsOverElement());
  EXPECT_EQ(preview.TargetAnchor(), (Point{25, 230}));  // no snapping to it
  QTest::mouseRelease(editor.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(25, 230));
  ASSERT_EQ(completed->executed.size(), 1u);
  EXPECT_EQ(std::any_cast<Pair>(completed->executed[0]).second, nullptr);
  preview.EnableSnapping = false;
  delete foreign;
}

TEST_F(Connectors, RefusedStartsAndCancels) {
  auto started = std::make_shared<RecordingCommand>();
  started->allow = false;
  editor.ConnectionStartedCommand = started;
  int drags = 0;
  editor.AddHandler(Connector::PendingConnectionDragEvent(), [&](Element*, RoutedEventArgs&) { ++drags; }, true);
  Completions();
  QTest::mousePress(editor.viewport(), Qt::LeftButton, Qt::NoModifier, Centre(0, 1));
  EXPECT_FALSE(Port(0, 1)->IsPendingConnection());
  EXPECT_FALSE(editor.PendingConnectionPreview().IsShown());
  EXPECT_TRUE(started->executed.empty());
  QTest::mouseMove(editor.viewport(), QPoint(200, 80));
  QTest::mouseRelease(editor.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 80));
  EXPECT_EQ(drags, 0);
  EXPECT_TRUE(completions.empty());

  // Escape cancels a pending connection; the completed command is not asked.
  started->allow = true;
  auto completed = std::make_shared<RecordingCommand>();
  editor.ConnectionCompletedCommand = completed;
  QTest::mousePress(editor.viewport(), Qt::LeftButton, Qt::NoModifier, Centre(0, 1));
  QTest::mouseMove(editor.viewport(), QPoint(200, 80));
  EXPECT_EQ(drags, 1);
  QTest::keyClick(&editor, Qt::Key_Escape);
  EXPECT_EQ(completions, std::vector<bool>{true});
  EXPECT_FALSE(editor.PendingConnectionPreview().IsShown());
  QTest::mouseRelease(editor.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 80));
  EXPECT_EQ(completions, std::vector<bool>{true});
  EXPECT_EQ(completed->asked, 0);
}

TEST_F(Connectors, SnappingAndTheOverElementMark) {
  PendingConnection& preview = editor.PendingConnectionPreview();
  preview.EnableSnapping = true;
  preview.EnablePreview = true;
  QTest::mousePress(editor.viewport(), Qt::LeftButton, Qt::NoModifier, Centre(0, 1));
  QTest::mouseMove(editor.viewport(), Centre(1, 0) + QPoint(2, 1));
  EXPECT_EQ(preview.TargetAnchor(), (Point{305, 50}));  // the hovered connector's anchor
  EXPECT_TRUE(Port(1, 0)->IsOverElement());
  EXPECT_EQ(preview.PreviewTarget(), Data(1, 0));
  QTest::mouseMove(editor.viewport(), Centre(1, 1));
  EXPECT_FALSE(Port(1, 0)->IsOverElement());
  EXPECT_TRUE(Port(1, 1)->IsOverElement());
  QTest::mouseMove(editor.viewport(), QPoint(200, 300));
  EXPECT_EQ(preview.TargetAnchor(), (Point{200, 300}));  // follows the pointer again
  EXPECT_FALSE(Port(1, 1)->IsOverElement());
  QTest::mouseMove(editor.viewport(), Centre(1, 0));
  QTest::mouseRelease(editor.viewport(), Qt::LeftButton, Qt::NoModifier, Centre(1, 0));
  EXPECT_FALSE(Port(1, 0)->IsOverElement());
  EXPECT_EQ(preview.PreviewTarget(), nullptr);
}

TEST_F(Connectors, DisconnectGesture) {
  auto editorCommand = std::make_shared<RecordingCommand>();
  auto own = std::make_shared<RecordingCommand>();
  Port(0, 1)->DisconnectCommand = own;
  const QPoint at = Centre(0, 1);
  QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::AltModifier, at);
  EXPECT_TRUE(own->executed.empty());  // not connected: nothing
  Port(0, 1)->SetIsConnected(true);
  QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::AltModifier, at);
  ASSERT_EQ(own->executed.size(), 1u);
  EXPECT_EQ(std::any_cast<QObject*>(own->executed[0]), Data(0, 1));
  // The editor's command goes first and takes the event.
  editor.DisconnectConnectorCommand = editorCommand;
  QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::AltModifier, at);
  EXPECT_EQ(editorCommand->executed.size(), 1u);
  EXPECT_EQ(own->executed.size(), 1u);
}

TEST_F(Connectors, ClickToConnect) {
  Connector::ClickToConnect = true;
  auto completed = std::make_shared<RecordingCommand>();
  editor.ConnectionCompletedCommand = completed;
  Completions();
  QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::NoModifier, Centre(0, 1));
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(Port(0, 1)->IsPendingConnection());  // the release keeps it pending...
  EXPECT_EQ(editor.scene()->mouseGrabberItem(), Port(0, 1));  // ...and the pointer captured
  QTest::mouseMove(editor.viewport(), QPoint(200, 80));
  EXPECT_EQ(editor.PendingConnectionPreview().TargetAnchor(), (Point{200, 80}));
  QTest::mouseMove(editor.viewport(), Centre(1, 0));
  QTest::mousePress(editor.viewport(), Qt::LeftButton, Qt::NoModifier, Centre(1, 0));
  EXPECT_EQ(completions, std::vector<bool>{false});
  ASSERT_EQ(completed->executed.size(), 1u);
  EXPECT_EQ(std::any_cast<Pair>(completed->executed[0]).second, Data(1, 0));
  QTest::mouseRelease(editor.viewport(), Qt::LeftButton, Qt::NoModifier, Centre(1, 0));
  EXPECT_EQ(completions.size(), 1u);
}

}  // namespace
}  // namespace quorb::canvas
