// Commands with enabling conditions, async commands on the pool, and interactions answered by a view.
#include "mvvm/Command.h"
#include "mvvm/Interaction.h"
#include "mvvm/LogCapture.h"
#include "mvvm/QtTestSupport.h"
#include "mvvm/UiDispatcher.h"

#include "core/concurrency/WorkerPool.h"

#include <gtest/gtest.h>

#include <QThread>

#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorb {
namespace {

// Drives commands, async commands and interactions through their public calls and checks what they
// report to observers and handlers. The async tests share a fixture with a UI dispatcher and a
// worker pool: an operation may finish on a pool thread, but its result takes effect only once the
// test thread pumps Qt events. Failures travel as exception pointers and are compared by message,
// which this helper gets by rethrowing them.
std::string MessageOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(Command, FollowsItsConditionAndRunsOnlyWhileEnabled) {
  ObservableValue<bool> enabled(false);
  std::vector<int> ran;
  Command<int> command([&](const int& p) { ran.push_back(p); }, &enabled);
  std::vector<bool> states;
  // Subscribing delivers the current state, the first false in the list. Set(true) adds true, and
  // each of the two runs adds false then true, six entries in all; the refused Execute(1) and the
  // throwing call add none.
  auto watch = command.CanExecuteChanges().Subscribe([&](const bool& v) { states.push_back(v); });
  EXPECT_FALSE(command.Execute(1));
  enabled.Set(true);
  EXPECT_TRUE(command.Execute(2));
  EXPECT_TRUE(command.ExecuteWith(std::any(3)));
  // The wrong type is found before the action starts, so neither list gains an entry from this
  // call.
  EXPECT_THROW(command.ExecuteWith(std::any(std::string("x"))), InvalidArgumentError);
  EXPECT_EQ(ran, (std::vector<int>{2, 3}));
  // The command disables itself while its action runs.
  EXPECT_EQ(states, (std::vector<bool>{false, true, false, true, false, true}));
}

TEST(Command, ACommandOfAnyTakesWhateverItIsGiven) {
  std::vector<std::any> seen;
  Command<std::any> command([&](const std::any& p) { seen.push_back(p); });
  EXPECT_TRUE(command.ExecuteWith(std::any(std::string("canvas data"))));
  // An empty any is a valid parameter here and reaches the action as it is.
  EXPECT_TRUE(command.ExecuteWith(std::any()));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(std::any_cast<std::string>(seen[0]), "canvas data");
  EXPECT_FALSE(seen[1].has_value());
}

TEST(Command, KeepsTheLastConditionWhenTheConditionGoesFirst) {
  // The optional lets the test destroy the condition while the command that was given its address
  // lives on.
  std::optional<ObservableValue<bool>> enabled(std::in_place, false);
  Command<> command([](const Unit&) {}, &*enabled);
  enabled.reset();
  // The answer must come from the last state the command saw, as the condition itself no longer
  // exists.
  EXPECT_FALSE(command.CanExecute());
}

TEST(Command, AnErrorOfTheActionReachesTheFailureHandlerAndTheCommandStaysUsable) {
  // Has to be in place before the first Execute, whose error goes to the default logger.
  testing::LogCapture log;
  int calls = 0;
  Command<> command([&](const Unit&) {
    if (++calls == 1) throw std::runtime_error("boom");
  });
  std::vector<std::string> failures;
  EXPECT_TRUE(command.Execute());  // without a handler the error is logged
  command.SetFailureHandler([&](std::exception_ptr error) { failures.push_back(MessageOf(error)); });
  // Makes the next run throw again, now with a handler set; the run after it is call 2 and
  // succeeds.
  calls = 0;
  EXPECT_TRUE(command.Execute());
  EXPECT_TRUE(command.Execute());
  EXPECT_EQ(failures, (std::vector<std::string>{"boom"}));
  EXPECT_TRUE(command.CanExecute());
  // The single line comes from the run without a handler: an error given to the handler is not
  // logged as well.
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0], "A command failed: boom");
}

// pool_ is declared after ui_ and so destroyed before it, which matters because work on the pool
// reports back through the dispatcher.
class ConcurrentAsyncCommand : public ::testing::Test {
protected:
  void SetUp() override { testing::EnsureQtApp(); }
  QtUiDispatcher ui_;
  WorkerPool pool_;
};

TEST_F(ConcurrentAsyncCommand, IsNotExecutableWhileRunningAndAgainAfterItFinishes) {
  std::promise<void> release;
  // Shared, so that each run's pool task can hold its own copy. Once the promise is set, the
  // second run's wait returns at once.
  auto released = release.get_future().share();
  int started = 0;
  AsyncCommand<> command(ui_, [&](const Unit&, Completion done) {
    // The operation runs inside Execute on the calling thread, so a plain int is enough and can be
    // checked without pumping.
    ++started;
    pool_.Post([released, done] {
      released.wait();
      done.Succeed();
    });
  });
  ASSERT_TRUE(command.Execute());
  EXPECT_TRUE(command.IsExecuting().Get());
  EXPECT_FALSE(command.CanExecute());
  // The pool task is still blocked on the promise, so no completion can slip in before this
  // refusal.
  EXPECT_FALSE(command.Execute());
  EXPECT_EQ(started, 1);
  release.set_value();
  ASSERT_TRUE(testing::PumpUntil([&] { return command.CanExecute(); }));
  EXPECT_FALSE(command.IsExecuting().Get());
  EXPECT_TRUE(command.Execute());
  EXPECT_EQ(started, 2);
  ASSERT_TRUE(testing::PumpUntil([&] { return command.CanExecute(); }));
}

TEST_F(ConcurrentAsyncCommand, FailuresReachTheHandlerOnTheUiThreadAndReEnableTheCommand) {
  struct Case {
    const char* name;
    std::function<void(WorkerPool&, Completion)> operation;
    std::string expected;
  };
  // Three ways to fail: reporting from the pool, throwing before any work is posted, and letting
  // the last copy of the completion go unreported. The last one must still end the run, with a
  // fixed message, or the command would stay disabled for good.
  const std::vector<Case> cases = {
      {"fails on the pool",
       [](WorkerPool& pool, Completion done) {
         pool.Post([done] { done.Fail(std::make_exception_ptr(std::runtime_error("late failure"))); });
       },
       "late failure"},
      {"throws while starting", [](WorkerPool&, Completion) { throw std::runtime_error("early failure"); },
       "early failure"},
      {"drops its completion", [](WorkerPool& pool, Completion done) { pool.Post([done] {}); },
       "The command's operation ended without reporting its result."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AsyncCommand<> command(ui_, [&](const Unit&, Completion done) { c.operation(pool_, std::move(done)); });
    std::vector<std::string> failures;
    bool onUiThread = false;
    command.SetFailureHandler([&](std::exception_ptr error) {
      onUiThread = ui_.IsUiThread() && QThread::currentThread() == QCoreApplication::instance()->thread();
      failures.push_back(MessageOf(error));
    });
    ASSERT_TRUE(command.Execute());
    // Holds even for the operation that threw while starting: Execute returned true, and the
    // command is enabled again only when events are pumped.
    EXPECT_FALSE(command.CanExecute());
    ASSERT_TRUE(testing::PumpUntil([&] { return command.CanExecute(); }));
    EXPECT_EQ(failures, (std::vector<std::string>{c.expected}));
    EXPECT_TRUE(onUiThread);
  }
}

TEST_F(ConcurrentAsyncCommand, ACompletionAfterTheCommandIsGoneIsIgnored) {
  std::optional<Completion> kept;
  {
    // Keeps the completion beyond the end of the block, so the command is destroyed with its
    // operation unfinished.
    AsyncCommand<> command(ui_, [&](const Unit&, Completion done) { kept = std::move(done); });
    command.Execute();
  }
  kept->Succeed();
  testing::PumpPending();  // nothing left to touch: must not crash
}

TEST(Interaction, WithoutAHandlerRaisingFails) {
  Interaction<std::string, bool> confirm;
  EXPECT_FALSE(confirm.HasHandler());
  EXPECT_THROW(confirm.Handle("delete?"), UnhandledInteractionError);
  {
    // The registration is tied to this scope: when it ends the handler is gone, and the next
    // Handle throws again.
    auto registration = confirm.RegisterHandler([](const std::string&) { return true; });
    EXPECT_TRUE(confirm.Handle("delete?"));
  }
  EXPECT_THROW(confirm.Handle("delete?"), UnhandledInteractionError);
}

TEST(Interaction, TheNewestHandlerAnswersAndDisposingItRestoresThePreviousOne) {
  Interaction<int, std::string> ask;
  auto first = ask.RegisterHandler([](const int& n) { return "first " + std::to_string(n); });
  auto second = ask.RegisterHandler([](const int& n) { return "second " + std::to_string(n); });
  EXPECT_EQ(ask.Handle(1), "second 1");
  second.Dispose();
  EXPECT_EQ(ask.Handle(2), "first 2");
  auto replaced = ask.RegisterHandler([](const int&) { return std::string("third"); });
  // first is no longer the newest handler, so removing it must leave the one on top answering.
  first.Dispose();
  EXPECT_EQ(ask.Handle(3), "third");
}

TEST(Interaction, AHandlerMayUnregisterItselfAndARegistrationMayOutliveTheInteraction) {
  Disposable outliving;
  {
    Interaction<Unit> show;
    Disposable self;
    int shown = 0;
    self = show.RegisterHandler([&](const Unit&) {
      ++shown;
      // Unregisters the handler in the middle of its own call, so the callable has to stay alive
      // until it returns.
      self.Dispose();
      return Unit{};
    });
    show.Handle(Unit{});
    EXPECT_EQ(shown, 1);
    EXPECT_THROW(show.Handle(Unit{}), UnhandledInteractionError);
    outliving = show.RegisterHandler([](const Unit&) { return Unit{}; });
  }
  // The interaction is already destroyed here, so disposing must not reach into it.
  outliving.Dispose();
}

}  // namespace
}  // namespace quorb
