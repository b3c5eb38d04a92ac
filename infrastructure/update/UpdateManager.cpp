// The updater's steps, in the order they run.
#include "infrastructure/update/UpdateManager.h"

#include "core/concurrency/Cancellation.h"
#include "infrastructure/update/PackageVerifier.h"
#include "infrastructure/update/UpdateError.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>

// Drives an update from feed to restart: CheckForUpdate picks a release, Download turns it into a
// complete version folder, and Apply makes that folder current and starts it. InstallRunningCopy
// reaches the same layout from the running application's own folder, without the feed. Work in
// progress stays under ".partial" names and gets its final name by a rename, so an interrupted
// step leaves only leftovers that the next attempt deletes. The options, the layout and the feed
// client are set in the constructor, and the steps only read them.
extern char** environ;

namespace quorb::update {
namespace fs = std::filesystem;
namespace {

// Gives an empty path instead of throwing when the link cannot be read, so a manager can still be
// constructed.
fs::path OwnExecutable() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : self;
}

// A path that does not exist is no error here. Other failures are dropped too, so this suits
// clean-up, where the following step or the exception already under way reports the trouble.
void RemoveQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

}  // namespace

// The argument is moved into options_ first, and layout_ and client_ then read from options_, not
// from the emptied parameter. This depends on options_ being declared before them in the class.
UpdateManager::UpdateManager(UpdateManagerOptions options)
    : options_(std::move(options)),
      layout_(options_.InstallRoot.empty() ? InstallLayout::DefaultRoot() : options_.InstallRoot, options_.OnStep),
      client_(options_.Http) {
  if (options_.ExecutablePath.empty()) options_.ExecutablePath = OwnExecutable();
}

bool UpdateManager::IsInstalled() const { return layout_.Contains(options_.ExecutablePath); }

// The checks for an installed copy and for https come before the fetch, so a refused configuration
// causes no request.
std::optional<ReleaseEntry> UpdateManager::CheckForUpdate(std::stop_token stop) const {
  if (!IsInstalled()) throw UpdateError("This copy of the application is not installed for updates.");
  if (!FeedClient::IsHttps(options_.FeedBaseUrl)) {
    throw UpdateError("The update feed must be served over https: '" + options_.FeedBaseUrl + "'.");
  }
  std::string url = options_.FeedBaseUrl;
  if (url.back() != '/') url += '/';
  url += ReleaseFeed::kFeedFile;
  const std::string text = client_.Fetch(url, options_.MaxFeedBytes, std::move(stop));
  return ReleaseFeed::Newest(ReleaseFeed::Parse(text), options_.CurrentVersion);
}

std::string UpdateManager::PackageUrl(const ReleaseEntry& release) const {
  std::string url = options_.FeedBaseUrl;
  if (!url.empty() && url.back() != '/') url += '/';
  return url + release.File;
}

// Works in two stages, each with its own clean-up: fetch and verify the package, then unpack it
// and move it into place. `stop` is passed on by copy because the second stage checks it again.
void UpdateManager::Download(const ReleaseEntry& release, std::stop_token stop) const {
  if (!ReleaseFeed::IsVersion(release.Version)) throw UpdateError("'" + release.Version + "' is not a version.");
  // Refused before any byte moves: an unsigned or oversized release is never fetched.
  if (!PackageVerifier::IsValidSignature(options_.PublicKeyHex, ReleaseFeed::SignedStatement(release),
                                         release.Signature)) {
    throw UpdateError("The release " + release.Version + " is not signed by the application's key.");
  }
  if (release.Size > options_.MaxPackageBytes) {
    throw UpdateError("The package of release " + release.Version + " is larger than allowed.");
  }
  // Comes after the signature and size checks, so even a version already on disk is refused when
  // its entry is not properly signed.
  if (IsDownloaded(release)) return;

  const fs::path downloads = layout_.Downloads();
  std::error_code error;
  fs::create_directories(downloads, error);
  if (error) throw UpdateError("The folder '" + downloads.string() + "' cannot be created.");
  // In the same folder as the final name, so the later rename stays on one file system and needs
  // no copying.
  const fs::path partial = downloads / (release.File + ".partial");
  const fs::path package = downloads / release.File;
  RemoveQuietly(partial);
  layout_.Step("download");
  try {
    client_.Download(PackageUrl(release), partial, release.Size, stop);
    // Checked under the partial name, so a package gets its final name only after passing.
    PackageVerifier::Verify(partial, release, options_.PublicKeyHex);
  } catch (...) {
    RemoveQuietly(partial);
    throw;
  }
  layout_.Step("verified");
  if (::rename(partial.c_str(), package.c_str()) != 0) {
    RemoveQuietly(partial);
    throw UpdateError("The package '" + package.string() + "' cannot be stored.");
  }

  const fs::path folder = layout_.VersionFolder(release.Version);
  // Appended to the folder's text, not joined with '/', which makes it a sibling: "1.4.0" becomes
  // "1.4.0.partial". That name is no valid version, so IsVersion refuses it.
  const fs::path unpacking = fs::path(folder.string() + ".partial");
  // Extract requires a target that does not exist yet, so leftovers of an interrupted attempt have
  // to go first.
  RemoveQuietly(unpacking);
  layout_.Step("unpack");
  try {
    // The last point where a stop request takes effect; Extract does not receive the token.
    ThrowIfStopRequested(stop);
    PackageExtractor::Extract(package, unpacking, options_.Unpack);
    const fs::path app = unpacking / InstallLayout::kExecutable;
    if (!fs::is_regular_file(app, error) || ::access(app.c_str(), X_OK) != 0) {
      throw UpdateError("The package of release " + release.Version + " has no application.");
    }
    layout_.Step("unpacked");
    // An incomplete folder of this version (left by an older build) would block the rename.
    RemoveQuietly(folder);
    if (::rename(unpacking.c_str(), folder.c_str()) != 0) {
      throw UpdateError("The folder '" + folder.string() + "' cannot be created.");
    }
  } catch (...) {
    RemoveQuietly(unpacking);
    RemoveQuietly(package);
    throw;
  }
  RemoveQuietly(package);
  layout_.Step("downloaded");
}

bool UpdateManager::IsDownloaded(const ReleaseEntry& release) const {
  return ReleaseFeed::IsVersion(release.Version) && layout_.IsComplete(release.Version);
}

pid_t UpdateManager::Apply(const ReleaseEntry& release) const {
  if (!IsDownloaded(release)) throw UpdateError("The release " + release.Version + " has not been downloaded.");
  // Read before the switch, since afterwards the layout would name the new release and Prune would
  // not be told to keep the previous version. With no current version, the new release stands in.
  const std::optional<std::string> running = layout_.CurrentVersion();
  // Done before the switch, so if it throws, the current version has not changed.
  layout_.EnsureLauncher();
  layout_.SwitchCurrent(release.Version);
  layout_.Prune(running.value_or(release.Version));
  layout_.Step("start");
  return StartDetached(layout_.Launcher());
}

void UpdateManager::InstallRunningCopy() const {
  if (IsInstalled()) return;
  if (!ReleaseFeed::IsVersion(options_.CurrentVersion)) {
    throw UpdateError("'" + options_.CurrentVersion + "' is not a version.");
  }
  // Two levels up from the executable: /home/u/app/bin/quorb-desktop gives /home/u/app.
  const fs::path source = options_.ExecutablePath.parent_path().parent_path();
  std::error_code error;
  if (options_.ExecutablePath.filename() != "quorb-desktop" || options_.ExecutablePath.parent_path().filename() != "bin" ||
      !fs::is_regular_file(options_.ExecutablePath, error)) {
    throw UpdateError("'" + options_.ExecutablePath.string() + "' is not an application folder's bin/quorb-desktop.");
  }
  // A system package's prefix is no application folder: never copy /usr into the user's home.
  for (const char* prefix : {"/", "/usr", "/usr/local", "/opt"}) {
    if (source.lexically_normal() == fs::path(prefix)) {
      throw UpdateError("'" + source.string() + "' is a system folder, not an application folder.");
    }
  }
  if (layout_.Root().empty()) throw UpdateError("There is no folder to install into (HOME is not set).");
  fs::create_directories(layout_.Root(), error);
  if (error) throw UpdateError("The folder '" + layout_.Root().string() + "' cannot be created.");

  const fs::path folder = layout_.VersionFolder(options_.CurrentVersion);
  // The copy is skipped only if this version is both current and complete; the launcher and the
  // switch below run either way.
  if (layout_.CurrentVersion() != options_.CurrentVersion || !layout_.IsComplete(options_.CurrentVersion)) {
    const fs::path copying = fs::path(folder.string() + ".partial");
    RemoveQuietly(copying);
    // Symbolic links are copied as links, not as the files they point to.
    fs::copy(source, copying, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error || ::access((copying / InstallLayout::kExecutable).c_str(), X_OK) != 0) {
      RemoveQuietly(copying);
      throw UpdateError("'" + source.string() + "' cannot be copied into '" + layout_.Root().string() + "'.");
    }
    // rename cannot replace a folder that has content, so an existing one is removed, but only
    // once the new copy is ready.
    RemoveQuietly(folder);
    if (::rename(copying.c_str(), folder.c_str()) != 0) {
      RemoveQuietly(copying);
      throw UpdateError("The folder '" + folder.string() + "' cannot be created.");
    }
  }
  layout_.EnsureLauncher();
  layout_.SwitchCurrent(options_.CurrentVersion);
}

// An empty result tells the caller to carry on with a normal start; a number is the exit code to
// end with. The option has to be the sole argument.
std::optional<int> UpdateManager::HandleStartInvocation(std::span<const std::string_view> args,
                                                        const UpdateManagerOptions& options) {
  if (args.size() != 1 || args[0] != kInstallArgument) return std::nullopt;
  try {
    // Constructed inside the try, so a failure while setting up also becomes a message and exit
    // code 1.
    const UpdateManager manager(options);
    manager.InstallRunningCopy();
    std::fprintf(stdout, "Installed in %s; start it with %s\n", manager.Layout().Root().c_str(),
                 manager.Layout().Launcher().c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

pid_t UpdateManager::StartDetached(const fs::path& program) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Its own session: the new version outlives this process and its terminal.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // A blocked-signal mask survives exec, so without this the new program would inherit whatever
  // the calling thread had blocked.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Ignored signals also stay ignored across exec; this puts them back to their default action.
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attributes, &all);
  const std::string path = program.string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawn returns the error number itself instead of setting errno, so only 0 means the
  // process was created.
  const int result = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) throw UpdateError("'" + path + "' cannot be started.");
  return pid;
}

}  // namespace quorb::update
