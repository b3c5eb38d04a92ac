// Resolving a node's credential reference and keeping known secrets out of what a node shows.
#pragma once

#include "core/abstractions/ICredentialStore.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

class CredentialSupport {
public:
  struct KeyResult {
    bool Success = false;
    std::optional<std::string> Key;
    // Empty on success.
    std::string Error;
  };

  CredentialSupport() = delete;

  // Resolves `reference`: the key on success; the store's not-found message, or "credentialRef is not a usable
  // credential name" for a name the store refuses, on failure. Other errors of the store propagate.
  // Thread-safe.
  static KeyResult TryResolveKey(ICredentialStore& credentials, std::string_view reference);

  // `text` with every occurrence of `secret` (ordinal, left to right, non-overlapping) replaced by "***";
  // unchanged when the secret is absent or empty. Thread-safe.
  static std::string Redact(std::string_view text, std::optional<std::string_view> secret);

  // `text` with every one of `secrets` redacted, longer secrets first so that a secret holding another is
  // hidden whole. Thread-safe.
  static std::string Redact(std::string_view text, const std::vector<std::string>& secrets);
};

}  // namespace quorb
