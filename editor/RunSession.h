// RunSession: the one run an editor owns at a time, with its cancellation and its completion.
#pragma once

#include <functional>
#include <stop_token>
#include <vector>

namespace quorb {
class IUiDispatcher;
}

namespace quorb::editor {

// Made when the editor begins a session and released when it ends. Cancellation is cancelled by the editor's
// cancel and stop operations; Completion is set once, when the session is released, and whoever waits for it
// (a stop request) resumes later through the UI dispatcher, never inside the code that released the session.
//
// UI thread only, except Cancellation's token, which the run hands to the engine.
class RunSession {
public:
  // `ui` posts the completion's continuations; it outlives the session (the composition root's dispatcher).
  explicit RunSession(IUiDispatcher& ui) : ui_(ui) {}
  RunSession(const RunSession&) = delete;
  RunSession& operator=(const RunSession&) = delete;

  std::stop_source& Cancellation() noexcept { return cancellation_; }

  // Whether Cancellation was cancelled: a run that ends cancelled counts as stopped by the user only then.
  // Thread-safe.
  bool CancelRequested() const noexcept { return cancellation_.stop_requested(); }

  // Whether Complete has run. UI thread only.
  bool IsCompleted() const noexcept { return completed_; }

  // Runs `continuation` through the dispatcher once the session is complete: posted at once when it already
  // is. UI thread only.
  void WhenCompleted(std::function<void()> continuation);

  // Sets the completion and posts every waiting continuation, in the order they came. Idempotent.
  // UI thread only.
  void Complete();

private:
  IUiDispatcher& ui_;
  std::stop_source cancellation_;
  std::vector<std::function<void()>> continuations_;
  bool completed_ = false;
};

}  // namespace quorb::editor
