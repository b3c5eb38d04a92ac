// The ui.automate node: checks a UI-automation script and its settings and hands them to the automation runner.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/abstractions/INode.h"
#include "core/abstractions/INonReplayable.h"
#include "core/automation/IAutomationRunner.h"
#include "core/automation/TextMap.h"
#include "core/serialization/json/JsonElement.h"
#include "nodes/common/ServiceNodeFactory.h"

namespace quorb {

// Parses the script (the wired `script` input wins over the parameter), merges its inline variables with the
// JSON object on `vars`, checks the three numeric parameters and runs the request through the runner. Every
// check and a runner failure is a failed result; on success `out` is the runner's summary ("ok" without one)
// and `value` the JSON text of the values it reported. Never replayed by the debugger.
class UiAutomateNode final : public INode, public INonReplayable {
public:
  // The most seconds whose milliseconds still fit a 32-bit integer.
  static constexpr std::int32_t kMaxSeconds = 2147483;

  // Thread-safe.
  explicit UiAutomateNode(std::shared_ptr<automation::IAutomationRunner> runner);

  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // Blocks while the runner works; the runner's errors, cancellation included, are not caught. Pool threads
  // only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;

  struct VarsResult {
    bool Success = false;
    automation::TextMap Vars;
    std::string Error;
  };

  // The inline variables, overwritten member by member by the JSON object of `payload` (a text is the JSON
  // text itself, any other payload is written as JSON first). Fails with "vars input is not valid JSON" or
  // "vars input must be a JSON object". An absent payload leaves the inline variables. Thread-safe.
  static VarsResult TryBuildVars(const automation::TextMap& inlineVars, const Value& payload);

  // A string's text, "true", "false", "" for null, and for a number, object or array its JSON text exactly as
  // written. Thread-safe.
  static std::string Coerce(const json::JsonElement& value);

  // The target process from the `in` payload: a positive 32-bit integer, a 64-bit integer from 1 to
  // 2147483647, or a text of ASCII digits only with such a value; none otherwise. Thread-safe.
  static std::optional<std::int32_t> ExtractPid(const NodeExecutionInput& input);

  struct IntResult {
    bool Success = false;
    std::int32_t Value = 0;
    std::string Error;
  };

  // Trimmed; absent or empty gives `defaultValue`; otherwise an optionally signed decimal 32-bit integer that
  // is not negative, else "must be a non-negative integer, got '<text as received>'". Thread-safe.
  static IntResult TryNonNegativeInt(const std::optional<std::string>& text, std::int32_t defaultValue);

private:
  std::shared_ptr<automation::IAutomationRunner> runner_;
};

// Makes ui.automate nodes over one automation runner.
using UiAutomateNodeFactory = ServiceNodeFactory<UiAutomateNode, automation::IAutomationRunner>;

}  // namespace quorb
