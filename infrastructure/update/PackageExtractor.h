// Unpacking an update package (a zip file) into a new folder, refusing anything that could land outside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace quorb::update {

struct ExtractLimits {
  std::uint64_t MaxTotalBytes = std::uint64_t{2} << 30;  // unpacked size of all files together
  std::uint64_t MaxEntries = 100'000;
};

class PackageExtractor {
public:
  PackageExtractor() = delete;

  // Whether an entry name stays inside the target folder: relative, '/'-separated, no empty, "." or ".."
  // component, no backslash or NUL. Thread-safe.
  static bool IsSafeEntryName(std::string_view name) noexcept;

  // Unpacks `package` into `target`, which must not exist yet. Every entry name is checked before anything is
  // written; symbolic links are refused; files keep their execute bits (0755, else 0644); a name written twice
  // is refused. The limits hold against the bytes actually inflated, not the sizes the archive claims. Throws
  // UpdateError; the partly written target is then left for the caller to remove. Thread-safe.
  static void Extract(const std::filesystem::path& package, const std::filesystem::path& target,
                      const ExtractLimits& limits = {});
};

}  // namespace quorb::update
