// The shell.run node: one local program run directly (no shell), its output and exit code as outputs.
#pragma once

#include "core/abstractions/ICredentialStore.h"
#include "core/abstractions/INode.h"
#include "core/abstractions/IProcessRunner.h"
#include "nodes/common/ServiceNodeFactory.h"

#include <memory>

namespace quorb {

// Runs `command` with one argument per line of `args`, the environment of `env` and `secretEnv` over the
// application's (credential variables stripped), the `stdin` input as standard input, and streams every
// output line to the live output. Parameter errors, a program that cannot start, a time-out and a non-zero
// exit under failOnNonZeroExit are failed results; a tolerated non-zero exit succeeds with a warning. Secrets
// resolved for the run show as "***" in every output, live line and failure text.
class ShellNode final : public INode {
public:
  ShellNode(std::shared_ptr<IProcessRunner> runner, std::shared_ptr<ICredentialStore> credentials);

  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // Blocks until the child has ended; raises OperationCanceledError after the runner killed the child's tree.
  // Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;

private:
  std::shared_ptr<IProcessRunner> runner_;
  std::shared_ptr<ICredentialStore> credentials_;
};

// Makes shell.run nodes over the one process runner and credential store.
using ShellNodeFactory = ServiceNodeFactory<ShellNode, IProcessRunner, ICredentialStore>;

}  // namespace quorb
