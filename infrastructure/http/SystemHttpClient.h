// The HTTP service over libcurl and OpenSSL: pooled connections, a shared cookie store, bounded bodies.
#pragma once

#include "core/abstractions/IHttpClient.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace quorb {

// How the client's connections behave; the defaults are what the application uses.
struct HttpConnectionSettings {
  // A pooled connection is not reused once it is this old (counted from its creation).
  std::chrono::seconds PooledConnectionLifetime{900};
  // Redirects followed in a row; the response after the last one comes back as it is.
  int MaxAutomaticRedirections = 50;
  // A file of certificate authorities trusted in place of the system's bundle; the system's when absent.
  // Peers are always verified, whatever this holds.
  std::optional<std::string> TrustedCertificateAuthorities;

  bool operator==(const HttpConnectionSettings&) const = default;
};

// The one IHttpClient of the application (and, with a pool of its own, the transport of the language-model
// client). Every instance owns a connection pool, a cookie store, a name cache and a TLS session cache shared by
// all of its calls; it keeps no per-request state.
//
// Behaviour of SendAsync beyond the interface:
// - HTTP/1.1; request headers go out in the caller's order, the content headers ("Content-Type" …) after the
//   others. Nothing of the transport's own is added that the caller did not ask for: no "Accept", no
//   "Expect: 100-continue", no form content type, no "Accept-Encoding". A caller's "Content-Length" is ignored;
//   the length follows from the body. A header name that is not a token is skipped.
// - Responses are never decompressed. The body is cut at MaxResponseBytes and the rest is not read.
// - Redirects (300, 301, 302, 303, 307, 308 with a Location) are followed up to MaxAutomaticRedirections; 301,
//   302 and 300 turn POST into GET and 303 turns every method but GET and HEAD into GET, without the body. A
//   redirect to another scheme than http or https, or from https to http, is not followed. After a redirect to
//   another origin the request's credential headers are no longer sent.
// - The time limit covers every hop; the caller's stop ends the transfer at once.
class SystemHttpClient final : public IHttpClient {
public:
  // A client with the default settings. Thread-safe.
  SystemHttpClient();
  // A client over the given settings. Thread-safe.
  explicit SystemHttpClient(HttpConnectionSettings settings);
  // Disposes the client: calls still in flight end with OperationCanceledError and are waited for, then the
  // pooled connections are closed. Must not run on a thread that is inside SendAsync of this client.
  ~SystemHttpClient() override;

  SystemHttpClient(const SystemHttpClient&) = delete;
  SystemHttpClient& operator=(const SystemHttpClient&) = delete;

  // See IHttpClient::SendAsync and the class comment. Blocks the calling thread. Thread-safe.
  HttpResponse SendAsync(const HttpRequest& request, std::stop_token cancellation) override;

private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorb
