// The stand-in language-model service.
#include "infrastructure/llm/MockLlmServer.h"

#include "core/serialization/json/JsonEscape.h"

#include <gtest/gtest.h>

#include <utility>

namespace quorb::testing {
namespace {

// Answers a language-model client with canned replies over the test HTTP server, which also keeps
// the requests. Each request reaches Answer on a connection thread, which copies the settings
// under mutex_ and then prefers the handler, next the fixed reply, and last ShapedReply, which
// picks the JSON shape by the path's ending. A setter called from the test thread therefore
// affects requests answered after it, not one whose settings are already copied.
std::string PathOf(const std::string& target) { return target.substr(0, target.find('?')); }

ServerReply JsonReply(int status, std::string body) {
  ServerReply reply;
  reply.Status = status;
  reply.Body = std::move(body);
  reply.Headers = {{"Content-Type", "application/json"}};
  return reply;
}

}  // namespace

MockLlmServer::MockLlmServer() : server_([this](const ReceivedRequest& request) { return Answer(request); }) {}

void MockLlmServer::SetCompletion(std::string text) {
  std::lock_guard lock(mutex_);
  completion_ = std::move(text);
}

void MockLlmServer::SetReply(std::optional<ServerReply> reply) {
  std::lock_guard lock(mutex_);
  reply_ = std::move(reply);
}

void MockLlmServer::SetHandler(RequestHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

ReceivedRequest MockLlmServer::LastRequest() const {
  const std::vector<ReceivedRequest> requests = Requests();
  // Works on a copy, so requests arriving meanwhile cannot change it. EXPECT does not stop the
  // test, hence the empty request returned below.
  EXPECT_FALSE(requests.empty()) << "the mock service received no request";
  return requests.empty() ? ReceivedRequest{} : requests.back();
}

ServerReply MockLlmServer::ShapedReply(const ReceivedRequest& request, std::string_view completion) {
  // Quoted and escaped once here, so a completion with quotes or line breaks still gives valid
  // JSON in each shape.
  const std::string text = json::QuoteJsonString(completion);
  const std::string path = PathOf(request.Target);
  if (path.ends_with("/chat/completions")) {
    return JsonReply(200, "{\"id\":\"cmpl-1\",\"object\":\"chat.completion\",\"choices\":[{\"index\":0,\"message\":"
                          "{\"role\":\"assistant\",\"content\":" + text + "},\"finish_reason\":\"stop\"}],"
                          "\"usage\":{\"prompt_tokens\":12,\"completion_tokens\":7,\"total_tokens\":19}}");
  }
  if (path.ends_with("/messages")) {
    return JsonReply(200, "{\"id\":\"msg_1\",\"type\":\"message\",\"role\":\"assistant\",\"content\":[{\"type\":"
                          "\"text\",\"text\":" + text + "}],\"stop_reason\":\"end_turn\",\"usage\":{\"input_tokens\""
                          ":12,\"output_tokens\":7}}");
  }
  if (path.ends_with("/api/chat")) {
    return JsonReply(200, "{\"model\":\"m\",\"message\":{\"role\":\"assistant\",\"content\":" + text +
                              "},\"done\":true,\"prompt_eval_count\":12,\"eval_count\":7}");
  }
  return JsonReply(404, "{\"error\":\"no such path\"}");
}

ServerReply MockLlmServer::Answer(const ReceivedRequest& request) {
  RequestHandler handler;
  std::optional<ServerReply> reply;
  std::string completion;
  {
    // The lock covers only the copying. A handler can thus sleep or call the setters without
    // blocking the test thread or deadlocking.
    std::lock_guard lock(mutex_);
    handler = handler_;
    reply = reply_;
    completion = completion_;
  }
  if (handler) return handler(request);
  if (reply) return std::move(*reply);
  return ShapedReply(request, completion);
}

}  // namespace quorb::testing
