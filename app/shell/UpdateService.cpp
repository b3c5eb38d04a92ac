// The update service.
#include "app/shell/UpdateService.h"

#include "core/common/Error.h"

#include <spdlog/spdlog.h>

#include <exception>

namespace quorb {
namespace {

std::string Describe(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

UpdateService::UpdateService(std::shared_ptr<IUpdateChecker> checker, CloseQuestion mayClose)
    : checker_(std::move(checker)), mayClose_(std::move(mayClose)) {
  if (!checker_) throw InvalidArgumentError("The update service needs an update checker.");
  if (!mayClose_) throw InvalidArgumentError("The update service needs the closing question.");
}

UpdateService::~UpdateService() = default;

void UpdateService::CheckAndPrepareAsync(std::stop_token stop) {
  if (!checker_->IsInstalled()) return;
  // The user is never shown a failed check: the application simply offers no update. The log keeps why.
  try {
    if (!checker_->CheckForUpdatesAsync(stop)) {
      spdlog::debug("No newer release is available.");
      return;
    }
    checker_->DownloadUpdatesAsync(stop);
    ready_.store(true, std::memory_order_release);
    spdlog::debug("An update is downloaded and ready.");
  } catch (...) {
    spdlog::debug("Checking for updates failed: {}", Describe(std::current_exception()));
  }
}

void UpdateService::ApplyAndRestart() {
  if (!IsReady() || asking_) return;
  asking_ = true;
  std::weak_ptr<bool> alive = alive_;
  try {
    mayClose_([this, alive](bool agreed) {
      if (alive.expired()) return;
      asking_ = false;
      if (agreed) Apply();
    });
  } catch (...) {
    // A question that could not be asked is a close that was not agreed to.
    asking_ = false;
    spdlog::warn("Asking to close for the update failed: {}", Describe(std::current_exception()));
  }
}

void UpdateService::Apply() {
  try {
    checker_->ApplyUpdatesAndRestart();
  } catch (...) {
    // The switch failed before anything changed: the current version keeps running and stays updatable.
    spdlog::warn("Applying the update failed: {}", Describe(std::current_exception()));
  }
}

}  // namespace quorb
