// Ulid: encoding, generation and timestamp decoding.
#include "core/abstractions/Ulid.h"

#include "core/common/Error.h"

#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <stdexcept>

namespace quorb {

void SecureRandomBytes(std::span<std::uint8_t> out) {
  if (out.empty()) return;
  // OpenSSL's generator is seeded from the operating system and safe to call from any thread.
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    throw Error("secure random generator failed");
  }
}

std::string Ulid::Encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 16) throw std::out_of_range("Ulid::Encode needs 16 bytes");
  std::string text(26, '0');
  // 130 bits of text over 128 bits of value: the first character carries the top three bits, every later one
  // the next five bits, most significant first.
  for (std::size_t i = 0; i < 26; ++i) {
    const int bit = static_cast<int>(i) * 5 - 2;  // index of the character's first bit in the 128-bit number
    unsigned v = 0;
    for (int b = bit; b < bit + 5; ++b) {
      v <<= 1;
      if (b >= 0) v |= (bytes[static_cast<std::size_t>(b / 8)] >> (7 - b % 8)) & 1u;
    }
    text[i] = kAlphabet[v];
  }
  return text;
}

std::string Ulid::NewIdAt(std::uint64_t ms) {
  std::array<std::uint8_t, 16> bytes{};
  for (int i = 0; i < 6; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ms >> (40 - 8 * i));
  SecureRandomBytes(std::span(bytes).subspan(6));
  return Encode(bytes);
}

std::string Ulid::NewId() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return NewIdAt(static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
}

std::string Ulid::NewPrefixedId(std::string_view prefix) {
  std::string id(prefix);
  id += NewId();
  return id;
}

std::uint64_t Ulid::DecodeTime(std::string_view ulid) {
  if (ulid.size() != 26) throw InvalidArgumentError("not a ULID: wrong length");
  std::uint64_t t = 0;
  for (std::size_t i = 0; i < 10; ++i) {
    const auto pos = kAlphabet.find(ulid[i]);
    if (pos == std::string_view::npos) throw InvalidArgumentError("not a ULID: invalid character");
    t = (t << 5) | pos;
  }
  return t;
}

}  // namespace quorb
