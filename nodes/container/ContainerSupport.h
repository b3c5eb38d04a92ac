// Routines the container nodes share: runtime choice, temporary files, the environment file, mounts, ids, reaping.
#pragma once

#include "core/abstractions/IProcessRunner.h"

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

// One bind mount of a container.
struct ContainerMount {
  std::string HostPath;
  std::string ContainerPath;
  bool ReadOnly = false;

  bool operator==(const ContainerMount&) const = default;
};

class ContainerSupport {
public:
  // The outcome of ParseVolumes: Success with Mounts, or not with Error (the node's failure text).
  struct VolumesResult {
    bool Success = false;
    std::vector<ContainerMount> Mounts;
    std::string Error;
  };

  // The time limit and capture limit of a forced removal.
  static constexpr std::int32_t kReapTimeoutMilliseconds = 30000;
  static constexpr std::int32_t kMaxCaptureBytes = 10485760;

  ContainerSupport() = delete;

  // The runtime parameter (`docker` when absent), trimmed: nothing when it is `docker` or `podman`, else the
  // failure text "runtime must be 'docker' or 'podman', got '<value>'". `runtime` receives the trimmed value.
  // Thread-safe.
  static std::optional<std::string> CheckRuntime(const std::optional<std::string>& value, std::string& runtime);

  // runtime + " not found on PATH". Thread-safe.
  static std::string NotFoundMessage(std::string_view runtime);

  // The temporary folder (TMPDIR when set and not empty, else /tmp) joined with "quorb-" + kind + "-" + a new
  // ULID. Creates nothing. Thread-safe.
  static std::string ReserveTempPath(std::string_view kind);

  // Writes name=value lines (each ending with LF, in map order) to a new file, created exclusively with mode
  // 0600 at a path reserved with kind "cenv", and returns the path. Throws std::system_error when the file
  // cannot be created or written, after removing what was created. Thread-safe.
  static std::string WriteEnvFile(const std::map<std::string, std::string>& environment);

  // True when the text holds a CR, a LF or a NUL. Thread-safe.
  static bool HasEnvFileControlChar(std::string_view text);

  // The failure text for the first entry of `environment` whose name, then value, holds a control character;
  // it names the entry, never its value. Nothing when every entry may be written. Thread-safe.
  static std::optional<std::string> FindEnvFileControlChar(const std::map<std::string, std::string>& environment);

  // The lines of a multi-line parameter: CR LF becomes LF, blank lines dropped, lines not trimmed. Thread-safe.
  static std::vector<std::string> SplitNonBlankLines(std::string_view text);

  // Parses "host:container[:ro|:rw]" lines; the first bad line ends the parse with its text. Thread-safe.
  static VolumesResult ParseVolumes(const std::optional<std::string>& text);

  // True when the path holds a colon other than a drive-letter colon ("C:"). Thread-safe.
  static bool HostHasUnsupportedColon(std::string_view path);

  // 12 to 64 characters, each a hexadecimal digit (either case). Thread-safe.
  static bool IsContainerId(std::string_view text);

  // The id file's content, trimmed; empty when it is missing or cannot be read. Thread-safe.
  static std::string ReadIdFile(const std::string& path);

  // Force-removes the container ("rm -f" by id when `containerId` is a container id, else by a non-empty
  // name; nothing otherwise). Never fails: every error, a missing runtime and cancellation included, is
  // swallowed. Blocks until the removal ends. Thread-safe.
  static void ReapAsync(const std::string& runtime, const std::optional<std::string>& containerId,
                        const std::optional<std::string>& containerName, IProcessRunner& runner,
                        std::stop_token cancellation);

  // Deletes a file, ignoring every failure. Thread-safe.
  static void TryDelete(const std::string& path) noexcept;
};

}  // namespace quorb
