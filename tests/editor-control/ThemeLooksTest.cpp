// The controls as the theme draws them, checked in offscreen pictures: node cards, container borders, connector
// rings, the pending and cutting lines, layer order, decorators, and the grouping and state nodes.
#include "editor-control/Connections.h"
#include "editor-control/Connector.h"
#include "editor-control/ItemContainer.h"
#include "editor-control/MeshlyEditor.h"
#include "editor-control/NodeControls.h"
#include "editor-control/Theme.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGraphicsRectItem>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace quorb::canvas {
namespace {

// Shows real editors and bare scenes, turns them into pictures and compares single pixels with
// fixed colours, so a wrong drawing fails even when the stored properties are right. The fixture
// feeds two data objects through an item template; tests reach the containers by index and the
// nodes through pointers the template recorded. The usual round is to change a property, flush the
// posted events, grab a picture and sample it at positions worked out from locations, border
// widths and padding. ThemeResources::Application() is shared, so a test that recolours it has to
// reset the palette before it ends.
const QColor kAccent = QColor::fromRgba(0xFF1E90FFu);
const QColor kOrange = QColor::fromRgba(0xFFFFA500u);
const QColor kEditorBackground = QColor::fromRgba(0xFF1E1E1Eu);
const QColor kNodeBackground = QColor::fromRgba(0xFF2D2D30u);
// The same value as kEditorBackground, so a header pixel cannot be told from the bare editor by
// colour alone; the samples around the card have to tell the two apart by position.
const QColor kHeader = QColor::fromRgba(0xFF1E1E1Eu);

// Nodes with a header "Title", one input and one output, shown at (100, 100) and (300, 100) on a 500 × 300
// editor whose viewport starts at the graph origin.
class ThemedEditor : public ::testing::Test {
protected:
  void SetUp() override {
    // Tests pair nodes[0] with C(0) and nodes[1] with C(1). That holds while the template is built
    // once per item and in item order; an extra build would append a node and shift the pairs.
    editor.SetItemTemplate(std::make_shared<DataTemplate>([this](QObject* data) {
      auto node = std::make_unique<Node>();
      node->SetHeader(QString("Title"));
      // Each node takes two neighbouring ports: a gives n = 0, so ports[0] is its input and
      // ports[1] its output, while b gives n = 1 and takes ports[2] and ports[3].
      const std::size_t n = data == &a ? 0 : 1;
      node->SetInput(std::make_shared<ObservableItemList>(std::vector<QObject*>{&ports[n * 2]}));
      node->SetOutput(std::make_shared<ObservableItemList>(std::vector<QObject*>{&ports[n * 2 + 1]}));
      // Recorded as a raw pointer just before ownership leaves with the return, so an entry is
      // good for as long as the node itself lives.
      nodes.push_back(node.get());
      return node;
    }));
    // The containers must exist as soon as the source is set, because the next two lines
    // dereference C(0) and C(1) without a null check.
    editor.SetItemsSource(std::make_shared<ObservableItemList>(std::vector<QObject*>{&a, &b}));
    C(0)->SetLocation({100, 100});
    C(1)->SetLocation({300, 100});
    editor.resize(500, 300);
    editor.show();
    // A fatal failure in SetUp makes the test framework skip the test body, so no test samples a
    // window that was never exposed. The explicit arrange that follows settles the layout before a
    // test reads rectangles.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.ItemsHost().Arrange();
  }

  ItemContainer* C(int i) const { return dynamic_cast<ItemContainer*>(editor.ContainerFromIndex(i)); }
  QImage Grab() {
    // Layout and repaint requests may still sit in the event queue after a setter; delivering them
    // first lets the picture show the state the test has just made. The picture covers the
    // viewport, so its coordinates equal graph coordinates at zoom 1, with the viewport at the
    // origin and a device pixel ratio of 1.
    QCoreApplication::sendPostedEvents();
    return editor.viewport()->grab().toImage();
  }
  // Coordinates are cut to whole pixels, not rounded: 100.9 reads pixel 100. Callers add 0.5 or
  // 1.5 to an edge to name the first or the second pixel behind it.
  static QColor At(const QImage& image, double x, double y) {
    return image.pixelColor(static_cast<int>(x), static_cast<int>(y));
  }

  MeshlyEditor editor;
  QObject a, b;
  QObject ports[4];
  std::vector<Node*> nodes;
};

TEST_F(ThemedEditor, NodeCardColoursAndHeaderText) {
  Node& node = *nodes[0];
  EXPECT_TRUE(node.HasPseudoClass(":has-header"));
  EXPECT_EQ(node.Foreground().color(), QColor(Qt::white));
  const QImage image = Grab();
  // The container's border is 1, so the node starts at (101, 101).
  const QPointF origin(101, 101);
  EXPECT_EQ(At(image, 50, 50), kEditorBackground);
  const QRectF header = node.HeaderRect().translated(origin);
  EXPECT_EQ(At(image, header.right() - 2, header.center().y()), kHeader);
  // Some header pixels are the white text.
  int white = 0;
  // Counts exact matches with white. Smoothed glyph edges blend into the strip and do not count,
  // which is why the threshold below is a handful of pixels and not an estimate of the text's
  // area.
  for (int x = static_cast<int>(header.left()); x < header.right(); ++x) {
    for (int y = static_cast<int>(header.top()); y < header.bottom(); ++y) {
      white += image.pixelColor(x, y) == QColor(Qt::white);
    }
  }
  EXPECT_GT(white, 5);
  const QRectF content = node.ContentRect().translated(origin);
  EXPECT_EQ(At(image, content.center().x(), content.center().y()), kNodeBackground);
  // The bottom of a QRectF is the edge behind the last row, so bottom minus 1 is still inside the
  // content. Together with the centre it shows that the background reaches down to the border.
  EXPECT_EQ(At(image, content.center().x(), content.bottom() - 1), kNodeBackground);
  // The normal border, 1 wide, in the accent.
  EXPECT_EQ(At(image, 100, header.bottom() + 5), kAccent);
  EXPECT_EQ(At(image, 99, header.bottom() + 5), kEditorBackground);

  // Without a header the strip is gone and the texts turn to the plain foreground.
  node.SetHeader(QVariant());
  // Header and plain foreground are both white in the palette, so a colour check could not tell
  // them apart. The comparison after this one is therefore by address: the node has to refer to
  // the theme's own brush object, not to an equal copy.
  EXPECT_TRUE(node.HeaderRect().isEmpty());
  EXPECT_EQ(&node.Foreground(), &ThemeResources::Application().Brush("Node.ForegroundBrush"));
}

TEST_F(ThemedEditor, ContainerBordersBySelectionPreviewAndHighlight) {
  // Half the height keeps the samples on the straight part of the left border, away from the
  // corners and the connector rings' outlines do not matter at the border columns.
  const double y = 100 + C(0)->ActualSize().Height / 2;
  struct Case {
    const char* name;
    bool selected;
    // Empty means that no preview is running and the selection decides. A value overrides the
    // selection both ways: the last row is selected, yet false gives it the normal border.
    std::optional<bool> preview;
    bool over;
    QColor outside, edge;  // x = 99 and x = 100
  };
  const Case cases[] = {
      {"normal", false, std::nullopt, false, kEditorBackground, kAccent},
      {"selected: 2 wide, growing outwards", true, std::nullopt, false, kOrange, kOrange},
      {"previewed as selected", false, true, false, kOrange, kOrange},
      {"selected, outside a replace band", true, false, false, kEditorBackground, kAccent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    C(0)->SetIsSelected(c.selected);
    C(0)->SetIsPreviewingSelection(c.preview);
    const QImage image = Grab();
    EXPECT_EQ(At(image, 99, y), c.outside);
    EXPECT_EQ(At(image, 100, y), c.edge);
    // The content keeps its place: the row background starts right inside.
    EXPECT_NE(At(image, 101, y), c.edge);
    // The selected border covers columns 99 and 100. Column 98 has to stay background, which
    // catches a border that grows by more than one pixel outwards.
    EXPECT_EQ(At(image, 98, y), kEditorBackground);
  }
  C(0)->SetIsPreviewingSelection(std::nullopt);

  // Hovered by a pending connection, even while selected: the 24 × 24 checkerboard at the selected thickness,
  // tiled from the container's corner.
  C(0)->SetIsSelected(true);
  C(0)->SetIsOverElement(true);
  const QImage image = Grab();
  // The quarters are 12 pixels wide and count from the container's corner at (100, 100). Row 129
  // is 29 below it, and 29 - 24 = 5 lands in a filled quarter again. Column 99 lies one pixel left
  // of the corner, so -1 wraps to tile column 23; with row 17 that is the filled bottom-right
  // quarter.
  EXPECT_EQ(At(image, 100, 105), kAccent);             // tile (0, 5): top-left quarter
  EXPECT_EQ(At(image, 100, 117), kEditorBackground);   // tile (0, 17): bottom-left quarter, empty
  EXPECT_EQ(At(image, 100, 129), kAccent);             // the next tile
  EXPECT_EQ(At(image, 99, 117), kAccent);              // tile (23, 17): bottom-right quarter
  C(0)->SetIsOverElement(false);
}

TEST_F(ThemedEditor, ReplacingTheSelectedColourRecoloursEveryBorderInPlace) {
  C(0)->SetIsSelected(true);
  C(1)->SetIsSelected(true);
  ItemContainer* first = C(0);
  ItemContainer* second = C(1);
  // One height serves both containers because their nodes are built alike, and both sit at y =
  // 100. Their outer border columns are 99 and 299.
  const double y = 100 + first->ActualSize().Height / 2;
  EXPECT_EQ(At(Grab(), 99, y), kOrange);
  {
    // The destructor puts the palette back when the inner block closes, also if something in it
    // throws. The check behind the block depends on this: it expects orange again, and other tests
    // share the same resources.
    struct Restore {
      ~Restore() { ThemeResources::Application().ResetPalette(); }
    } restore;
    ThemeResources::Application().SetColor("ItemContainer.SelectedColor", QColor(Qt::green));
    const QImage image = Grab();
    EXPECT_EQ(At(image, 99, y), QColor(Qt::green));
    EXPECT_EQ(At(image, 299, y), QColor(Qt::green));
    // The same container pointers as before the recolouring: the new colour must arrive by
    // repainting, not by building the items again.
    EXPECT_EQ(C(0), first);
    EXPECT_EQ(C(1), second);
  }
  EXPECT_EQ(At(Grab(), 99, y), kOrange);
}

TEST_F(ThemedEditor, ConnectorRingsFillWhenConnectedOrHovered) {
  auto* input = dynamic_cast<NodeInput*>(nodes[1]->ConnectorAt(true, 0));
  ASSERT_NE(input, nullptr);
  // Scene coordinates serve directly as picture coordinates here because the zoom is 1 and the
  // viewport starts at the origin. The glyph is 14 wide, which puts its centre at (7, 7).
  const QPointF glyph = input->mapToScene(QPointF(0, 0));
  const QPointF centre = glyph + QPointF(7, 7);
  QImage image = Grab();
  EXPECT_EQ(At(image, glyph.x() + 0.5, centre.y()), kAccent);  // the ring, stroke 2 at the left
  EXPECT_EQ(At(image, glyph.x() + 1.5, centre.y()), kAccent);
  EXPECT_EQ(At(image, centre.x(), centre.y()), kNodeBackground);
  EXPECT_EQ(At(image, glyph.x() + 14.5, centre.y()), kNodeBackground);  // 14 wide

  input->SetIsConnected(true);
  EXPECT_TRUE(input->HasPseudoClass(":connected"));
  EXPECT_EQ(At(Grab(), centre.x(), centre.y()), kAccent);
  input->SetIsConnected(false);
  input->SetIsOverElement(true);
  image = Grab();
  EXPECT_EQ(At(image, centre.x(), centre.y()), kAccent);
  // The hovered row shows the faded band: lighter than the plain row background.
  const QRectF row = input->RowRect().translated(glyph);
  EXPECT_NE(At(image, row.center().x() + 10, row.center().y()), kNodeBackground);
  input->SetIsOverElement(false);
  EXPECT_EQ(At(Grab(), centre.x(), centre.y()), kNodeBackground);

  // A connection dragged over the input marks it (the theme snaps), and the release clears the mark.
  const QPoint from = nodes[0]->ConnectorAt(false, 0)->mapToScene(QPointF(7, 7)).toPoint();
  // A real drag from the output's centre. The button stays down until the release further below,
  // so the hover mark and the picture are taken while the connection is still pending.
  QTest::mousePress(editor.viewport(), Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(editor.viewport(), from + QPoint(20, 40));
  QTest::mouseMove(editor.viewport(), centre.toPoint());
  EXPECT_TRUE(input->IsOverElement());
  // Inside the ring, above the line that now ends at its centre.
  EXPECT_EQ(At(Grab(), centre.x(), centre.y() - 4), kAccent);
  QTest::mouseRelease(editor.viewport(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  EXPECT_FALSE(input->IsOverElement());
}

TEST_F(ThemedEditor, PendingLineIsDashedFourFourAtThicknessThree) {
  PendingConnection& pending = editor.PendingConnectionPreview();
  LineConnection& line = pending.Line();
  EXPECT_EQ(line.StrokeDashArray(), (QVector<qreal>{4, 4}));
  EXPECT_EQ(line.StrokeThickness(), 3);
  // Without spacing the line begins exactly at its source, so the dash positions can be counted
  // from x = 40. Dash lengths are multiples of the pen width, 4 × 3 = 12: on for 40–51, off for
  // 52–63, on for 64–75. The samples at 46, 58 and 70 are the middles of these runs.
  EXPECT_EQ(line.Spacing(), 0);
  EXPECT_FALSE(pending.IsHitTestVisible());
  line.SetSource({40, 250});
  line.SetTarget({240, 250});
  pending.setVisible(true);
  const QImage image = Grab();
  // 12 pixels on, 12 off from the source; 3 thick.
  EXPECT_EQ(At(image, 46, 250), kAccent);
  EXPECT_EQ(At(image, 58, 250), kEditorBackground);
  EXPECT_EQ(At(image, 70, 250), kAccent);
  EXPECT_EQ(At(image, 46, 251), kAccent);
  EXPECT_EQ(At(image, 46, 253), kEditorBackground);
  pending.setVisible(false);
}

TEST_F(ThemedEditor, PendingPreviewBoxShowsItsContentBelowRightOfTheLineEnd) {
  PendingConnection& pending = editor.PendingConnectionPreview();
  const QColor boxBackground = QColor::fromRgba(0xFF121212u);
  auto* output = nodes[0]->ConnectorAt(false, 0);
  ASSERT_NE(output, nullptr);
  const QPoint from = output->mapToScene(QPointF(7, 7)).toPoint();
  const QPoint to(120, 220);
  // Runs one whole drag and calls the check before the release, since the box belongs to a drag in
  // progress. The check gets the picture and the box's rectangle from the same moment. A failed
  // ASSERT leaves this lambda, not the test.
  const auto drag = [&](const std::function<void(const QImage&, const QRectF&)>& check) {
    QTest::mousePress(editor.viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(editor.viewport(), QPoint(110, 210));
    QTest::mouseMove(editor.viewport(), to);
    ASSERT_TRUE(pending.IsShown());
    check(Grab(), pending.PreviewBoxRect());
    QTest::mouseRelease(editor.viewport(), Qt::LeftButton, Qt::NoModifier, to);
  };

  // Off by default: the dashed line alone.
  pending.SetContent(QString("Connect"));
  drag([&](const QImage& image, const QRectF& box) {
    EXPECT_FALSE(pending.IsPreviewBoxVisible());
    EXPECT_EQ(At(image, box.left() + 3, box.top() + 3), kEditorBackground);
  });

  // A text: white on #121212 in a 1-wide black border 15 right of and below the end, padded by 5 on each side.
  pending.EnablePreview = true;
  // The extra 12 in both sizes is twice the 1-wide border plus twice the padding of 5. The text
  // therefore starts 6 pixels in from the box's left edge.
  drag([&](const QImage& image, const QRectF& box) {
    EXPECT_TRUE(pending.IsPreviewBoxVisible());
    EXPECT_EQ(box.topLeft(), QPointF(to.x() + 15, to.y() + 15));
    const QFontMetricsF metrics(editor.font());
    // Laid out on whole pixels, as the text's size rounded up.
    EXPECT_DOUBLE_EQ(box.width(), std::ceil(metrics.horizontalAdvance("Connect")) + 12);
    EXPECT_DOUBLE_EQ(box.height(), std::ceil(metrics.height()) + 12);
    const double midY = box.center().y();
    EXPECT_EQ(At(image, box.left(), midY), QColor(Qt::black));
    EXPECT_EQ(At(image, box.right() - 1, midY), QColor(Qt::black));
    EXPECT_EQ(At(image, box.left() + 1, midY), boxBackground);
    EXPECT_NE(At(image, box.left(), box.top()), QColor(Qt::black));  // the corner is rounded
    int bright = 0, inPadding = 0;
    for (int x = static_cast<int>(box.left()) + 1; x < box.right() - 1; ++x) {
      for (int y = static_cast<int>(box.top()) + 1; y < box.bottom() - 1; ++y) {
        // The rounded border blends into the 3 × 3 block at each corner, so those blocks are left
        // out of the padding count. The band is then checked along the left, top and bottom; a
        // text pixel found there means the padding is too small.
        const bool corner = (x < box.left() + 3 || x >= box.right() - 3) && (y < box.top() + 3 || y >= box.bottom() - 3);
        const bool padding = !corner && (x < box.left() + 5 || y < box.top() + 5 || y >= box.bottom() - 5);
        bright += qGray(image.pixel(x, y)) > 200;
        inPadding += padding && image.pixelColor(x, y) != boxBackground;
      }
    }
    EXPECT_GT(bright, 20);
    EXPECT_EQ(inPadding, 0);
  });

  // The box follows the palette.
  ThemeResources::Application().SetColor("PendingConnection.BackgroundColor", Qt::red);
  // Two pixels in and three down is inside the border and in front of the text, so the sample
  // shows the pure background. The palette is reset right after the drag because the colour was
  // set on the shared resources.
  drag([&](const QImage& image, const QRectF& box) { EXPECT_EQ(At(image, box.left() + 2, box.top() + 3), QColor(Qt::red)); });
  ThemeResources::Application().ResetPalette();

  // An object is shown through the content template, laid out at the padding.
  QObject data;
  pending.SetContentTemplate(std::make_shared<DataTemplate>([](QObject*) {
    auto swatch = std::make_unique<QGraphicsRectItem>(0, 0, 40, 20);
    swatch->setPen(Qt::NoPen);
    swatch->setBrush(Qt::green);
    return swatch;
  }));
  pending.SetContent(QVariant::fromValue<QObject*>(&data));
  // The 40 × 20 swatch grows by 12 each way to 52 × 32. It covers columns 6 to 45 and rows 6 to 25
  // of the box, so the first two samples are its opposite corner pixels and the last two lie just
  // outside it.
  drag([&](const QImage& image, const QRectF& box) {
    EXPECT_EQ(box.size(), QSizeF(52, 32));
    EXPECT_EQ(At(image, box.left() + 6, box.top() + 6), QColor(Qt::green));
    EXPECT_EQ(At(image, box.left() + 45, box.top() + 25), QColor(Qt::green));
    EXPECT_EQ(At(image, box.left() + 5, box.top() + 6), boxBackground);
    EXPECT_EQ(At(image, box.left() + 46, box.top() + 26), boxBackground);
  });
  pending.EnablePreview = false;
  // The content still points to the local data object, which dies at the end of the test while the
  // fixture's editor lives on; it is taken away first.
  pending.SetContent({});
}

TEST_F(ThemedEditor, SelectableConnectionsShowTheHandCursor) {
  QObject data;
  LineConnection* made = nullptr;
  editor.SetConnectionTemplate(std::make_shared<DataTemplate>([&](QObject*) {
    auto line = std::make_unique<LineConnection>();
    line->SetSource({20, 260});
    line->SetTarget({480, 260});
    made = line.get();
    return line;
  }));
  editor.SetConnections(std::make_shared<ObservableItemList>(std::vector<QObject*>{&data}));
  ASSERT_NE(made, nullptr);
  // The same spot is asked several times while the flag changes. The detour of one pixel makes the
  // second call a real movement even when the pointer already rests there, so the cursor is worked
  // out afresh.
  const auto cursorOver = [&](QPoint at) {
    QTest::mouseMove(editor.viewport(), at + QPoint(1, 0));
    QTest::mouseMove(editor.viewport(), at);
    return editor.viewport()->cursor().shape();
  };
  EXPECT_FALSE(made->hasCursor());
  EXPECT_EQ(cursorOver({200, 260}), Qt::ArrowCursor);
  made->SetIsSelectable(true);
  EXPECT_EQ(cursorOver({200, 260}), Qt::PointingHandCursor);
  EXPECT_EQ(cursorOver({200, 200}), Qt::ArrowCursor);  // off the line
  made->SetIsSelectable(false);
  EXPECT_EQ(cursorOver({200, 260}), Qt::ArrowCursor);
}

TEST_F(ThemedEditor, CuttingLineKeepsItsDashesOnScreenAtEveryZoom) {
  CuttingLine& line = editor.CuttingLineShape();
  EXPECT_EQ(line.StrokeThickness(), 3);
  EXPECT_EQ(line.StrokeDashArray(), (QVector<qreal>{2, 1}));
  const QColor red = QColor::fromRgba(0xFFFF0000u);
  for (double zoom : {1.0, 2.0}) {
    SCOPED_TRACE(zoom);
    editor.SetViewportZoom(zoom);
    // Dividing by the zoom keeps the line at the same place on screen: at zoom 2 it starts at
    // graph (20, 130), which is shown at (40, 260). The dashes are 2 × 3 = 6 on and 1 × 3 = 3 off,
    // so 40–45 is red, 46–48 empty and 49–54 red at both zooms.
    editor.StartCutting({40 / zoom, 260 / zoom});
    editor.SetCuttingLineEnd({240 / zoom, 260 / zoom});
    const QImage image = Grab();
    // On screen: 6 on, 3 off from x 40.
    EXPECT_EQ(At(image, 43, 260), red);
    EXPECT_EQ(At(image, 47, 260), kEditorBackground);
    EXPECT_EQ(At(image, 50, 260), red);
    // Ends the cut inside the loop so that the second zoom starts a line of its own.
    editor.EndCutting({240 / zoom, 260 / zoom});
  }
  editor.SetViewportZoom(1);
}

TEST_F(ThemedEditor, ConnectionsUnderNodesUnlessOnTop) {
  // A line across node A's body, made by the editor's connection template.
  QObject data;
  LineConnection* made = nullptr;
  editor.SetConnectionTemplate(std::make_shared<DataTemplate>([&](QObject*) {
    auto line = std::make_unique<LineConnection>();
    line->SetSource({20, 140});
    line->SetTarget({480, 140});
    made = line.get();
    return line;
  }));
  editor.SetConnections(std::make_shared<ObservableItemList>(std::vector<QObject*>{&data}));
  ASSERT_NE(made, nullptr);
  // The line theme's sizes: stroke 3, end spacing 30.
  EXPECT_EQ(made->StrokeThickness(), 3);
  EXPECT_EQ(made->Spacing(), 30);
  const QRectF body = nodes[0]->ContentRect().translated(101, 101);
  // The card's height depends on the font, so the test first makes sure that y = 140 really
  // crosses the content. Otherwise the samples below would say nothing about the layer order.
  ASSERT_TRUE(body.contains(body.center().x(), 140));
  EXPECT_EQ(At(Grab(), body.center().x(), 140), kNodeBackground);
  // x = 60 lies left of the node at 100, so the line shows there in either order. It proves that
  // the line is drawn at all and that the sample before it was covered, not empty.
  EXPECT_EQ(At(Grab(), 60, 140), kAccent);
  editor.SetDisplayConnectionsOnTop(true);
  EXPECT_TRUE(editor.HasPseudoClass(":connections-on-top"));
  EXPECT_EQ(At(Grab(), body.center().x(), 140), kAccent);
  editor.SetDisplayConnectionsOnTop(false);
  EXPECT_EQ(At(Grab(), body.center().x(), 140), kNodeBackground);

  // A cutting line over the connection dims it to 0.4.
  made->SetIsOverElement(true);
  EXPECT_DOUBLE_EQ(made->opacity(), 0.4);
  made->SetIsOverElement(false);
  EXPECT_DOUBLE_EQ(made->opacity(), 1);
}

TEST_F(ThemedEditor, ZoomedOutCardsDropTextAndConnectorRows) {
  Node& node = *nodes[0];
  editor.SetViewportZoom(0.4);
  EXPECT_TRUE(editor.IsLevelOfDetailSimplified());
  EXPECT_TRUE(node.IsSimplified());
  EXPECT_FALSE(node.InputHost().isVisible());
  const QImage image = Grab();
  // The header strip is a plain dark band: no white text pixels in it.
  const QRectF header = QRectF(node.HeaderRect().topLeft() * 0.4, node.HeaderRect().size() * 0.4).translated(40.4, 40.4);
  int white = 0;
  for (int x = static_cast<int>(header.left()); x < header.right(); ++x) {
    for (int y = static_cast<int>(header.top()); y < header.bottom(); ++y) white += image.pixelColor(x, y) == Qt::white;
  }
  EXPECT_EQ(white, 0);
  editor.SetViewportZoom(1);
  EXPECT_FALSE(node.IsSimplified());
  EXPECT_TRUE(node.InputHost().isVisible());
}

TEST(ThemedDecorators, DecoratorsKeepTheirScreenSize) {
  MeshlyEditor editor;
  editor.SetBackground(Qt::white);
  editor.SetDecoratorTemplate(std::make_shared<DataTemplate>([](QObject*) {
    auto box = std::make_unique<QGraphicsRectItem>(0, 0, 30, 20);
    box->setPen(Qt::NoPen);
    box->setBrush(Qt::red);
    return box;
  }));
  QObject decorator;
  editor.SetDecorators(std::make_shared<ObservableItemList>(std::vector<QObject*>{&decorator}));
  // The decorator's container is the host's first child item. The cast yields null for another
  // kind of item, and the assertion then stops the test before the pointer is used.
  auto* container = dynamic_cast<DecoratorContainer*>(editor.DecoratorsHost().childItems().front());
  ASSERT_NE(container, nullptr);
  container->SetLocation({40, 50});
  editor.resize(300, 300);
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  for (double zoom : {1.0, 2.0}) {
    SCOPED_TRACE(zoom);
    editor.SetViewportZoom(zoom);
    editor.DecoratorsHost().Arrange();
    QCoreApplication::sendPostedEvents();
    const QImage image = editor.viewport()->grab().toImage();
    // Top-left corner on its graph location, 30 × 20 on screen.
    const int x = static_cast<int>(40 * zoom), y = static_cast<int>(50 * zoom);
    EXPECT_EQ(image.pixelColor(x, y), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(x + 29, y + 19), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(x + 31, y + 10), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(x + 10, y + 21), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(x - 1, y), QColor(Qt::white));
  }
}

TEST(ThemedDecorators, ContainerThemeGivesBorderBackgroundAndPadding) {
  MeshlyEditor editor;
  editor.SetBackground(Qt::white);
  editor.SetDecoratorTemplate(std::make_shared<DataTemplate>([](QObject*) {
    auto box = std::make_unique<QGraphicsRectItem>(0, 0, 30, 20);
    box->setPen(Qt::NoPen);
    box->setBrush(Qt::red);
    return box;
  }));
  QObject decorator;
  editor.SetDecorators(std::make_shared<ObservableItemList>(std::vector<QObject*>{&decorator}));
  auto* container = dynamic_cast<DecoratorContainer*>(editor.DecoratorsHost().childItems().front());
  ASSERT_NE(container, nullptr);
  container->SetLocation({40, 50});
  editor.resize(300, 300);
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  // The order matters: arranging places the container for the current zoom, the flush delivers the
  // updates this causes, and then the picture is taken.
  const auto grab = [&] {
    editor.DecoratorsHost().Arrange();
    QCoreApplication::sendPostedEvents();
    return editor.viewport()->grab().toImage();
  };
  // The library's theme draws no border: the content sits on the location.
  EXPECT_EQ(container->DesiredSize(), (Size{30, 20}));
  EXPECT_EQ(grab().pixelColor(40, 50), QColor(Qt::red));

  auto theme = std::make_shared<ControlTheme>();
  theme->TargetType = "DecoratorContainer";
  // Based on the library's own theme, so whatever the setters below leave out, such as the
  // template, still comes from there.
  theme->BasedOn = ThemeResources::Application().FindTheme("DecoratorContainer");
  theme->Setters = {{"Background", QVariant::fromValue(QBrush(Qt::blue))},
                    {"BorderBrush", QVariant::fromValue(QBrush(Qt::black))},
                    {"BorderThickness", 2.0},
                    {"Padding", QString("4,6,4,6")}};
  editor.SetDecoratorContainerStyle(theme);
  // Width 30 + 2 × 2 border + 4 + 4 padding = 42, height 20 + 2 × 2 + 6 + 6 = 36. No arrange runs
  // in between, so the new style must reach the measured size at once.
  EXPECT_EQ(container->DesiredSize(), (Size{42, 36}));
  for (double zoom : {1.0, 2.0}) {
    SCOPED_TRACE(zoom);
    editor.SetViewportZoom(zoom);
    const QImage image = grab();
    // Border 40–41, padding 42–45, content from 46; the whole box keeps its screen size at every zoom.
    const int x = static_cast<int>(40 * zoom), y = static_cast<int>(50 * zoom);
    EXPECT_NE(image.pixelColor(x, y), QColor(Qt::black));  // rounded corner
    EXPECT_EQ(image.pixelColor(x, y + 18), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(x + 1, y + 18), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(x + 2, y + 18), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(x + 5, y + 18), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(x + 6, y + 8), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(x + 35, y + 27), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(x + 20, y + 7), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(x + 20, y + 34), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(x + 43, y + 18), QColor(Qt::white));
  }
  editor.SetViewportZoom(1);
  // Back to the library's theme: no border, no padding.
  editor.SetDecoratorContainerStyle(nullptr);
  EXPECT_EQ(container->DesiredSize(), (Size{30, 20}));
  EXPECT_EQ(grab().pixelColor(40, 50), QColor(Qt::red));
}

TEST(ThemedDecorators, OutsideAnEditorDecoratorsAreUnscaled) {
  QGraphicsScene scene;
  auto* layer = new DecoratorsControl();
  // The scene takes ownership of the layer here and deletes it, which is why the test has no
  // delete.
  scene.addItem(layer);
  layer->SetItemTemplate(std::make_shared<DataTemplate>([](QObject*) {
    return std::make_unique<QGraphicsRectItem>(0, 0, 30, 20);
  }));
  QObject decorator;
  layer->SetItemsSource(std::make_shared<ObservableItemList>(std::vector<QObject*>{&decorator}));
  ASSERT_EQ(layer->Count(), 1);
  auto* container = dynamic_cast<DecoratorContainer*>(layer->ContainerFromIndex(0));
  ASSERT_NE(container, nullptr);
  EXPECT_TRUE(container->transform().isIdentity());
  EXPECT_EQ(container->DataContext(), &decorator);
  // The container undoes the zoom it is told: a zoom of 4 gives a scale of 1 / 4. Before this call
  // the transform is the identity, as no editor supplies a zoom.
  layer->SetViewportZoom(4);
  EXPECT_EQ(container->transform(), QTransform::fromScale(0.25, 0.25));
}

TEST(ThemedNodes, GroupingNodeSizesAndGrip) {
  GroupingNode group;
  EXPECT_GE(group.Size().width(), 150);
  EXPECT_GE(group.Size().height(), 30);
  group.SetHeader(QString());
  EXPECT_EQ(group.HeaderRect().height(), 30);
  // Colour and opacity are compared apart: rgb() leaves the alpha out, and the alpha is stored in
  // steps, so 0.5 may be off by up to 1 / 255.
  EXPECT_EQ(group.Background().color().rgb(), QColor::fromRgba(0xFF3E3E42u).rgb());
  EXPECT_NEAR(group.Background().color().alphaF(), 0.5, 1.0 / 255);
  EXPECT_EQ(group.HeaderBrush().color(), kHeader);
  EXPECT_FALSE(group.ResizeThumbRect().isEmpty());
  group.SetCanResize(false);
  EXPECT_TRUE(group.ResizeThumbRect().isEmpty());

  // A node smaller than 15 × 15 is measured at 15 × 15.
  Node empty;
  EXPECT_EQ(empty.Size(), QSizeF(32, 15));  // the content column's 16 + 16 is wider
}

TEST(ThemedNodes, StateNodeRingAndHighlight) {
  QGraphicsScene scene;
  auto* state = new StateNode();
  scene.addItem(state);
  // A 10-unit ring around an inner part of at least 30 × 30.
  EXPECT_EQ(state->boundingRect(), QRectF(0, 0, 50, 50));
  EXPECT_EQ(state->InnerRect(), QRectF(10, 10, 30, 30));
  // Draws the 50 × 50 scene area onto an image of the same size, so picture pixels equal item
  // units. Column 5 is then the middle of the left ring and (25, 25) the centre of the inner part,
  // which the highlight must leave alone.
  const auto render = [&] {
    QImage image(50, 50, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    scene.render(&painter, QRectF(0, 0, 50, 50), QRectF(0, 0, 50, 50));
    return image;
  };
  QImage image = render();
  EXPECT_EQ(image.pixelColor(5, 25), QColor::fromRgba(0xFF484848u));
  EXPECT_EQ(image.pixelColor(25, 25), QColor::fromRgba(0xFF171717u));
  state->SetIsOverElement(true);
  image = render();
  EXPECT_EQ(image.pixelColor(5, 25), QColor::fromRgba(0xFFD6D3D6u));
  EXPECT_EQ(image.pixelColor(25, 25), QColor::fromRgba(0xFF171717u));
}

}  // namespace
}  // namespace quorb::canvas
