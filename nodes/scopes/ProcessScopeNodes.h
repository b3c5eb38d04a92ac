// The process.start and process.kill nodes, the two ends of a process scope.
#pragma once

#include "core/abstractions/IExecutableResolver.h"
#include "core/abstractions/INode.h"
#include "core/abstractions/INonReplayable.h"
#include "core/abstractions/IProcessHost.h"
#include "nodes/common/ServiceNodeFactory.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

// Opens a process scope: checks its parameters, then asks the host to start `command` suspended. A started
// process comes back as a message on `out` (the scope id) and a ScopeOp::Open owning the handle. The `in`
// port only triggers the activation.
class ProcessStartNode final : public INode, public INonReplayable {
public:
  ProcessStartNode(std::shared_ptr<IProcessHost> host, std::shared_ptr<IExecutableResolver> resolver);

  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // Parameter errors are failed results, checked in order (scopeId, command, killStrategy, graceSeconds,
  // workingDirectory); a program the host cannot start fails with "could not start process: " + its name;
  // any other error of the host (the refusal of a host that cannot start scoped processes) propagates. Pool
  // threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;

  // The argument lines: CR LF becomes LF, split at LF, blank lines dropped, lines not trimmed. Thread-safe.
  static std::vector<std::string> SplitNonBlankLines(std::string_view text);

private:
  std::shared_ptr<IProcessHost> host_;
  std::shared_ptr<IExecutableResolver> resolver_;
};

// Makes process.start nodes over the one host and resolver.
using ProcessStartNodeFactory = ServiceNodeFactory<ProcessStartNode, IProcessHost, IExecutableResolver>;

// Closes the process scope named by `closesScope`: the trimmed id on `out` and a ScopeOp::Close for it. It
// touches no process itself; the engine tears the scope down. Registered through NodeFactory<T>.
class ProcessKillNode final : public INode, public INonReplayable {
public:
  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // A blank closesScope fails with "closesScope is required". Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;
};

}  // namespace quorb
