// The ai.llm node: one prompt to OpenAI, Anthropic or Ollama, chosen by the provider parameter.
#pragma once

#include "core/abstractions/ICredentialStore.h"
#include "core/abstractions/ILlmClient.h"
#include "core/abstractions/INode.h"
#include "nodes/common/ServiceNodeFactory.h"

#include <memory>
#include <string_view>

namespace quorb {

// Validates every parameter before any traffic, resolves the key of providers that need one, sends the system
// and user prompts (the wired inputs win over the parameters when not empty) and outputs the completion on
// `text`, and on `json` when a schema was requested. Anthropic takes no temperature and no schema (with
// allowTextFallback the schema is dropped) and gets 4096 tokens when maxTokens is blank; Ollama never reads a
// credential. Failures are failed results; cancellation raises OperationCanceledError.
class LlmNode final : public INode {
public:
  static constexpr std::string_view kOpenAiBaseUrl = "https://api.openai.com/v1";
  static constexpr std::string_view kAnthropicBaseUrl = "https://api.anthropic.com/v1";
  static constexpr std::string_view kOllamaBaseUrl = "http://localhost:11434";

  LlmNode(std::shared_ptr<ILlmClient> client, std::shared_ptr<ICredentialStore> credentials);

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

// Makes ai.llm nodes over the one language-model client and credential store.
using LlmNodeFactory = ServiceNodeFactory<LlmNode, ILlmClient, ICredentialStore>;

}  // namespace quorb
