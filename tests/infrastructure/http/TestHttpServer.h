// A small HTTP/1.1 server on 127.0.0.1 for the client's tests: plain or TLS, keep-alive, stalls on demand.
#pragma once

#include "core/abstractions/IHttpClient.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorb::testing {

// One request as the server read it off the wire.
struct ReceivedRequest {
  std::string Method;
  std::string Target;
  HttpHeaderList Headers;
  std::string Body;

  // Every value of the header `name` (ASCII case-insensitive), in order.
  std::vector<std::string> Values(std::string_view name) const;
  bool Has(std::string_view name) const { return !Values(name).empty(); }
  // The first value of `name`, or the empty text.
  std::string Header(std::string_view name) const;
};

// What the server answers.
struct ServerReply {
  enum class Stall { None, BeforeHeaders, AfterHeaders };

  int Status = 200;
  // Written as given; "Content-Length" is added unless present.
  HttpHeaderList Headers;
  std::string Body;
  // Stalling holds the connection until the server is destroyed; AfterHeaders first sends the status line, the
  // headers (announcing more body than it sends) and the body.
  Stall StallMode = Stall::None;
  bool Close = false;
};

using RequestHandler = std::function<ServerReply(const ReceivedRequest&)>;

// TLS identity of a server: PEM texts of its certificate chain and private key.
struct ServerIdentity {
  std::string CertificatePem;
  std::string KeyPem;
};

// Serves on 127.0.0.1 with an ephemeral port, one thread per connection, until destroyed. Counts accepted
// connections and records every request.
class TestHttpServer {
public:
  explicit TestHttpServer(RequestHandler handler, const ServerIdentity* tls = nullptr);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" (or https) followed by `path`.
  std::string Url(std::string_view path) const;
  int Accepts() const { return accepts_.load(); }
  std::vector<ReceivedRequest> Requests() const;
  // Waits (at most `limit`) until at least `count` requests have arrived.
  bool WaitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

private:
  struct Tls;
  void AcceptLoop();
  void Serve(int fd);

  RequestHandler handler_;
  std::unique_ptr<Tls> tls_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  int port_ = 0;
  std::atomic<int> accepts_{0};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<ReceivedRequest> requests_;
  std::set<int> connections_;
  std::vector<std::thread> threads_;
  std::thread acceptThread_;
};

// A port on 127.0.0.1 that nothing listens on: kept bound, without listening, until the process ends.
int UnusedPort();

}  // namespace quorb::testing
