// The ui.automate node.
#include "nodes/automation/UiAutomateNode.h"

#include <limits>
#include <utility>

#include "core/automation/AutomationProtocol.h"
#include "core/automation/AutomationScriptParser.h"
#include "core/automation/AutomationVerbs.h"
#include "core/common/NumberText.h"
#include "core/common/UnicodeText.h"
#include "core/serialization/PayloadJson.h"
#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonException.h"
#include "nodes/common/NodeInputExtensions.h"
#include "nodes/common/NodeParameters.h"

namespace quorb {
namespace {

using automation::AutomationProtocol;
using automation::AutomationRequest;
using automation::AutomationResponse;
using automation::AutomationStatus;

// A positive count of seconds within kMaxSeconds, checked in the node's order; the name prefixes each message.
UiAutomateNode::IntResult Seconds(const ParameterMap& parameters, const std::string& name, std::int32_t fallback) {
  // The fallback goes through the same checks as a given value.
  UiAutomateNode::IntResult seconds =
      UiAutomateNode::TryNonNegativeInt(NodeParameters::Find(parameters, name), fallback);
  if (!seconds.Success) return {false, 0, name + " " + seconds.Error};
  // Zero passes the shared parser because interKeyDelayMs may be 0, so the two timeouts have to
  // refuse it here.
  if (seconds.Value == 0) return {false, 0, name + " must be a positive integer (seconds)"};
  // This bound lets ExecuteAsync multiply by 1000 in 32 bits: 2147483 seconds give 2147483000,
  // while one second more would exceed 2147483647.
  if (seconds.Value > UiAutomateNode::kMaxSeconds) {
    return {false, 0, name + " too large (max " + std::to_string(UiAutomateNode::kMaxSeconds) + ")"};
  }
  return seconds;
}

}  // namespace

UiAutomateNode::UiAutomateNode(std::shared_ptr<automation::IAutomationRunner> runner) : runner_(std::move(runner)) {}

NodeDescriptor UiAutomateNode::Descriptor() const {
  return NodeDescriptor{"ui.automate", "UI Automate",
                        "Drives and senses the desktop GUI via a YAML automation script (focus/click/type/keys, read "
                        "accessibility state into variables, compose a JSON output). Uses an out-of-process "
                        "interpreter on Windows and macOS.",
                        "Automation", "automation"};
}

std::vector<PortDescriptor> UiAutomateNode::Inputs() const {
  return {
      PortDescriptor{"in", PortKind::Text, true, 1, false, 0},
      PortDescriptor{"script", PortKind::Text, false, 1, false, 0},
      PortDescriptor{"vars", PortKind::Json, false, 1, false, 0},
  };
}

// These names must match the keys of the successful result in ExecuteAsync.
std::vector<PortDescriptor> UiAutomateNode::Outputs() const {
  return {
      PortDescriptor{"out", PortKind::Text, true, 1, false, 1},
      PortDescriptor{"value", PortKind::Json, true, 1, false, 0},
  };
}

// The default texts "30", "10" and "0" repeat the fallbacks that ExecuteAsync passes when a
// parameter is absent or blank. Change both together, or the editor would show one default and the
// run would use another.
std::vector<ParameterDescriptor> UiAutomateNode::Parameters() const {
  return {
      NodeParameters::Text("script", false, std::nullopt, "Script", ParameterEditor::Multiline,
                           automation::AutomationVerbs::Reference()),
      NodeParameters::Text("timeoutSeconds", false, "30", "Timeout (s)", ParameterEditor::Number),
      NodeParameters::Text("elementTimeoutSeconds", false, "10", "Element wait (s)", ParameterEditor::Number),
      NodeParameters::Text("interKeyDelayMs", false, "0", "Inter-key delay (ms)", ParameterEditor::Number),
  };
}

// All checks come before the runner is called, so a bad setting starts no automation. The first
// failing check decides the message: script presence, script syntax, variables, then the numbers
// in the order they are read.
NodeResult UiAutomateNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) {
  const std::optional<std::string> script = NodeInputExtensions::WiredOrParam(input, "script");
  if (!script || IsBlank(*script)) {
    return NodeResult::Failure("script is required (set the script parameter or wire the script input)");
  }

  // The parse serves to report errors early and to collect the inline variables. The request later
  // carries the script as text, not this parsed form.
  const automation::AutomationParseResult parsed = automation::AutomationScriptParser::Parse(*script);
  if (!parsed.Ok()) {
    std::string diagnostics;
    // Every parse error goes into the one message, joined by "; ", so a user can correct them in
    // one go.
    for (const automation::AutomationParseError& error : parsed.Errors) {
      if (!diagnostics.empty()) diagnostics += "; ";
      diagnostics += error.ToString();
    }
    return NodeResult::Failure("invalid automation script: " + diagnostics);
  }

  // The inline variables come first and the payload second, which lets a wired value override a
  // default written in the script.
  VarsResult vars = TryBuildVars(parsed.InlineVars, input.Payload("vars"));
  if (!vars.Success) return NodeResult::Failure(std::move(vars.Error));

  const ParameterMap& parameters = input.Parameters;
  const IntResult timeout = Seconds(parameters, "timeoutSeconds", 30);
  if (!timeout.Success) return NodeResult::Failure(timeout.Error);
  const IntResult elementTimeout = Seconds(parameters, "elementTimeoutSeconds", 10);
  if (!elementTimeout.Success) return NodeResult::Failure(elementTimeout.Error);
  // This value is already in milliseconds, so it skips Seconds: zero is accepted and no upper
  // bound for a multiplication is needed.
  const IntResult interKeyDelay = TryNonNegativeInt(NodeParameters::Find(parameters, "interKeyDelayMs"), 0);
  if (!interKeyDelay.Success) return NodeResult::Failure("interKeyDelayMs " + interKeyDelay.Error);

  AutomationRequest request;
  request.Script = *script;
  // An unusable `in` payload gives no target process and does not fail the node.
  request.TargetPid = ExtractPid(input);
  // Cannot overflow, because Seconds has capped the value at kMaxSeconds. The same holds for the
  // element timeout below.
  request.TimeoutMs = timeout.Value * 1000;
  request.InterKeyDelayMs = interKeyDelay.Value;
  request.ElementTimeoutMs = elementTimeout.Value * 1000;
  request.Vars = std::move(vars.Vars);
  request.SchemaVersion = AutomationProtocol::kSchemaVersion;

  const AutomationResponse response = runner_->RunAsync(request, std::move(cancellation));
  // Any status other than Success fails the node, with a fixed text when the runner gave no error.
  if (response.Status != AutomationStatus::Success) {
    return NodeResult::Failure(response.Error.value_or("automation failed"));
  }
  return NodeResult::Success({
      {"out", Value(response.Summary.value_or("ok"))},
      {"value", Value(AutomationProtocol::Context().Write(response.Values.value_or(automation::TextMap{})))},
  });
}

UiAutomateNode::VarsResult UiAutomateNode::TryBuildVars(const automation::TextMap& inlineVars, const Value& payload) {
  // Starting from a copy of the inline variables makes the loop below a merge: inline a=1, b=2
  // with the payload {"b": 3} gives a=1, b=3.
  VarsResult result{true, inlineVars, {}};
  if (payload.IsAbsent()) return result;
  // A text payload is parsed as it stands. Serializing it first would turn it into a JSON string,
  // which the object check below would refuse.
  const std::string text =
      payload.Kind() == ValueKind::Text ? payload.AsText() : PayloadJson::Serialize(payload, false);
  std::shared_ptr<const json::JsonDocument> document;
  try {
    // Uses the reader settings of the automation protocol, so what counts as valid JSON here
    // follows that protocol.
    document = json::JsonDocument::Parse(text, AutomationProtocol::Options().Reader);
  } catch (const json::JsonException&) {
    return {false, {}, "vars input is not valid JSON"};
  }
  const json::JsonElement root = document->Root();
  // Valid JSON is not enough, since variables need names: 5 or [1, 2] parses and is still refused.
  if (root.Kind() != json::JsonValueKind::Object) return {false, {}, "vars input must be a JSON object"};
  for (const json::JsonMember& member : root.Members()) {
    result.Vars.Set(std::string(member.Name), Coerce(member.Value));
  }
  return result;
}

// Variables are plain text, so each JSON kind needs one text form. Numbers keep their spelling, so
// 1.50 stays "1.50" and a long integer loses no digits.
std::string UiAutomateNode::Coerce(const json::JsonElement& value) {
  switch (value.Kind()) {
    case json::JsonValueKind::String: return value.GetString();
    case json::JsonValueKind::True: return "true";
    case json::JsonValueKind::False: return "false";
    case json::JsonValueKind::Null: return "";
    default: return std::string(value.RawText());
  }
}

std::optional<std::int32_t> UiAutomateNode::ExtractPid(const NodeExecutionInput& input) {
  const Value payload = input.Payload("in");
  switch (payload.Kind()) {
    case ValueKind::Int32:
      if (payload.AsInt32() >= 1) return payload.AsInt32();
      return std::nullopt;
    case ValueKind::Int64:
      // The range is checked before the narrowing cast. Otherwise 4294967297 would wrap to 1 and
      // name a different process.
      if (payload.AsInt64() >= 1 && payload.AsInt64() <= std::numeric_limits<std::int32_t>::max()) {
        return static_cast<std::int32_t>(payload.AsInt64());
      }
      return std::nullopt;
    case ValueKind::Text: {
      // No sign is accepted here, unlike in TryNonNegativeInt, so "+12" gives no process.
      const std::optional<std::int32_t> pid = TryParseInt32(payload.AsText(), false);
      if (pid && *pid >= 1) return pid;
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

UiAutomateNode::IntResult UiAutomateNode::TryNonNegativeInt(const std::optional<std::string>& text,
                                                            std::int32_t defaultValue) {
  // An absent text becomes an empty view, so one test covers absent, empty and blank. Past that
  // test `text` is known to hold a value, which the error message relies on.
  const std::string_view trimmed = text ? Trim(*text) : std::string_view();
  if (trimmed.empty()) return {true, defaultValue, {}};
  // Signs are allowed, so "+5" gives 5, and "-5" parses and is then refused by the range test.
  // Both "-5" and "1.5" end in the same message, which quotes the text untrimmed.
  const std::optional<std::int32_t> number = TryParseInt32(trimmed, true);
  if (!number || *number < 0) return {false, 0, "must be a non-negative integer, got '" + *text + "'"};
  return {true, *number, {}};
}

}  // namespace quorb
