// The update checker over the release feed.
#include "app/shell/UpdateFeedChecker.h"

#include "infrastructure/update/UpdateSettings.h"

namespace quorb {

// Carries one release from the check through download to apply by remembering what the latest
// completed check found. Later steps work on a copy of that entry and do nothing when there is
// none. The mutex covers only storing and copying it, so the updater is called without the lock.
UpdateFeedChecker::UpdateFeedChecker(std::shared_ptr<const update::UpdateManager> manager,
                                     std::function<void()> endProcess)
    : manager_(std::move(manager)), endProcess_(std::move(endProcess)) {}

update::UpdateManagerOptions UpdateFeedChecker::DefaultManagerOptions() {
  const update::UpdateSettings settings = update::BuiltInUpdateSettings();
  update::UpdateManagerOptions options;
  options.FeedBaseUrl = settings.FeedBaseUrl;
  options.PublicKeyHex = settings.PublicKeyHex;
  options.CurrentVersion = settings.CurrentVersion;
  return options;
}

std::shared_ptr<const update::UpdateManager> UpdateFeedChecker::CreateDefaultManager() {
  return std::make_shared<const update::UpdateManager>(DefaultManagerOptions());
}

bool UpdateFeedChecker::IsInstalled() const { return manager_->IsInstalled(); }

bool UpdateFeedChecker::CheckForUpdatesAsync(std::stop_token stop) {
  // When this throws, the release remembered from an earlier check stays in place.
  std::optional<update::ReleaseEntry> found = manager_->CheckForUpdate(std::move(stop));
  const bool any = found.has_value();
  std::lock_guard lock(mutex_);
  found_ = std::move(found);
  return any;
}

void UpdateFeedChecker::DownloadUpdatesAsync(std::stop_token stop) {
  if (const std::optional<update::ReleaseEntry> found = Found()) manager_->Download(*found, std::move(stop));
}

void UpdateFeedChecker::ApplyUpdatesAndRestart() {
  const std::optional<update::ReleaseEntry> found = Found();
  // A remembered release only proves that a check succeeded; its download may have failed or been
  // stopped.
  if (!found || !manager_->IsDownloaded(*found)) return;
  manager_->Apply(*found);
  // Reached only once Apply has returned; if it throws, the process keeps running.
  if (endProcess_) endProcess_();
}

std::optional<update::ReleaseEntry> UpdateFeedChecker::Found() const {
  std::lock_guard lock(mutex_);
  return found_;
}

}  // namespace quorb
