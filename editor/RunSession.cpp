// RunSession: posting the completion's continuations.
#include "editor/RunSession.h"

#include "mvvm/UiDispatcher.h"

#include <utility>

namespace quorb::editor {

// Holds continuations until completion and hands them to the dispatcher, so none runs inside the
// caller.
void RunSession::WhenCompleted(std::function<void()> continuation) {
  if (completed_) {
    ui_.Post(std::move(continuation));
    return;
  }
  continuations_.push_back(std::move(continuation));
}

void RunSession::Complete() {
  if (completed_) return;
  // Set before posting, so a later registration is posted directly, not queued.
  completed_ = true;
  for (auto& continuation : std::exchange(continuations_, {})) ui_.Post(std::move(continuation));
}

}  // namespace quorb::editor
