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
  // unchanged when the secret is absent or empty. Every form RedactionForms gives is replaced, so that a
  // secret read from a file with its line break, or shown line by line, is hidden as well. Thread-safe.
  static std::string Redact(std::string_view text, std::optional<std::string_view> secret);

  // `text` with every one of `secrets` redacted, longer forms first so that a secret holding another is
  // hidden whole. Thread-safe.
  static std::string Redact(std::string_view text, const std::vector<std::string>& secrets);

  // Redact, then also every JSON string in `text` whose decoded value holds a secret (a reply may escape
  // the characters of a secret, which decode to it downstream): such a string is written again from its
  // redacted value; everything else keeps its text. Text that is not JSON is only redacted. Thread-safe.
  static std::string RedactJson(std::string_view text, const std::vector<std::string>& secrets);

  // What is replaced for `secret`: the secret; without one final line break ("\n" or "\r\n"); and, when it
  // holds several lines, each line that is not blank (without a final carriage return). Empty for an empty
  // secret. Thread-safe.
  static std::vector<std::string> RedactionForms(std::string_view secret);
};

}  // namespace quorb
