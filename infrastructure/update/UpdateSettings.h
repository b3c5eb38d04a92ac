// What the build fixes about updating: the feed, the release key and the running version.
#pragma once

#include <string>

namespace quorb::update {

struct UpdateSettings {
  std::string FeedBaseUrl;
  // Raw Ed25519 public key, 64 hex digits.
  std::string PublicKeyHex;
  std::string CurrentVersion;
};

// The settings this build was made with. Thread-safe.
UpdateSettings BuiltInUpdateSettings();

}  // namespace quorb::update
