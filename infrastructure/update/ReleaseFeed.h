// The release feed: the list of published versions, each with its package's size, SHA-256 and signature.
//
// The feed is the JSON document "releases.json" at the feed's base URL:
//   {"releases": [{"version": "1.4.0", "file": "quorb-1.4.0-linux-x86_64.zip", "size": 48213377,
//                  "sha256": "<64 hex digits>", "signature": "<128 hex digits>"}, ...]}
// The signature is Ed25519 over SignedStatement(entry), so one signature binds the version, the file name, the
// size and the digest together: a feed cannot relabel an old signed package as a newer version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorb::update {

struct ReleaseEntry {
  std::string Version;
  std::string File;
  std::uint64_t Size = 0;
  std::string Sha256;     // 64 lower-case hex digits
  std::string Signature;  // 128 lower-case hex digits

  bool operator==(const ReleaseEntry&) const = default;
};

class ReleaseFeed {
public:
  ReleaseFeed() = delete;

  // The feed's file name under its base URL.
  static constexpr std::string_view kFeedFile = "releases.json";

  // Parses a feed text. Entries that are malformed (a version that is not dotted numbers, a file name with
  // anything beyond letters, digits, '.', '_' and '-', a digest or signature of the wrong form) are left out, so
  // one bad entry never hides the others. Throws UpdateError when the text is not a feed at all. Thread-safe.
  static std::vector<ReleaseEntry> Parse(std::string_view text);

  // The newest entry strictly newer than `currentVersion`, or none. Thread-safe.
  static std::optional<ReleaseEntry> Newest(const std::vector<ReleaseEntry>& entries, std::string_view currentVersion);

  // Compares dotted numeric versions ("1.10" > "1.9", "1.2" == "1.2.0"); <0, 0, >0. Throws UpdateError for a
  // text that is not one. Thread-safe.
  static int CompareVersions(std::string_view a, std::string_view b);
  static bool IsVersion(std::string_view text) noexcept;

  // The exact bytes the release's signature covers. Thread-safe.
  static std::string SignedStatement(const ReleaseEntry& entry);
};

}  // namespace quorb::update
