// Time-ordered 26-character identifiers and the prefixed ids of nodes, connections, flows and projects.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorb {

class Ulid {
public:
  static constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  static constexpr std::string_view kNodePrefix = "n_";
  static constexpr std::string_view kConnectionPrefix = "c_";
  static constexpr std::string_view kFlowPrefix = "f_";
  static constexpr std::string_view kProjectPrefix = "p_";

  // A new ULID for the current time: 48 bits of milliseconds since the Unix epoch, then 80 random bits from
  // the operating system's secure generator. Thread-safe.
  static std::string NewId();

  // A new ULID for the given time in milliseconds since the Unix epoch. Thread-safe.
  static std::string NewIdAt(std::uint64_t unixMilliseconds);

  // `prefix` followed by a new ULID (28 characters for the two-letter prefixes). Thread-safe.
  static std::string NewPrefixedId(std::string_view prefix);

  // The 26-character text of the first 16 bytes; throws std::out_of_range for fewer than 16. Thread-safe.
  static std::string Encode(std::span<const std::uint8_t> bytes);

  // The millisecond timestamp carried by the first ten characters of a ULID text; throws
  // InvalidArgumentError when the text is not a ULID. Thread-safe.
  static std::uint64_t DecodeTime(std::string_view ulid);
};

// Fills `out` with bytes from the operating system's secure random generator; throws Error when it fails.
// Thread-safe.
void SecureRandomBytes(std::span<std::uint8_t> out);

}  // namespace quorb
