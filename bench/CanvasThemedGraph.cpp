// bench-deps: quorb_editor_control
// A graph of themed node cards (a title, two labelled inputs, two labelled outputs) joined by line connections,
// at 1,000 / 5,000 / 10,000 nodes on an offscreen 1280 × 800 editor: one pan step and one zoom step at zoom 1
// and zoomed out to fit the whole graph (each a property change, the culling pass and one repaint),
// select-all with its repaint, and the fit itself from zoom 1.
#include "bench/OffscreenBenchMain.h"
#include "editor-control/JoinEnds.h"
#include "editor-control/Connections.h"
#include "editor-control/EditorCommands.h"
#include "editor-control/ItemContainer.h"
#include "editor-control/MeshlyEditor.h"
#include "editor-control/NodeControls.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace quorb::canvas;

// Counts the paints of a widget.
class PaintCounter final : public QObject {
public:
  explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
  int Count() const { return count_; }
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count_;
    return false;
  }

private:
  int count_ = 0;
};

// Node i's first output joins node i + 1's first input, its second output node i + columns' second input.
struct Graph {
  std::vector<std::unique_ptr<QObject>> nodes, ports, links;
  std::map<const QObject*, NodeConnector*> connectorOf;
  std::map<const QObject*, std::pair<QObject*, QObject*>> ends;
  std::unique_ptr<MeshlyEditor> editor;
  std::unique_ptr<PaintCounter> paints;
};

std::unique_ptr<Graph> MakeGraph(int count) {
  auto graph = std::make_unique<Graph>();
  Graph& g = *graph;
  for (int i = 0; i < count; ++i) {
    g.nodes.push_back(std::make_unique<QObject>());
    for (int p = 0; p < 4; ++p) g.ports.push_back(std::make_unique<QObject>());  // in a, in b, out a, out b
  }
  g.editor = std::make_unique<MeshlyEditor>();
  MeshlyEditor& editor = *g.editor;
  std::map<const QObject*, int> indexOf;
  for (int i = 0; i < count; ++i) indexOf[g.nodes[static_cast<std::size_t>(i)].get()] = i;
  editor.SetItemTemplate(std::make_shared<DataTemplate>([&g, indexOf](QObject* data) {
    const auto i = static_cast<std::size_t>(indexOf.at(data));
    auto node = std::make_unique<Node>();
    node->SetHeader(QString("Node %1").arg(i));
    QObject* in[] = {g.ports[4 * i].get(), g.ports[4 * i + 1].get()};
    QObject* out[] = {g.ports[4 * i + 2].get(), g.ports[4 * i + 3].get()};
    node->SetInput(std::make_shared<ObservableItemList>(std::vector<QObject*>{in[0], in[1]}));
    node->SetOutput(std::make_shared<ObservableItemList>(std::vector<QObject*>{out[0], out[1]}));
    const char* labels[] = {"input", "value", "result", "error"};
    for (int k = 0; k < 2; ++k) {
      auto* input = static_cast<NodeConnector*>(node->ConnectorAt(true, k));
      auto* output = static_cast<NodeConnector*>(node->ConnectorAt(false, k));
      input->SetHeader(labels[k]);
      output->SetHeader(labels[2 + k]);
      g.connectorOf[in[k]] = input;
      g.connectorOf[out[k]] = output;
    }
    node->InvalidateMeasure();
    return node;
  }));
  auto items = std::make_shared<ObservableItemList>();
  std::vector<QObject*> all;
  for (auto& node : g.nodes) all.push_back(node.get());
  items->AddRange(all);
  editor.resize(1280, 800);
  editor.show();
  editor.SetItemsSource(items);
  const int columns = static_cast<int>(std::sqrt(count)) + 1;
  for (int i = 0; i < count; ++i) {
    auto* container = dynamic_cast<ItemContainer*>(editor.ContainerFromIndex(i));
    container->SetLocation({(i % columns) * 220.0, (i / columns) * 140.0});
  }
  editor.SetConnectionTemplate(std::make_shared<DataTemplate>([&g](QObject* link) {
    auto line = std::make_unique<LineConnection>();
    const auto [from, to] = g.ends.at(link);
    quorb::canvas::testing::JoinEnds(*line, *g.connectorOf.at(from), *g.connectorOf.at(to));
    return line;
  }));
  auto links = std::make_shared<ObservableItemList>();
  std::vector<QObject*> linkList;
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < 2; ++k) {
      const int target = k == 0 ? (i + 1) % count : (i + columns) % count;
      g.links.push_back(std::make_unique<QObject>());
      g.ends[g.links.back().get()] = {g.ports[static_cast<std::size_t>(4 * i + 2 + k)].get(),
                                      g.ports[static_cast<std::size_t>(4 * target + k)].get()};
      linkList.push_back(g.links.back().get());
    }
  }
  links->AddRange(linkList);
  editor.SetConnections(links);
  editor.ItemsHost().Arrange();
  g.paints = std::make_unique<PaintCounter>(*editor.viewport());
  QCoreApplication::processEvents();
  return graph;
}

// One frame, as the event loop runs it: the change's posted work (the deferred culling pass, the scene's
// update) and the one repaint it asks for; a repaint is forced only when none was asked for.
void Settle(Graph& graph) {
  const int before = graph.paints->Count();
  QCoreApplication::sendPostedEvents();
  if (graph.paints->Count() == before) graph.editor->viewport()->repaint();
}

// Zoomed out to fit and settled: the fit's frame, then the frame of the items its culling pass showed (a real
// event loop paints both before the next input), so that the first step measures a step and not the fit.
void ZoomOutToFit(Graph& graph) {
  graph.editor->FitToScreen();
  Settle(graph);
  Settle(graph);
}

// One pan step, one zoom step and select-all with their frames; kept out of line so that a profiler can count
// them alone (valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*PanFrame*' --dump-after='*PanFrame*'
// counts each step in its own file).
[[gnu::noinline]] void PanFrame(Graph& graph, Point location) {
  graph.editor->SetViewportLocation(location);
  Settle(graph);
}

[[gnu::noinline]] void ZoomFrame(Graph& graph, double factor, Point centre) {
  graph.editor->ZoomAtPosition(factor, centre);
  Settle(graph);
}

void Pan(benchmark::State& state, bool fit) {
  auto graph = MakeGraph(static_cast<int>(state.range(0)));
  MeshlyEditor& editor = *graph->editor;
  if (fit) ZoomOutToFit(*graph);
  const Point origin = editor.ViewportLocation();
  double d = 0;
  for (auto _ : state) {
    d = d > 400 ? 0 : d + 7 / editor.ViewportZoom();
    PanFrame(*graph, {origin.X + d, origin.Y + d / 2});
  }
  state.counters["zoom"] = editor.ViewportZoom();
}

void Zoom(benchmark::State& state, bool fit) {
  auto graph = MakeGraph(static_cast<int>(state.range(0)));
  MeshlyEditor& editor = *graph->editor;
  if (fit) ZoomOutToFit(*graph);
  const Point centre{editor.ViewportLocation().X + editor.ViewportSize().Width / 2,
                     editor.ViewportLocation().Y + editor.ViewportSize().Height / 2};
  bool in = true;
  for (auto _ : state) {
    ZoomFrame(*graph, in ? 1.1 : 1 / 1.1, centre);
    in = !in;
  }
  state.counters["zoom"] = editor.ViewportZoom();
}

[[gnu::noinline]] void SelectAllFrame(Graph& graph) {
  EditorCommands::SelectAll().Execute({}, graph.editor.get());
  Settle(graph);
}

void PanStepAtZoom1(benchmark::State& state) { Pan(state, false); }
void PanStepZoomedOut(benchmark::State& state) { Pan(state, true); }
void ZoomStepAtZoom1(benchmark::State& state) { Zoom(state, false); }
void ZoomStepZoomedOut(benchmark::State& state) { Zoom(state, true); }

void SelectAll(benchmark::State& state) {
  auto graph = MakeGraph(static_cast<int>(state.range(0)));
  MeshlyEditor& editor = *graph->editor;
  for (auto _ : state) {
    SelectAllFrame(*graph);
    state.PauseTiming();
    editor.ClearSelection();
    Settle(*graph);
    state.ResumeTiming();
  }
}

// Zoom 1 to fit, both frames: the first zoomed-out frame records the whole graph.
void FitFromZoom1(benchmark::State& state) {
  auto graph = MakeGraph(static_cast<int>(state.range(0)));
  MeshlyEditor& editor = *graph->editor;
  const Point origin = editor.ViewportLocation();
  for (auto _ : state) {
    ZoomOutToFit(*graph);
    state.PauseTiming();
    editor.SetViewportZoom(1);
    editor.SetViewportLocation(origin);
    Settle(*graph);
    state.ResumeTiming();
  }
}

BENCHMARK(PanStepAtZoom1)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(PanStepZoomedOut)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(ZoomStepAtZoom1)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(ZoomStepZoomedOut)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(SelectAll)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(FitFromZoom1)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return quorb::bench::RunOffscreenBenchmarks(argc, argv); }
