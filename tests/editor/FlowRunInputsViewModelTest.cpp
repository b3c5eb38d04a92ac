// FlowRunInputsViewModel: rows from the flow-input ports, which rows a run gets, and how a row's text is read.
#include "editor/FlowRunInputsViewModel.h"

#include "core/execution/PortCoercion.h"
#include "core/serialization/json/JsonElement.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quorb::editor {
namespace {

// Checks how flow-input ports become rows, which rows contribute a value to a run, and what value
// a row's text turns into. The tests build ports with this helper, hand them to the view model or
// to a single row, set text or the include tick, and read the result through GetValues or Parse.
// One test passes the parsed value on through PortCoercion to see what a text port would receive.
// No graph or editor takes part, and each test owns its rows.
PortDescriptor Port(std::string name, PortKind kind, bool required) {
  PortDescriptor port;
  port.Name = std::move(name);
  port.Kind = kind;
  port.Required = required;
  return port;
}

TEST(FlowRunInputsViewModel, RowsFollowThePortsAndOnlyOptionalOnesStartLeftOut) {
  FlowRunInputsViewModel vm({Port("a", PortKind::Text, true), Port("b", PortKind::Json, true),
                             Port("c", PortKind::Path, false)});
  ASSERT_EQ(vm.Rows().Count(), 3u);
  const auto& c = *vm.Rows()[2];
  EXPECT_EQ(c.Name(), "c");
  EXPECT_EQ(c.Kind(), PortKind::Path);
  EXPECT_TRUE(c.IsOptional());
  EXPECT_FALSE(c.Include());
  EXPECT_FALSE(vm.Rows()[0]->IsOptional());
  EXPECT_TRUE(vm.Rows()[0]->Include());
}

TEST(FlowRunInputsViewModel, GetValuesTakesRequiredRowsAndTickedOptionalOnes) {
  FlowRunInputsViewModel vm({Port("a", PortKind::Text, true), Port("b", PortKind::Json, true),
                             Port("c", PortKind::Text, false)});
  auto values = vm.GetValues();
  ASSERT_EQ(values.size(), 2u);
  // Empty required rows are still passed: a Json row's empty text does not parse, so it stays text.
  EXPECT_EQ(values.at("a"), Value(std::string()));
  EXPECT_EQ(values.at("b"), Value(std::string()));
  EXPECT_EQ(values.count("c"), 0u);

  // Ticking is enough: c joins the map with its empty text, so inclusion does not depend on
  // anything having been typed.
  vm.Rows()[2]->SetInclude(true);
  values = vm.GetValues();
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values.at("c"), Value(std::string()));

  // GetValues reads the rows at the time of the call, so text set after the tick appears in the
  // next map.
  vm.Rows()[2]->SetValue("later");
  EXPECT_EQ(vm.GetValues().at("c"), Value(std::string("later")));
}

TEST(FlowRunInputsViewModel, ParseReadsJsonRowsStrictlyAndKeepsOtherKindsAsTyped) {
  struct Case {
    PortKind kind;
    const char* text;
    ValueKind expected;
    // Compared only when a JsonElement is expected; the other cases leave it at Undefined.
    json::JsonValueKind element = json::JsonValueKind::Undefined;
  };
  // A Json row that does not parse falls back to text: the trailing comma in [1,] and the comment
  // after {} are both enough for that. JSON null gives an absent value, not an element. Other
  // kinds are not parsed, so 42 in a Binary row stays text.
  const Case cases[] = {
      {PortKind::Json, R"({"x": 1})", ValueKind::JsonElement, json::JsonValueKind::Object},
      {PortKind::Json, "42", ValueKind::JsonElement, json::JsonValueKind::Number},
      {PortKind::Json, "\"s\"", ValueKind::JsonElement, json::JsonValueKind::String},
      {PortKind::Json, "null", ValueKind::Absent},
      {PortKind::Json, "word", ValueKind::Text},
      {PortKind::Json, "", ValueKind::Text},
      {PortKind::Json, "[1,]", ValueKind::Text},
      {PortKind::Json, "{} // note", ValueKind::Text},
      {PortKind::Text, R"({"x": 1})", ValueKind::Text},
      {PortKind::Path, "  /tmp/a b  ", ValueKind::Text},
      {PortKind::Binary, "42", ValueKind::Text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(PortKindName(c.kind)) + " " + c.text);
    FlowRunInputRow row(Port("p", c.kind, true));
    row.SetValue(QString::fromUtf8(c.text));
    const Value value = FlowRunInputsViewModel::Parse(row);
    ASSERT_EQ(value.Kind(), c.expected);
    if (c.expected == ValueKind::Text) {
      // Text must come back unchanged, including the blanks around the path; trimming would fail
      // here.
      EXPECT_EQ(value.AsText(), c.text);
    }
    if (c.expected == ValueKind::JsonElement) {
      EXPECT_EQ(value.AsJsonElement()->Kind(), c.element);
    }
  }
}

TEST(FlowRunInputsViewModel, AJsonObjectKeepsItsMembers) {
  FlowRunInputRow row(Port("p", PortKind::Json, true));
  row.SetValue(R"({"name": "Ada", "n": 42})");
  const Value value = FlowRunInputsViewModel::Parse(row);
  ASSERT_EQ(value.Kind(), ValueKind::JsonElement);
  const json::JsonElement& root = *value.AsJsonElement();
  ASSERT_TRUE(root.FindMember("name") && root.FindMember("n"));
  EXPECT_EQ(root.FindMember("name")->GetString(), "Ada");
  EXPECT_EQ(root.FindMember("n")->RawText(), "42");
}

// A Json row reaches a text port as the runner's standard input does: a JSON string as its value, anything else
// as its JSON text exactly as typed. A quoted string here once made the desktop's run differ from the runner's.
TEST(FlowRunInputsViewModel, AJsonRowReachesATextPortAsTheRunnerGivesIt) {
  // Left is what was typed, right what the text port sees. The strings lose their quotes, while
  // the double blank in the object and the last zero of 1.50 survive, which parsing and writing
  // the JSON anew could lose.
  const std::pair<const char*, const char*> cases[] = {
      {R"("Ada")", "Ada"},
      {R"("")", ""},
      {R"({"x":  1})", R"({"x":  1})"},
      {"1.50", "1.50"},
  };
  PortDescriptor text = Port("in", PortKind::Text, true);
  for (const auto& [typed, seen] : cases) {
    SCOPED_TRACE(typed);
    FlowRunInputRow row(Port("p", PortKind::Json, true));
    row.SetValue(QString::fromUtf8(typed));
    const Message coerced = PortCoercion::ForInput(text, Message{FlowRunInputsViewModel::Parse(row), {}});
    EXPECT_EQ(coerced.Payload.AsText(), seen);
  }
}

TEST(FlowRunInputsViewModel, IncludeAndValueAnnounceTheirChanges) {
  FlowRunInputRow row(Port("p", PortKind::Text, false));
  std::vector<QString> announced;
  auto watch = row.WhenAnyChanged([&](const QString& name) { announced.push_back(name); });
  row.SetInclude(true);
  // The row already holds true, so this call announces nothing and the list below has Include
  // once.
  row.SetInclude(true);
  row.SetValue("v");
  EXPECT_EQ(announced, (std::vector<QString>{"Include", "Value"}));
}

}  // namespace
}  // namespace quorb::editor
