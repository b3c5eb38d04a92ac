// The HTTP service the nodes talk through: its request and response records and its transport error.
#pragma once

#include "core/abstractions/Fwd.h"
#include "core/common/Error.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace quorb {

// Header (name, value) pairs in order; a name may repeat.
using HttpHeaderList = std::vector<std::pair<std::string, std::string>>;

// One HTTP exchange to perform.
struct HttpRequest {
  // Sent exactly as given; callers pass upper-case tokens such as "GET".
  std::string Method;
  // Absolute http or https URL, query string included.
  std::string Url;
  // Every pair is sent, in order; content headers ("Content-Type" …) travel with the body.
  HttpHeaderList Headers;
  // Absent: no body. An empty text is a body of zero bytes. Sent as its UTF-8 bytes.
  std::optional<std::string> Body;
  // Limit of the whole exchange (connect, send, headers, body, redirects); 0 or less means none.
  std::int32_t TimeoutMilliseconds = 0;
  // The most body bytes kept of the response; a negative value keeps none.
  std::int64_t MaxResponseBytes = 0;
  // Names of the headers in Headers that carry a credential (ASCII case-insensitive, e.g. "Authorization"):
  // they are not sent on after a redirect to another origin.
  std::vector<std::string> CredentialHeaderNames;

  bool operator==(const HttpRequest&) const = default;
};

// The final response of an exchange, or the mark of a time-out.
struct HttpResponse {
  // The final status code; 0 when the time limit ended the exchange.
  std::int32_t StatusCode = 0;
  // The body bytes kept, at most the request's MaxResponseBytes; empty after a time-out.
  Bytes Body;
  // The response headers as received, then the content headers, one pair per header line.
  HttpHeaderList Headers;
  bool TimedOut = false;
  // The body was longer than MaxResponseBytes and was cut at that length.
  bool BodyTruncated = false;

  bool operator==(const HttpResponse&) const = default;
};

namespace detail {
inline std::string HttpHeaderNames(const HttpHeaderList& headers) {
  std::string text = "[";
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (i > 0) text += ", ";
    text += headers[i].first;
  }
  return text + "]";
}
}  // namespace detail

// "HttpRequest { Method = …, Url = …, Headers = […], Body = …, TimeoutMilliseconds = …, MaxResponseBytes = … }".
// Headers show their names only and the body its length, since both may carry secrets. Thread-safe.
inline std::string ToString(const HttpRequest& request) {
  return "HttpRequest { Method = " + request.Method + ", Url = " + request.Url +
         ", Headers = " + detail::HttpHeaderNames(request.Headers) + ", Body = " +
         (request.Body ? "(" + std::to_string(request.Body->size()) + " bytes)" : std::string("null")) +
         ", TimeoutMilliseconds = " + std::to_string(request.TimeoutMilliseconds) +
         ", MaxResponseBytes = " + std::to_string(request.MaxResponseBytes) + " }";
}

// "HttpResponse { StatusCode = …, Body = (n bytes), Headers = […], TimedOut = True|False, BodyTruncated = … }",
// header names only. Thread-safe.
inline std::string ToString(const HttpResponse& response) {
  return "HttpResponse { StatusCode = " + std::to_string(response.StatusCode) + ", Body = (" +
         std::to_string(response.Body.size()) + " bytes), Headers = " +
         detail::HttpHeaderNames(response.Headers) + ", TimedOut = " + (response.TimedOut ? "True" : "False") +
         ", BodyTruncated = " + (response.BodyTruncated ? "True" : "False") + " }";
}

// The exchange itself failed (name resolution, connection, TLS, protocol, input/output). The message names the
// request URL as given; the transport's own account is kept apart, as the cause.
class HttpTransportException : public Error {
public:
  HttpTransportException(std::string url, std::string cause)
      : Error("http transport failed: " + url), url_(std::move(url)), cause_(std::move(cause)) {}

  // The request's Url. Thread-safe.
  const std::string& Url() const noexcept { return url_; }
  // The transport's description of the failure. Thread-safe.
  const std::string& Cause() const noexcept { return cause_; }

private:
  std::string url_;
  std::string cause_;
};

// Performs HTTP exchanges for the nodes; shared by all of them and safe for any number of concurrent calls.
class IHttpClient {
public:
  virtual ~IHttpClient() = default;

  // Sends `request` and returns the final response, whatever its status code (a redirect that is not followed
  // comes back as its 3xx response). The time limit ending the exchange is a response with TimedOut set,
  // StatusCode 0 and empty body and headers. Throws OperationCanceledError when `cancellation` is stopped,
  // HttpTransportException when the exchange failed, InvalidArgumentError for a method that is not a token, a
  // URL that is not an absolute http or https URL, or a header value holding a line break or NUL. Blocks the
  // calling thread. Thread-safe.
  virtual HttpResponse SendAsync(const HttpRequest& request, std::stop_token cancellation) = 0;
};

}  // namespace quorb
