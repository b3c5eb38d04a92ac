// Table-driven Base64 encoding and a strict, white-space tolerant decoder.
#include "core/common/Base64.h"

#include <array>

namespace quorb {
namespace {

// Turns bytes into Base64 text and back, passing three bytes at a time through a 24-bit group of
// four 6-bit values. The encoder indexes the alphabet directly, while the decoder uses an inverse
// table built from that same alphabet, so the two stay in step. Decoding is all or nothing: a
// foreign character, misplaced padding or an incomplete group yields no bytes.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> MakeDecodeTable() {
  std::array<std::int8_t, 256> table{};
  // -1 marks a character outside the alphabet; 0 cannot, being the value of 'A'.
  for (auto& entry : table) entry = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr std::array<std::int8_t, 256> kDecodeTable = MakeDecodeTable();

bool IsSkippable(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string Base64Encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(kAlphabet[(group >> 6) & 63]);
    out.push_back(kAlphabet[group & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The missing bytes count as zero bits: the single byte 77 ('M') gives the values 19 and 16,
    // hence "TQ==".
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) group |= std::uint32_t{bytes[i + 1]} << 8;
    out.push_back(kAlphabet[(group >> 18) & 63]);
    out.push_back(kAlphabet[(group >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  return Base64Encode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t group = 0;
  int count = 0;    // characters in the current group, padding included
  int padding = 0;  // '=' seen
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsSkippable(c)) continue;
    if (c == '=') {
      // Padding only in the last two places of a group.
      if (count < 2) return std::nullopt;
      ++padding;
      ++count;
    } else {
      // Without the cast, a byte above 127 would be a negative index where char is signed.
      const std::int8_t value = kDecodeTable[static_cast<unsigned char>(c)];
      if (value < 0 || padding > 0) return std::nullopt;
      group = (group << 6) | static_cast<std::uint32_t>(value);
      ++count;
    }
    if (count == 4) {
      // Padding added no bits, so the group is moved up to its full 24: "TQ==" holds 1232, shifted
      // by 12 it is 0x4D0000, and the top byte is 77.
      group <<= 6 * padding;
      out.push_back(static_cast<std::uint8_t>(group >> 16));
      if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
      if (padding < 1) out.push_back(static_cast<std::uint8_t>(group));
      group = 0;
      count = 0;
      if (padding > 0) {
        // The break skips the loop's own increment; without this step the scan below would meet
        // the final '=' and refuse the text.
        ++i;
        break;
      }
    }
  }
  if (count != 0) return std::nullopt;
  // Nothing but skippable characters may follow a padded group.
  for (; i < text.size(); ++i) {
    if (!IsSkippable(text[i])) return std::nullopt;
  }
  return out;
}

}  // namespace quorb
