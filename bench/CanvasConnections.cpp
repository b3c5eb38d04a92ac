// bench-deps: quorb_editor_control
// Nodes joined by circuit connections on the canvas editor, 1,000 and 5,000 nodes with as many connections,
// offscreen 1280 × 800: one drag step of 100 selected nodes with their connections re-pathed, and one move of a
// pending connection across the canvas (with snapping, so each move looks for a connector under the pointer).
#include "bench/OffscreenBenchMain.h"
#include "editor-control/JoinEnds.h"
#include "editor-control/Connections.h"
#include "editor-control/Connector.h"
#include "editor-control/ItemContainer.h"
#include "editor-control/MeshlyEditor.h"
#include "editor-control/NodeControls.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace quorb::canvas;

// Node i's output joins node i + 1's input (the last one joins the first).
struct Graph {
  // Node i owns ports[2i] and ports[2i + 1], and links[i] is its outgoing link. These vectors are
  // declared before the editor, so they are destroyed after it and the objects it shows outlive
  // it.
  std::vector<std::unique_ptr<QObject>> nodes, ports, links;
  std::map<const QObject*, NodeConnector*> connectorOf;  // port → its connector
  std::map<const QObject*, std::pair<QObject*, QObject*>> ends;  // link → (output port, input port)
  // Raw pointers, not owned here, appended in the order the connection template runs. The drag
  // benchmark reads entry i as the connection of link i, so it relies on that order matching the
  // link list.
  std::vector<BaseConnection*> connections;
  std::unique_ptr<MeshlyEditor> editor;
};

// Built on the heap because both template lambdas keep a reference to the Graph, whose address
// must stay the same after the return. All of this setup runs before the timed loops.
std::unique_ptr<Graph> MakeGraph(int count) {
  auto graph = std::make_unique<Graph>();
  Graph& g = *graph;
  for (int i = 0; i < count; ++i) {
    g.nodes.push_back(std::make_unique<QObject>());
    g.ports.push_back(std::make_unique<QObject>());  // input 2i
    g.ports.push_back(std::make_unique<QObject>());  // output 2i + 1
  }
  g.editor = std::make_unique<MeshlyEditor>();
  MeshlyEditor& editor = *g.editor;
  std::map<const QObject*, int> indexOf;
  for (int i = 0; i < count; ++i) indexOf[g.nodes[static_cast<std::size_t>(i)].get()] = i;
  // indexOf is captured by value, since the template can outlive this function's locals.
  editor.SetItemTemplate(std::make_shared<DataTemplate>([&g, indexOf](QObject* data) {
    const auto i = static_cast<std::size_t>(indexOf.at(data));
    auto node = std::make_unique<Node>();
    node->SetContentBrush(QColor(40, 40, 40));
    node->SetInput(std::make_shared<ObservableItemList>(std::vector<QObject*>{g.ports[2 * i].get()}));
    node->SetOutput(std::make_shared<ObservableItemList>(std::vector<QObject*>{g.ports[2 * i + 1].get()}));
    // The connection template looks these entries up with at(), which throws for an unknown port,
    // so the nodes have to be built before the connections are set.
    g.connectorOf[g.ports[2 * i].get()] = static_cast<NodeConnector*>(node->ConnectorAt(true, 0));
    g.connectorOf[g.ports[2 * i + 1].get()] = static_cast<NodeConnector*>(node->ConnectorAt(false, 0));
    return node;
  }));
  auto items = std::make_shared<ObservableItemList>();
  std::vector<QObject*> all;
  for (auto& node : g.nodes) all.push_back(node.get());
  items->AddRange(all);
  editor.resize(1280, 800);
  editor.show();
  editor.SetItemsSource(items);
  // A nearly square grid: 1,000 nodes give 31 + 1 = 32 columns, so node 33 lands in column 1, row
  // 1, at (160, 100).
  const int columns = static_cast<int>(std::sqrt(count)) + 1;
  for (int i = 0; i < count; ++i) {
    auto* container = dynamic_cast<ItemContainer*>(editor.ContainerFromIndex(i));
    container->SetLocation({(i % columns) * 160.0, (i / columns) * 100.0});
  }
  // The connections follow the anchors, as port view models would carry them.
  editor.SetConnectionTemplate(std::make_shared<DataTemplate>([&g](QObject* link) {
    auto circuit = std::make_unique<CircuitConnection>();
    circuit->SetStroke(QColor(200, 80, 80));
    circuit->SetStrokeThickness(2);
    const auto [from, to] = g.ends.at(link);
    quorb::canvas::testing::JoinEnds(*circuit, *g.connectorOf.at(from), *g.connectorOf.at(to));
    g.connections.push_back(circuit.get());
    return circuit;
  }));
  auto links = std::make_shared<ObservableItemList>();
  std::vector<QObject*> linkList;
  for (int i = 0; i < count; ++i) {
    g.links.push_back(std::make_unique<QObject>());
    const auto from = static_cast<std::size_t>(2 * i + 1);
    const auto to = static_cast<std::size_t>(2 * ((i + 1) % count));
    // Filled before SetConnections, because the template finds a link's two ports here. With 1,000
    // nodes, link 0 runs from port 1 to port 2, and link 999 wraps round from port 1999 to port 0.
    g.ends[g.links.back().get()] = {g.ports[from].get(), g.ports[to].get()};
    linkList.push_back(g.links.back().get());
  }
  links->AddRange(linkList);
  editor.SetConnections(links);
  editor.ItemsHost().Arrange();
  QCoreApplication::processEvents();
  return graph;
}

void DragStepOf100Nodes(benchmark::State& state) {
  auto graph = MakeGraph(static_cast<int>(state.range(0)));
  MeshlyEditor& editor = *graph->editor;
  std::vector<QObject*> hundred;
  for (int i = 0; i < 100; ++i) hundred.push_back(graph->nodes[static_cast<std::size_t>(i)].get());
  editor.SetSelection(hundred);
  // The connections of the moved nodes: each node's outgoing one and the one coming in.
  std::vector<BaseConnection*> moved;
  // Connections 0 to 98 join two moved nodes and 99 leads out to node 100. The last one, added
  // below, comes into node 0 from the final node, which makes 101.
  for (int i = 0; i < 100; ++i) {
    moved.push_back(graph->connections[static_cast<std::size_t>(i)]);
  }
  moved.push_back(graph->connections.back());
  auto* dragged = dynamic_cast<ItemContainer*>(editor.ContainerFromItem(hundred.front()));
  DragStartedEventArgs started(0, 0);
  dragged->RaiseEvent(ItemContainer::DragStartedEvent(), started);
  double step = 16;
  for (auto _ : state) {
    DragDeltaEventArgs delta(step, step);
    dragged->RaiseEvent(ItemContainer::DragDeltaEvent(), delta);
    // Asking for each geometry puts the path work inside the timed step, and DoNotOptimize keeps
    // the compiler from dropping the unused result.
    for (BaseConnection* connection : moved) {
      benchmark::DoNotOptimize(connection->LineGeometry().elementCount());
    }
    // Delivers the work posted by this step, so that it is timed here and does not pile up over
    // the iterations.
    QCoreApplication::sendPostedEvents();
    // The next step goes back by the same amount, so the nodes do not drift however many
    // iterations run.
    step = -step;
  }
  DragCompletedEventArgs completed(0, 0, true);
  dragged->RaiseEvent(ItemContainer::DragCompletedEvent(), completed);
}

void PendingConnectionMove(benchmark::State& state) {
  auto graph = MakeGraph(static_cast<int>(state.range(0)));
  MeshlyEditor& editor = *graph->editor;
  editor.PendingConnectionPreview().EnableSnapping = true;
  editor.PendingConnectionPreview().EnablePreview = true;
  // Port 1 is the output of node 0, which sits at the grid's origin.
  NodeConnector* output = graph->connectorOf.at(graph->ports[1].get());
  const QPointF start = editor.mapFromScene(output->mapToScene(QPointF(7, 7)));
  QWidget* viewport = editor.viewport();
  // sendEvent returns only after the event is handled, so each move is timed in full and the event
  // can live on the stack.
  const auto send = [viewport](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, viewport->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &event);
  };
  send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
  // Once the error is set, the loop below runs no iterations.
  if (!output->IsPendingConnection()) {
    state.SkipWithError("no pending connection");
  }
  double x = 0;
  for (auto _ : state) {
    // x goes 37, 74 and so on up to 1221, then restarts at 0. With y between 100 and 700, the
    // pointer stays inside the 1280 × 800 view.
    x = x > 1200 ? 0 : x + 37;
    send(QEvent::MouseMove, QPointF(x, 400 + std::sin(x) * 300), Qt::NoButton, Qt::LeftButton);
  }
  send(QEvent::MouseButtonRelease, QPointF(x, 400), Qt::LeftButton, Qt::NoButton);
}

BENCHMARK(DragStepOf100Nodes)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(PendingConnectionMove)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return quorb::bench::RunOffscreenBenchmarks(argc, argv); }
