// Commands: the enabling state shared by all of them and the completion of async executions.
#include "mvvm/Command.h"

#include "mvvm/Log.h"
#include "mvvm/UiDispatcher.h"

#include <atomic>

namespace quorb {

CommandBase::CommandBase(const IObservable<bool>* canExecute) {
  if (canExecute) {
    // A value stream calls back inside Subscribe, so a condition that starts false disables the
    // command before the constructor returns.
    conditionSubscription_ = canExecute->Subscribe([this](const bool& value) {
      condition_ = value;
      Recompute();
    });
  }
}

CommandBase::~CommandBase() = default;

bool CommandBase::TryBegin() {
  if (!CanExecute()) return false;
  executing_.Set(true);
  Recompute();
  return true;
}

void CommandBase::Finish(std::exception_ptr error) {
  if (error) {
    if (failure_) {
      // The handler's own error has nobody above it either.
      try {
        failure_(error);
      } catch (...) {
        LogEscapedError("A command's failure handler", std::current_exception());
      }
    } else {
      LogEscapedError("A command", error);
    }
  }
  // Cleared only after the failure handler returns, so a handler that executes this command again
  // gets false from TryBegin.
  executing_.Set(false);
  // The condition may have changed during the run; if it is false now, the command stays disabled.
  Recompute();
}

struct Completion::State {
  IUiDispatcher& ui;
  std::function<void(std::exception_ptr)> onUiThread;
  std::atomic<bool> done{false};

  State(IUiDispatcher& dispatcher, std::function<void(std::exception_ptr)> callback)
      : ui(dispatcher), onUiThread(std::move(callback)) {}

  void Complete(std::exception_ptr error) {
    // The exchange lets one caller through: after Succeed, a later Fail posts nothing.
    if (done.exchange(true)) return;
    // Copies the callback instead of capturing this, because the State may be gone before the
    // posted call runs.
    ui.Post([callback = onUiThread, error] { callback(error); });
  }

  // Runs on whichever thread drops the last Completion copy.
  ~State() {
    if (!done.load()) {
      Complete(std::make_exception_ptr(
          InvalidOperationError("The command's operation ended without reporting its result.")));
    }
  }
};

Completion Completion::Make(IUiDispatcher& ui, std::function<void(std::exception_ptr)> onUiThread) {
  return Completion(std::make_shared<State>(ui, std::move(onUiThread)));
}

void Completion::Succeed() const { state_->Complete(nullptr); }

void Completion::Fail(std::exception_ptr error) const { state_->Complete(std::move(error)); }

}  // namespace quorb
