// UpdateFeedChecker: IUpdateChecker over the desktop's own updater and its release feed.
//
// Threads: the check and the download run on a worker thread, apply on the UI thread once the check has
// completed; the remembered release is guarded by one mutex, never held while calling out.
#pragma once

#include "app/shell/IUpdateChecker.h"
#include "infrastructure/update/UpdateManager.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quorb {

class UpdateFeedChecker final : public IUpdateChecker {
public:
  // `endProcess` ends the application after the new version has been started (the event loop's end, so the
  // log is flushed and the services are disposed). UI thread only.
  UpdateFeedChecker(std::shared_ptr<const update::UpdateManager> manager, std::function<void()> endProcess);

  // The updater settings of this build: the per-user install root, the running executable, the built-in feed,
  // key and version. Thread-safe.
  static update::UpdateManagerOptions DefaultManagerOptions();
  // The updater over DefaultManagerOptions. Thread-safe.
  static std::shared_ptr<const update::UpdateManager> CreateDefaultManager();

  bool IsInstalled() const override;
  bool CheckForUpdatesAsync(std::stop_token stop) override;
  void DownloadUpdatesAsync(std::stop_token stop) override;
  void ApplyUpdatesAndRestart() override;

private:
  std::optional<update::ReleaseEntry> Found() const;

  std::shared_ptr<const update::UpdateManager> manager_;
  std::function<void()> endProcess_;
  mutable std::mutex mutex_;
  std::optional<update::ReleaseEntry> found_;
};

}  // namespace quorb
