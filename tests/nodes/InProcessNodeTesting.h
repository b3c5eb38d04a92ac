// Shared pieces of the in-process node tests: building payloads and inputs, running a body, reading outputs.
#pragma once

#include "core/abstractions/INode.h"
#include "core/abstractions/NodeDefinition.h"
#include "core/serialization/json/JsonDocument.h"

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorb::testing {

// The root of a parsed JSON text as a payload.
inline Value Json(std::string_view text) {
  return Value(std::make_shared<const json::JsonElement>(json::JsonDocument::Parse(text)->Root()));
}

// Runs one activation of a fresh T with these inputs (port → payload) and parameters.
template <class T>
NodeResult Activate(std::initializer_list<std::pair<std::string, Value>> inputs, ParameterMap parameters = {}) {
  NodeExecutionInput input;
  for (const auto& [port, payload] : inputs) input.Inputs.emplace(port, Message{payload, MessageMetadata::Empty()});
  input.Parameters = std::move(parameters);
  return T().ExecuteAsync(input, {});
}

// The payloads emitted on `port`, in order; empty when the port emitted nothing.
inline std::vector<Value> Payloads(const NodeResult& result, const std::string& port) {
  std::vector<Value> payloads;
  const auto it = result.Outputs.find(port);
  if (it != result.Outputs.end()) {
    for (const Message& message : it->second) payloads.push_back(message.Payload);
  }
  return payloads;
}

// The one payload on `port`, or nothing when the port did not carry exactly one message.
inline std::optional<Value> OnlyPayload(const NodeResult& result, const std::string& port) {
  std::vector<Value> payloads = Payloads(result, port);
  if (payloads.size() != 1) return std::nullopt;
  return payloads.front();
}

// The one text payload on `port`, or nothing.
inline std::optional<std::string> OnlyText(const NodeResult& result, const std::string& port) {
  std::optional<Value> payload = OnlyPayload(result, port);
  if (!payload || payload->Kind() != ValueKind::Text) return std::nullopt;
  return payload->AsText();
}

inline PortDescriptor Port(std::string name, PortKind kind, bool required, std::int32_t minBurst,
                           bool backEdge = false) {
  return PortDescriptor{.Name = std::move(name),
                        .Kind = kind,
                        .Required = required,
                        .MaxBurst = 1,
                        .AcceptsBackEdge = backEdge,
                        .MinBurst = minBurst};
}

inline std::vector<std::string> Names(const std::vector<PortDescriptor>& ports) {
  std::vector<std::string> names;
  for (const PortDescriptor& port : ports) names.push_back(port.Name);
  return names;
}

}  // namespace quorb::testing
