// Cancellation on std::stop_source: the canceled error and stop sources linked to parent tokens.
#pragma once

#include "core/common/Error.h"

#include <memory>
#include <span>
#include <stop_token>
#include <vector>

namespace quorb {

// Raised by a blocking operation whose stop token was stopped before the operation finished.
class OperationCanceledError : public Error {
public:
  OperationCanceledError() : Error("The operation was canceled.") {}
};

// Throws OperationCanceledError when stop was requested on `token`. Thread-safe.
void ThrowIfStopRequested(const std::stop_token& token);

// A stop source that is also stopped when any of its parent tokens is stopped (now or later).
//
// Its tokens are ordinary std::stop_tokens sharing state with the underlying std::stop_source, so a token stays
// valid, and keeps reporting a stop that happened, after the linked source was disposed or destroyed. Disposing
// only detaches the source from its parents; its own RequestStop keeps working.
//
// A parent's stop runs the link on the thread that requested it, and that thread then runs the callbacks
// registered on this source's tokens: such callbacks must be short and must not take locks the stopping thread
// may hold.
class LinkedStopSource {
public:
  // A source with no parent (stopped only by RequestStop).
  LinkedStopSource();
  // A source linked to one parent; a parent that is already stopped stops it at once.
  explicit LinkedStopSource(const std::stop_token& parent);
  // A source linked to every given parent.
  explicit LinkedStopSource(std::span<const std::stop_token> parents);
  ~LinkedStopSource();

  LinkedStopSource(const LinkedStopSource&) = delete;
  LinkedStopSource& operator=(const LinkedStopSource&) = delete;
  LinkedStopSource(LinkedStopSource&&) noexcept;
  LinkedStopSource& operator=(LinkedStopSource&&) noexcept;

  // A token of this source. Thread-safe.
  std::stop_token Token() const noexcept { return source_.get_token(); }
  // The underlying source (shares state with this one). Thread-safe.
  std::stop_source Source() const noexcept { return source_; }
  // Requests stop; true when this call made the request. Thread-safe.
  bool RequestStop() noexcept { return source_.request_stop(); }
  // Whether stop was requested, by RequestStop or through a parent. Thread-safe.
  bool StopRequested() const noexcept { return source_.stop_requested(); }

  // Detaches from the parents: their later stops no longer reach this source. When a parent is stopping on
  // another thread right now, waits until that link has finished. Tokens already handed out stay valid.
  // Not to be called concurrently with itself or a move.
  void Dispose() noexcept;

private:
  struct Forward {
    std::stop_source target;
    void operator()() const noexcept { target.request_stop(); }
  };
  using Link = std::stop_callback<Forward>;

  void LinkTo(const std::stop_token& parent);

  std::stop_source source_;
  std::vector<std::unique_ptr<Link>> links_;
};

}  // namespace quorb
