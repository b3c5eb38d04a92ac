// Node card borders at fractional zoom: every side of every card keeps visible pixels, checked offscreen.
#include "app/views/NodeCanvas.h"
#include "MainWindowFixture.h"
#include "Pixels.h"

#include <gtest/gtest.h>

#include <string>

namespace quorb::views {
namespace {

using testing::WaitFor;

class NodeCardBordersTest : public testing::MainWindowFixture {};

// How many pixels of `line` (one column or one row, widened by a pixel either way) have `colour` exactly.
int BorderPixels(const QImage& image, QRgb colour, QRect line) {
  return testing::CountExactly(image, colour, line.adjusted(-1, -1, 1, 1));
}

TEST_F(NodeCardBordersTest, EverySideShowsAtFractionalZoom) {
  // Cards at fractional positions, so that their edges fall on every fraction of a pixel somewhere.
  editor::GraphEditorViewModel& editor = Editor();
  constexpr int kCards = 12;
  for (int i = 0; i < kCards; ++i) {
    editor.Graph().AddNode("text.format", "n" + std::to_string(i), 20.3 + (i % 4) * 187.37, 20.7 + (i / 4) * 141.13);
  }
  editor.Hydrate();
  NodeCanvas& canvas = window->Canvas();
  ASSERT_TRUE(WaitFor([&] { return canvas.CardOf(*editor.Nodes().At(kCards - 1)) != nullptr; }));
  const QRgb idle = 0xFF30384A;
  // Above and below the zoom where cards are drawn simplified, each at a few sub-pixel pans of the viewport.
  for (const double zoom : {0.93, 0.8, 0.68, 0.55, 1.07, 1.5, 0.45, 0.37}) {
    for (const double pan : {0.0, 0.3, 0.55, 0.8}) {
      editor.SetViewportZoom(zoom);
      editor.SetViewportLocation(QPointF(pan / zoom, pan / zoom));
      QCoreApplication::processEvents();
      const QImage image = testing::Grab(*canvas.viewport());
      int checked = 0;
      for (int i = 0; i < kCards; ++i) {
        SCOPED_TRACE("zoom " + std::to_string(zoom) + ", pan " + std::to_string(pan) + ", card " + std::to_string(i));
        NodeCard& card = *canvas.CardOf(*editor.Nodes().At(static_cast<std::size_t>(i)));
        const QRect area = canvas.mapFromScene(card.mapRectToScene(QRectF(QPointF(), card.Size()))).boundingRect();
        if (!image.rect().adjusted(1, 1, -1, -1).contains(area)) continue;
        ++checked;
        // Each side: at least half of its length in the border's colour (connectors may cover the rest).
        const int across = area.width() / 2, down = area.height() / 2;
        EXPECT_GE(BorderPixels(image, idle, QRect(area.left(), area.top(), area.width(), 1)), across) << "top";
        EXPECT_GE(BorderPixels(image, idle, QRect(area.left(), area.bottom(), area.width(), 1)), across) << "bottom";
        EXPECT_GE(BorderPixels(image, idle, QRect(area.left(), area.top(), 1, area.height())), down) << "left";
        EXPECT_GE(BorderPixels(image, idle, QRect(area.right(), area.top(), 1, area.height())), down) << "right";
      }
      EXPECT_GE(checked, 4) << "zoom " << zoom;
    }
  }
}

}  // namespace
}  // namespace quorb::views
