// ConnectionModel: one connection of a flow graph, from a node's output to another node's input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorb {

// Fixed once made; the graph hands out only read access or copies.
struct ConnectionModel {
  std::string Id;
  std::string FromNode;
  std::string FromPort;
  std::string ToNode;
  std::string ToPort;
  // The connection's own queue capacity, stored as given (the engine refuses 0 or less when it builds its
  // queues).
  std::optional<std::int32_t> Capacity;

  friend bool operator==(const ConnectionModel&, const ConnectionModel&) = default;
};

}  // namespace quorb
