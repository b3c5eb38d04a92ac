// bench-deps: quorb_editor_control
// One pan step and one zoom step of the canvas editor (property change, transform, culling pass, repaint)
// with 1,000 and 5,000 items on an offscreen 1280 × 800 view.
#include "bench/OffscreenBenchMain.h"
#include "editor-control/GraphicsElement.h"
#include "editor-control/MeshlyCanvas.h"
#include "editor-control/MeshlyEditor.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace quorb::canvas;

// Times one viewport change of the editor together with the culling and painting it causes.
// MakeCanvas lays out the items and shows the editor before the timed loop, so setup stays out of
// the result. Each iteration then pans or zooms and calls Settle, which charges the deferred work
// to the step that queued it.
class Node : public GraphicsElement, public IViewportCullable {
public:
  explicit Node(Point location) : location_(location) {}
  Point Location() const override { return location_; }
  Size DesiredSize() const override { return {120, 60}; }
  Size RenderedSize() const override { return {120, 60}; }
  bool IsSelected() const override { return false; }
  bool HasPreviewSelection() const override { return false; }
  bool IsPreviewingLocation() const override { return false; }
  QRectF boundingRect() const override { return {0, 0, 120, 60}; }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    painter->fillRect(boundingRect(), QColor(60, 120, 200));
  }

private:
  Point location_;
};

// The nodes outlive the editor, which gives them back when it goes.
struct Canvas {
  // Members are destroyed in reverse order, so nodes must stay declared before editor.
  std::vector<std::unique_ptr<Node>> nodes;
  std::unique_ptr<MeshlyEditor> editor;
};

Canvas MakeCanvas(int count) {
  Canvas canvas;
  auto items = std::make_shared<ObservableItemList>();
  // A near-square grid: 1,000 items give 31 + 1 = 32 columns, so item 33 lands in column 1, row 1,
  // at (160, 100). The added 1 also keeps the divisor above zero.
  const int columns = static_cast<int>(std::sqrt(count)) + 1;
  std::vector<QObject*> added;
  for (int i = 0; i < count; ++i) {
    canvas.nodes.push_back(std::make_unique<Node>(Point{(i % columns) * 160.0, (i / columns) * 100.0}));
    added.push_back(canvas.nodes.back().get());
  }
  items->AddRange(added);
  canvas.editor = std::make_unique<MeshlyEditor>();
  canvas.editor->resize(1280, 800);
  canvas.editor->show();
  canvas.editor->SetItemsSource(items);
  canvas.editor->ItemsHost().Arrange();
  QCoreApplication::processEvents();
  return canvas;
}

// Applies the change, then lets the deferred culling pass run and paints the viewport once.
void Settle(MeshlyEditor& editor) {
  QCoreApplication::sendPostedEvents();
  // repaint paints before it returns; update would only queue a paint that could fall outside this
  // iteration.
  editor.viewport()->repaint();
}

void PanStep(benchmark::State& state) {
  Canvas canvas = MakeCanvas(static_cast<int>(state.range(0)));
  MeshlyEditor* editor = canvas.editor.get();
  double x = 0;
  for (auto _ : state) {
    // Runs 7, 14, up to 2002, then back to 0, so the location differs at every step and stays
    // within a bounded part of the grid.
    x = x > 2000 ? 0 : x + 7;
    editor->SetViewportLocation({x, x / 2});
    Settle(*editor);
  }
}

void ZoomStep(benchmark::State& state) {
  Canvas canvas = MakeCanvas(static_cast<int>(state.range(0)));
  MeshlyEditor* editor = canvas.editor.get();
  bool in = true;
  for (auto _ : state) {
    // Alternating keeps the zoom near its starting level instead of drifting one way, so the
    // reported time averages both directions.
    if (in) {
      editor->ZoomIn();
    } else {
      editor->ZoomOut();
    }
    in = !in;
    Settle(*editor);
  }
}

BENCHMARK(PanStep)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(ZoomStep)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return quorb::bench::RunOffscreenBenchmarks(argc, argv); }
