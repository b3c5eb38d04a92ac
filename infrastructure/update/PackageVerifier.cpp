// Package verification over libcrypto.
#include "infrastructure/update/PackageVerifier.h"

#include "infrastructure/update/UpdateError.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

namespace quorb::update {
namespace {

// Checks a package in two independent halves: an Ed25519 signature over the release's statement,
// and the size and SHA-256 of the file itself. Verify joins them, running the cheapest file check
// before the one that reads every byte, and turns each mismatch into an UpdateError. Hex text is
// decoded to bytes for the signature check, while the digest goes the other way and is compared as
// text. The libcrypto objects sit in unique_ptrs, so every early return or throw frees them.
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const noexcept { EVP_MD_CTX_free(ctx); }
};
struct PKeyDeleter {
  void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;
using PKey = std::unique_ptr<EVP_PKEY, PKeyDeleter>;

// Decodes exactly `bytes` bytes or nothing, so callers can hand the result to libcrypto without
// checking its length again. Digits of either case are accepted.
std::optional<std::vector<unsigned char>> FromHex(std::string_view hex, std::size_t bytes) {
  if (hex.size() != bytes * 2) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<unsigned char> out(bytes);
  for (std::size_t i = 0; i < bytes; ++i) {
    const int high = digit(hex[2 * i]);
    const int low = digit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The first digit is the high half: "a7" gives 10 * 16 + 7 = 167.
    out[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return out;
}

}  // namespace

std::string PackageVerifier::Sha256OfFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw UpdateError("The package '" + file.string() + "' cannot be read.");
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) throw UpdateError("SHA-256 is unavailable.");
  std::array<char, 64 * 1024> buffer{};
  // The last read usually comes up short and sets the fail bit, yet gcount still reports its
  // bytes, so they are hashed before the loop ends. A file of 100,000 bytes goes in as 65,536 and
  // then 34,464.
  while (in) {
    in.read(buffer.data(), buffer.size());
    const std::streamsize got = in.gcount();
    if (got > 0) EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(got));
  }
  // Reaching the end also sets the fail bit, so only bad() tells a real read error from a normal
  // finish.
  if (in.bad()) throw UpdateError("The package '" + file.string() + "' cannot be read.");
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest.data(), &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0xF]);
  }
  return hex;
}

bool PackageVerifier::IsValidSignature(std::string_view publicKeyHex, std::string_view message,
                                       std::string_view signatureHex) noexcept {
  const auto key = FromHex(publicKeyHex, 32);
  const auto signature = FromHex(signatureHex, 64);
  if (!key || !signature) return false;
  PKey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()));
  MdCtx ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // Ed25519 signs the message itself: no separate digest.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Only 1 means valid; 0 (no match) and negative values (errors) both come out as false.
  return EVP_DigestVerify(ctx.get(), signature->data(), signature->size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

void PackageVerifier::Verify(const std::filesystem::path& file, const ReleaseEntry& release,
                             std::string_view publicKeyHex) {
  if (!IsValidSignature(publicKeyHex, ReleaseFeed::SignedStatement(release), release.Signature)) {
    throw UpdateError("The release " + release.Version + " is not signed by the application's key.");
  }
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error || size != release.Size) {
    throw UpdateError("The package of release " + release.Version + " does not have the size the feed lists.");
  }
  // A plain text comparison, so release.Sha256 has to be lower case, as Sha256OfFile writes it.
  if (Sha256OfFile(file) != release.Sha256) {
    throw UpdateError("The package of release " + release.Version + " does not match its SHA-256.");
  }
}

}  // namespace quorb::update
