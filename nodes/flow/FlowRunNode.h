// The flow.run node: a whole flow file run by a separate headless quorb process, its JSON result as outputs.
#pragma once

#include "core/abstractions/INode.h"
#include "core/abstractions/IProcessRunner.h"
#include "nodes/common/NodeParameters.h"
#include "nodes/common/ServiceNodeFactory.h"
#include "nodes/flow/SubflowDepth.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorb {

// Runs `quorb run <absolute flow> --output-format json` with the `in` payload as standard input and the
// nesting variables one level deeper, streams its output lines live, and reads its result through
// InnerRunResult (label and runtime name "subflow"). Parameter, nesting and start failures, a time-out (which
// kills the inner run's process tree) and a failed inner run under failOnNonZeroExit are failed results.
class FlowRunNode final : public INode {
public:
  // The path of the running executable, or nothing when the platform cannot tell.
  using ExecutablePathProvider = std::function<std::optional<std::string>()>;

  // An empty `environment` reads the application's own environment; an empty `ownExecutable` reads the path
  // of the running executable.
  explicit FlowRunNode(std::shared_ptr<IProcessRunner> runner, EnvironmentLookup environment = {},
                       ExecutablePathProvider ownExecutable = {});

  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // Blocks until the inner run has ended; raises OperationCanceledError after the runner killed its tree.
  // Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;

  // The program to start for `quorbPath`: its trimmed value when not blank (neither made absolute nor checked);
  // else this program's own path when its file name is quorb (ASCII case ignored, ".exe" allowed), so that the
  // runner starts itself again; else "quorb", looked up on the search path. Thread-safe.
  std::string ResolveExecutable(const std::optional<std::string>& quorbPath) const;

  // A reading: Ok with Value, or not Ok with Error (the node's failure text).
  using IntReading = NodeParameters::Reading<std::int32_t>;

  // `raw` (absent: "0") as a decimal 32-bit integer ≥ 0, white space around it and one sign allowed; else
  // name + " must be a non-negative integer, got '" + raw + "'". Thread-safe.
  static IntReading TryParseNonNegativeInt(const std::optional<std::string>& raw, std::string_view name);
  // As TryParseNonNegativeInt for an integer > 0 (absent counts as empty and fails): name + " must be a
  // positive integer, got '" + raw + "'". Thread-safe.
  static IntReading TryParsePositiveInt(const std::optional<std::string>& raw, std::string_view name);

private:
  std::shared_ptr<IProcessRunner> runner_;
  EnvironmentLookup environment_;
  ExecutablePathProvider ownExecutable_;
};

// Makes flow.run nodes over the one process runner, with the application's environment and executable path.
using FlowRunNodeFactory = ServiceNodeFactory<FlowRunNode, IProcessRunner>;

}  // namespace quorb
