// The api.query node.
#include "nodes/http/ApiQueryNode.h"

#include "core/common/UnicodeText.h"
#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonEscape.h"
#include "core/serialization/json/JsonException.h"
#include "nodes/common/AsciiText.h"
#include "nodes/common/CredentialSupport.h"
#include "nodes/common/JsonExtraction.h"
#include "nodes/common/JsonPointer.h"
#include "nodes/common/NodeInputExtensions.h"
#include "nodes/common/NodeParameters.h"
#include "nodes/http/HttpSupport.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace quorb {
namespace {

// Sends a query to a JSON API and picks one value out of the reply. ExecuteAsync validates the
// parameters, has TryBuildBody place the query in the template, adds the secret header from the
// credential store, sends the request and turns the reply into the `status`, `json` and `result`
// outputs. Bad settings are refused before anything is sent, so a wrong template or pointer costs
// no call. The secret is kept in a local for the whole run, because error texts and reply texts
// are masked with it on the way out.
constexpr std::array<std::string_view, 3> kApiQueryMethods = {"POST", "PUT", "PATCH"};
// Headers that carry secrets: refused in the plain header list, which the flow file stores as written.
constexpr std::array<std::string_view, 6> kSecretHeaderNames = {
    "Authorization", "Proxy-Authorization", "Cookie", "X-API-Key", "api-key", "Ocp-Apim-Subscription-Key"};
constexpr std::string_view kPlaceholder = "{query}";
// A bare word that is no JSON value by itself and needs no escaping inside a string, so a template
// holding it parses only if each placeholder sits inside a string.
constexpr std::string_view kTemplateProbe = "quorb-template-probe";

// Letter case is ignored, so the method "post" is accepted and "authorization" is caught as a
// secret header.
template <std::size_t N>
bool InSet(const std::array<std::string_view, N>& set, std::string_view name) {
  return std::any_of(set.begin(), set.end(), [&](std::string_view known) { return EqualsIgnoringAsciiCase(known, name); });
}

bool HasControlCharacters(std::string_view text) {
  // The length 3 keeps the NUL in the searched set; a view made from the bare literal would end
  // before it. A line break in a header value would end that header and begin another.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

ApiQueryNode::ApiQueryNode(std::shared_ptr<IHttpClient> client, std::shared_ptr<ICredentialStore> credentials)
    : client_(std::move(client)), credentials_(std::move(credentials)) {}

NodeDescriptor ApiQueryNode::Descriptor() const {
  return NodeDescriptor{"api.query", "API Query",
                        "Substitutes the query text (JSON-escaped) into a JSON body template, sends it to an HTTP JSON "
                        "API with credential-based auth, and extracts one field from the JSON response.",
                        "Http", "http"};
}

std::vector<PortDescriptor> ApiQueryNode::Inputs() const {
  return {PortDescriptor{"query", PortKind::Text, false, 1, false, 0}};
}

// `json` is filled only when the reply holds JSON; `status` and `result` are set on every
// successful result.
std::vector<PortDescriptor> ApiQueryNode::Outputs() const {
  return {
      PortDescriptor{"result", PortKind::Text, true, 1, false, 1},
      PortDescriptor{"json", PortKind::Json, true, 1, false, 0},
      PortDescriptor{"status", PortKind::Text, true, 1, false, 0},
  };
}

std::vector<ParameterDescriptor> ApiQueryNode::Parameters() const {
  return {
      NodeParameters::Text("url", true, std::nullopt, "URL", ParameterEditor::Auto,
                           "Absolute http/https endpoint of the JSON API."),
      NodeParameters::Text("method", false, "POST", "Method", ParameterEditor::Choice, std::nullopt,
                           std::vector<std::string>{"POST", "PUT", "PATCH"}),
      NodeParameters::Text("query", false, std::nullopt, "Query", ParameterEditor::Multiline,
                           "Text substituted into the body template. Overridden by the query input port when wired."),
      NodeParameters::Text(
          "bodyTemplate", true, std::nullopt, "Body template", ParameterEditor::Multiline,
          "JSON body; every {query} occurrence is replaced with the JSON-escaped query text and must sit "
          "inside a JSON string, e.g. {\"query\": \"{query}\"}."),
      NodeParameters::Text("extractPointer", false, std::nullopt, "Extract (JSON Pointer)", ParameterEditor::Auto,
                           "RFC 6901 pointer into the JSON response, e.g. /response or /data/0/text. Empty = the whole "
                           "response body."),
      NodeParameters::Text(
          "headers", false, std::nullopt, "Headers", ParameterEditor::Multiline,
          "Optional 'Name: Value' pairs, one per line. Non-secret headers only; secrets go via Auth header "
          "+ Credential."),
      NodeParameters::Text("authHeaderName", false, std::nullopt, "Auth header", ParameterEditor::Auto,
                           "Header that carries the secret, e.g. X-API-Key or Authorization. Empty = no auth header."),
      NodeParameters::Text("authPrefix", false, std::nullopt, "Auth value prefix", ParameterEditor::Auto,
                           "Literal prefix before the secret, e.g. 'Bearer '."),
      NodeParameters::Text("credentialRef", false, std::nullopt, "Credential", ParameterEditor::Secret,
                           "Stored credential name (or QUORB_CREDENTIAL_<NAME>). Required when Auth header is set."),
      NodeParameters::Text("timeoutSeconds", false, "0", "Timeout (s)", ParameterEditor::Number),
      NodeParameters::Text("maxResponseMb", false, "10", "Max response (MB)", ParameterEditor::Number),
      NodeParameters::Text("failOnError", false, "true", "Fail on error", ParameterEditor::Bool),
  };
}

// Blocks until the client returns. Settings are checked before the request goes out, and a problem
// with them is a failed result rather than an exception. Of the client's errors only
// HttpTransportException is turned into a result; others, cancellation among them, pass through to
// the caller.
NodeResult ApiQueryNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) {
  const ParameterMap& parameters = input.Parameters;
  const std::optional<std::string> url = NodeParameters::Find(parameters, "url");
  if (!url || IsBlank(*url)) return NodeResult::Failure("url is required");
  if (!HttpSupport::IsAbsoluteHttpUrl(*url)) {
    return NodeResult::Failure("url must be an absolute http/https URL, got '" + *url + "'");
  }

  const std::string method(Trim(NodeParameters::Find(parameters, "method").value_or("POST")));
  if (!InSet(kApiQueryMethods, method)) {
    return NodeResult::Failure("method must be one of POST, PUT, PATCH, got '" + method + "'");
  }

  const std::optional<std::string> query = NodeInputExtensions::WiredOrParam(input, "query");
  if (!query || IsBlank(*query)) {
    return NodeResult::Failure("query is required (wire the query input or set the parameter)");
  }
  const std::optional<std::string> bodyTemplate = NodeParameters::Find(parameters, "bodyTemplate");
  if (!bodyTemplate || IsBlank(*bodyTemplate)) return NodeResult::Failure("bodyTemplate is required");
  std::optional<std::string> body;
  std::string error;
  if (!TryBuildBody(*bodyTemplate, *query, body, error)) return NodeResult::Failure(error);

  const std::string pointer = NodeParameters::Find(parameters, "extractPointer").value_or("");
  // An empty pointer means the whole reply and is not checked. Others are tested here so that a
  // malformed one fails before the request is sent.
  if (!pointer.empty() && !JsonPointer::IsValid(pointer, error)) return NodeResult::Failure(error);

  HttpHeaderList headers;
  if (!HttpSupport::TryParseHeaders(NodeParameters::Find(parameters, "headers"), headers, error)) {
    return NodeResult::Failure(error);
  }
  // Runs before the credential header is added to the same list, which is why "Authorization" is
  // refused in the plain headers yet accepted as authHeaderName.
  for (const auto& [name, value] : headers) {
    if (InSet(kSecretHeaderNames, name)) {
      return NodeResult::Failure("header '" + name +
                                 "' is not allowed in headers (stored in plaintext); use authHeaderName + credentialRef");
    }
  }

  const std::string authHeaderName(Trim(NodeParameters::Find(parameters, "authHeaderName").value_or("")));
  const std::string credentialRef(Trim(NodeParameters::Find(parameters, "credentialRef").value_or("")));
  std::optional<std::string> secret;
  if (authHeaderName.empty()) {
    // Without a header name the credential would go unused and the call would be sent
    // unauthenticated, so the half-filled pair is refused.
    if (!credentialRef.empty()) {
      return NodeResult::Failure(
          "credentialRef is set but authHeaderName is empty; set authHeaderName to the header that should carry the "
          "secret");
    }
  } else {
    if (!HttpSupport::IsToken(authHeaderName)) {
      return NodeResult::Failure("authHeaderName '" + authHeaderName +
                                 "' is not a valid header name (must be an RFC token)");
    }
    if (EqualsIgnoringAsciiCase(authHeaderName, "Content-Length")) {
      return NodeResult::Failure("Content-Length is managed automatically and must not be set");
    }
    if (EqualsIgnoringAsciiCase(authHeaderName, "Content-Type")) {
      return NodeResult::Failure("authHeaderName must be an authentication header; 'Content-Type' is not allowed");
    }
    // A name given in both places would put two values for one header in the request; the
    // comparison ignores case, so "x-api-key" clashes with "X-API-Key".
    for (const auto& [name, value] : headers) {
      if (EqualsIgnoringAsciiCase(name, authHeaderName)) {
        return NodeResult::Failure("header '" + authHeaderName +
                                   "' is set both in headers and as authHeaderName; pick one");
      }
    }
    if (credentialRef.empty()) return NodeResult::Failure("credentialRef is required when authHeaderName is set");
    CredentialSupport::KeyResult key = CredentialSupport::TryResolveKey(*credentials_, credentialRef);
    if (!key.Success) return NodeResult::Failure(key.Error);
    secret = std::move(key.Key);
    // Not trimmed here, unlike the header name, because a closing space matters: "Bearer " and
    // "abc" must give "Bearer abc".
    const std::string authPrefix = NodeParameters::Find(parameters, "authPrefix").value_or("");
    // Tested on its own first, so that a hit in the joined value below can only come from the
    // credential and the message blames the right setting.
    if (HasControlCharacters(authPrefix)) return NodeResult::Failure("authPrefix contains control characters");
    std::string value = authPrefix + secret.value_or("");
    if (HasControlCharacters(value)) {
      return NodeResult::Failure("the credential for '" + credentialRef +
                                 "' contains control characters and cannot be sent as a header");
    }
    headers.emplace_back(authHeaderName, std::move(value));
  }
  const bool hasContentType = std::any_of(headers.begin(), headers.end(), [](const auto& pair) {
    return EqualsIgnoringAsciiCase(pair.first, "Content-Type");
  });
  // Only a default: a type given in the headers list, such as "application/vnd.api+json", is kept.
  if (!hasContentType) headers.emplace_back("Content-Type", "application/json");

  HttpSupport::Limits limits;
  if (!HttpSupport::TryReadLimits(parameters, limits, error)) return NodeResult::Failure(error);
  const std::int32_t seconds = limits.TimeoutSeconds;
  const std::int32_t megabytes = limits.MaxResponseMb;
  const bool failOnError = limits.FailOnError;

  HttpRequest request;
  request.Method = AsciiUpper(method);
  request.Url = *url;
  request.Headers = std::move(headers);
  request.Body = std::move(body);
  request.TimeoutMilliseconds = seconds * 1000;
  // Widened before the multiplication, since 2048 MB already gives 2147483648, one more than a
  // 32-bit signed integer can hold.
  request.MaxResponseBytes = std::int64_t{megabytes} * 1048576;
  request.CredentialHeaderNames.assign(kSecretHeaderNames.begin(), kSecretHeaderNames.end());
  // Adds the chosen header to the well-known names, so that a custom one such as "X-Token" is also
  // named to the client as carrying a secret. A name already in the list simply appears twice.
  if (!authHeaderName.empty()) request.CredentialHeaderNames.push_back(authHeaderName);

  const std::vector<std::string> secrets = secret ? std::vector<std::string>{*secret} : std::vector<std::string>{};
  const auto redact = [&](std::string_view text) { return CredentialSupport::Redact(text, secret); };
  // Replies are mostly JSON, whose strings may spell the secret with escapes that decode to it downstream.
  const auto redactReply = [&](std::string_view text) { return CredentialSupport::RedactJson(text, secrets); };
  HttpResponse response;
  try {
    response = client_->SendAsync(request, std::move(cancellation));
  } catch (const HttpTransportException& failure) {
    return NodeResult::Failure(redact(std::string("request failed: ") + failure.what()));
  }
  if (response.TimedOut) return NodeResult::Failure("request timed out after " + std::to_string(seconds) + "s");
  // Applies whatever the status and failOnError say, because a cut-off body could neither be
  // parsed nor passed on as the full reply.
  if (response.BodyTruncated) {
    return NodeResult::Failure("response too large (max " + std::to_string(megabytes) + " MB)");
  }

  const std::string bodyText = HttpSupport::DecodeUtf8(response.Body);
  const bool success = response.StatusCode >= 200 && response.StatusCode <= 299;
  // With failOnError off, an error status is not a failure and is handled further down.
  if (!success && failOnError) {
    // Redacted before the tail is cut, or the cut could leave the end of a secret unmatched.
    return NodeResult::Failure(redact(HttpSupport::FailureMessage(response.StatusCode, redactReply(bodyText))));
  }

  // A server may echo the secret; it leaves the node only as "***".
  std::map<std::string, Value, std::less<>> outputs{{"status", Value(std::to_string(response.StatusCode))}};
  std::string json;
  const bool isJson = HttpSupport::TryExtractJson(bodyText, json);
  // Left out altogether for a reply that is not JSON, which by itself is no error.
  if (isJson) outputs.emplace("json", Value(redactReply(json)));

  // An error reply never goes through the pointer: a 404 gives the status "404", an empty `result`
  // and a warning, plus `json` if the body holds any.
  if (!success) {
    outputs.emplace("result", Value(std::string()));
    return NodeResult::Success(outputs).WithWarning(HttpSupport::StatusSummary(response.StatusCode));
  }
  if (pointer.empty()) {
    outputs.emplace("result", Value(redactReply(bodyText)));
    return NodeResult::Success(outputs);
  }
  if (!isJson) return NodeResult::Failure("extractPointer is set but the response body is not valid JSON");
  const auto document = json::JsonDocument::Parse(json);
  json::JsonElement selected;
  std::string failedAt;
  // Resolved against the reply as received; masking it first could change a key or value that the
  // pointer has to pass through. The selected text is masked below instead.
  if (!JsonPointer::TryResolve(document->Root(), pointer, selected, failedAt)) {
    return NodeResult::Failure("extractPointer '" + pointer + "' did not match the response (failed at '" + failedAt +
                               "')");
  }
  outputs.emplace("result", Value(redactReply(JsonExtraction::Unwrap(selected))));
  return NodeResult::Success(outputs);
}

// Tests the template before the real query goes in, so that a failure can be traced to the
// template. On true `body` holds the finished text and `error` is empty; on false `body` is empty
// and `error` says why. With {"q": "{query}"} the probe parses and the query is inserted. With
// {"q": {query}} the probe leaves a bare word and fails, while "0" parses, so the message is that
// the placeholder must be inside a string. If neither parses, the template itself is broken.
bool ApiQueryNode::TryBuildBody(std::string_view bodyTemplate, std::string_view query,
                                std::optional<std::string>& body, std::string& error) {
  body.reset();
  error.clear();
  // A template without the placeholder is sent as written and the query has no effect on it,
  // though ExecuteAsync still demands one.
  if (bodyTemplate.find(kPlaceholder) == std::string_view::npos) {
    if (!ParsesAsJson(bodyTemplate)) {
      error = "bodyTemplate is not valid JSON";
      return false;
    }
    body = std::string(bodyTemplate);
    return true;
  }
  if (ParsesAsJson(ReplaceAll(bodyTemplate, kPlaceholder, kTemplateProbe))) {
    // The query as a JSON string literal without its quotation marks.
    std::string escaped;
    // Escaping keeps the query from ending the string it stands in: say "hi" becomes say \"hi\".
    // Invalid UTF-8 is repaired first, so that the body stays valid text.
    json::AppendEscaped(escaped, ToValidUtf8(query));
    std::string substituted = ReplaceAll(bodyTemplate, kPlaceholder, escaped);
    // The probe proved only the placement; this checks the text that is really sent.
    if (!ParsesAsJson(substituted)) {
      error = "bodyTemplate did not produce valid JSON after substitution";
      return false;
    }
    body = std::move(substituted);
    return true;
  }
  // A number is valid wherever a JSON value may stand, so a template that parses with 0 but not
  // with the probe is sound apart from the missing quotation marks.
  error = ParsesAsJson(ReplaceAll(bodyTemplate, kPlaceholder, "0")) ? "bodyTemplate: {query} must be inside a JSON string"
                                                                   : "bodyTemplate is not valid JSON";
  return false;
}

// Parses and drops the document, as only the outcome matters. Just JsonException counts as "not
// JSON"; an error such as running out of memory still reaches the caller.
bool ApiQueryNode::ParsesAsJson(std::string_view text) {
  try {
    json::JsonDocument::Parse(text);
    return true;
  } catch (const json::JsonException&) {
    return false;
  }
}

}  // namespace quorb
