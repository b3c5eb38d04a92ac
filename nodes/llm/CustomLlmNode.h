// The ai.llm.custom node: one prompt to any OpenAI-compatible endpoint named by its base URL.
#pragma once

#include "core/abstractions/ICredentialStore.h"
#include "core/abstractions/ILlmClient.h"
#include "core/abstractions/INode.h"
#include "nodes/common/ServiceNodeFactory.h"

#include <memory>

namespace quorb {

// As ai.llm with the OpenAI-compatible protocol, a required base URL, plain extra headers (secrets refused
// there) and an optional credential sent as a bearer token. Failures are failed results; cancellation raises
// OperationCanceledError.
class CustomLlmNode final : public INode {
public:
  CustomLlmNode(std::shared_ptr<ILlmClient> client, std::shared_ptr<ICredentialStore> credentials);

  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // Blocks until the completion has arrived. Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;

private:
  std::shared_ptr<ILlmClient> client_;
  std::shared_ptr<ICredentialStore> credentials_;
};

// Makes ai.llm.custom nodes over the one language-model client and credential store.
using CustomLlmNodeFactory = ServiceNodeFactory<CustomLlmNode, ILlmClient, ICredentialStore>;

}  // namespace quorb
