// The language-model nodes' shared checks and call routine.
#include "nodes/llm/LlmSupport.h"

#include "core/common/NumberText.h"
#include "core/common/UnicodeText.h"
#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonException.h"
#include "nodes/common/AsciiText.h"
#include "nodes/common/CredentialSupport.h"
#include "nodes/common/JsonProbe.h"
#include "nodes/common/NodeInputExtensions.h"
#include "nodes/common/NodeParameters.h"
#include "nodes/http/HttpSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace quorb {
namespace {

// Headers refused in the plain header list: the flow file stores it as written, so secrets belong in a
// credential, and the body's own headers are the client's.
constexpr std::array<std::string_view, 8> kRefusedHeaderNames = {
    "Authorization", "Proxy-Authorization",       "Cookie",         "x-api-key",
    "api-key",       "Ocp-Apim-Subscription-Key", "Content-Length", "Content-Type",
};

// Returns false so that a check can set its message and leave in one return statement.
bool Fail(std::string& error, std::string text) {
  error = std::move(text);
  return false;
}

}  // namespace

// Neither port is required, because TryReadPrompts falls back to the parameter of the same name.
std::vector<PortDescriptor> LlmSupport::InputPorts() {
  return {
      PortDescriptor{.Name = "userPrompt", .Kind = PortKind::Text, .Required = false, .MaxBurst = 1, .MinBurst = 0},
      PortDescriptor{.Name = "systemPrompt", .Kind = PortKind::Text, .Required = false, .MaxBurst = 1, .MinBurst = 0},
  };
}

// The burst limits mirror CompleteAsync: a successful run emits one message on `text`, and one on
// `json` only when a schema was requested, hence its MinBurst of 0.
std::vector<PortDescriptor> LlmSupport::OutputPorts() {
  return {
      PortDescriptor{.Name = "text", .Kind = PortKind::Text, .Required = true, .MaxBurst = 1, .MinBurst = 1},
      PortDescriptor{.Name = "json", .Kind = PortKind::Json, .Required = true, .MaxBurst = 1, .MinBurst = 0},
  };
}

// The output is cleared first, so it is empty after a failure and `raw` must not be a view into
// it.
bool LlmSupport::TryValidateBaseUrl(std::string_view raw, std::string& normalized, std::string& error) {
  normalized.clear();
  error.clear();
  std::string_view url = Trim(raw);
  // Trimmed beforehand because IsAbsoluteHttpUrl refuses white space at either end; the message
  // quotes the text as it was entered.
  if (!HttpSupport::IsAbsoluteHttpUrl(url)) {
    return Fail(error, "baseUrl must be an absolute http/https URL, got '" + std::string(raw) + "'");
  }
  // The operation's path is appended to the root, which a query or fragment would swallow.
  if (url.find_first_of("?#") != std::string_view::npos) {
    return Fail(error, "baseUrl must not contain a query or fragment");
  }
  while (url.ends_with('/')) url.remove_suffix(1);
  // All trailing slashes are gone by now, so a root ending in "/v1//" is stored ending in "/v1"
  // and the appended path does not meet a double slash.
  normalized = std::string(url);
  return true;
}

// Blank text succeeds with `temperature` empty, which means not set and differs from an explicit
// 0.
bool LlmSupport::TryParseTemperature(const std::optional<std::string>& text, double maximum,
                                     std::optional<double>& temperature, std::string& error) {
  temperature.reset();
  error.clear();
  if (!text || IsBlank(*text)) return true;
  const std::optional<double> value = ParseDoubleInvariant(*text);
  if (!value) return Fail(error, "temperature must be a number, got '" + *text + "'");
  // The finite check is needed for NaN, which compares false with both bounds and would otherwise
  // pass. Both ends are allowed: with a maximum of 2, "2" passes and "2.1" fails.
  if (!std::isfinite(*value) || *value < 0 || *value > maximum) {
    return Fail(error, "temperature must be between 0 and " + FormatDouble(maximum) + ", got '" + *text + "'");
  }
  temperature = *value;
  return true;
}

// Blank succeeds with no cap. "0" is refused instead of being read as no cap, unlike the timeout
// below.
bool LlmSupport::TryParseMaxTokens(const std::optional<std::string>& text, std::optional<std::int32_t>& maxTokens,
                                   std::string& error) {
  maxTokens.reset();
  error.clear();
  if (!text || IsBlank(*text)) return true;
  const std::optional<std::int32_t> value = TryParseInt32(*text);
  if (!value || *value <= 0) return Fail(error, "maxTokens must be a positive integer, got '" + *text + "'");
  maxTokens = *value;
  return true;
}

// Blank gives the default, while "0" is kept as 0, which the parameter descriptions define as no
// timeout. A failure leaves 0 as well, so callers must look at the result before using `seconds`.
bool LlmSupport::TryParseTimeout(const std::optional<std::string>& text, std::int32_t& seconds, std::string& error) {
  seconds = 0;
  error.clear();
  if (!text || IsBlank(*text)) {
    seconds = kDefaultTimeoutSeconds;
    return true;
  }
  const std::optional<std::int32_t> value = TryParseInt32(*text);
  if (!value || *value < 0) return Fail(error, "timeoutSeconds must be a non-negative integer, got '" + *text + "'");
  if (*value > kMaxTimeoutSeconds) {
    return Fail(error, "timeoutSeconds too large (max " + std::to_string(kMaxTimeoutSeconds) + ")");
  }
  seconds = *value;
  return true;
}

// Blank means no schema and succeeds. Only the outer shape is checked, so [] is refused while {}
// passes; whether the object is a meaningful schema is not examined.
bool LlmSupport::TryValidateJsonSchema(const std::optional<std::string>& text, std::optional<std::string>& schema,
                                       std::string& error) {
  schema.reset();
  error.clear();
  if (!text || IsBlank(*text)) return true;
  std::shared_ptr<const json::JsonDocument> document;
  try {
    document = json::JsonDocument::Parse(*text);
  } catch (const json::JsonException&) {
    return Fail(error, "jsonSchema is not valid JSON");
  }
  if (document->Root().Kind() != json::JsonValueKind::Object) return Fail(error, "jsonSchema must be a JSON object");
  // The original text is kept, not a re-serialized form, so key order and spacing stay as the user
  // wrote them.
  schema = *text;
  return true;
}

bool LlmSupport::TryParseHeaders(const std::optional<std::string>& text, HttpHeaderList& headers,
                                 std::string& error) {
  // This refusal takes the place of the Content-Length rule in HttpSupport::TryParseHeaders, which
  // is why that name has to be in the list above.
  return HttpSupport::TryParseHeaderLines(
      text,
      [](const std::string& name) -> std::optional<std::string> {
        // Header names are case-insensitive, so "COOKIE" is refused like "Cookie". Returning
        // nothing means the name is accepted.
        if (std::none_of(kRefusedHeaderNames.begin(), kRefusedHeaderNames.end(),
                         [&](std::string_view refused) { return EqualsIgnoringAsciiCase(refused, name); })) {
          return std::nullopt;
        }
        return "header '" + name + "' is not allowed; use credentialRef for secrets (headers are stored in plaintext)";
      },
      headers, error);
}

// The request is written only after both required texts are found, so a failure leaves it
// untouched. The system prompt is optional and may stay empty.
bool LlmSupport::TryReadPrompts(const NodeExecutionInput& input, LlmRequest& request, std::string& error) {
  error.clear();
  const std::optional<std::string> model = NodeParameters::Find(input.Parameters, "model");
  if (!model || IsBlank(*model)) return Fail(error, "model is required");
  // The input port and the parameter share this name, so one lookup covers both sources.
  const std::optional<std::string> userPrompt = NodeInputExtensions::WiredOrParam(input, "userPrompt");
  if (!userPrompt || IsBlank(*userPrompt)) {
    return Fail(error, "userPrompt is required (wire the userPrompt input or set the parameter)");
  }
  request.Model = *model;
  request.UserPrompt = *userPrompt;
  request.SystemPrompt = NodeInputExtensions::WiredOrParam(input, "systemPrompt");
  return true;
}

// Stops at the first failure, in the order cap, timeout, schema. Earlier values may already be in
// `request` by then, so it should not be used after false.
bool LlmSupport::TryReadLimits(const ParameterMap& parameters, LlmRequest& request, std::int32_t& timeoutSeconds,
                               std::string& error) {
  if (!TryParseMaxTokens(NodeParameters::Find(parameters, "maxTokens"), request.MaxTokens, error)) return false;
  if (!TryParseTimeout(NodeParameters::Find(parameters, "timeoutSeconds"), timeoutSeconds, error)) return false;
  if (!TryValidateJsonSchema(NodeParameters::Find(parameters, "jsonSchema"), request.JsonSchema, error)) return false;
  // 120 seconds become 120000. The product is a 32-bit integer, so kMaxTimeoutSeconds must not be
  // raised above 2147483.
  request.TimeoutMilliseconds = timeoutSeconds * 1000;
  return true;
}

// `timeoutSeconds` serves only the message; the limit itself travels in the request and has to be
// the same value. `key` must be the one sent, or masking would miss it.
NodeResult LlmSupport::CompleteAsync(ILlmClient& client, const LlmRequest& request, bool structured,
                                     const std::optional<std::string>& key, std::int32_t timeoutSeconds,
                                     std::stop_token cancellation) {
  const auto redact = [&](std::string_view text) { return CredentialSupport::Redact(text, key); };
  LlmResponse response;
  try {
    response = client.CompleteAsync(request, std::move(cancellation));
  } catch (const LlmException& failure) {
    // Only LlmException becomes a failed result. Anything else, cancellation included, passes
    // through to the caller.
    return NodeResult::Failure(redact(failure.what()));
  }
  if (response.TimedOut) return NodeResult::Failure("request timed out after " + std::to_string(timeoutSeconds) + "s");

  // A service may echo what it was sent; the key leaves the node only as "***".
  const std::string text = redact(response.Text.value_or(""));
  if (!structured) return NodeResult::Success({{"text", Value(text)}});
  // Works on the masked text, so the `json` output cannot carry a key that `text` hides.
  std::optional<std::string> json = TryExtractJson(text);
  if (!json) return NodeResult::Failure("structured output requested but the completion was not valid JSON");
  // `text` keeps the whole completion, while `json` holds just the extracted document.
  return NodeResult::Success({{"text", Value(text)}, {"json", Value(std::move(*json))}});
}

std::optional<std::string> LlmSupport::TryExtractJson(std::string_view text) { return JsonProbe::TryExtract(text); }

std::vector<std::string> LlmSupport::SplitNonBlankLines(std::string_view text) {
  return HttpSupport::SplitNonBlankLines(text);
}

bool LlmSupport::IsToken(std::string_view name) { return HttpSupport::IsToken(name); }

}  // namespace quorb
