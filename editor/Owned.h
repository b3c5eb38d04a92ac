// Owned<T>: a value together with what to dispose when its holder is done with it.
#pragma once

#include <functional>
#include <utility>

namespace quorb::editor {

// Disposing runs the disposer once (when one is set); the value is never touched. Destruction disposes, so an
// Owned that simply goes out of scope releases what it owns. Move-only: exactly one holder disposes.
// Not synchronised: one holder at a time.
template <typename T>
class Owned {
public:
  Owned() = default;
  // Holds `value`; `disposer` may be empty. Not thread-safe.
  explicit Owned(T value, std::function<void()> disposer = {})
      : Value(std::move(value)), disposer_(std::move(disposer)) {}

  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : Value(std::move(other.Value)), disposer_(std::exchange(other.disposer_, {})) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      Dispose();
      Value = std::move(other.Value);
      disposer_ = std::exchange(other.disposer_, {});
    }
    return *this;
  }
  ~Owned() { Dispose(); }

  // Runs the disposer when one is set and has not run yet; otherwise does nothing. Not thread-safe.
  void Dispose() {
    if (auto disposer = std::exchange(disposer_, {})) disposer();
  }

  // True while a disposer is set and has not run. Not thread-safe.
  bool HasDisposer() const { return static_cast<bool>(disposer_); }

  T Value{};

private:
  std::function<void()> disposer_;
};

}  // namespace quorb::editor
