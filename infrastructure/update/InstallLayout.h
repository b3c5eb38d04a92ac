// The per-user install root: versioned application folders, the `current` link and the launcher.
//
//   <root>/app-<version>/bin/quorb-desktop   one folder per installed version, never changed once complete
//   <root>/current -> app-<version>          which version the launcher starts; replaced by one rename
//   <root>/quorb-desktop                     the launcher: runs current/bin/quorb-desktop
//   <root>/downloads/                        packages while they download and are checked
// Every change is made beside its final name and renamed into place, so a process killed at any moment leaves
// either the old state or the new one, never a `current` without a complete version behind it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorb::update {

// Called with a step's name just before the step changes the disk; lets a test stop the process there.
using StepObserver = std::function<void(std::string_view step)>;

class InstallLayout {
public:
  // The application's path inside a version folder.
  static constexpr std::string_view kExecutable = "bin/quorb-desktop";
  static constexpr std::string_view kLauncher = "quorb-desktop";
  static constexpr std::string_view kCurrent = "current";

  explicit InstallLayout(std::filesystem::path root, StepObserver observer = {});

  // $XDG_DATA_HOME/quorb/desktop, else ~/.local/share/quorb/desktop; empty when neither is known. Thread-safe.
  static std::filesystem::path DefaultRoot();

  const std::filesystem::path& Root() const noexcept { return root_; }
  std::filesystem::path VersionFolder(std::string_view version) const;
  std::filesystem::path Launcher() const { return root_ / kLauncher; }
  std::filesystem::path Downloads() const { return root_ / "downloads"; }

  // Whether `executable` is the application inside one of this root's version folders (symbolic links
  // resolved on both sides). Development builds and system packages live elsewhere. Thread-safe.
  bool Contains(const std::filesystem::path& executable) const;

  // The version `current` points at, or none. Thread-safe.
  std::optional<std::string> CurrentVersion() const;

  // Whether the version's folder is complete: its application exists and is executable. Thread-safe.
  bool IsComplete(std::string_view version) const;

  // Writes the launcher when it is missing or differs (beside it, then renamed). Throws UpdateError.
  void EnsureLauncher() const;

  // Points `current` at the complete version `version`: a new link beside it, renamed over it. Throws
  // UpdateError (then `current` is unchanged).
  void SwitchCurrent(std::string_view version) const;

  // Removes version folders other than `current` and `keep`, and leftovers of interrupted steps. Best effort.
  void Prune(std::string_view keep) const;

  // Notifies the observer of `step`.
  void Step(std::string_view step) const {
    if (observer_) observer_(step);
  }

private:
  std::filesystem::path root_;
  StepObserver observer_;
};

}  // namespace quorb::update
