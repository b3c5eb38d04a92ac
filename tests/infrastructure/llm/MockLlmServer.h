// A stand-in language-model service on 127.0.0.1: answers the three wire formats and records every request.
#pragma once

#include "infrastructure/http/TestHttpServer.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorb::testing {

// No language-model service can run here, so the tests talk to this one. By path it answers
// ".../chat/completions" in the OpenAI shape, ".../messages" in the Anthropic shape and ".../api/chat" in the
// Ollama shape, each with the completion text set by SetCompletion and a small usage record; any other path
// gets 404. SetReply replaces every answer until cleared.
class MockLlmServer {
public:
  static constexpr std::string_view kDefaultCompletion = "Hello from the model.";

  MockLlmServer();

  // "http://127.0.0.1:<port>" followed by `path` ("/v1" by default), the root a request's BaseUrl names.
  std::string BaseUrl(std::string_view path = "/v1") const { return server_.Url(path); }
  int Port() const { return server_.Port(); }

  // The completion text of the protocol-shaped answers. Thread-safe.
  void SetCompletion(std::string text);
  // One answer for every request from now on; nothing restores the protocol-shaped answers. Thread-safe.
  void SetReply(std::optional<ServerReply> reply);
  // An answer computed per request, in place of everything else. Thread-safe.
  void SetHandler(RequestHandler handler);

  std::vector<ReceivedRequest> Requests() const { return server_.Requests(); }
  // The last request received; fails the test when there is none.
  ReceivedRequest LastRequest() const;

  // The protocol-shaped answer to `request` with `completion` as its text.
  static ServerReply ShapedReply(const ReceivedRequest& request, std::string_view completion);

private:
  ServerReply Answer(const ReceivedRequest& request);

  mutable std::mutex mutex_;
  std::string completion_{kDefaultCompletion};
  std::optional<ServerReply> reply_;
  RequestHandler handler_;
  // Last: it starts answering as soon as it is built.
  TestHttpServer server_;
};

}  // namespace quorb::testing
