// The agent.cli node: one coding-agent command-line tool run non-interactively on a task.
#pragma once

#include "core/abstractions/ICredentialStore.h"
#include "core/abstractions/INode.h"
#include "core/abstractions/IProcessRunner.h"
#include "nodes/common/ServiceNodeFactory.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quorb {

// Runs a tool of AgentCliTemplates (or a custom command) with the task passed the way the tool expects, in
// the chosen working directory with extra environment and secrets, and streams its output live. A launch
// failure, a time-out or a non-zero exit fails the node, passes with a warning, routes a bounded reason to
// `error`, or writes it into `stdout` behind a marker, as the error parameters say. Secrets resolved for the
// child show as "***" in every output, live line, warning and failure text.
class AgentCliNode final : public INode {
public:
  AgentCliNode(std::shared_ptr<IProcessRunner> runner, std::shared_ptr<ICredentialStore> credentials);

  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;
  // `stdout` and `error`. Thread-safe.
  std::vector<std::string> RoutingOutputs() const override;

  // Blocks until the child has ended; raises OperationCanceledError after the runner killed the child's tree.
  // Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;

  // A successful result: `stderr` and `exitCode` (decimal) always, `stdout` when there is a text for it (an
  // empty one counts), `error` when there is a reason, and `warning` as the only warning when given.
  // Thread-safe.
  static NodeResult Routed(std::optional<std::string> stdOut, std::string stdErr, std::int32_t exitCode,
                           std::optional<std::string> error, std::optional<std::string> warning);

private:
  std::shared_ptr<IProcessRunner> runner_;
  std::shared_ptr<ICredentialStore> credentials_;
};

// Makes agent.cli nodes over the one process runner and credential store.
using AgentCliNodeFactory = ServiceNodeFactory<AgentCliNode, IProcessRunner, ICredentialStore>;

}  // namespace quorb
