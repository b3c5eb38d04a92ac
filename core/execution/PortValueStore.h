// The last message of every (node, output port, correlation) of a run: what templates read and the run reports.
#pragma once

#include "core/abstractions/Message.h"
#include "core/execution/Correlation.h"
#include "core/execution/ExecutionResult.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorb {

// One per run. A later message for the same key replaces the earlier one in place; a new key is appended, so
// enumeration follows the order in which keys first received a value. Used by one scheduler loop (or one
// debugger run) at a time; no lock.
class PortValueStore {
public:
  struct Entry {
    std::string NodeId;
    std::string Port;
    Correlation Corr;
    Message Msg;
  };

  // A store holding each value as a message with the empty metadata under the root correlation.
  // Thread-safe.
  static PortValueStore From(const PortValueMap& values);

  // Stores `message` under (node, port, correlation), replacing or appending. Owner thread only.
  void Record(std::string nodeId, std::string port, const Correlation& correlation, Message message);

  // The message stored under exactly that key, or null. Owner thread only.
  const Message* TryGetMessage(std::string_view nodeId, std::string_view port, const Correlation& correlation) const;

  // The payload stored under exactly that key, or none. Owner thread only.
  std::optional<Value> TryGet(std::string_view nodeId, std::string_view port, const Correlation& correlation) const;

  // (node, port) → payload: a value under the root correlation wins; otherwise the correlation that first
  // committed to that port. Owner thread only.
  PortValueMap Snapshot() const;

  // The entries in first-recorded order. Owner thread only.
  const std::vector<Entry>& Entries() const noexcept { return entries_; }

private:
  struct KeyView {
    std::string_view NodeId;
    std::string_view Port;
    const Correlation& Corr;
  };
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(const KeyView& key) const noexcept;
  };
  struct Key {
    std::string NodeId;
    std::string Port;
    Correlation Corr;
    operator KeyView() const noexcept { return KeyView{NodeId, Port, Corr}; }
  };
  struct KeyHashOwned {
    using is_transparent = void;
    std::size_t operator()(const Key& key) const noexcept { return KeyHash{}(key); }
    std::size_t operator()(const KeyView& key) const noexcept { return KeyHash{}(key); }
  };
  struct KeyEqual {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
      return a.NodeId == b.NodeId && a.Port == b.Port && a.Corr == b.Corr;
    }
  };

  std::vector<Entry> entries_;
  std::unordered_map<Key, std::size_t, KeyHashOwned, KeyEqual> index_;
};

}  // namespace quorb
