// The http.request node.
#include "nodes/http/HttpRequestNode.h"

#include "core/common/Base64.h"
#include "core/common/UnicodeText.h"
#include "nodes/common/AsciiText.h"
#include "nodes/common/NodeInputExtensions.h"
#include "nodes/common/NodeParameters.h"
#include "nodes/http/HttpSupport.h"

#include <array>
#include <utility>

namespace quorb {
namespace {

// Compared against the upper-cased method, so entries must stay in upper case. A method missing
// here fails the node before a request is sent.
constexpr std::array<std::string_view, 6> kMethods = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD"};
// Headers a user may write that carry a credential; they stay with the origin they were written for.
const std::vector<std::string> kCredentialHeaderNames = {
    "Authorization", "Proxy-Authorization", "Cookie", "X-API-Key", "api-key", "Ocp-Apim-Subscription-Key"};

// Works byte by byte on the UTF-8 form, so a character outside ASCII becomes several escapes: a
// space gives "%20" and U+00E9, stored as C3 A9, gives "%C3%A9". ToValidUtf8 runs first so that
// the escapes are built from well-formed UTF-8.
std::string EscapeDataString(std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (const char c : ToValidUtf8(text)) {
    // Where char is signed, a byte from 0x80 up would be negative and the shift below would index
    // outside kHex; the unsigned copy keeps both digit indexes within 0 to 15.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
        byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      escaped += c;
    } else {
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0xF];
    }
  }
  return escaped;
}

}  // namespace

HttpRequestNode::HttpRequestNode(std::shared_ptr<IHttpClient> client) : client_(std::move(client)) {}

NodeDescriptor HttpRequestNode::Descriptor() const {
  return NodeDescriptor{"http.request", "HTTP Request",
                        "Issues an HTTP request (GET/POST/\u2026) to a URL with headers and an optional body; outputs "
                        "status, body, headers, and parsed JSON when the response body is JSON.",
                        "Http", "http"};
}

std::vector<PortDescriptor> HttpRequestNode::Inputs() const {
  return {
      PortDescriptor{"body", PortKind::Text, false, 1, false, 0},
      PortDescriptor{"query", PortKind::Text, false, 1, false, 0},
  };
}

std::vector<PortDescriptor> HttpRequestNode::Outputs() const {
  return {
      PortDescriptor{"status", PortKind::Text, true, 1, false, 0},
      PortDescriptor{"body", PortKind::Text, true, 1, false, 1},
      PortDescriptor{"headers", PortKind::Text, true, 1, false, 0},
      PortDescriptor{"json", PortKind::Json, true, 1, false, 0},
  };
}

// The defaults listed here repeat fallbacks in the code: "GET" and "utf-8" in ExecuteAsync, "10"
// and "true" in HttpSupport. Change both places together, or the form will show one value while an
// absent parameter acts as another.
std::vector<ParameterDescriptor> HttpRequestNode::Parameters() const {
  return {
      NodeParameters::Text("url", true, std::nullopt, "URL", ParameterEditor::Auto),
      NodeParameters::Text("method", false, "GET", "Method", ParameterEditor::Choice, std::nullopt,
                           std::vector<std::string>{"GET", "POST", "PUT", "DELETE", "PATCH"}),
      NodeParameters::Text(
          "query", false, std::nullopt, "Query parameters", ParameterEditor::Multiline,
          "Optional 'name=value' pairs, one per line; URL-encoded and appended to the URL. Overridden by "
          "the query input port when wired."),
      NodeParameters::Text("headers", false, std::nullopt, "Headers", ParameterEditor::Multiline),
      NodeParameters::Text("body", false, std::nullopt, "Body", ParameterEditor::Multiline,
                           "Optional request body. Overridden by the body input port when wired."),
      NodeParameters::Text("responseEncoding", false, "utf-8", "Response encoding", ParameterEditor::Auto),
      NodeParameters::Text("timeoutSeconds", false, "0", "Timeout (s)", ParameterEditor::Number),
      NodeParameters::Text("maxResponseMb", false, "10", "Max response (MB)", ParameterEditor::Number),
      NodeParameters::Text("failOnError", false, "true", "Fail on error", ParameterEditor::Bool),
  };
}

// Checks every parameter before the client is called, so a configuration error returns without
// network traffic. After the call the order is transport failure, timeout, size cap, then status;
// outputs are built only once these have passed.
NodeResult HttpRequestNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) {
  const ParameterMap& parameters = input.Parameters;
  const std::optional<std::string> url = NodeParameters::Find(parameters, "url");
  if (!url || IsBlank(*url)) return NodeResult::Failure("url is required");
  if (!HttpSupport::IsAbsoluteHttpUrl(*url)) {
    return NodeResult::Failure("url must be an absolute http/https URL, got '" + *url + "'");
  }

  std::string query;
  std::string error;
  // The wired input takes precedence over the parameter. An absent or empty query succeeds with an
  // empty string, which AppendQuery then treats as nothing to add.
  if (!TryBuildQuery(NodeInputExtensions::WiredOrParam(input, "query"), query, error)) {
    return NodeResult::Failure(error);
  }
  const std::string requestUrl = AppendQuery(*url, query);

  const std::string method(Trim(NodeParameters::Find(parameters, "method").value_or("GET")));
  // Matching ignores case, so " post " is sent as "POST", while the error text below quotes the
  // trimmed method as the user spelled it.
  const std::string upperMethod = AsciiUpper(method);
  if (std::find(kMethods.begin(), kMethods.end(), upperMethod) == kMethods.end()) {
    return NodeResult::Failure("method must be one of GET, POST, PUT, PATCH, DELETE, HEAD, got '" + method + "'");
  }

  const std::string encoding = AsciiLower(Trim(NodeParameters::Find(parameters, "responseEncoding").value_or("utf-8")));
  if (encoding != "utf-8" && encoding != "base64") {
    return NodeResult::Failure("responseEncoding must be 'utf-8' or 'base64', got '" + encoding + "'");
  }

  HttpSupport::Limits limits;
  if (!HttpSupport::TryReadLimits(parameters, limits, error)) return NodeResult::Failure(error);
  const std::int32_t seconds = limits.TimeoutSeconds;
  const std::int32_t megabytes = limits.MaxResponseMb;
  const bool failOnError = limits.FailOnError;
  HttpHeaderList headers;
  if (!HttpSupport::TryParseHeaders(NodeParameters::Find(parameters, "headers"), headers, error)) {
    return NodeResult::Failure(error);
  }
  std::optional<std::string> body = NodeInputExtensions::WiredOrParam(input, "body");
  // An empty text means no body at all, so the request carries nothing instead of a body of zero
  // length.
  if (body && body->empty()) body.reset();

  HttpRequest request;
  request.Method = upperMethod;
  request.Url = requestUrl;
  request.Headers = std::move(headers);
  request.Body = std::move(body);
  request.TimeoutMilliseconds = seconds * 1000;
  // The product is widened to 64 bits first, since 2048 MB times 1048576 would already exceed a
  // 32-bit int. The default of 10 MB gives 10485760 bytes.
  request.MaxResponseBytes = std::int64_t{megabytes} * 1048576;
  // The full list goes with each request, whether or not the user wrote one of these headers; the
  // client uses it to tell which headers must not follow a redirect to another origin.
  request.CredentialHeaderNames = kCredentialHeaderNames;

  HttpResponse response;
  try {
    // Only HttpTransportException becomes a failed result. The exception for cancellation passes
    // through to the caller, so do not widen the catch below to all exceptions.
    response = client_->SendAsync(request, std::move(cancellation));
  } catch (const HttpTransportException& failure) {
    return NodeResult::Failure(std::string("request failed: ") + failure.what());
  }
  // A timeout and a body over the cap arrive as flags on the response, not as exceptions, so both
  // must be checked before the status and body are used.
  if (response.TimedOut) return NodeResult::Failure("request timed out after " + std::to_string(seconds) + "s");
  if (response.BodyTruncated) {
    return NodeResult::Failure("response too large (max " + std::to_string(megabytes) + " MB)");
  }

  const bool utf8 = encoding == "utf-8";
  // Base64 carries the response bytes unchanged for binary content, while utf-8 yields text. The
  // failure message below takes its tail from this same string, so in base64 mode it shows encoded
  // text.
  const std::string bodyText = utf8 ? HttpSupport::DecodeUtf8(response.Body) : Base64Encode(response.Body);
  const bool success = response.StatusCode >= 200 && response.StatusCode <= 299;
  if (!success && failOnError) return NodeResult::Failure(HttpSupport::FailureMessage(response.StatusCode, bodyText));

  std::map<std::string, Value, std::less<>> outputs{
      {"status", Value(std::to_string(response.StatusCode))},
      {"body", Value(bodyText)},
      {"headers", Value(HttpSupport::FormatHeaders(response.Headers))},
  };
  std::string json;
  // A base64 body is never probed for JSON. When the text holds no JSON the "json" output is left
  // out altogether instead of being set to an empty value.
  if (utf8 && HttpSupport::TryExtractJson(bodyText, json)) outputs.emplace("json", Value(std::move(json)));
  NodeResult result = NodeResult::Success(outputs);
  // Reached with a status such as 404 only when failOnError is off: the outputs are still
  // published, and the warning records the status.
  if (!success) return result.WithWarning(HttpSupport::StatusSummary(response.StatusCode));
  return result;
}

// Builds into a local string, so a bad line leaves `query` empty even when earlier lines were
// good. The lines "q = a b" and "flag" give "q=a%20b&flag".
bool HttpRequestNode::TryBuildQuery(const std::optional<std::string>& text, std::string& query, std::string& error) {
  query.clear();
  error.clear();
  if (!text || text->empty()) return true;
  std::string built;
  for (const std::string& line : HttpSupport::SplitNonBlankLines(*text)) {
    const auto equals = line.find('=');
    // Without "=" the position is npos and substr takes the whole line as the name. Otherwise the
    // first "=" splits, so "x=a=b" has the value "a=b", sent as "a%3Db".
    const std::string_view name = Trim(std::string_view(line).substr(0, equals));
    if (name.empty()) {
      error = "invalid query parameter (empty name): '" + line + "'";
      return false;
    }
    if (!built.empty()) built += '&';
    built += EscapeDataString(name);
    // Keeps "flag" and "flag=" distinct: the second is sent with its "=" and an empty value.
    if (equals != std::string::npos) {
      built += '=';
      built += EscapeDataString(Trim(std::string_view(line).substr(equals + 1)));
    }
  }
  query = std::move(built);
  return true;
}

std::string HttpRequestNode::AppendQuery(std::string_view url, std::string_view query) {
  if (query.empty()) return std::string(url);
  const auto hash = url.find('#');
  // Cutting the fragment off first means that a "?" inside it is not mistaken for the start of a
  // query.
  const std::string_view base = url.substr(0, hash);
  const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : url.substr(hash);
  std::string_view separator = "&";
  if (base.find('?') == std::string_view::npos) {
    separator = "?";
  } else if (base.ends_with('?') || base.ends_with('&')) {
    // A base that already ends in "?" or "&" needs no separator; adding one would leave an empty
    // parameter, as in "?&a=b".
    separator = "";
  }
  return std::string(base) + std::string(separator) + std::string(query) + std::string(fragment);
}

}  // namespace quorb
