// bench-deps: quorb_editor_control
// Selection and item operations of the canvas editor with 1,000, 5,000 and 10,000 item containers on an
// offscreen 1280 × 800 view: select-all through its command (bound list included), a rubber band over half the
// items with the live preview, and one drag step of 100 selected items.
#include "bench/OffscreenBenchMain.h"
#include "editor-control/EditorCommands.h"
#include "editor-control/ItemContainer.h"
#include "editor-control/MeshlyEditor.h"
#include "editor-control/SelectionHelper.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace quorb::canvas;

// The data items outlive the editor, which makes one item container for each.
struct Canvas {
  std::vector<std::unique_ptr<QObject>> data;
  std::shared_ptr<ObservableItemList> selected = std::make_shared<ObservableItemList>();
  std::unique_ptr<MeshlyEditor> editor;
  int columns = 0;
};

std::unique_ptr<Canvas> MakeCanvas(int count) {
  auto canvas = std::make_unique<Canvas>();
  auto items = std::make_shared<ObservableItemList>();
  canvas->columns = static_cast<int>(std::sqrt(count)) + 1;
  std::vector<QObject*> added;
  for (int i = 0; i < count; ++i) {
    canvas->data.push_back(std::make_unique<QObject>());
    added.push_back(canvas->data.back().get());
  }
  items->AddRange(added);
  canvas->editor = std::make_unique<MeshlyEditor>();
  MeshlyEditor& editor = *canvas->editor;
  editor.resize(1280, 800);
  editor.show();
  editor.SetItemsSource(items);
  editor.SetSelectedItems(canvas->selected);
  for (int i = 0; i < count; ++i) {
    auto* container = dynamic_cast<ItemContainer*>(editor.ContainerFromIndex(i));
    container->SetSize(Size{120, 60});
    container->SetLocation({(i % canvas->columns) * 160.0, (i / canvas->columns) * 100.0});
  }
  editor.ItemsHost().Arrange();
  QCoreApplication::processEvents();
  return canvas;
}

void SelectAll(benchmark::State& state) {
  auto canvas = MakeCanvas(static_cast<int>(state.range(0)));
  MeshlyEditor& editor = *canvas->editor;
  for (auto _ : state) {
    EditorCommands::SelectAll().Execute({}, &editor);
    state.PauseTiming();
    if (editor.SelectedCount() != canvas->data.size()) {
      state.SkipWithError("not everything was selected");
    }
    editor.ClearSelection();
    QCoreApplication::sendPostedEvents();
    state.ResumeTiming();
  }
}

// Start, one live preview over the left half of the items, and the apply at the end.
void RubberBandOverHalf(benchmark::State& state) {
  auto canvas = MakeCanvas(static_cast<int>(state.range(0)));
  MeshlyEditor& editor = *canvas->editor;
  editor.SetEnableRealtimeSelection(true);
  editor.SetAutoThrottleRealtimeSelection(false);
  const double rows = std::ceil(static_cast<double>(canvas->data.size()) / canvas->columns);
  const Point end{canvas->columns * 160.0 / 2 - 50, rows * 100.0};
  for (auto _ : state) {
    SelectionHelper band(editor);
    band.Start({-10, -10}, SelectionType::Replace);
    band.Update(end);
    band.End();
    state.PauseTiming();
    editor.ClearSelection();
    QCoreApplication::sendPostedEvents();
    state.ResumeTiming();
  }
}

// One DragDelta of a drag whose selection holds 100 items, as the dragged container raises it.
void DragStepOf100(benchmark::State& state) {
  auto canvas = MakeCanvas(static_cast<int>(state.range(0)));
  MeshlyEditor& editor = *canvas->editor;
  std::vector<QObject*> hundred;
  for (int i = 0; i < 100; ++i) {
    hundred.push_back(canvas->data[static_cast<std::size_t>(i * 7)].get());
  }
  editor.SetSelection(hundred);
  auto* dragged = dynamic_cast<ItemContainer*>(editor.ContainerFromItem(hundred.front()));
  DragStartedEventArgs started(0, 0);
  dragged->RaiseEvent(ItemContainer::DragStartedEvent(), started);
  double step = 16;
  for (auto _ : state) {
    DragDeltaEventArgs delta(step, step);
    dragged->RaiseEvent(ItemContainer::DragDeltaEvent(), delta);
    QCoreApplication::sendPostedEvents();
    step = -step;
  }
  DragCompletedEventArgs completed(0, 0, true);
  dragged->RaiseEvent(ItemContainer::DragCompletedEvent(), completed);
}

BENCHMARK(SelectAll)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(RubberBandOverHalf)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(DragStepOf100)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return quorb::bench::RunOffscreenBenchmarks(argc, argv); }
