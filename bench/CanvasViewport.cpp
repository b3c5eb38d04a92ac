// bench-deps: quorb_editor_control
// One pan step and one zoom step of the canvas editor (property change, transform, culling pass, repaint)
// with 1,000 and 5,000 items on an offscreen 1280 × 800 view.
#include "editor-control/GraphicsElement.h"
#include "editor-control/MeshlyCanvas.h"
#include "editor-control/MeshlyEditor.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>

#include <cmath>
#include <memory>

namespace {

using namespace quorb::canvas;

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

std::unique_ptr<MeshlyEditor> MakeEditor(int items) {
  auto editor = std::make_unique<MeshlyEditor>();
  editor->resize(1280, 800);
  editor->show();
  const int columns = static_cast<int>(std::sqrt(items)) + 1;
  for (int i = 0; i < items; ++i) {
    auto* node = new Node({(i % columns) * 160.0, (i / columns) * 100.0});
    node->setParentItem(&editor->ItemsHost());
  }
  editor->ItemsHost().Arrange();
  QCoreApplication::processEvents();
  return editor;
}

// Applies the change, then lets the deferred culling pass run and paints the viewport once.
void Settle(MeshlyEditor& editor) {
  QCoreApplication::sendPostedEvents();
  editor.viewport()->repaint();
}

void PanStep(benchmark::State& state) {
  auto editor = MakeEditor(static_cast<int>(state.range(0)));
  double x = 0;
  for (auto _ : state) {
    x = x > 2000 ? 0 : x + 7;
    editor->SetViewportLocation({x, x / 2});
    Settle(*editor);
  }
}

void ZoomStep(benchmark::State& state) {
  auto editor = MakeEditor(static_cast<int>(state.range(0)));
  bool in = true;
  for (auto _ : state) {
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

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
