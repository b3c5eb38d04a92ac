// NodePaletteViewModel over the built-in types: group order, order within a group, search, unknown
// categories, and the flow contract never listed.
#include "editor/NodePaletteViewModel.h"

#include "editor/NodeWizardViewModel.h"

#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quorb::editor {
namespace {

using testsupport::BuiltinRegistry;
using testsupport::ManualUiDispatcher;

// The built-in registry with a few more types appended to its list (their definitions only).
class WithExtraTypes final : public INodeDefinitionProvider {
public:
  // Takes the list by value and moves it in, so a test can pass a braced list directly and its
  // order is kept.
  explicit WithExtraTypes(std::vector<NodeDescriptor> extra) : extra_(std::move(extra)) {}
  // The lookups by type id go straight to the base registry, so an extra type exists only as an
  // entry of AvailableNodes. Tests may list extras and read their descriptors here, but not create
  // them.
  const INodeFactory& Factory(std::string_view typeId) const override { return base_->Factory(typeId); }
  // Copies the base list and appends the extras behind it, so an extra comes after every built-in
  // type in registry order. Only the descriptor is filled in; parameters keep their defaults.
  std::vector<NodeDefinition> AvailableNodes() const override {
    std::vector<NodeDefinition> all = base_->AvailableNodes();
    for (const NodeDescriptor& descriptor : extra_) all.push_back(NodeDefinition{.Descriptor = descriptor});
    return all;
  }
  std::vector<PortDescriptor> ResolveInputs(std::string_view typeId, const ParameterMap& p) const override {
    return base_->ResolveInputs(typeId, p);
  }
  std::vector<PortDescriptor> ResolveOutputs(std::string_view typeId, const ParameterMap& p) const override {
    return base_->ResolveOutputs(typeId, p);
  }
  bool IsFlowEntry(std::string_view typeId) const override { return base_->IsFlowEntry(typeId); }
  bool IsFlowResult(std::string_view typeId) const override { return base_->IsFlowResult(typeId); }

private:
  // Shared ownership keeps the registry alive as long as this provider, which hands out factory
  // references obtained from it.
  std::shared_ptr<NodeRegistry> base_ = BuiltinRegistry();
  std::vector<NodeDescriptor> extra_;
};

// Open builds the palette over a provider chosen by the test, and the add command records what it
// was given instead of touching a graph. Member order matters: the command refers to ui and the
// palette refers to the command, so each is declared before its user and destroyed after it.
class Palette : public ::testing::Test {
protected:
  QStringList GroupNames() {
    QStringList names;
    for (const auto& category : palette->Categories()) names.append(category->Name());
    return names;
  }
  // Flattens the groups in display order. It reads what the palette lists at that moment, so after
  // a search it returns the matches alone.
  std::vector<std::string> AllTypeIds() {
    std::vector<std::string> ids;
    for (const auto& category : palette->Categories()) {
      for (const NodeDescriptor& node : category->Nodes()) ids.push_back(node.TypeId);
    }
    return ids;
  }
  void Open(const INodeDefinitionProvider& definitions) {
    palette = std::make_unique<NodePaletteViewModel>(definitions, addNode);
  }

  ManualUiDispatcher ui;
  std::vector<NodeDescriptor> added;
  // Completes at once with success, so the command does not stay busy after an entry has been
  // chosen.
  AsyncCommand<NodeDescriptor> addNode{ui, [this](const NodeDescriptor& d, Completion done) {
                                         added.push_back(d);
                                         done.Succeed();
                                       }};
  std::unique_ptr<NodePaletteViewModel> palette;
};

TEST_F(Palette, BuiltInGroupsInTheirOrderWithoutTheFlowContract) {
  Open(*BuiltinRegistry());
  EXPECT_EQ(GroupNames(), (QStringList{"I/O", "Web & Files", "Execution", "Ai", "Logic", "Agent", "Git", "Subflows",
                                       "Scopes", "Containers", "Automation"}));
  const std::vector<std::string> ids = AllTypeIds();
  // Exactly the two contract types are missing: a type lost by the grouping would make this count
  // too small, which the loop below could not notice.
  EXPECT_EQ(ids.size(), BuiltinRegistry()->AvailableNodes().size() - 2);
  for (const std::string& id : ids) EXPECT_TRUE(id != "flow.input" && id != "flow.result") << id;

  // Within "I/O": Input types, then Text, then Output, then Json; each category in registry order.
  const auto& io = *palette->Categories()[0];
  std::vector<std::string> categories;
  for (const NodeDescriptor& node : io.Nodes()) categories.push_back(node.Category);
  // The expectation is the palette's own category sequence sorted by the given order. Were the
  // palette to list Input, Text, Input, the sort would give Input, Input, Text and the comparison
  // would fail. A category outside the list ranks last, because find returns end().
  std::vector<std::string> expected = categories;
  const std::vector<std::string> order{"Input", "Text", "Output", "Json"};
  std::stable_sort(expected.begin(), expected.end(), [&order](const std::string& a, const std::string& b) {
    return std::find(order.begin(), order.end(), a) < std::find(order.begin(), order.end(), b);
  });
  EXPECT_EQ(categories, expected);
  EXPECT_EQ(categories.front(), "Input");
  EXPECT_EQ(categories.back(), "Json");
  // The category comparison above cannot see two Text nodes swapped, so their type ids are
  // compared with the registry's order as well.
  std::vector<std::string> registryTexts;
  for (const NodeDefinition& d : BuiltinRegistry()->AvailableNodes()) {
    if (d.Descriptor.Category == "Text") registryTexts.push_back(d.TypeId());
  }
  std::vector<std::string> paletteTexts;
  for (const NodeDescriptor& node : io.Nodes()) {
    if (node.Category == "Text") paletteTexts.push_back(node.TypeId);
  }
  EXPECT_EQ(paletteTexts, registryTexts);

  // An entry runs the editor's add command with its descriptor.
  palette->AddNodeCommand().Execute(io.Nodes()[0]);
  // Lets work posted to the manual dispatcher run before the recorded descriptors are read.
  ui.Drain();
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0], io.Nodes()[0]);
}

TEST_F(Palette, SearchIsTrimmedCaseInsensitiveOnNamesAndDescriptionsOnly) {
  Open(*BuiltinRegistry());
  const NodeDescriptor split = BuiltinRegistry()->Factory("flow.split").Definition().Descriptor;
  QStringList announced;
  auto watch = palette->WhenAnyChanged([&](const QString& name) { announced.append(name); });

  palette->SetSearchText(QStringLiteral("  SPLIT  "));
  // The text was set once, and SearchText is the single name announced: the regrouped list is not
  // reported as a property of the palette.
  EXPECT_EQ(announced, QStringList{"SearchText"});
  std::vector<std::string> ids = AllTypeIds();
  EXPECT_NE(std::find(ids.begin(), ids.end(), "flow.split"), ids.end());

  // A word only the description holds finds the entry.
  palette->SetSearchText(QStringLiteral("jsonpath values"));
  ids = AllTypeIds();
  EXPECT_EQ(ids, std::vector<std::string>{"flow.split"}) << split.Description;

  // Type ids and categories are not searched; the contract stays out whatever the search.
  palette->SetSearchText(QStringLiteral("flow.split"));
  // The entry found by name above is not found by its id, and a group without matches disappears
  // rather than staying as an empty heading.
  EXPECT_TRUE(palette->Categories().Empty());
  palette->SetSearchText(QStringLiteral("Flow Input"));
  for (const std::string& id : AllTypeIds()) EXPECT_TRUE(id != "flow.input" && id != "flow.result") << id;
  palette->SetSearchText(QStringLiteral("zzz-nothing-zzz"));
  EXPECT_TRUE(palette->Categories().Empty());
  // A null string lifts the filter, which brings back the same 11 groups as the first test lists.
  palette->SetSearchText(QString());
  EXPECT_EQ(palette->Categories().Count(), 11u);
}

TEST_F(Palette, UnknownCategoriesFormTheirOwnGroupsAfterTheKnownOnes) {
  // Three situations in one list: Zeta is new and used twice, "logic" differs from the known
  // "Logic" only in case, and Git is already known.
  WithExtraTypes definitions({{"x.one", "Extra One", "first", "Zeta", "x"},
                              {"x.two", "Extra Two", "second", "logic", "x"},
                              {"x.three", "Extra Three", "third", "Zeta", "x"},
                              {"x.four", "Extra Four", "fourth", "Git", "x"}});
  Open(definitions);
  const QStringList names = GroupNames();
  // 11 known groups plus Zeta and "logic" make 13; x.four adds none because it joins Git.
  ASSERT_EQ(names.size(), 13);
  EXPECT_EQ(names.mid(11), (QStringList{"Zeta", "logic"}));
  const auto& zeta = *palette->Categories()[11];
  ASSERT_EQ(zeta.Nodes().size(), 2u);
  EXPECT_EQ(zeta.Nodes()[0].TypeId, "x.one");
  EXPECT_EQ(zeta.Nodes()[1].TypeId, "x.three");
  // Index 6 is Git, counting from I/O at 0. The extra type is its last entry because it follows
  // the built-in ones in registry order.
  EXPECT_EQ(palette->Categories()[6]->Nodes().back().TypeId, "x.four");

  // Triggers share the Logic group, at position 4 among the groups, and rank 1 within it, behind
  // rank 0. An unknown category keeps its own spelling as the group name and gets the largest
  // 32-bit position, so it sorts after all known groups.
  EXPECT_EQ(NodePaletteViewModel::GroupOf("Triggers"), (PaletteGroup{"Logic", 4, 1}));
  EXPECT_EQ(NodePaletteViewModel::GroupOf("http"), (PaletteGroup{"http", 2147483647, 0}));
}

class EditorPalette : public testsupport::EditorFixture {};

// Choosing an entry places the node through the wizard; cancelling that wizard leaves the flow as it was.
TEST_F(EditorPalette, AnEntryAddsItsNodeThroughTheWizard) {
  Open();
  NodePaletteViewModel& palette = editor->Palette();
  // Both calls give the same palette, and it uses the editor's own add command, so choosing an
  // entry takes the same path as adding a node in the editor.
  EXPECT_EQ(&palette, &editor->Palette());
  EXPECT_EQ(&palette.AddNodeCommand(), &editor->AddNodeCommand());
  palette.SetSearchText(QStringLiteral("format"));
  const NodeDescriptor* format = nullptr;
  for (const auto& category : palette.Categories()) {
    for (const NodeDescriptor& node : category->Nodes()) {
      if (node.TypeId == "text.format") format = &node;
    }
  }
  ASSERT_NE(format, nullptr);
  // The pointer leads into the palette's own node lists, so the descriptor is copied before the
  // commands run.
  const NodeDescriptor chosen = *format;

  bool accept = false;
  // Stands in for the wizard dialog. The result is read through a reference, so one registration
  // first cancels and later accepts. The template is filled in both times, which shows that a
  // cancelled wizard's edits are dropped.
  auto handler = editor->EditNodeInteraction().RegisterHandler([&accept](const std::shared_ptr<NodeWizardViewModel>& w) {
    w->FindField("template")->SetValue(QStringLiteral("{in1} and {in2}"));
    return accept;
  });
  ASSERT_TRUE(palette.AddNodeCommand().Execute(chosen));
  ui.Drain();
  // Cancelling must leave no trace in three places: the view models, the graph and the undo
  // history.
  EXPECT_TRUE(editor->Nodes().Empty());
  EXPECT_TRUE(graph->Nodes().empty());
  EXPECT_FALSE(editor->CanUndo());

  accept = true;
  ASSERT_TRUE(palette.AddNodeCommand().Execute(chosen));
  ui.Drain();
  ASSERT_EQ(graph->Nodes().size(), 1u);
  ASSERT_EQ(editor->Nodes().Count(), 1u);
  // The view model's id leads to the graph node, so this also checks that the two sides describe
  // the same node.
  const NodeModel* added = graph->FindNode(editor->Nodes()[0]->Id().toStdString());
  ASSERT_NE(added, nullptr);
  ASSERT_NE(added->FindParameter("template"), nullptr);
  EXPECT_EQ(*added->FindParameter("template"), "{in1} and {in2}");
  EXPECT_TRUE(editor->CanUndo());
}

}  // namespace
}  // namespace quorb::editor
