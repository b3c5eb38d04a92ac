// UpdateService: the shell's updates and their policy — only an installed copy looks for a release, a found release is
// downloaded silently, and "Restart to Update" applies it once the application has agreed to close.
//
// Threads: CheckAndPrepareAsync runs on a worker thread (once, at start-up); IsReady may be read anywhere;
// ApplyAndRestart and the close question's answer run on the UI thread. The ready flag is atomic; nothing
// else is shared. No lock is taken.
// Failures: checking and downloading never fail outwards and never show anything; what went wrong is logged
// at Debug. Only the installed-state query may throw.
#pragma once

#include "app/shell/IUpdateChecker.h"
#include "app/shell/ShellViewModel.h"

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>

namespace quorb {

class UpdateService final : public IShellUpdates {
public:
  using Answer = std::function<void(bool)>;
  // Asks whether the application may close now (unsaved flows offered for saving, runs stopped) and answers
  // once, on the UI thread: true to go on.
  using CloseQuestion = std::function<void(Answer)>;

  // Throws InvalidArgumentError when `checker` or `mayClose` is empty: applying an update ends the process,
  // which must never happen without the closing protocol. Thread-safe.
  UpdateService(std::shared_ptr<IUpdateChecker> checker, CloseQuestion mayClose);
  ~UpdateService() override;

  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  // Not installed: returns at once, the feed is never contacted. Otherwise checks, downloads a found release
  // and sets IsReady; every failure (feed, network, verification, cancellation) leaves IsReady false. Throws
  // only what the installed-state query throws. Blocking; never on the UI thread.
  void CheckAndPrepareAsync(std::stop_token stop);
  // The same without a way to stop it, as the shell starts it once at start-up. Blocking; never on the UI thread.
  void CheckAndPrepareAsync() override { CheckAndPrepareAsync(std::stop_token{}); }

  // A verified release is downloaded and waits to be applied. Thread-safe.
  bool IsReady() const noexcept override { return ready_.load(std::memory_order_acquire); }

  // With a ready release, asks the close question and, when it agrees, applies the release and restarts the
  // application. Without one, or while the question is still open, does nothing. A refused close leaves
  // everything as it was. UI thread only.
  void ApplyAndRestart() override;

private:
  void Apply();

  std::shared_ptr<IUpdateChecker> checker_;
  CloseQuestion mayClose_;
  std::atomic<bool> ready_{false};
  bool asking_ = false;
  // Answers that arrive after the service is gone are dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // watched through weak references only
};

}  // namespace quorb
