// The container.service.start and container.service.stop nodes, the two ends of a service-container scope.
#pragma once

#include "core/abstractions/ICredentialStore.h"
#include "core/abstractions/IHttpClient.h"
#include "core/abstractions/INode.h"
#include "core/abstractions/INonReplayable.h"
#include "core/abstractions/IProcessRunner.h"
#include "nodes/common/ServiceNodeFactory.h"
#include "nodes/container/ContainerSupport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

// Starts a service container in the background, optionally waits until it is ready, and opens a scope whose
// resource is a ContainerHandle for it. Its environment file and id file never outlive the activation, and a
// container it does not hand to the scope is force-removed before it returns.
class ContainerServiceStartNode final : public INode, public INonReplayable {
public:
  using NameSource = std::function<std::string()>;

  // The outcome of TryParsePorts: Success with Specs, or not with Error.
  struct PortsResult {
    bool Success = false;
    std::vector<std::string> Specs;
    std::string Error;
  };

  // The outcome of TryParseNonNegativeInt: Success with Value, or not with Error.
  struct IntResult {
    bool Success = false;
    std::int32_t Value = 0;
    std::string Error;
  };

  // The largest number of seconds whose milliseconds still fit a 32-bit integer.
  static constexpr std::int32_t kMaxSeconds = 2147483;

  // `containerNames` names the container, `runLabels` gives its quorb.run label; both default to new ULIDs.
  ContainerServiceStartNode(std::shared_ptr<IProcessRunner> runner, std::shared_ptr<ICredentialStore> credentials,
                            std::shared_ptr<IHttpClient> http, NameSource containerNames = {},
                            NameSource runLabels = {});

  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // Checks every parameter before creating anything, starts the container, reads its id, waits for the
  // probe, and returns the id on `out` with a ScopeOp::Open. Failures are failed results; cancellation raises
  // OperationCanceledError after the cleanup. Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;

  // The "run -d" argument list (without the runtime). Thread-safe.
  static std::vector<std::string> BuildArgv(const std::string& containerName, const std::string& idFilePath,
                                            const std::string& envFilePath, const std::string& scopeId,
                                            const std::string& runLabel, const std::vector<std::string>& portSpecs,
                                            const std::vector<ContainerMount>& mounts, const std::string& network,
                                            const std::string& workingDirectory,
                                            const std::vector<std::string>& extraArgs, const std::string& image,
                                            const std::string& command, const std::vector<std::string>& args);

  // "hostPort:containerPort[/tcp|/udp]" lines. A mapping is published on 127.0.0.1 only, so a spec is
  // "127.0.0.1:" + host + ":" + container [+ "/" + proto]; a line naming a host address is refused.
  // Thread-safe.
  static PortsResult TryParsePorts(const std::optional<std::string>& text);

  // The refusal text for the first extra argument Quorb reserves, or nothing. Thread-safe.
  static std::optional<std::string> RejectReservedExtraArgs(const std::vector<std::string>& arguments);

  // A decimal 32-bit integer ≥ 0 (white space and one sign allowed; absent counts as 0). Thread-safe.
  static IntResult TryParseNonNegativeInt(const std::optional<std::string>& raw, std::string_view name);

private:
  std::shared_ptr<IProcessRunner> runner_;
  std::shared_ptr<ICredentialStore> credentials_;
  std::shared_ptr<IHttpClient> http_;
  NameSource containerNames_;
  NameSource runLabels_;
};

// Makes container.service.start nodes over the three shared services.
using ContainerServiceStartNodeFactory =
    ServiceNodeFactory<ContainerServiceStartNode, IProcessRunner, ICredentialStore, IHttpClient>;

// Closes the service-container scope named by `closesScope`; the engine tears the container down.
// Registered through NodeFactory<T>.
class ContainerServiceStopNode final : public INode, public INonReplayable {
public:
  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // A blank closesScope fails with "closesScope is required". Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;
};

}  // namespace quorb
