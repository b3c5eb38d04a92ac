// A small multicast event: handlers are called in the order they were added.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace quorb::canvas {

template <class... Args>
class Signal {
public:
  using Handler = std::function<void(Args...)>;
  using Id = std::uint64_t;

  // Adds a handler and returns the id that removes it. UI thread only.
  Id Connect(Handler handler) {
    const Id id = ++lastId_;
    handlers_.emplace_back(id, std::move(handler));
    return id;
  }

  // Removes the handler with this id; unknown ids are ignored. UI thread only.
  void Disconnect(Id id) {
    std::erase_if(handlers_, [id](const auto& entry) { return entry.first == id; });
  }

  bool Empty() const { return handlers_.empty(); }

  // Calls every handler; handlers added or removed meanwhile take effect from the next call. UI thread only.
  void operator()(Args... args) const {
    const auto snapshot = handlers_;
    for (const auto& entry : snapshot) {
      entry.second(args...);
    }
  }

private:
  std::vector<std::pair<Id, Handler>> handlers_;
  Id lastId_ = 0;
};

}  // namespace quorb::canvas
