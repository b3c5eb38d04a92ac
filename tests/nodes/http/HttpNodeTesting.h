// Shared pieces of the HTTP node tests: a text message, reading outputs, and a reply builder for the test server.
#pragma once

#include "core/abstractions/Message.h"
#include "core/abstractions/NodeResult.h"
#include "infrastructure/http/TestHttpServer.h"

#include <optional>
#include <string>

namespace quorb::testing {

inline Message TextMessage(std::string text) { return Message{Value(std::move(text)), MessageMetadata::Empty()}; }

// The text payload of the one message on `port`, or nothing when the port emitted nothing.
inline std::optional<std::string> OutputText(const NodeResult& result, const std::string& port) {
  const auto it = result.Outputs.find(port);
  if (it == result.Outputs.end() || it->second.size() != 1) return std::nullopt;
  return it->second.front().Payload.AsText();
}

inline ServerReply Reply(int status, std::string body, HttpHeaderList headers = {}) {
  ServerReply reply;
  reply.Status = status;
  reply.Body = std::move(body);
  reply.Headers = std::move(headers);
  return reply;
}

}  // namespace quorb::testing
