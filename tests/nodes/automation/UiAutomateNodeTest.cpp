// The ui.automate node: its definition, every check in order, the request it builds and how it reads replies.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "nodes/InProcessNodeTesting.h"
#include "core/automation/AutomationVerbs.h"
#include "core/automation/UnavailableAutomationRunner.h"
#include "infrastructure/automation/ProcessAutomationRunner.h"
#include "nodes/automation/UiAutomateNode.h"

namespace quorb {
namespace {

using automation::AutomationRequest;
using automation::AutomationResponse;
using automation::AutomationStatus;
using automation::TextMap;

// The plug-in cannot run on this platform, so replies come from a scripted stand-in that records requests.
class ScriptedRunner final : public automation::IAutomationRunner {
public:
  explicit ScriptedRunner(AutomationResponse reply) : reply_(std::move(reply)) {}
  // Every call gets the same reply, and the stop token is ignored, so cancellation is not
  // exercised through this runner.
  AutomationResponse RunAsync(const AutomationRequest& request, std::stop_token /*cancellation*/) override {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    return reply_;
  }
  // Returns a copy made under the lock, so a test can inspect it without holding the mutex.
  std::vector<AutomationRequest> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

private:
  AutomationResponse reply_;
  // Guards requests_; reply_ is set in the constructor and not changed afterwards.
  std::mutex mutex_;
  std::vector<AutomationRequest> requests_;
};

// Leaves the summary and values unset, so a run with this reply also shows the node's fallback
// outputs.
const AutomationResponse kSuccess{.Status = AutomationStatus::Success, .SchemaVersion = 2};

class UiAutomateNodeTest : public ::testing::Test {
protected:
  // Builds a new runner for each call, so requests do not build up when one test runs the node
  // several times. Request() therefore sees just the latest Run.
  NodeResult Run(std::initializer_list<std::pair<std::string, Value>> inputs, ParameterMap parameters,
                 const AutomationResponse& reply = kSuccess) {
    runner_ = std::make_shared<ScriptedRunner>(reply);
    NodeExecutionInput input;
    for (const auto& [port, payload] : inputs) input.Inputs.emplace(port, Message{payload, MessageMetadata::Empty()});
    input.Parameters = std::move(parameters);
    // The factory and node are temporaries. The fixture shares ownership of the runner, which
    // keeps the recorded requests readable after both are gone.
    return UiAutomateNodeFactory(runner_).Create()->ExecuteAsync(input, {});
  }

  // The one request the runner received.
  AutomationRequest Request() {
    const auto requests = runner_->Requests();
    // EXPECT is used because gtest's ASSERT macros need a function returning void. The test
    // carries on after a wrong count, so the next line must handle an empty list before calling
    // front().
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? AutomationRequest{} : requests.front();
  }

  // Null until the first Run, then replaced by each later one.
  std::shared_ptr<ScriptedRunner> runner_;
};

TEST_F(UiAutomateNodeTest, Definition) {
  const UiAutomateNodeFactory factory(automation::UnavailableAutomationRunner::Instance());
  const NodeDefinition& definition = factory.Definition();
  EXPECT_EQ(definition.Descriptor,
            (NodeDescriptor{"ui.automate", "UI Automate",
                            "Drives and senses the desktop GUI via a YAML automation script (focus/click/type/keys, "
                            "read accessibility state into variables, compose a JSON output). Uses an out-of-process "
                            "interpreter on Windows and macOS.",
                            "Automation", "automation"}));
  using testing::Port;
  EXPECT_EQ(definition.Inputs, (std::vector<PortDescriptor>{Port("in", PortKind::Text, true, 0),
                                                            Port("script", PortKind::Text, false, 0),
                                                            Port("vars", PortKind::Json, false, 0)}));
  EXPECT_EQ(definition.Outputs, (std::vector<PortDescriptor>{Port("out", PortKind::Text, true, 1),
                                                             Port("value", PortKind::Json, true, 0)}));
  // Stops the test here on a wrong count, because the checks below index the vector directly.
  ASSERT_EQ(definition.Parameters.size(), 4u);
  // The description is compared with the verb reference itself, so a change to that text needs no
  // edit here.
  EXPECT_EQ(definition.Parameters[0],
            (ParameterDescriptor{.Name = "script",
                                 .Label = "Script",
                                 .Description = automation::AutomationVerbs::Reference(),
                                 .Editor = ParameterEditor::Multiline}));
  EXPECT_EQ(definition.Parameters[1], (ParameterDescriptor{.Name = "timeoutSeconds",
                                                           .Default = "30",
                                                           .Label = "Timeout (s)",
                                                           .Editor = ParameterEditor::Number}));
  // For the last two parameters only the label and default are compared. The default of 10 seconds
  // is what a blank value turns into in the number cases below.
  EXPECT_EQ(definition.Parameters[2].Label, "Element wait (s)");
  EXPECT_EQ(definition.Parameters[2].Default, "10");
  EXPECT_EQ(definition.Parameters[3].Label, "Inter-key delay (ms)");
  EXPECT_EQ(definition.Parameters[3].Default, "0");
  const auto node = factory.Create();
  // The marker interface is looked for on the created node, not in the definition, so the node
  // class itself has to implement it.
  EXPECT_NE(dynamic_cast<const INonReplayable*>(node.get()), nullptr);
}

// A missing script and one of pure whitespace fail alike, and the runner must not be called for
// either.
TEST_F(UiAutomateNodeTest, ScriptIsRequired) {
  for (const ParameterMap& parameters : {ParameterMap{}, ParameterMap{{"script", " \n\t"}}}) {
    const NodeResult result = Run({{"in", Value("go")}}, parameters);
    EXPECT_EQ(result, NodeResult::Failure("script is required (set the script parameter or wire the script input)"));
    EXPECT_TRUE(runner_->Requests().empty());
  }
}

// The parameter holds an unknown command, so success shows that it is not even checked once a
// script is wired. Both newlines around the wired text must reach the runner.
TEST_F(UiAutomateNodeTest, WiredScriptWinsAndIsSentUntrimmed) {
  const NodeResult result = Run({{"in", Value("go")}, {"script", Value("\n- click\n")}}, {{"script", "- clik"}});
  EXPECT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  EXPECT_EQ(Request().Script, "\n- click\n");
}

// All problems are collected before failing, not just the first. The third line is valid and adds
// nothing to the message.
TEST_F(UiAutomateNodeTest, ScriptDiagnosticsAreJoined) {
  const NodeResult result = Run({{"in", Value("go")}}, {{"script", "- clik\n- click: up\n- wait: 1\n"}});
  EXPECT_EQ(result, NodeResult::Failure("invalid automation script: line 1: unknown command 'clik'; line 2: click "
                                        "button must be left, right, or double, got 'up'"));
  EXPECT_TRUE(runner_->Requests().empty());
}

// Wired variables override inline ones by name: user becomes amy, while keep survives. Every value
// is turned into text: 5 becomes "5", null becomes an empty string, and the escaped letter is
// decoded to its two UTF-8 bytes. The nested object is written compactly, but 1.50 keeps its
// trailing zero.
TEST_F(UiAutomateNodeTest, VarsMergeOverTheInlineOnes) {
  const NodeResult result = Run(
      {{"in", Value("go")},
       {"vars", testing::Json(R"({"n": 5, "b": true, "z": null, "o": {"k" : [1.50]}, "user": "amy", "s": "\u00e9"})")}},
      {{"script", "vars:\n  user: bob\n  keep: k\nsteps: [click]\n"}});
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  EXPECT_EQ(Request().Vars, (TextMap{{"user", "amy"},
                                     {"keep", "k"},
                                     {"n", "5"},
                                     {"b", "true"},
                                     {"z", ""},
                                     {"o", R"({"k":[1.50]})"},
                                     {"s", "\xC3\xA9"}}));
}

// With a repeated key the last value wins, so a is "later". Nested JSON that arrives as text keeps
// its own spacing, unlike the compact form a JSON payload gives. With no vars wired, the map is
// empty.
TEST_F(UiAutomateNodeTest, VarsTextIsParsedAsJson) {
  ASSERT_EQ(Run({{"in", Value("go")}, {"vars", Value(R"({"a": 1.50, "a": "later"})")}}, {{"script", "- click"}})
                .Status,
            NodeStatus::Success);
  EXPECT_EQ(Request().Vars, (TextMap{{"a", "later"}}));
  ASSERT_EQ(Run({{"in", Value("go")}, {"vars", Value(R"({"o": { "k" : 1.50 }})")}}, {{"script", "- click"}}).Status,
            NodeStatus::Success);
  EXPECT_EQ(Request().Vars, (TextMap{{"o", R"({ "k" : 1.50 })"}}));
  ASSERT_EQ(Run({{"in", Value("go")}}, {{"script", "- click"}}).Status, NodeStatus::Success);
  EXPECT_EQ(Request().Vars, TextMap{});
}

// Two messages separate the causes: text that does not parse is "not valid JSON", while an array
// or a plain integer payload is "must be a JSON object".
TEST_F(UiAutomateNodeTest, VarsThatAreNotAnObjectFail) {
  const ParameterMap script{{"script", "- click"}};
  EXPECT_EQ(Run({{"in", Value("go")}, {"vars", testing::Json("[1, 2]")}}, script),
            NodeResult::Failure("vars input must be a JSON object"));
  EXPECT_EQ(Run({{"in", Value("go")}, {"vars", Value("{not json")}}, script),
            NodeResult::Failure("vars input is not valid JSON"));
  EXPECT_EQ(Run({{"in", Value("go")}, {"vars", Value(std::int32_t{5})}}, script),
            NodeResult::Failure("vars input must be a JSON object"));
  // The brackets balance, so it is the depth of 65 levels that makes parsing fail. A shallower
  // array would get the object message instead.
  const std::string deep = std::string(65, '[') + std::string(65, ']');
  EXPECT_EQ(Run({{"in", Value("go")}, {"vars", Value(deep)}}, script),
            NodeResult::Failure("vars input is not valid JSON"));
}

struct NumberCase {
  std::string parameter;
  std::string text;
  std::string error;  // empty: passes
  // Zero by default, so cases that expect an error can leave it out.
  std::int32_t milliseconds = 0;  // the request member the parameter sets
};

// Takes Run and Request from the fixture and adds the case parameter; each NumberCase becomes a
// separate test.
class UiAutomateNodeNumbers : public UiAutomateNodeTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(UiAutomateNodeNumbers, ChecksAndConverts) {
  const NumberCase& c = GetParam();
  const NodeResult result = Run({{"in", Value("go")}}, {{"script", "- click"}, {c.parameter, c.text}});
  // An expected error ends the test here, since milliseconds means nothing for such a case.
  if (!c.error.empty()) {
    EXPECT_EQ(result, NodeResult::Failure(c.error));
    return;
  }
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  const AutomationRequest request = Request();
  // The last branch takes any other name, so a case for a new parameter needs its own branch or it
  // will be compared with the inter-key delay.
  const std::int32_t actual = c.parameter == "timeoutSeconds"          ? request.TimeoutMs
                              : c.parameter == "elementTimeoutSeconds" ? request.ElementTimeoutMs
                                                                       : request.InterKeyDelayMs;
  EXPECT_EQ(actual, c.milliseconds);
}

// The two timeouts are seconds multiplied by 1000 into a 32-bit integer: 2147483 gives 2147483000,
// which fits, while 2147484 would pass 2147483647. A number too big for 32 bits before conversion
// gets the non-negative integer message instead. Whitespace is trimmed for parsing, but errors
// quote the original text. Blank means the default, and "-0" parses as zero, so it fails the
// positive check. The key delay is already in milliseconds, so zero and the full range pass.
INSTANTIATE_TEST_SUITE_P(
    UiAutomateNode, UiAutomateNodeNumbers,
    ::testing::Values(
        NumberCase{"timeoutSeconds", " 45 ", "", 45000}, NumberCase{"timeoutSeconds", "+7", "", 7000},
        NumberCase{"timeoutSeconds", "", "", 30000}, NumberCase{"timeoutSeconds", "2147483", "", 2147483000},
        NumberCase{"timeoutSeconds", "-1", "timeoutSeconds must be a non-negative integer, got '-1'"},
        NumberCase{"timeoutSeconds", " 1.5", "timeoutSeconds must be a non-negative integer, got ' 1.5'"},
        NumberCase{"timeoutSeconds", "0", "timeoutSeconds must be a positive integer (seconds)"},
        NumberCase{"timeoutSeconds", "2147484", "timeoutSeconds too large (max 2147483)"},
        NumberCase{"timeoutSeconds", "99999999999", "timeoutSeconds must be a non-negative integer, got '99999999999'"},
        NumberCase{"elementTimeoutSeconds", " ", "", 10000}, NumberCase{"elementTimeoutSeconds", "3", "", 3000},
        NumberCase{"elementTimeoutSeconds", "x", "elementTimeoutSeconds must be a non-negative integer, got 'x'"},
        NumberCase{"elementTimeoutSeconds", "-0", "elementTimeoutSeconds must be a positive integer (seconds)"},
        NumberCase{"elementTimeoutSeconds", "2147484", "elementTimeoutSeconds too large (max 2147483)"},
        NumberCase{"interKeyDelayMs", "0", "", 0}, NumberCase{"interKeyDelayMs", "2147483647", "", 2147483647},
        NumberCase{"interKeyDelayMs", "abc", "interKeyDelayMs must be a non-negative integer, got 'abc'"}));

// Each run carries at least two faults, and the one reported shows which check comes first.
TEST_F(UiAutomateNodeTest, ChecksRunInOrder) {
  // A bad script is reported before bad variables, bad variables before bad numbers.
  EXPECT_EQ(Run({{"in", Value("go")}, {"vars", Value("[")}}, {{"script", "- clik"}, {"timeoutSeconds", "0"}}),
            NodeResult::Failure("invalid automation script: line 1: unknown command 'clik'"));
  EXPECT_EQ(Run({{"in", Value("go")}, {"vars", Value("[")}}, {{"script", "- click"}, {"timeoutSeconds", "0"}}),
            NodeResult::Failure("vars input is not valid JSON"));
  // The element wait is listed first here, yet the timeout is reported, so the order comes from
  // the node and not from the caller's list.
  EXPECT_EQ(Run({{"in", Value("go")}},
                {{"script", "- click"}, {"elementTimeoutSeconds", "0"}, {"timeoutSeconds", "0"}}),
            NodeResult::Failure("timeoutSeconds must be a positive integer (seconds)"));
}

struct PidCase {
  Value payload;
  // Unset means the payload names no process; the run still has to succeed.
  std::optional<std::int32_t> pid;
};

// Text must be digits only, with no sign or space, though leading zeros are fine: "0012" gives 12.
// The value must lie between 1 and 2147483647, so 2147483648 is turned down both as text and as a
// 64-bit integer. A JSON number or a boolean is not taken as a process id.
TEST_F(UiAutomateNodeTest, TargetProcessFromTheTrigger) {
  const PidCase cases[] = {
      {Value("1234"), 1234},
      {Value("0012"), 12},
      {Value(" 1234"), std::nullopt},
      {Value("+1234"), std::nullopt},
      {Value("0"), std::nullopt},
      {Value("12ab"), std::nullopt},
      {Value("2147483648"), std::nullopt},
      {Value(std::int32_t{0}), std::nullopt},
      {Value(std::int32_t{-4}), std::nullopt},
      {Value(std::int32_t{77}), 77},
      {Value(std::int64_t{2147483647}), 2147483647},
      {Value(std::int64_t{2147483648}), std::nullopt},
      {testing::Json("42"), std::nullopt},
      {Value(true), std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_EQ(Run({{"in", cases[i].payload}}, {{"script", "- click"}}).Status, NodeStatus::Success);
    // The case index goes into the message because several payloads share the same expected value.
    EXPECT_EQ(Request().TargetPid, cases[i].pid) << "case " << i;
  }
}

// The whole request is compared, so members not named here must keep their defaults as well. The
// trigger text "go" is not a number and sets no target process.
TEST_F(UiAutomateNodeTest, RequestCarriesSchemaVersionAndDefaults) {
  ASSERT_EQ(Run({{"in", Value("go")}}, {{"script", "- click"}}).Status, NodeStatus::Success);
  EXPECT_EQ(Request(), (AutomationRequest{.Script = "- click",
                                          .TimeoutMs = 30000,
                                          .InterKeyDelayMs = 0,
                                          .ElementTimeoutMs = 10000,
                                          .Vars = TextMap{},
                                          .SchemaVersion = 2}));
}

TEST_F(UiAutomateNodeTest, RepliesBecomeOutputsOrFailures) {
  const ParameterMap script{{"script", "- click"}};
  // With no summary the text output falls back to "ok", and with no values the JSON output is an
  // empty object.
  const NodeResult bare = Run({{"in", Value("go")}}, script);
  EXPECT_EQ(bare, NodeResult::Success({{"out", Value("ok")}, {"value", Value("{}")}}));

  const NodeResult full = Run({{"in", Value("go")}}, script,
                              AutomationResponse{.Status = AutomationStatus::Success,
                                                 .Summary = "3 steps",
                                                 .FailedLine = 9,
                                                 .Values = TextMap{{"z", "1"}, {"a", "<\"x\">"}},
                                                 .SchemaVersion = 2});
  EXPECT_EQ(full, NodeResult::Success({{"out", Value("3 steps")},
                                       {"value", Value(R"({"z":"1","a":"\u003C\u0022x\u0022\u003E"})")}}));

  // A failed reply without an error text gets a general message, so the failure is not empty.
  EXPECT_EQ(Run({{"in", Value("go")}}, script, AutomationResponse{.Status = AutomationStatus::Failed}),
            NodeResult::Failure("automation failed"));
  // A status outside the named ones counts as a failure, and the runner's own error text is passed
  // on unchanged.
  EXPECT_EQ(Run({{"in", Value("go")}}, script,
                AutomationResponse{.Status = static_cast<AutomationStatus>(5), .Error = "odd status"}),
            NodeResult::Failure("odd status"));
}

// The expected refusal holds where the tests run on neither Windows nor macOS. The script uses a
// variable that nothing defines, and still the platform message comes back, so script checking
// does not object to it. The null constructor argument must not be needed before the refusal.
TEST_F(UiAutomateNodeTest, OnThisPlatformTheRunnerRefuses) {
  NodeExecutionInput input;
  input.Inputs.emplace("in", Message{Value("go"), MessageMetadata::Empty()});
  input.Parameters = {{"script", "- focus\n- type: '${user}'\n"}};
  const UiAutomateNodeFactory factory(std::make_shared<automation::ProcessAutomationRunner>(nullptr));
  EXPECT_EQ(factory.Create()->ExecuteAsync(input, {}),
            NodeResult::Failure("UI automation is only supported on Windows and macOS"));
}

// The script is valid, so the run gets past the node's own checks, and the runner's explanation
// comes back as a failed result with its text unchanged.
TEST_F(UiAutomateNodeTest, UnconfiguredRunnerSaysSo) {
  NodeExecutionInput input;
  input.Inputs.emplace("in", Message{Value("go"), MessageMetadata::Empty()});
  input.Parameters = {{"script", "- click"}};
  const UiAutomateNodeFactory factory(automation::UnavailableAutomationRunner::Instance());
  EXPECT_EQ(factory.Create()->ExecuteAsync(input, {}),
            NodeResult::Failure(
                "No automation runner is configured; ui.automate requires the runner wired in the composition root."));
}

}  // namespace
}  // namespace quorb
