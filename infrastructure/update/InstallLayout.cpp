// The install root's folders, link and launcher.
#include "infrastructure/update/InstallLayout.h"

#include "infrastructure/update/ReleaseFeed.h"
#include "infrastructure/update/UpdateError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quorb::update {
namespace fs = std::filesystem;
namespace {

// Manages the version folders under one root and decides which of them the launcher starts. The
// active version is recorded only in the target of the `current` link, which CurrentVersion reads
// afresh, so no copy of it is kept in memory. A version folder must be complete before
// SwitchCurrent accepts it; Prune then clears what neither the link nor the caller still names.
// EnsureLauncher and SwitchCurrent both build a ".new-" sibling, rename it into place and sync the
// root, and Prune recognises abandoned siblings by that same marker.
constexpr std::string_view kVersionPrefix = "app-";
// EnsureLauncher compares the installed file with this text byte for byte, so any edit here
// rewrites existing launchers. `readlink -f` lets the launcher find its root even when started
// through a symbolic link.
constexpr std::string_view kLauncherText =
    "#!/bin/sh\n"
    "# Starts the current version of Quorb.\n"
    "exec \"$(dirname \"$(readlink -f \"$0\")\")/current/bin/quorb-desktop\" \"$@\"\n";

// A rename is only durable once the folder holding it is synced.
void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The process id keeps two processes from using the same temporary name. Calls within one process
// do share it.
std::string UniqueSuffix() { return std::to_string(::getpid()); }

// Accepts paths whose last parts do not exist; when resolving fails, it falls back to tidying the
// text without following links.
fs::path Resolved(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(path, error);
  return error ? path.lexically_normal() : resolved;
}

}  // namespace

InstallLayout::InstallLayout(fs::path root, StepObserver observer)
    : root_(std::move(root)), observer_(std::move(observer)) {}

fs::path InstallLayout::DefaultRoot() {
  // Only absolute values count; a relative one falls through to HOME.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    return fs::path(data) / "quorb" / "desktop";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return fs::path(home) / ".local" / "share" / "quorb" / "desktop";
  }
  return {};
}

fs::path InstallLayout::VersionFolder(std::string_view version) const {
  return root_ / (std::string(kVersionPrefix) + std::string(version));
}

bool InstallLayout::Contains(const fs::path& executable) const {
  if (root_.empty() || executable.empty()) return false;
  const fs::path exe = Resolved(executable);
  // For <root>/app-1.2.0/bin/quorb-desktop this is <root>/app-1.2.0. A path through `current`
  // gives the same folder, since the link is already resolved.
  const fs::path folder = exe.parent_path().parent_path();
  const std::string name = folder.filename().string();
  if (exe.filename() != "quorb-desktop" || exe.parent_path().filename() != "bin") return false;
  if (name.rfind(kVersionPrefix, 0) != 0 || !ReleaseFeed::IsVersion(name.substr(kVersionPrefix.size()))) return false;
  return folder.parent_path() == Resolved(root_);
}

std::optional<std::string> InstallLayout::CurrentVersion() const {
  std::error_code error;
  // Reads the link's text only, so a version is returned even if its folder is gone: "app-1.2.0"
  // gives "1.2.0".
  const fs::path target = fs::read_symlink(root_ / kCurrent, error);
  if (error) return std::nullopt;
  const std::string name = target.filename().string();
  if (name.rfind(kVersionPrefix, 0) != 0) return std::nullopt;
  return name.substr(kVersionPrefix.size());
}

// Looks at the executable alone, so a folder must not carry its final name while it is still being
// filled.
bool InstallLayout::IsComplete(std::string_view version) const {
  const fs::path app = VersionFolder(version) / kExecutable;
  std::error_code error;
  return fs::is_regular_file(app, error) && ::access(app.c_str(), X_OK) == 0;
}

void InstallLayout::EnsureLauncher() const {
  const fs::path launcher = Launcher();
  {
    std::ifstream in(launcher, std::ios::binary);
    std::ostringstream existing;
    existing << in.rdbuf();
    // An up-to-date launcher returns here without a write. A missing one leaves `in` failed and
    // goes on.
    if (in && existing.str() == kLauncherText && ::access(launcher.c_str(), X_OK) == 0) return;
  }
  const fs::path temporary = root_ / (std::string(kLauncher) + ".new-" + UniqueSuffix());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0755);
  bool written = fd >= 0 && ::write(fd, kLauncherText.data(), kLauncherText.size()) ==
                                static_cast<ssize_t>(kLauncherText.size());
  // The umask may have reduced the mode given to open, so it is set again. The sync comes before
  // the rename so that the final name does not point at unwritten data.
  written = written && ::fchmod(fd, 0755) == 0 && ::fsync(fd) == 0;
  // Close stands first in the expression so that it runs even when an earlier step failed.
  if (fd >= 0) written = (::close(fd) == 0) && written;
  if (!written || ::rename(temporary.c_str(), launcher.c_str()) != 0) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw UpdateError("The launcher '" + launcher.string() + "' cannot be written.");
  }
  SyncFolder(root_);
}

void InstallLayout::SwitchCurrent(std::string_view version) const {
  if (!IsComplete(version)) throw UpdateError("The version " + std::string(version) + " is not complete.");
  const fs::path link = root_ / kCurrent;
  const fs::path temporary = root_ / (std::string(kCurrent) + ".new-" + UniqueSuffix());
  std::error_code error;
  // A link left by an earlier process with the same id would make create_symlink fail.
  fs::remove(temporary, error);
  Step("link");
  // Relative, so the whole root can be moved.
  fs::create_symlink(std::string(kVersionPrefix) + std::string(version), temporary, error);
  if (error) throw UpdateError("The link '" + temporary.string() + "' cannot be created.");
  Step("rename");
  // Rename replaces the link itself and does not follow it, so `current` names either the old
  // version or the new one throughout.
  if (::rename(temporary.c_str(), link.c_str()) != 0) {
    fs::remove(temporary, error);
    throw UpdateError("The link '" + link.string() + "' cannot be replaced.");
  }
  SyncFolder(root_);
  Step("switched");
}

void InstallLayout::Prune(std::string_view keep) const {
  const std::optional<std::string> current = CurrentVersion();
  std::error_code error;
  for (fs::directory_iterator it(root_, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const bool versionFolder = name.rfind(kVersionPrefix, 0) == 0;
    const bool leftover = name.find(".new-") != std::string::npos || name.find(".partial") != std::string::npos;
    if (!versionFolder && !leftover) continue;
    // Leftovers skip the keep test: "app-1.2.0.partial" goes even when 1.2.0 is kept. Live
    // temporaries look the same as abandoned ones, so no update may be under way in this root.
    if (versionFolder && !leftover) {
      const std::string version = name.substr(kVersionPrefix.size());
      if (version == keep || (current && version == *current)) continue;
    }
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

}  // namespace quorb::update
