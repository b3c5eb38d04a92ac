// Checking a downloaded package against its release entry: size, SHA-256, and the Ed25519 signature.
#pragma once

#include "infrastructure/update/ReleaseFeed.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace quorb::update {

class PackageVerifier {
public:
  PackageVerifier() = delete;

  // The SHA-256 of a file's content, as 64 lower-case hex digits. Throws UpdateError when it cannot be read.
  // Thread-safe.
  static std::string Sha256OfFile(const std::filesystem::path& file);

  // Whether `signatureHex` (128 hex digits) is a valid Ed25519 signature of `message` under `publicKeyHex` (64
  // hex digits, the raw 32-byte key). Any malformed input is simply not valid. Thread-safe.
  static bool IsValidSignature(std::string_view publicKeyHex, std::string_view message,
                               std::string_view signatureHex) noexcept;

  // Throws UpdateError unless the release's signature is valid under `publicKeyHex` and `file` has exactly the
  // release's size and digest. The signature is checked first: the digest alone only proves the file matches
  // the feed, and the feed itself may be what was tampered with. Thread-safe.
  static void Verify(const std::filesystem::path& file, const ReleaseEntry& release, std::string_view publicKeyHex);
};

}  // namespace quorb::update
