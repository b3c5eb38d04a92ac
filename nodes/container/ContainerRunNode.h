// The container.run node: a whole flow run by the headless runner inside a throw-away container.
#pragma once

#include "core/abstractions/ICredentialStore.h"
#include "core/abstractions/INode.h"
#include "core/abstractions/IProcessRunner.h"
#include "nodes/common/ServiceNodeFactory.h"
#include "nodes/container/ContainerSupport.h"
#include "nodes/flow/SubflowDepth.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorb {

// Mounts the flow file read-only at /flow/inner.quorbflow, runs "quorb run" in the image with the node's input
// on standard input and live output, and reads the inner result. The container, its environment file and its
// id file are gone when the activation ends, whatever the outcome.
class ContainerRunNode final : public INode {
public:
  using NameSource = std::function<std::string()>;

  static constexpr std::string_view kFlowMountPath = "/flow/inner.quorbflow";

  // `names` gives the text after "quorb-" of each container name (default: a new ULID); `environment` is the
  // application's environment (default: the process's own).
  ContainerRunNode(std::shared_ptr<IProcessRunner> runner, std::shared_ptr<ICredentialStore> credentials,
                   NameSource names = {}, EnvironmentLookup environment = {});

  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // Parameter and environment errors are failed results before anything is created; the inner run's outcome
  // is read by InnerRunResult; secrets resolved for the container are redacted from every text it returns or
  // shows. A failure to write the environment file and cancellation are raised after the cleanup. Pool threads
  // only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;

  // The "run --rm -i" argument list (without the runtime). Thread-safe.
  static std::vector<std::string> BuildArgv(const std::string& containerName, const std::string& idFilePath,
                                            const std::string& envFilePath, const std::string& flowPath,
                                            const std::vector<ContainerMount>& mounts,
                                            const std::string& workingDirectory, const std::string& image);

private:
  std::shared_ptr<IProcessRunner> runner_;
  std::shared_ptr<ICredentialStore> credentials_;
  NameSource names_;
  EnvironmentLookup environment_;
};

// Makes container.run nodes over the shared runner and credential store.
using ContainerRunNodeFactory = ServiceNodeFactory<ContainerRunNode, IProcessRunner, ICredentialStore>;

}  // namespace quorb
