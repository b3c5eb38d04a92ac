// Zoomed out the editor paints its graph in one pass: the picture must be the one the view draws item by item,
// and the items must still take the pointer.
#include "editor-control/JoinEnds.h"
#include "editor-control/ConnectionContainers.h"
#include "editor-control/Connections.h"
#include "editor-control/GraphDrawList.h"
#include "editor-control/ItemContainer.h"
#include "editor-control/MeshlyEditor.h"
#include "editor-control/NodeControls.h"
#include "editor-control/Theme.h"

#include <gtest/gtest.h>

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QTest>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace quorb::canvas {
namespace {

// Every zoomed-out frame in these tests checks that no connection left a kept line or pen stale, and every
// culling pass that kept earlier decisions checks them against the full rules.
const bool kVerifyKeptLines = (GraphDrawList::VerifyKeptLines = true);
const bool kVerifyCulling = (MeshlyEditor::VerifyCulling = true);

// Cards with headers and footers, a plain rectangle item, and line connections between the cards: one in
// another colour right after one in the theme's, one dimmed (drawn on its own).
class ZoomedOutEditor : public ::testing::Test {
protected:
  void SetUp() override {
    editor.SetItemTemplate(std::make_shared<DataTemplate>([this](QObject* data) -> std::unique_ptr<QGraphicsItem> {
      if (data == &items[3]) {
        auto box = std::make_unique<QGraphicsRectItem>(0, 0, 120, 60);
        box->setPen(QPen(Qt::yellow, 4));
        box->setBrush(Qt::darkGreen);
        return box;
      }
      const std::size_t n = static_cast<std::size_t>(data - items);
      auto node = std::make_unique<Node>();
      node->SetHeader(QString("Node %1").arg(n));
      if (n == 1) node->SetFooter(QString("footer"));
      node->SetInput(std::make_shared<ObservableItemList>(std::vector<QObject*>{&ports[n * 2]}));
      node->SetOutput(std::make_shared<ObservableItemList>(std::vector<QObject*>{&ports[n * 2 + 1]}));
      connectors[&ports[n * 2]] = static_cast<Connector*>(node->ConnectorAt(true, 0));
      connectors[&ports[n * 2 + 1]] = static_cast<Connector*>(node->ConnectorAt(false, 0));
      return node;
    }));
    itemList = std::make_shared<ObservableItemList>(std::vector<QObject*>{&items[0], &items[1], &items[2], &items[3]});
    editor.SetItemsSource(itemList);
    const Point at[] = {{0, 0}, {400, 150}, {100, 400}, {500, 450}};
    for (int i = 0; i < 4; ++i) C(i)->SetLocation(at[i]);
    editor.SetConnectionTemplate(std::make_shared<DataTemplate>([this](QObject* link) {
      auto line = std::make_unique<LineConnection>();
      const auto [from, to] = ends.at(link);
      testing::JoinEnds(*line, *connectors.at(from), *connectors.at(to));
      return line;
    }));
    ends[&links[0]] = {&ports[1], &ports[2]};
    ends[&links[1]] = {&ports[3], &ports[4]};
    ends[&links[2]] = {&ports[5], &ports[0]};
    ends[&links[3]] = {&ports[1], &ports[4]};
    connectionList = std::make_shared<ObservableItemList>(std::vector<QObject*>{&links[0], &links[1], &links[2]});
    editor.SetConnections(connectionList);
    editor.resize(400, 300);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.ItemsHost().Arrange();
    QCoreApplication::sendPostedEvents();
  }

  ItemContainer* C(int i) const { return dynamic_cast<ItemContainer*>(editor.ContainerFromIndex(i)); }
  ConnectionContainer* LineContainer(int i) const {
    for (QGraphicsItem* item : editor.ConnectionsLayer().childItems().front()->childItems()) {
      auto* container = dynamic_cast<ConnectionContainer*>(item);
      if (container && container->DataContext() == &links[i]) return container;
    }
    return nullptr;
  }
  LineConnection* Line(int i) const {
    ConnectionContainer* container = LineContainer(i);
    return container ? dynamic_cast<LineConnection*>(container->Connection()) : nullptr;
  }
  // The editor's own picture, and the one the scene draws item by item over the same background.
  QImage Painted() {
    QCoreApplication::sendPostedEvents();
    return editor.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  QImage ItemByItem() {
    QImage image(editor.viewport()->size(), QImage::Format_RGB32);
    image.fill(editor.Background().color());
    QPainter painter(&image);
    const QRectF all(QPointF(), editor.viewport()->size());
    editor.scene()->render(&painter, all, all);
    return image;
  }

  // The one-pass picture, checked against the scene's item-by-item drawing; the number of differing pixels.
  int DifferingFromItemByItem() {
    const QImage painted = Painted();
    const QImage expected = ItemByItem();
    int differing = 0;
    for (int y = 0; y < painted.height(); ++y) {
      for (int x = 0; x < painted.width(); ++x) differing += painted.pixel(x, y) != expected.pixel(x, y);
    }
    return differing;
  }

  MeshlyEditor editor;
  QObject items[4], ports[6], links[4];
  std::shared_ptr<ObservableItemList> itemList, connectionList;
  std::map<const QObject*, Connector*> connectors;
  std::map<const QObject*, std::pair<QObject*, QObject*>> ends;
};

TEST_F(ZoomedOutEditor, OnePassPictureIsTheViewsPicture) {
  C(1)->SetIsSelected(true);
  Line(1)->SetStroke(QBrush(Qt::red));
  Line(2)->SetIsOverElement(true);  // dimmed to 0.4
  editor.SetViewportZoom(0.4);
  editor.SetViewportLocation({-20, -20});
  ASSERT_TRUE(editor.IsGraphPaintedInOnePass());
  const QImage painted = Painted();
  const QImage expected = ItemByItem();
  int differing = 0;
  for (int y = 0; y < painted.height(); ++y) {
    for (int x = 0; x < painted.width(); ++x) differing += painted.pixel(x, y) != expected.pixel(x, y);
  }
  EXPECT_EQ(differing, 0);
  // Not an empty picture: the selected border, the card, the rectangle item and a line show.
  EXPECT_NE(painted, QImage(painted.size(), painted.format()));
  EXPECT_EQ(painted.pixelColor(QPoint(static_cast<int>((500 + 20) * 0.4) + 10, static_cast<int>((450 + 20) * 0.4) + 10)),
            QColor(Qt::darkGreen));

  // Zoomed back in, the view draws item by item again.
  editor.SetViewportZoom(1);
  EXPECT_FALSE(editor.IsGraphPaintedInOnePass());
}

// Each change made after a zoomed-out frame shows in the next one, exactly as the scene draws it.
TEST_F(ZoomedOutEditor, ChangesShowInTheNextZoomedOutFrame) {
  struct Restore {
    ~Restore() { ThemeResources::Application().ResetPalette(); }
  } restore;
  const struct {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"move a card", [&] { C(2)->SetLocation({150, 330}); }},
      {"select a card", [&] { C(0)->SetIsSelected(true); }},
      {"recolour the selection",
       [&] { ThemeResources::Application().SetColor("ItemContainer.SelectedColor", QColor(Qt::green)); }},
      {"hide a card", [&] { C(3)->setVisible(false); }},
      {"hide a node card", [&] { C(1)->setVisible(false); }},
      {"show it again", [&] { C(1)->setVisible(true); }},
      {"recolour a connection", [&] { Line(0)->SetStroke(QBrush(Qt::green)); }},
      {"add a connection", [&] { connectionList->Add(&links[3]); }},
      {"remove a connection", [&] { connectionList->Remove(&links[1]); }},
      // Inside a card, on the cards' stacking, above them.
      {"dim a card's content", [&] { C(1)->ContentVisual()->setOpacity(0.5); }},
      {"move a card over another", [&] { C(2)->SetLocation({40, 20}); }},
      {"reorder the cards, putting it below", [&] { itemList->Move(2, 0); }},
      {"raise it", [&] { C(0)->setZValue(1); }},
      {"put the connections on top", [&] { editor.SetDisplayConnectionsOnTop(true); }},
      {"remove a card", [&] { itemList->RemoveAt(1); }},
      // A card wholly outside the view that grows into it: its bounds change where nothing moved.
      {"look just right of a selected card",
       [&] {
         C(0)->SetIsSelected(true);
         editor.SetViewportLocation({C(0)->Location().X + C(0)->ActualSize().Width + 40, -20});
       }},
      {"widen it into the view",
       [&] { C(0)->SetSize(Size{C(0)->ActualSize().Width + 200, C(0)->ActualSize().Height}); }},
      // Culled cards come back when the viewport returns.
      {"cull the cards the viewport left",
       [&] {
         editor.SetViewportCullingMinimumItems(1);
         editor.SetViewportCullingMargin(0);
         editor.SetViewportLocation({700, -20});
       }},
      {"show them again", [&] { editor.SetViewportLocation({-20, -20}); }},
  };
  editor.SetViewportZoom(0.4);
  editor.SetViewportLocation({-20, -20});
  ASSERT_TRUE(editor.IsGraphPaintedInOnePass());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage before = Painted();
    c.change();
    EXPECT_NE(Painted(), before);
    EXPECT_EQ(DifferingFromItemByItem(), 0);
  }
}

// Zoomed out a selected card's ring is a fraction of a pixel thick; wherever the card falls between pixels,
// every side of it still shows (the card is made wider than its content, which covers the ring elsewhere).
TEST_F(ZoomedOutEditor, EverySideOfASelectionRingShowsBetweenPixels) {
  const double contentWidth = C(1)->ActualSize().Width;
  C(1)->SetSize(Size{contentWidth + 150, C(1)->ActualSize().Height});
  editor.SetViewportZoom(0.4);
  for (const double offset : {0.0, 0.3, 0.55, 0.8, 1.1, 1.7}) {
    SCOPED_TRACE(offset);
    editor.SetViewportLocation({-20 - offset, -20 - offset});
    C(1)->SetIsSelected(false);
    const QImage plain = Painted();
    C(1)->SetIsSelected(true);
    const QImage selected = Painted();
    const QRect ring = editor.mapFromScene(C(1)->sceneBoundingRect()).boundingRect();
    const auto changedIn = [&](QRect area) {
      area &= selected.rect();
      int changed = 0;
      for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) changed += selected.pixel(x, y) != plain.pixel(x, y);
      }
      return changed;
    };
    // The part of the ring the content leaves bare, within a pixel of where each side lies.
    const int bare = ring.right() - 20;
    const int h = ring.height() / 3;
    EXPECT_GT(changedIn(QRect(bare, ring.top() - 1, 10, 3)), 0) << "top";
    EXPECT_GT(changedIn(QRect(bare, ring.bottom() - 1, 10, 3)), 0) << "bottom";
    EXPECT_GT(changedIn(QRect(ring.right() - 1, ring.top() + h, 3, h)), 0) << "right";
  }
}

// A pan step keeps the culling decisions of items that reported no change, shown or hidden; each change undoes
// that for the next step, and a selection shows what lies outside.
TEST_F(ZoomedOutEditor, CullingFollowsChangesMadeBetweenPanSteps) {
  editor.SetViewportCullingMinimumItems(1);
  editor.SetViewportCullingMargin(0);
  editor.SetConnectionViewportCullingMinimumConnections(1);
  editor.SetConnectionViewportCullingMargin(0);
  editor.SetViewportZoom(0.4);
  double x = -20;
  const auto pan = [&] {
    x = x == -20 ? -21 : -20;
    editor.SetViewportLocation({x, -20});
    QCoreApplication::sendPostedEvents();
  };
  pan();
  pan();
  const struct {
    const char* name;
    std::function<void()> change;
    bool card0, card2, line2;
  } steps[] = {
      {"nothing changed", [] {}, true, true, true},
      {"a shown card moved far away", [&] { C(0)->SetLocation({5000, 5000}); }, false, true, true},
      {"and back", [&] { C(0)->SetLocation({0, 0}); }, true, true, true},
      {"a card hidden by hand", [&] { C(2)->setVisible(false); }, true, true, true},
      {"both ends of a connection moved far away",
       [&] {
         C(2)->SetLocation({5000, 5000});
         C(0)->SetLocation({5300, 5000});
       },
       false, false, false},
      {"nothing changed, all outside", [] {}, false, false, false},
      {"a card outside selected", [&] { C(0)->SetIsSelected(true); }, true, false, false},
      {"and deselected", [&] { C(0)->SetIsSelected(false); }, false, false, false},
      {"a connection outside selected",
       [&] {
         Line(2)->SetIsSelectable(true);
         LineContainer(2)->SetIsSelected(true);
       },
       false, false, true},
      {"and deselected", [&] { LineContainer(2)->SetIsSelected(false); }, false, false, false},
      {"a card outside shown by hand", [&] { C(2)->setVisible(true); }, false, false, false},
      {"both ends moved back",
       [&] {
         C(2)->SetLocation({100, 400});
         C(0)->SetLocation({0, 0});
       },
       true, true, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    editor.ItemsHost().Arrange();
    pan();
    pan();
    EXPECT_EQ(C(0)->isVisible(), step.card0);
    EXPECT_EQ(C(2)->isVisible(), step.card2);
    EXPECT_EQ(Line(2)->isVisible(), step.line2);
  }
}

TEST_F(ZoomedOutEditor, ItemsTakeThePointerWhilePaintedInOnePass) {
  editor.SetViewportZoom(0.4);
  ASSERT_TRUE(editor.IsGraphPaintedInOnePass());
  // A press on a card's body selects it; a press on the empty canvas clears the selection.
  const QPoint card(static_cast<int>((400 + 30) * 0.4), static_cast<int>((150 + 30) * 0.4));
  QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::NoModifier, card);
  EXPECT_TRUE(C(1)->IsSelected());
  EXPECT_NE(editor.InputHitTest({static_cast<double>(card.x()), static_cast<double>(card.y())}), &editor);
  EXPECT_EQ(editor.InputHitTest({390, 5}), &editor);
  QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(390, 5));
  EXPECT_FALSE(C(1)->IsSelected());
}

}  // namespace
}  // namespace quorb::canvas
