// Mirroring a graph into view models: node view models, connector menus, dynamic ports, scope badges and the
// flow-contract switch, with the built-in node types.
#include "tests/editor/EditorTestSupport.h"

#include "core/abstractions/IFlowEntry.h"
#include "tests/kit/KitRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorb::editor {
namespace {

using testsupport::EditorFixture;

// Checks that the editor's view models show what the graph model holds: nodes, ports, parameter
// rows, menus, connected states and scope badges. The tests fill the graph directly, call Open()
// to have it mirrored, and then read the view models or compare their pointers. When a test later
// changes the graph or a list by hand, it must call MarkChanged(), RecomputeConnectedState() or
// Hydrate() itself before the derived state is read again. The last test builds its own registry
// and editor to check a contract type that is not built in.
class Mirroring : public EditorFixture {};

// Reads one level only, in menu order; the entries of a submenu need a call of their own with that
// entry's items.
std::vector<QString> Headers(const MenuItemViewModel::Entries& items) {
  std::vector<QString> headers;
  for (const auto& item : items) headers.push_back(item->Header());
  return headers;
}

// Keeps the order of the list, so comparing the result checks the order of the ports as well as
// their names.
std::vector<QString> Names(const ObservableList<std::shared_ptr<ConnectorViewModel>>& connectors) {
  std::vector<QString> names;
  for (const auto& connector : connectors) names.push_back(connector->PortName());
  return names;
}

TEST_F(Mirroring, ANodeViewModelFromItsModel) {
  // A fractional X shows that the location is carried over without rounding.
  graph->AddNode("text.concat", "cat", 12.5, 40);
  graph->AddNode("api.query", "api", 0, 0);
  graph->AddNode("flow.result", "result", 0, 0);
  Open();
  ASSERT_EQ(editor->Nodes().Count(), 3u);
  const auto cat = editor->Find("cat");
  EXPECT_EQ(cat->Title(), "Concatenate Text");
  EXPECT_EQ(cat->Location(), QPointF(12.5, 40));
  EXPECT_EQ(Names(cat->Input()), (std::vector<QString>{"a", "b"}));
  EXPECT_EQ(Names(cat->Output()), (std::vector<QString>{"result"}));
  EXPECT_EQ(cat->Input()[0]->Title(), "a");
  EXPECT_EQ(cat->Input()[0]->Direction(), PortDirection::Input);
  EXPECT_EQ(cat->Output()[0]->Direction(), PortDirection::Output);
  // The connector's owner must be the very view model that the editor lists, not another one built
  // for the same node.
  EXPECT_EQ(cat->Input()[0]->Owner(), cat);
  // The rows list the inputs first and the outputs after them, each with its direction and kind.
  EXPECT_EQ(cat->Ports().Items(), (std::vector<PortRowViewModel>{{"a", PortDirection::Input, PortKind::Text},
                                                                  {"b", PortDirection::Input, PortKind::Text},
                                                                  {"result", PortDirection::Output, PortKind::Text}}));
  // A parameter without a label shows its name.
  ASSERT_EQ(cat->Parameters().Count(), 1u);
  EXPECT_EQ(cat->Parameters()[0]->Name(), "separator");
  EXPECT_EQ(cat->Parameters()[0]->Label(), "separator");
  EXPECT_FALSE(cat->Parameters()[0]->IsSecret());

  // Hidden parameters get no row; the secret editor marks its row.
  const auto result = editor->Find("result");
  std::vector<QString> shown;
  for (const auto& row : result->Parameters()) shown.push_back(row->Name());
  // The exact list is compared, so a hidden parameter that got a row would fail here, and so would
  // a change of order.
  EXPECT_EQ(shown, (std::vector<QString>{"policy", "fields"}));
  // This parameter does have a label, so the row shows "Parameters" and not its name, fields.
  EXPECT_EQ(result->Parameters()[1]->Label(), "Parameters");
  // Starts as false and is set only by the matching row, so a missing credentialRef row fails just
  // as an unmarked one does.
  bool secret = false;
  for (const auto& row : editor->Find("api")->Parameters()) {
    if (row->Name() == "credentialRef") secret = row->IsSecret();
  }
  EXPECT_TRUE(secret);
}

TEST_F(Mirroring, TheNodeMenuRunsItsCommandsOnItsNode) {
  graph->AddNode("input.value", "v", 0, 0);
  Open();
  const auto node = editor->Find("v");
  const auto& menu = node->ContextMenuItems();
  ASSERT_EQ(menu.Count(), 4u);
  EXPECT_EQ(Headers(menu.Items()),
            (std::vector<QString>{"View output", "Run this node", "Toggle breakpoint", QStringLiteral(u"Edit\u2026")}));
  // The addresses of the editor's own commands, in the order of the menu. Comparing pointers shows
  // that an entry uses the shared command and not a separate one that does the same.
  const ICommand* commands[] = {&editor->ViewOutputCommand(), &editor->RunNodeCommand(),
                                &editor->ToggleBreakpointCommand(), &editor->EditNodeCommand()};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(menu[i]->Command().get(), commands[i]) << i;
    // This form of any_cast throws on any other type, so the parameter must hold exactly a shared
    // pointer to a NodeViewModel.
    EXPECT_EQ(std::any_cast<std::shared_ptr<NodeViewModel>>(menu[i]->CommandParameter()), node) << i;
    EXPECT_TRUE(menu[i]->Items().empty());
  }
  // Run the breakpoint entry as a view would; a rebuilt node takes its breakpoint from the debugger.
  ASSERT_TRUE(menu[2]->Command()->ExecuteWith(menu[2]->CommandParameter()));
  EXPECT_TRUE(node->HasBreakpoint());
  // Builds a second view model from the model while the breakpoint is set. The new object has
  // never seen the toggle, so it must look the breakpoint up.
  EXPECT_TRUE(editor->BuildNodeVm(*graph->FindNode("v"))->HasBreakpoint());
  ASSERT_TRUE(menu[2]->Command()->ExecuteWith(menu[2]->CommandParameter()));
  EXPECT_FALSE(node->HasBreakpoint());
}

TEST_F(Mirroring, ConnectorMenusFollowTheirConnections) {
  graph->AddNode("input.value", "src", 0, 0);
  // Three previews hang on the one output of src, which gives that output three connections and
  // each preview's input just one.
  for (const char* id : {"p1", "p2", "p3"}) {
    graph->AddNode("output.preview", id, 0, 0);
    ASSERT_TRUE(graph->Connect("src", "value", id, "value"));
  }
  graph->AddNode("input.value", "idle", 0, 0);
  Open();
  ASSERT_EQ(editor->Connections().Count(), 3u);
  const auto out = editor->FindConnector("src", "value", PortDirection::Output);
  const auto in1 = editor->FindConnector("p1", "value", PortDirection::Input);
  const auto idle = editor->FindConnector("idle", "value", PortDirection::Output);

  // Three connections: one entry without a command, naming the other end of each.
  EXPECT_TRUE(out->IsConnected());
  ASSERT_EQ(out->ContextMenuItems().Count(), 1u);
  const auto& submenu = out->ContextMenuItems()[0];
  EXPECT_EQ(submenu->Header(), "Delete connection");
  // The entry only opens the submenu; with three connections there is no single one for it to
  // delete.
  EXPECT_EQ(submenu->Command(), nullptr);
  // An entry shows an arrow for the direction, the title of the node at the other end, a bullet
  // and that node's port.
  const QString toPreview = QStringLiteral(u"\u2192 Preview \u2022 value");
  // The three previews share a title and a port name, so their headers are equal. Only the command
  // parameters checked below tell them apart.
  EXPECT_EQ(Headers(submenu->Items()), (std::vector<QString>{toPreview, toPreview, toPreview}));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(submenu->Items()[i]->Command().get(), &editor->RemoveConnectionCommand());
    // The submenu follows the order of the editor's connection list, so entry i acts on connection
    // i.
    EXPECT_EQ(std::any_cast<std::shared_ptr<ConnectionViewModel>>(submenu->Items()[i]->CommandParameter()),
              editor->Connections()[i]);
  }
  // One connection: a direct entry on it.
  EXPECT_TRUE(in1->IsConnected());
  ASSERT_EQ(in1->ContextMenuItems().Count(), 1u);
  EXPECT_EQ(in1->ContextMenuItems()[0]->Header(), "Delete connection");
  EXPECT_EQ(std::any_cast<std::shared_ptr<ConnectionViewModel>>(in1->ContextMenuItems()[0]->CommandParameter()),
            editor->Connections()[0]);
  // None: an empty menu.
  EXPECT_FALSE(idle->IsConnected());
  EXPECT_TRUE(idle->ContextMenuItems().Empty());

  // The input side of several connections points back at their sources.
  const auto menu = editor->BuildConnectorMenu(*in1, {editor->Connections()[0], editor->Connections()[1]});
  ASSERT_EQ(menu.size(), 1u);
  const QString fromValue = QStringLiteral(u"\u2190 Value \u2022 value");
  EXPECT_EQ(Headers(menu[0]->Items()), (std::vector<QString>{fromValue, fromValue}));

  // Two connections gone: a direct entry; the last gone: no menu and not connected.
  editor->Connections().RemoveRange(1, 2);
  // Connected states and menus are derived from the connection list and are worked out again by
  // this call.
  editor->RecomputeConnectedState();
  ASSERT_EQ(out->ContextMenuItems().Count(), 1u);
  EXPECT_TRUE(out->ContextMenuItems()[0]->Items().empty());
  EXPECT_EQ(out->ContextMenuItems()[0]->Command().get(), &editor->RemoveConnectionCommand());
  editor->Connections().Clear();
  editor->RecomputeConnectedState();
  EXPECT_FALSE(out->IsConnected());
  EXPECT_TRUE(out->ContextMenuItems().Empty());
  EXPECT_FALSE(in1->IsConnected());

  // A connection's own menu deletes that connection.
  editor->Hydrate();
  const auto connection = editor->Connections()[0];
  ASSERT_EQ(connection->ContextMenuItems().size(), 1u);
  EXPECT_EQ(connection->ContextMenuItems()[0]->Header(), "Delete connection");
  EXPECT_EQ(std::any_cast<std::shared_ptr<ConnectionViewModel>>(connection->ContextMenuItems()[0]->CommandParameter()),
            connection);
}

TEST_F(Mirroring, ADynamicPortChangeKeepsTheSurvivingConnectors) {
  graph->AddNode("merge.join", "m", 0, 0).SetParameter("inputCount", "3");
  // Makes the ports match the new count; in3 must exist before v3 can be connected to it.
  graph->ReconcileInputs("m");
  for (const char* id : {"v1", "v2", "v3"}) graph->AddNode("input.value", id, 0, 0);
  ASSERT_TRUE(graph->Connect("v1", "value", "m", "in1"));
  ASSERT_TRUE(graph->Connect("v2", "value", "m", "in2"));
  ASSERT_TRUE(graph->Connect("v3", "value", "m", "in3"));
  Open();
  const auto merge = editor->Find("m");
  ASSERT_EQ(Names(merge->Input()), (std::vector<QString>{"in1", "in2", "in3"}));
  // These view models are held so that the checks below can tell a kept connector or connection
  // from a new one of the same name.
  const auto in1 = merge->Input()[0];
  const auto in2 = merge->Input()[1];
  const auto out = merge->Output()[0];
  const auto first = editor->Connections()[0];

  // Going from 3 to 2 removes in3 and with it the connection from v3. The connections to in1 and
  // in2 must survive, in the graph and on the canvas.
  editor->ApplyValues(*graph->FindNode("m"), merge, {{"inputCount", "2"}});
  EXPECT_EQ(graph->Connections().size(), 2u);
  ASSERT_EQ(editor->Connections().Count(), 2u);
  EXPECT_EQ(editor->Connections()[0], first);
  EXPECT_EQ(merge->Input().Items(), (std::vector{in1, in2}));
  EXPECT_EQ(merge->Output()[0], out);
  // The port rows must shrink along with the connectors; a row left over for in3 would fail here.
  EXPECT_EQ(merge->Ports().Items(), (std::vector<PortRowViewModel>{{"in1", PortDirection::Input, PortKind::Json},
                                                                    {"in2", PortDirection::Input, PortKind::Json},
                                                                    {"out", PortDirection::Output, PortKind::Json}}));
  // v3 itself did not change, but its output lost its only connection, so the far end of a removed
  // port has to be updated too.
  EXPECT_FALSE(editor->FindConnector("v3", "value", PortDirection::Output)->IsConnected());
  EXPECT_TRUE(in2->IsConnected());
  for (const auto& row : merge->Parameters()) {
    if (row->Name() == "inputCount") {
      EXPECT_EQ(row->Value(), "2");
    }
  }

  // New ports are appended after the surviving connectors.
  editor->ApplyValues(*graph->FindNode("m"), merge, {{"inputCount", "4"}});
  // in3 exists again beside in4, but as a new connector.
  EXPECT_EQ(Names(merge->Input()), (std::vector<QString>{"in1", "in2", "in3", "in4"}));
  EXPECT_EQ(merge->Input()[0], in1);
  EXPECT_EQ(merge->Input()[2]->Owner(), merge);
  // The connection that went with the old in3 does not come back when a port of that name does.
  EXPECT_FALSE(merge->Input()[2]->IsConnected());

  // A parameter the type lacks is refused by the graph.
  EXPECT_THROW(editor->ApplyValues(*graph->FindNode("m"), merge, {{"noSuchParameter", "x"}}), InvalidArgumentError);
}

// One scope: value → start → concat → kill.
TEST_F(Mirroring, ScopeBadgesShowEachNodesRoleInItsScopes) {
  graph->AddNode("input.value", "v", 0, 0);
  // A start node names the scope in scopeId and a kill node names the same scope in closesScope;
  // that shared text is what pairs them.
  graph->AddNode("process.start", "start", 0, 0).SetParameter("scopeId", "scope_a");
  graph->AddNode("text.concat", "mid", 0, 0);
  graph->AddNode("process.kill", "kill", 0, 0).SetParameter("closesScope", "scope_a");
  ASSERT_TRUE(graph->Connect("v", "value", "start", "in"));
  ASSERT_TRUE(graph->Connect("start", "out", "mid", "a"));
  ASSERT_TRUE(graph->Connect("mid", "result", "kill", "in"));
  Open();
  // Reads the badges from the editor at each call, so the same helper serves before and after an
  // edit.
  auto displays = [&](const char* id) {
    std::vector<QString> texts;
    for (const auto& badge : editor->Find(id)->Badges()) texts.push_back(badge.Display());
    return texts;
  };
  // The sign before the name shows the role: an opening bracket on the start node, a dot inside
  // the scope and a closing bracket on the kill node. The text drops the front of the id, so
  // scope_a appears as a.
  EXPECT_EQ(displays("start"), (std::vector<QString>{QStringLiteral(u"\u27E6a")}));
  EXPECT_EQ(displays("mid"), (std::vector<QString>{QStringLiteral(u"\u25CFa")}));
  EXPECT_EQ(displays("kill"), (std::vector<QString>{QStringLiteral(u"\u27E7a")}));
  // v feeds the start node but lies before the scope, so it gets no badge.
  EXPECT_TRUE(displays("v").empty());
  // The partner is looked up from either end and is the node in the graph itself; a node that
  // merely lies inside the scope has none.
  EXPECT_EQ(editor->ScopePartner(*graph->FindNode("start")), graph->FindNode("kill"));
  EXPECT_EQ(editor->ScopePartner(*graph->FindNode("kill")), graph->FindNode("start"));
  EXPECT_EQ(editor->ScopePartner(*graph->FindNode("mid")), nullptr);

  // Badges follow every recorded edit.
  graph->RemoveNode("kill");
  // Removing a node directly from the graph does not take it off the canvas, so the test drops its
  // view model as well before it asks for new badges.
  editor->Nodes().Remove(editor->Find("kill"));
  graph->FindNode("start")->SetParameter("scopeId", "");
  // Works the badges out again from the graph as it is now. Until this call the nodes still show
  // those of the earlier state.
  editor->MarkChanged();
  EXPECT_TRUE(displays("start").empty());
  EXPECT_TRUE(displays("mid").empty());
}

TEST_F(Mirroring, ScopeBadgesPutTheInnerScopeFirstAndTiesInIdOrder) {
  // Nested: outer start → inner start → mid → inner kill → outer kill.
  graph->AddNode("input.value", "v", 0, 0);
  // The outer scope is opened first in the graph, so an order taken from the nodes would put it
  // ahead of the inner one.
  graph->AddNode("process.start", "os", 0, 0).SetParameter("scopeId", "scope_outer");
  graph->AddNode("process.start", "is", 0, 0).SetParameter("scopeId", "scope_inner");
  graph->AddNode("text.concat", "mid", 0, 0);
  graph->AddNode("process.kill", "ik", 0, 0).SetParameter("closesScope", "scope_inner");
  graph->AddNode("process.kill", "ok", 0, 0).SetParameter("closesScope", "scope_outer");
  ASSERT_TRUE(graph->Connect("v", "value", "os", "in"));
  ASSERT_TRUE(graph->Connect("os", "out", "is", "in"));
  ASSERT_TRUE(graph->Connect("is", "out", "mid", "a"));
  ASSERT_TRUE(graph->Connect("mid", "result", "ik", "in"));
  ASSERT_TRUE(graph->Connect("ik", "out", "ok", "in"));
  // Two scopes of equal size meeting in one node: b's boundaries come first in the graph, a's badge first.
  graph->AddNode("process.start", "bs", 0, 0).SetParameter("scopeId", "scope_b");
  graph->AddNode("process.start", "as", 0, 0).SetParameter("scopeId", "scope_a");
  graph->AddNode("text.concat", "join", 0, 0);
  graph->AddNode("process.kill", "bk", 0, 0).SetParameter("closesScope", "scope_b");
  graph->AddNode("process.kill", "ak", 0, 0).SetParameter("closesScope", "scope_a");
  // One value feeds both start nodes, and join takes one scope on each of its inputs. Its result
  // then goes to both kill nodes, so join lies inside the two scopes at once.
  ASSERT_TRUE(graph->Connect("v", "value", "bs", "in"));
  ASSERT_TRUE(graph->Connect("v", "value", "as", "in"));
  ASSERT_TRUE(graph->Connect("bs", "out", "join", "a"));
  ASSERT_TRUE(graph->Connect("as", "out", "join", "b"));
  ASSERT_TRUE(graph->Connect("join", "result", "bk", "in"));
  ASSERT_TRUE(graph->Connect("join", "result", "ak", "in"));
  Open();
  // Gives the scope id and the role instead of the display text, so the order and the role can be
  // checked apart from how a badge is drawn.
  auto badges = [&](const char* id) {
    std::vector<std::pair<QString, ScopeBadgeRole>> list;
    for (const auto& badge : editor->Find(id)->Badges()) list.emplace_back(badge.ScopeId(), badge.Role());
    return list;
  };
  using Role = ScopeBadgeRole;
  // mid lies in both scopes, and the inner one comes first.
  EXPECT_EQ(badges("mid"), (std::vector<std::pair<QString, Role>>{{"scope_inner", Role::Inside},
                                                                   {"scope_outer", Role::Inside}}));
  // The inner start node opens its own scope and at the same time lies inside the outer one, so it
  // gets a badge for each.
  EXPECT_EQ(badges("is"), (std::vector<std::pair<QString, Role>>{{"scope_inner", Role::Opens},
                                                                  {"scope_outer", Role::Inside}}));
  // The outer kill node comes after the inner scope has closed, so only its own scope is left.
  EXPECT_EQ(badges("ok"), (std::vector<std::pair<QString, Role>>{{"scope_outer", Role::Closes}}));
  // The scopes are equally large here, so the id decides: scope_a comes before scope_b although
  // b's start node was added first.
  EXPECT_EQ(badges("join"), (std::vector<std::pair<QString, Role>>{{"scope_a", Role::Inside},
                                                                    {"scope_b", Role::Inside}}));
}

TEST_F(Mirroring, TheFlowContractSwitchFollowsTheContractNodes) {
  graph->AddNode("flow.input", "in", 0, 0);
  Open();
  // One contract node is enough to turn the switch off; the graph has no flow.result at this
  // point.
  EXPECT_FALSE(editor->CanAddFlowContract());
  EXPECT_FALSE(editor->AddFlowContractCommand().CanExecute());
  // The node is taken out of the graph and off the canvas by hand, and MarkChanged() then has the
  // switch decided again.
  graph->RemoveNode("in");
  editor->Nodes().Clear();
  editor->MarkChanged();
  EXPECT_TRUE(editor->CanAddFlowContract());
  EXPECT_TRUE(editor->AddFlowContractCommand().CanExecute());
  // Added to the graph alone, so the canvas list is still empty. The switch must go by the graph,
  // and a result node without an input counts too.
  graph->AddNode("flow.result", "out", 0, 0);
  editor->MarkChanged();
  EXPECT_FALSE(editor->CanAddFlowContract());
}

// A flow entry under a type id of its own.
class CustomEntryNode final : public INode, public IFlowEntry {
public:
  // The first field is the type id under which the graph adds the node below. It differs from the
  // ids of the built-in contract nodes.
  NodeDescriptor Descriptor() const override { return {"custom.entry", "Entry", "An entry.", "Test", "test"}; }
  // Without ports or parameters the node depends on nothing else, and only the interface it
  // implements is left to mark it as a flow entry.
  std::vector<PortDescriptor> Inputs() const override { return {}; }
  std::vector<PortDescriptor> Outputs() const override { return {}; }
  std::vector<ParameterDescriptor> Parameters() const override { return {}; }
  // Needed to make the class concrete; this test builds an editor around the node but never runs
  // the flow.
  NodeResult ExecuteAsync(const NodeExecutionInput&, std::stop_token) override { return NodeResult::Empty(); }
};

TEST(FlowContractSwitch, CountsEveryTypeTheRegistryClassifiesAsAContractType) {
  auto registry = std::make_shared<NodeRegistry>();
  // The function builds a new node at each call and hands over ownership through a unique_ptr.
  registry->Register(std::make_shared<testkit::FunctionNodeFactory>([] { return std::make_unique<CustomEntryNode>(); }));
  auto graph = std::make_shared<GraphModel>(registry);
  graph->AddNode("custom.entry", "e", 0, 0);
  // The dispatcher and the pool are declared before the editor that uses them. Locals are
  // destroyed in reverse order, so both outlive it.
  testsupport::ManualUiDispatcher ui;
  WorkerPool pool;
  GraphEditorViewModel editor(graph, registry, std::make_shared<GraphExecutor>(registry, pool),
                              std::make_shared<DebugController>(registry), nullptr, nullptr, ui, pool);
  // The registry holds this one type only, so the switch can be off only if the type was
  // recognised as a contract type without relying on a built-in id.
  EXPECT_FALSE(editor.CanAddFlowContract());
}

}  // namespace
}  // namespace quorb::editor
