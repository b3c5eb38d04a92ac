// The ai.llm node.
#include "nodes/llm/LlmNode.h"

#include "core/common/UnicodeText.h"
#include "nodes/common/AsciiText.h"
#include "nodes/common/CredentialSupport.h"
#include "nodes/common/NodeParameters.h"
#include "nodes/llm/LlmSupport.h"

#include <utility>

namespace quorb {
namespace {

// What the provider parameter selects.
struct Provider {
  // Must be lower case, because ExecuteAsync lower-cases the parameter and then compares with ==.
  std::string_view Name;
  LlmProtocol Protocol;
  // Used as it stands when no override is given, without passing through TryValidateBaseUrl, so it
  // should have no trailing slash, query or fragment.
  std::string_view DefaultBaseUrl;
  // When false, credentialRef is not read at all, even if it is set.
  bool KeyRequired;
  bool UsesTemperature;
  // When false, a schema either fails the run or is dropped, depending on allowTextFallback.
  bool SupportsStructuredOutput;
};

// Anthropic's messages API requires a cap.
constexpr std::int32_t kAnthropicDefaultMaxTokens = 4096;

// The three flags are, in order, key required, temperature used and structured output supported. A
// new row also needs its name in the provider choices, in the ShownWhen lists of Parameters and in
// the failure text of ExecuteAsync, which do not read this table.
constexpr Provider kProviders[] = {
    {"openai", LlmProtocol::OpenAi, LlmNode::kOpenAiBaseUrl, true, true, true},
    {"anthropic", LlmProtocol::Anthropic, LlmNode::kAnthropicBaseUrl, true, false, false},
    {"ollama", LlmProtocol::Ollama, LlmNode::kOllamaBaseUrl, false, true, true},
};

}  // namespace

// Both services are dereferenced in ExecuteAsync without a null check, so the caller must supply
// them.
LlmNode::LlmNode(std::shared_ptr<ILlmClient> client, std::shared_ptr<ICredentialStore> credentials)
    : client_(std::move(client)), credentials_(std::move(credentials)) {}

NodeDescriptor LlmNode::Descriptor() const {
  return NodeDescriptor{"ai.llm", "LLM",
                        "Sends a system+user prompt to OpenAI, Anthropic, or Ollama; outputs the completion text and "
                        "parsed JSON when a schema is requested.",
                        "Ai", "llm"};
}

std::vector<PortDescriptor> LlmNode::Inputs() const { return LlmSupport::InputPorts(); }

std::vector<PortDescriptor> LlmNode::Outputs() const { return LlmSupport::OutputPorts(); }

// ShownWhen ties a parameter to provider values, and those lists have to agree with the flags in
// kProviders: temperature for openai and ollama, credentialRef for openai and anthropic. Every
// default here is text, which ExecuteAsync parses again with its own fallbacks.
std::vector<ParameterDescriptor> LlmNode::Parameters() const {
  ParameterDescriptor provider =
      NodeParameters::Text("provider", true, "openai", "Provider", ParameterEditor::Choice, "Which LLM API to call.");
  provider.Choices = std::vector<std::string>{"openai", "anthropic", "ollama"};
  ParameterDescriptor temperature =
      NodeParameters::Text("temperature", false, "1", "Temperature", ParameterEditor::Slider,
                           "0-2. Higher = more random. Not used for Anthropic, whose API no longer "
                           "accepts it.");
  temperature.Min = 0;
  temperature.Max = 2;
  temperature.Step = 0.1;
  ParameterDescriptor jsonSchema = NodeParameters::Text(
      "jsonSchema", false, std::nullopt, "JSON schema", ParameterEditor::Multiline,
      "Optional. Requests structured output (OpenAI/Ollama). Anthropic needs Allow text fallback.");
  jsonSchema.Kind = PortKind::Json;
  return {
      std::move(provider),
      NodeParameters::Text("model", true, std::nullopt, "Model", ParameterEditor::Auto,
                           "Model id, e.g. gpt-4o, claude-sonnet-4-6, llama3.2."),
      NodeParameters::Text(
          "userPrompt", true, std::nullopt, "User prompt", ParameterEditor::Multiline,
          "Prompt sent to the model. Supports {{node.output}} and {{var.NAME}}. Overridden by the userPrompt input "
          "port when wired."),
      NodeParameters::Text("systemPrompt", false, std::nullopt, "System prompt", ParameterEditor::Multiline,
                           "Optional system instructions. Overridden by the systemPrompt input port when wired."),
      NodeParameters::ShownWhen(std::move(temperature), "provider", {"openai", "ollama"}),
      NodeParameters::Text("maxTokens", false, std::nullopt, "Max tokens", ParameterEditor::Number,
                           "Optional output cap. Anthropic uses 4096 when blank."),
      std::move(jsonSchema),
      NodeParameters::ShownWhen(
          NodeParameters::Text("allowTextFallback", false, "false", "Allow text fallback", ParameterEditor::Bool,
                               "If the provider has no structured-output support, return raw text instead of failing."),
          "provider", {"anthropic"}),
      NodeParameters::ShownWhen(
          NodeParameters::Text("credentialRef", false, std::nullopt, "Credential", ParameterEditor::Secret,
                               "Stored credential name (or QUORB_CREDENTIAL_<NAME>). Not used for Ollama."),
          "provider", {"openai", "anthropic"}),
      NodeParameters::Text("baseUrl", false, std::nullopt, "Base URL override", ParameterEditor::Auto,
                           "Optional. Override the provider endpoint (remote Ollama / proxy)."),
      NodeParameters::Text("timeoutSeconds", false, "120", "Timeout (s)", ParameterEditor::Number, "0 = no timeout."),
  };
}

// Picks the provider first, since it decides which later parameters are read. Everything is then
// checked and adjusted before the key is resolved, and the client is called only at the very end,
// so a configuration error costs no request.
NodeResult LlmNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) {
  const ParameterMap& parameters = input.Parameters;
  // " OpenAI " becomes "openai" here, and the failure texts below quote this trimmed, lower-case
  // form. The fallback applies only when Find returns nothing.
  const std::string providerName = AsciiLower(Trim(NodeParameters::Find(parameters, "provider").value_or("openai")));
  // Points into the constant table, so it stays valid for the whole run; null after the loop means
  // that no row matched.
  const Provider* provider = nullptr;
  for (const Provider& known : kProviders) {
    if (known.Name == providerName) provider = &known;
  }
  if (provider == nullptr) {
    return NodeResult::Failure("provider must be one of openai, anthropic, ollama, got '" + providerName + "'");
  }

  LlmRequest request;
  std::string error;
  if (!LlmSupport::TryReadPrompts(input, request, error)) return NodeResult::Failure(error);
  // A provider that takes no temperature does not read the parameter at all.
  if (provider->UsesTemperature &&
      !LlmSupport::TryParseTemperature(NodeParameters::Find(parameters, "temperature"), LlmSupport::kMaxTemperature,
                                       request.Temperature, error)) {
    return NodeResult::Failure(error);
  }
  std::int32_t timeoutSeconds = 0;
  if (!LlmSupport::TryReadLimits(parameters, request, timeoutSeconds, error)) return NodeResult::Failure(error);

  // Read for every provider, so a malformed flag fails an openai run too, although only a provider
  // without structured output acts on it.
  const auto allowTextFallback = NodeParameters::Flag(parameters, "allowTextFallback", "false");
  if (!allowTextFallback.Ok) return NodeResult::Failure(allowTextFallback.Error);

  // Starts as the provider's default and is replaced only by an override that is not blank. The &&
  // chain skips TryValidateBaseUrl otherwise, which matters because that routine clears its output
  // first and would wipe the default.
  std::string baseUrl(provider->DefaultBaseUrl);
  if (const std::optional<std::string> overridden = NodeParameters::Find(parameters, "baseUrl");
      overridden && !IsBlank(*overridden) && !LlmSupport::TryValidateBaseUrl(*overridden, baseUrl, error)) {
    return NodeResult::Failure(error);
  }

  // Comes after TryReadLimits, so an invalid schema fails even where the fallback would have
  // dropped it.
  if (request.JsonSchema && !provider->SupportsStructuredOutput) {
    if (!allowTextFallback.Value) {
      return NodeResult::Failure("provider '" + providerName +
                                 "' has no structured-output support; remove jsonSchema or set allowTextFallback=true");
    }
    // Dropping the schema also turns off structured handling in the call below, so the completion
    // is emitted on `text` alone and is not required to be JSON.
    request.JsonSchema.reset();
  }
  // An empty MaxTokens here can only mean a blank parameter, since TryReadLimits has already
  // failed on bad values. A cap the user set, such as 100, is kept.
  if (provider->Protocol == LlmProtocol::Anthropic && !request.MaxTokens) {
    request.MaxTokens = kAnthropicDefaultMaxTokens;
  }

  // Left empty for a provider that needs no key, so ApiKey is empty too.
  std::optional<std::string> key;
  if (provider->KeyRequired) {
    const std::optional<std::string> credentialRef = NodeParameters::Find(parameters, "credentialRef");
    // Checked before the store is asked, so the user is told which provider needs the credential
    // instead of getting a lookup failure.
    if (!credentialRef || IsBlank(*credentialRef)) {
      return NodeResult::Failure("credentialRef is required for provider '" + providerName + "'");
    }
    CredentialSupport::KeyResult resolved = CredentialSupport::TryResolveKey(*credentials_, *credentialRef);
    if (!resolved.Success) return NodeResult::Failure(resolved.Error);
    key = std::move(resolved.Key);
  }

  request.Protocol = provider->Protocol;
  request.BaseUrl = std::move(baseUrl);
  // A copy, because `key` is still needed by CompleteAsync for masking.
  request.ApiKey = key;
  // Has to come after the schema may have been dropped, because has_value() decides whether the
  // completion must be JSON.
  return LlmSupport::CompleteAsync(*client_, request, request.JsonSchema.has_value(), key, timeoutSeconds,
                                   std::move(cancellation));
}

}  // namespace quorb
