// Commands: actions a view invokes, with an enabling condition; async commands are not executable while they run.
#pragma once

#include "core/common/Error.h"
#include "mvvm/Disposable.h"
#include "mvvm/Observable.h"
#include "mvvm/Unit.h"

#include <any>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace quorb {

class IUiDispatcher;

// The typed parameter inside `parameter`; an empty any stands for a default P (Unit for commands without one).
// Throws InvalidArgumentError for another type.
// A command of std::any takes whatever it is given (a canvas notification whose arguments it ignores).
template <class P>
P ParameterOf(const std::any& parameter) {
  if constexpr (std::is_same_v<P, std::any>) {
    return parameter;
  } else {
    if (!parameter.has_value()) return P{};
    if (const P* value = std::any_cast<P>(&parameter)) return *value;
    throw InvalidArgumentError("The command was given a parameter of another type.");
  }
}

// What a view needs of any command, whatever its parameter: whether it can run now (a stream whose current
// value comes first, for enabling a button) and a way to run it with an untyped parameter (for menu entries
// that carry their command and parameter). Commands are created, executed and observed on the UI thread only.
class ICommand {
public:
  virtual ~ICommand() = default;

  // True when the enabling condition holds and the command is not executing. UI thread only.
  virtual bool CanExecute() const = 0;

  // The CanExecute value now and at every change. UI thread only.
  virtual const IObservable<bool>& CanExecuteChanges() const = 0;

  // Runs the command with `parameter`, which must hold the command's parameter type (empty for a command
  // without one). Returns false, doing nothing, while the command cannot execute. Throws InvalidArgumentError
  // for a parameter of another type. UI thread only.
  virtual bool ExecuteWith(const std::any& parameter) = 0;
};

// The part of every command that does not depend on the parameter: the enabling condition, the executing
// flag and the failure handler.
class CommandBase : public ICommand {
public:
  using FailureHandler = std::function<void(std::exception_ptr)>;

  // `canExecute` (may be null: always enabled) is read through a subscription, so it may be destroyed first;
  // after that the last value it announced stays in force.
  explicit CommandBase(const IObservable<bool>* canExecute);
  ~CommandBase() override;

  bool CanExecute() const override { return canExecute_.Get(); }
  const IObservable<bool>& CanExecuteChanges() const override { return canExecute_; }

  // True from the start of an execution until it has finished or failed. UI thread only.
  const ObservableValue<bool>& IsExecuting() const noexcept { return executing_; }

  // Receives, on the UI thread, every error that escapes the command's action. Without a handler the error is
  // logged. Replaces the previous handler. UI thread only.
  void SetFailureHandler(FailureHandler handler) { failure_ = std::move(handler); }

protected:
  // Marks the start of an execution; false (and nothing changes) while the command cannot execute.
  bool TryBegin();
  // Marks the end of an execution, handing `error` (when set) to the failure handler first.
  void Finish(std::exception_ptr error);

private:
  void Recompute() { canExecute_.Set(condition_ && !executing_.Get()); }

  bool condition_ = true;
  ObservableValue<bool> executing_{false};
  ObservableValue<bool> canExecute_{true};
  FailureHandler failure_;
  Disposable conditionSubscription_;
};

// A command whose action runs to its end on the UI thread. An error the action raises goes to the failure
// handler; Execute itself never throws it.
template <class P = Unit>
class Command final : public CommandBase {
public:
  using Action = std::function<void(const P&)>;

  explicit Command(Action action, const IObservable<bool>* canExecute = nullptr)
      : CommandBase(canExecute), action_(std::move(action)) {}

  // Runs the action with `parameter` when the command can execute; returns whether it ran. UI thread only.
  bool Execute(const P& parameter = P{}) {
    if (!TryBegin()) return false;
    std::exception_ptr error;
    try {
      action_(parameter);
    } catch (...) {
      error = std::current_exception();
    }
    Finish(error);
    return true;
  }

  bool ExecuteWith(const std::any& parameter) override { return Execute(ParameterOf<P>(parameter)); }

private:
  Action action_;
};

// The end of one execution of an async command, handed to its operation: call Succeed or Fail once, from any
// thread (the first call counts). The command learns of it on the UI thread. When every copy is dropped
// without a call, the execution fails with InvalidOperationError, so a command can never stay busy for good.
class Completion {
public:
  // Thread-safe.
  void Succeed() const;
  // Thread-safe.
  void Fail(std::exception_ptr error) const;

private:
  template <class>
  friend class AsyncCommand;
  struct State;
  explicit Completion(std::shared_ptr<State> state) : state_(std::move(state)) {}
  static Completion Make(IUiDispatcher& ui, std::function<void(std::exception_ptr)> onUiThread);
  std::shared_ptr<State> state_;
};

// A command whose operation finishes later, typically on a pool thread: it starts on the UI thread with the
// parameter and a Completion, and the command stays not executable (IsExecuting true) until the completion
// reaches the UI thread. An error thrown by the operation while starting, or given to Fail, goes to the
// failure handler on the UI thread; either way the command is executable again afterwards.
template <class P = Unit>
class AsyncCommand final : public CommandBase {
public:
  using Operation = std::function<void(const P&, Completion)>;

  // `ui` must outlive the command's pending completions (it is the composition root's dispatcher).
  AsyncCommand(IUiDispatcher& ui, Operation operation, const IObservable<bool>* canExecute = nullptr)
      : CommandBase(canExecute), ui_(ui), operation_(std::move(operation)), alive_(std::make_shared<bool>(true)) {}

  // Starts the operation with `parameter` when the command can execute; returns whether it started.
  // UI thread only.
  bool Execute(const P& parameter = P{}) {
    if (!TryBegin()) return false;
    std::weak_ptr<bool> alive = alive_;
    auto completion = Completion::Make(ui_, [this, alive](std::exception_ptr error) {
      if (alive.lock()) Finish(error);
    });
    try {
      operation_(parameter, completion);
    } catch (...) {
      completion.Fail(std::current_exception());
    }
    return true;
  }

  bool ExecuteWith(const std::any& parameter) override { return Execute(ParameterOf<P>(parameter)); }

private:
  IUiDispatcher& ui_;
  Operation operation_;
  std::shared_ptr<bool> alive_;  // completions that arrive after the command is gone find it expired
};

}  // namespace quorb
