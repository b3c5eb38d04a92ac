// NodeWizardViewModel over the built-in types: fields and their starting values, visibility rules, validity,
// read-only scope ids, the inner-flow button, values handed back, and the file request.
#include "editor/NodeWizardViewModel.h"

#include "editor/ParameterEditorResolver.h"
#include "editor/WizardFieldLists.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

namespace quorb::editor {
namespace {

using testsupport::BuiltinRegistry;

// Returns a copy, so a test can keep the definition without holding on to the registry.
NodeDefinition DefinitionOf(const char* typeId) { return BuiltinRegistry()->Factory(typeId).Definition(); }

// No value is a legitimate result for a parameter, so an unknown name is reported as a test
// failure instead of just returning nullopt. Otherwise a mistyped name would satisfy a check that
// expects no value.
std::optional<std::string> ValueOf(const ParameterValues& values, const std::string& name) {
  for (const auto& [key, value] : values) {
    if (key == name) return value;
  }
  ADD_FAILURE() << "no value named " << name;
  return std::nullopt;
}

// Under Auto, Json gets the multiline editor and Path the path editor, while Text and Binary both
// end at the plain text editor. Any other setting is returned as it is, even where the kind
// suggests something else.
TEST(ParameterEditorResolver, AutoFollowsTheKindAndAnExplicitEditorWins) {
  struct Case {
    ParameterEditor editor;
    PortKind kind;
    ParameterEditor expected;
  };
  const Case cases[] = {
      {ParameterEditor::Auto, PortKind::Json, ParameterEditor::Multiline},
      {ParameterEditor::Auto, PortKind::Path, ParameterEditor::Path},
      {ParameterEditor::Auto, PortKind::Binary, ParameterEditor::Text},
      {ParameterEditor::Auto, PortKind::Text, ParameterEditor::Text},
      {ParameterEditor::Slider, PortKind::Json, ParameterEditor::Slider},
      {ParameterEditor::Choice, PortKind::Path, ParameterEditor::Choice},
  };
  for (const Case& c : cases) {
    ParameterDescriptor parameter{.Name = "p", .Kind = c.kind, .Editor = c.editor};
    parameter.Choices = std::vector<std::string>{"a"};  // plays no part
    EXPECT_EQ(ParameterEditorResolver::Resolve(parameter), c.expected);
  }
}

TEST(NodeWizard, TextsFieldsAndStartingValues) {
  const NodeDefinition definition = DefinitionOf("http.request");
  // A stored empty value stays empty; a parameter without a value starts at its default.
  NodeWizardViewModel wizard(definition, {{"url", "https://example.test"}, {"method", std::nullopt}, {"headers", ""}},
                             {}, true);
  EXPECT_EQ(wizard.Title(), QString::fromStdString(definition.Descriptor.DisplayName));
  EXPECT_EQ(wizard.Description(), QString::fromStdString(definition.Descriptor.Description));
  EXPECT_EQ(wizard.PrimaryButtonText(), "Add");
  // Fields match the parameters one to one and in the same order, so hidden parameters would need
  // a field as well.
  ASSERT_EQ(wizard.Fields().Count(), definition.Parameters.size());
  for (std::size_t i = 0; i < definition.Parameters.size(); ++i) {
    EXPECT_EQ(wizard.Fields()[i]->Name().toStdString(), definition.Parameters[i].Name);
  }
  EXPECT_EQ(wizard.FindField("url")->Value(), QStringLiteral("https://example.test"));
  EXPECT_EQ(wizard.FindField("method")->Value(), QStringLiteral("GET"));
  EXPECT_EQ(wizard.FindField("headers")->Value(), QString());
  EXPECT_FALSE(wizard.HasInnerFlowParam());
  EXPECT_TRUE(wizard.IsValid());

  // Nothing is stored here, so the fields start from their defaults and the URL, which has none,
  // decides the validity.
  NodeWizardViewModel editing(definition, {}, {}, false);
  EXPECT_EQ(editing.PrimaryButtonText(), "Save");
  EXPECT_FALSE(editing.IsValid());  // the required URL is missing
  editing.FindField("url")->SetValue(QStringLiteral("x"));
  EXPECT_TRUE(editing.IsValid());
}

TEST(NodeWizard, HiddenFieldsStayHiddenAndAreStillReturned) {
  NodeWizardViewModel wizard(DefinitionOf("flow.split"), {}, {}, true);
  WizardFieldViewModel* rule = wizard.FindField("rule");
  ASSERT_NE(rule, nullptr);
  EXPECT_FALSE(rule->IsVisible());
  // The cast checks which field class was built for the parameter, which its name and value alone
  // would not show.
  EXPECT_NE(dynamic_cast<JsonPathListFieldViewModel*>(wizard.FindField("mappings")), nullptr);
  // The hidden rule starts at its default and is handed back with the rest, so hiding a field
  // never removes its value from the node.
  EXPECT_EQ(ValueOf(wizard.GetValues(), "rule"), "by-json-array");
  // An invalid hidden field does not make the wizard invalid.
  rule->SetValue(QString());
  EXPECT_TRUE(wizard.IsValid());
}

TEST(NodeWizard, VisibilityRulesFollowTheControllingValue) {
  NodeWizardViewModel wizard(DefinitionOf("text.format"), {}, {}, true);
  WizardFieldViewModel* placeholder = wizard.FindField("placeholder");
  auto* optional = dynamic_cast<BoolFieldViewModel*>(wizard.FindField("optionalInputs"));
  ASSERT_NE(placeholder, nullptr);
  ASSERT_NE(optional, nullptr);
  EXPECT_FALSE(placeholder->IsVisible());
  // The dependent field reacts to the change of value itself; the wizard needs no separate
  // refresh.
  optional->SetFlag(true);
  EXPECT_TRUE(placeholder->IsVisible());
  // Case-sensitive: "TRUE" ticks the box but is not in the rule's list.
  optional->SetValue(QStringLiteral("TRUE"));
  EXPECT_FALSE(placeholder->IsVisible());
}

TEST(NodeWizard, ValidityFollowsVisibilityAndRulesOnMissingParametersShowTheField) {
  // A made-up definition with the three situations under test: a controlling field, a required
  // number shown only while mode is "b", and a field whose rule names a parameter that does not
  // exist.
  ParameterDescriptor mode{.Name = "mode", .Default = "a", .Editor = ParameterEditor::Text};
  ParameterDescriptor count{.Name = "count", .Required = true, .Editor = ParameterEditor::Number,
                            .VisibleWhen = VisibilityRule{"mode", {"b"}}};
  ParameterDescriptor orphan{.Name = "orphan", .VisibleWhen = VisibilityRule{"missing", {"x"}}};
  NodeDefinition definition{.Descriptor = {"t.test", "Test", "", "Logic", "x"}, .Parameters = {mode, count, orphan}};
  NodeWizardViewModel wizard(definition, {}, {}, true);
  EXPECT_TRUE(wizard.FindField("orphan")->IsVisible());
  EXPECT_FALSE(wizard.FindField("count")->IsVisible());
  // The count is required and empty, but mode starts at "a" and hides it, so it does not count
  // against the wizard.
  EXPECT_TRUE(wizard.IsValid());
  // Recording starts after construction, so the list holds only what the change of mode causes.
  QStringList announced;
  auto watch = wizard.WhenAnyChanged([&](const QString& name) { announced.append(name); });
  // One change has two effects: the empty required count comes into view, and the wizard turns
  // invalid because of it.
  wizard.FindField("mode")->SetValue(QStringLiteral("b"));
  EXPECT_TRUE(wizard.FindField("count")->IsVisible());
  EXPECT_FALSE(wizard.IsValid());
  // Checks only that the name is among those announced, leaving other announcements and their
  // order open.
  EXPECT_TRUE(announced.contains("IsValid"));
  wizard.FindField("count")->SetValue(QStringLiteral("3"));
  EXPECT_TRUE(wizard.IsValid());
  EXPECT_EQ(ValueOf(wizard.GetValues(), "count"), "3");
  // A parameter without a default or input is still listed, with no value; ValueOf would report a
  // failure if the entry were missing.
  EXPECT_EQ(ValueOf(wizard.GetValues(), "orphan"), std::nullopt);
}

// A number field accepts a {{...}} template in place of digits. Were it judged as a plain number,
// a node using one could not be saved after an unrelated edit.
TEST(NodeWizard, ATemplatedNumberKeepsTheWizardValidAndComesBackUnchanged) {
  NodeWizardViewModel wizard(DefinitionOf("http.request"),
                             {{"url", "https://example.test"}, {"timeoutSeconds", "{{var.timeout}}"}}, {}, false);
  EXPECT_TRUE(wizard.FindField("timeoutSeconds")->IsValid());
  EXPECT_TRUE(wizard.IsValid());
  // Another field can be edited and saved alongside it.
  wizard.FindField("url")->SetValue(QStringLiteral("https://example.test/v2"));
  EXPECT_TRUE(wizard.IsValid());
  const ParameterValues values = wizard.GetValues();
  EXPECT_EQ(ValueOf(values, "timeoutSeconds"), std::optional<std::string>("{{var.timeout}}"));
  EXPECT_EQ(ValueOf(values, "url"), std::optional<std::string>("https://example.test/v2"));
}

TEST(NodeWizard, ScopeIdentitiesAreReadOnlyInAddAndEdit) {
  // Adding and editing are both tried, because the lock must not depend on whether the node is
  // new.
  for (const bool isNew : {true, false}) {
    NodeWizardViewModel start(DefinitionOf("process.start"), {{"scopeId", "scope-1"}}, {}, isNew);
    ASSERT_NE(start.FindField("scopeId"), nullptr);
    EXPECT_TRUE(start.FindField("scopeId")->IsReadOnly());
    NodeWizardViewModel end(DefinitionOf("process.kill"), {}, {}, isNew);
    ASSERT_NE(end.FindField("closesScope"), nullptr);
    EXPECT_TRUE(end.FindField("closesScope")->IsReadOnly());
    // The lock belongs to the scope id alone; the other fields of the same node must stay
    // editable.
    for (const auto& field : start.Fields()) {
      if (field->Name() != "scopeId") {
        EXPECT_FALSE(field->IsReadOnly()) << field->Name().toStdString();
      }
    }
  }
}

TEST(NodeWizard, InnerFlowButtonFollowsTheFlowField) {
  // A flow name of blanks counts as none, so the button offers to create a flow instead of opening
  // one.
  NodeWizardViewModel wizard(DefinitionOf("flow.run"), {{"flow", "  "}}, {}, true);
  EXPECT_TRUE(wizard.HasInnerFlowParam());
  EXPECT_EQ(wizard.InnerFlowButtonText(), "Create inner flow");
  wizard.FindField("flow")->SetValue(QStringLiteral("inner.yaml"));
  EXPECT_EQ(wizard.InnerFlowButtonText(), "Open inner flow");
  EXPECT_FALSE(wizard.OpenInnerFlowChosen());
  // The wizard records the choice in a flag that can be read afterwards, and the flag stays false
  // until the command has run.
  wizard.OpenInnerFlow().Execute();
  EXPECT_TRUE(wizard.OpenInnerFlowChosen());
  EXPECT_TRUE(wizard.Save().Execute());
  EXPECT_TRUE(wizard.Cancel().Execute());
}

TEST(NodeWizard, PathFieldsAskThroughThePickFileInteraction) {
  NodeWizardViewModel wizard(DefinitionOf("flow.run"), {}, {}, true);
  auto* path = dynamic_cast<PathFieldViewModel*>(wizard.FindField("workingDirectory"));
  ASSERT_NE(path, nullptr);
  int asked = 0;
  // Takes the place of the file dialog and answers at once, so the path can be checked right after
  // Browse without draining a dispatcher. The counter shows that one click asks once.
  auto handler = wizard.PickFileInteraction().RegisterHandler([&asked](const Unit&) -> std::optional<QString> {
    ++asked;
    return QStringLiteral("/work/dir");
  });
  path->Browse().Execute();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(path->Value(), QStringLiteral("/work/dir"));
}

TEST(NodeWizard, PortListKnowsTheConnectedInputs) {
  // The third argument names the inputs that already have a connection. Here it is in3, the last
  // of the three ports, and removal is refused while it is connected.
  NodeWizardViewModel wizard(DefinitionOf("text.format"), {{"inputCount", "3"}}, {"in3"}, false);
  auto* ports = dynamic_cast<PortListFieldViewModel*>(wizard.FindField("inputCount"));
  ASSERT_NE(ports, nullptr);
  EXPECT_EQ(ports->Count(), 3);
  EXPECT_FALSE(ports->CanRemove());
}

}  // namespace
}  // namespace quorb::editor
