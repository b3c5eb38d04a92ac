// UpdateManager: the desktop's own updater — is this copy installed, is there a newer release, fetch and check
// it, switch to it and start it.
//
// Nothing here runs downloaded code unchecked: a package becomes a version folder only after its size, its
// SHA-256 and the release's Ed25519 signature (under the public key the application is built with) all match,
// and only https locations are fetched. A copy that is not running from the install root (a development build,
// a system package) never contacts the feed.
//
// Threads: IsInstalled, CheckForUpdate and Download are blocking and meant for a worker thread; Apply runs on
// whichever thread decides to restart. The manager keeps no mutable state of its own, so calls may overlap;
// two processes downloading the same release at once may make one of them fail, never a half-written version.
#pragma once

#include "infrastructure/update/FeedClient.h"
#include "infrastructure/update/InstallLayout.h"
#include "infrastructure/update/PackageExtractor.h"
#include "infrastructure/update/ReleaseFeed.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <span>
#include <string>
#include <string_view>

namespace quorb::update {

struct UpdateManagerOptions {
  // The per-user install root; empty: InstallLayout::DefaultRoot().
  std::filesystem::path InstallRoot;
  // The running application; empty: the process's own executable.
  std::filesystem::path ExecutablePath;
  // https location of "releases.json" and the packages.
  std::string FeedBaseUrl;
  // The raw Ed25519 public key releases are signed with, as 64 hex digits.
  std::string PublicKeyHex;
  // The running application's version.
  std::string CurrentVersion;
  std::uint64_t MaxFeedBytes = std::uint64_t{1} << 20;
  std::uint64_t MaxPackageBytes = std::uint64_t{512} << 20;
  ExtractLimits Unpack;
  FeedClientOptions Http;
  // Told of each step that changes the disk, before it does.
  StepObserver OnStep;
};

class UpdateManager {
public:
  explicit UpdateManager(UpdateManagerOptions options);

  // Whether this process runs from a version folder of the install root. Thread-safe.
  bool IsInstalled() const;

  // Reads the feed and returns the newest release newer than the running version, or none. Throws UpdateError
  // (also when not installed, before anything is fetched) or OperationCanceledError. Thread-safe.
  std::optional<ReleaseEntry> CheckForUpdate(std::stop_token stop) const;

  // Downloads the release's package to a partial file, verifies it, renames it, and unpacks it into a new
  // version folder (beside its final name, then renamed). Afterwards the version is complete but not current.
  // Throws UpdateError or OperationCanceledError; nothing half-done is ever taken for a complete version.
  // Thread-safe.
  void Download(const ReleaseEntry& release, std::stop_token stop) const;

  // Whether the release's version folder is complete and may be applied. Thread-safe.
  bool IsDownloaded(const ReleaseEntry& release) const;

  // Makes the downloaded release current (the launcher written if needed, `current` switched atomically, older
  // versions but the one running removed) and starts it through the launcher, detached in its own session.
  // The caller then ends this process. Returns the new process's id. Throws UpdateError. Thread-safe.
  pid_t Apply(const ReleaseEntry& release) const;

  // Installs the application folder this executable runs from (the folder holding bin/quorb-desktop) into the
  // install root as the running version, writes the launcher and makes that version current. Already
  // installed: nothing to do. Throws UpdateError. Thread-safe.
  void InstallRunningCopy() const;

  // The updater's own start invocation, handled before anything else of the application exists:
  //   quorb-desktop --install-for-updates   InstallRunningCopy, then exit 0 (1 with the reason on standard error)
  // Every other start returns nothing at once, touching neither the disk nor the network. `args` excludes the
  // program name. Start-up thread.
  static std::optional<int> HandleStartInvocation(std::span<const std::string_view> args,
                                                  const UpdateManagerOptions& options);
  static constexpr std::string_view kInstallArgument = "--install-for-updates";

  const InstallLayout& Layout() const noexcept { return layout_; }

  // Starts `program` with no arguments in a new session with its standard streams on /dev/null. Throws
  // UpdateError. Thread-safe.
  static pid_t StartDetached(const std::filesystem::path& program);

private:
  std::string PackageUrl(const ReleaseEntry& release) const;

  UpdateManagerOptions options_;
  InstallLayout layout_;
  FeedClient client_;
};

}  // namespace quorb::update
