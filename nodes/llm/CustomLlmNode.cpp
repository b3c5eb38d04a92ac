// The ai.llm.custom node.
#include "nodes/llm/CustomLlmNode.h"

#include "core/common/UnicodeText.h"
#include "nodes/common/CredentialSupport.h"
#include "nodes/common/NodeParameters.h"
#include "nodes/llm/LlmSupport.h"

#include <utility>

namespace quorb {

// Runs one prompt against an endpoint given by base URL. ExecuteAsync fills an LlmRequest step by
// step through LlmSupport, returning a failed result at the first bad parameter, then resolves the
// optional credential and hands the request to LlmSupport::CompleteAsync, which makes the call and
// builds the outputs. The client and credential store are shared and are dereferenced without a
// null check, so both must be supplied. Nothing is written to the node during a run.
CustomLlmNode::CustomLlmNode(std::shared_ptr<ILlmClient> client, std::shared_ptr<ICredentialStore> credentials)
    : client_(std::move(client)), credentials_(std::move(credentials)) {}

NodeDescriptor CustomLlmNode::Descriptor() const {
  return NodeDescriptor{"ai.llm.custom", "Custom LLM",
                        "Calls any OpenAI-compatible endpoint (MiniMax, DeepSeek, Groq, vLLM, LM Studio, self-host) by "
                        "base URL; outputs the completion text and parsed JSON when a schema is requested.",
                        "Ai", "llm-custom"};
}

std::vector<PortDescriptor> CustomLlmNode::Inputs() const { return LlmSupport::InputPorts(); }

std::vector<PortDescriptor> CustomLlmNode::Outputs() const { return LlmSupport::OutputPorts(); }

std::vector<ParameterDescriptor> CustomLlmNode::Parameters() const {
  // Min, Max and Step describe the slider; the range that counts at run time is the one
  // TryParseTemperature applies in ExecuteAsync.
  ParameterDescriptor temperature = NodeParameters::Text("temperature", false, "1", "Temperature",
                                                         ParameterEditor::Slider, "0-2. Higher = more random.");
  temperature.Min = 0;
  temperature.Max = 2;
  temperature.Step = 0.1;
  ParameterDescriptor jsonSchema =
      NodeParameters::Text("jsonSchema", false, std::nullopt, "JSON schema", ParameterEditor::Multiline,
                           "Optional. Sent as response_format (only if the server supports it).");
  // Marks the parameter as JSON for the descriptor. The text is still parsed and required to be an
  // object in TryReadLimits.
  jsonSchema.Kind = PortKind::Json;
  return {
      NodeParameters::Text("baseUrl", true, std::nullopt, "Base URL", ParameterEditor::Auto,
                           "OpenAI-compatible API root, e.g. https://api.example.com/v1 or http://localhost:8000/v1."),
      NodeParameters::Text("model", true, std::nullopt, "Model", ParameterEditor::Auto, "Model id."),
      NodeParameters::Text(
          "userPrompt", true, std::nullopt, "User prompt", ParameterEditor::Multiline,
          "Prompt sent to the model. Supports {{node.output}} and {{var.NAME}}. Overridden by the userPrompt input "
          "port when wired."),
      NodeParameters::Text("systemPrompt", false, std::nullopt, "System prompt", ParameterEditor::Multiline,
                           "Optional system instructions. Overridden by the systemPrompt input port when wired."),
      std::move(temperature),
      NodeParameters::Text("maxTokens", false, std::nullopt, "Max tokens", ParameterEditor::Number,
                           "Optional output cap."),
      std::move(jsonSchema),
      NodeParameters::Text("headers", false, std::nullopt, "Extra headers", ParameterEditor::Multiline,
                           "Non-secret 'Name: Value' lines. Never put a secret here (plaintext) - use Credential."),
      NodeParameters::Text(
          "credentialRef", false, std::nullopt, "Credential", ParameterEditor::Secret,
          "Optional. Sent as Authorization: Bearer. Stored credential name (or QUORB_CREDENTIAL_<NAME>)."),
      NodeParameters::Text("timeoutSeconds", false, "120", "Timeout (s)", ParameterEditor::Number, "0 = no timeout."),
  };
}

NodeResult CustomLlmNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) {
  const ParameterMap& parameters = input.Parameters;
  std::string error;
  const std::optional<std::string> rawBaseUrl = NodeParameters::Find(parameters, "baseUrl");
  // Unlike ai.llm there is no default endpoint to fall back on, so a missing or blank base URL
  // ends the run.
  if (!rawBaseUrl || IsBlank(*rawBaseUrl)) return NodeResult::Failure("baseUrl is required");
  std::string baseUrl;
  if (!LlmSupport::TryValidateBaseUrl(*rawBaseUrl, baseUrl, error)) return NodeResult::Failure(error);

  LlmRequest request;
  // Prompts, temperature, limits and headers each write their part of `request`. A failure may
  // leave it half filled, which does no harm as it is a local that is dropped on return.
  if (!LlmSupport::TryReadPrompts(input, request, error)) return NodeResult::Failure(error);
  if (!LlmSupport::TryParseTemperature(NodeParameters::Find(parameters, "temperature"), LlmSupport::kMaxTemperature,
                                       request.Temperature, error)) {
    return NodeResult::Failure(error);
  }
  // Kept apart from the request because CompleteAsync names the seconds in its timeout message,
  // while the client gets milliseconds.
  std::int32_t timeoutSeconds = 0;
  if (!LlmSupport::TryReadLimits(parameters, request, timeoutSeconds, error)) return NodeResult::Failure(error);
  if (!LlmSupport::TryParseHeaders(NodeParameters::Find(parameters, "headers"), request.Headers, error)) {
    return NodeResult::Failure(error);
  }

  // Stays empty when no credential is named, so a server without authentication can be called. A
  // credential that is named but cannot be resolved fails the run instead of sending the request
  // without a key.
  std::optional<std::string> key;
  if (const std::optional<std::string> credentialRef = NodeParameters::Find(parameters, "credentialRef");
      credentialRef && !IsBlank(*credentialRef)) {
    // Resolved after the other parameters, so a bad header or limit is reported without touching
    // the credential store.
    CredentialSupport::KeyResult resolved = CredentialSupport::TryResolveKey(*credentials_, *credentialRef);
    if (!resolved.Success) return NodeResult::Failure(resolved.Error);
    key = std::move(resolved.Key);
  }

  request.Protocol = LlmProtocol::OpenAiCompatible;
  request.BaseUrl = std::move(baseUrl);
  // Copied, not moved: the same key is passed on below so that CompleteAsync can mask it in the
  // completion and in failure texts.
  request.ApiKey = key;
  // A schema in the request is what makes the output structured, so without one only the `text`
  // port gets a message.
  return LlmSupport::CompleteAsync(*client_, request, request.JsonSchema.has_value(), key, timeoutSeconds,
                                   std::move(cancellation));
}

}  // namespace quorb
