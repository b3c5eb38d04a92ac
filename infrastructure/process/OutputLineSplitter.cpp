// UTF-8 repair of child output lines.
#include "infrastructure/process/OutputLineSplitter.h"

namespace quorb {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence starting at `i`, or 0 with `bad` set to the length of its maximal
// ill-formed subpart.
std::size_t SequenceLength(std::string_view s, std::size_t i, std::size_t& bad) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    const unsigned char c = byte(i + k);
    const unsigned char lo = k == 1 ? low : 0x80;
    const unsigned char hi = k == 1 ? high : 0xBF;
    if (c < lo || c > hi) {
      bad = k;
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string ToValidUtf8(std::string_view bytes) {
  std::string out;
  std::size_t copied = 0;  // bytes before this index are already in `out` (only used once repair began)
  bool repaired = false;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t length = SequenceLength(bytes, i, bad);
    if (length != 0) {
      i += length;
      continue;
    }
    if (!repaired) {
      out.reserve(bytes.size() + 8);
      repaired = true;
    }
    out.append(bytes.substr(copied, i - copied));
    out.append(kReplacement);
    i += bad;
    copied = i;
  }
  if (!repaired) {
    return std::string(bytes);
  }
  out.append(bytes.substr(copied));
  return out;
}

}  // namespace quorb
