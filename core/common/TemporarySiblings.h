// TemporarySiblings: the temporary files written beside a target before they take its name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorb {

// A temporary sibling of "<dir>/<name>" is "<dir>/<name>.<32 hex digits>.tmp". The first 24 digits are random;
// the last 8 are a check of them, so that a file of that form that someone else made is almost never taken
// for ours. The writer holds an exclusive advisory lock on it from creation on; a sibling whose lock can be
// taken was left by a writer that died (a killed process drops its locks) and may be removed.
class TemporarySiblings {
public:
  TemporarySiblings() = delete;

  // The temporary path for `target` with the 12 random bytes `random`. Thread-safe.
  static std::string PathFor(std::string_view target, const std::array<std::uint8_t, 12>& random);

  // True when `fileName` (a name, no directory) is a temporary sibling of the file named `targetName`.
  // Thread-safe.
  static bool IsSiblingName(std::string_view fileName, std::string_view targetName);

  // Creates `path` new and exclusively (O_EXCL, no links followed) with `mode`, and takes its writer lock,
  // which lasts while any duplicate of the descriptor is open: keep one open until the file has its final
  // name. Returns the descriptor, or -1 with errno set. Thread-safe.
  static int Create(const std::string& path, unsigned mode);

  // Removes the temporary siblings of `target` that no live writer holds. Errors are ignored. Thread-safe.
  static void RemoveStale(const std::string& target) noexcept;
};

}  // namespace quorb
