// Ordinal comparison: byte comparison up to the first difference, then one decoded character each.
#include "core/common/Ordinal.h"

#include <algorithm>
#include <cstdint>

#include "core/common/UnicodeText.h"

namespace quorb {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Sort key of the sequence at `offset`: UTF-16 order for characters, invalid bytes after all of them.
std::uint32_t SortKey(std::string_view text, std::size_t offset, std::size_t& length) {
  const Utf8Sequence sequence = DecodeUtf8(text, offset);
  if (!sequence.valid) {
    length = 1;  // each invalid byte is its own unit so that the key sequence identifies the text
    return 0x400000u + static_cast<unsigned char>(text[offset]);
  }
  length = sequence.length;
  const std::uint32_t c = sequence.codePoint;
  // U+E000..U+FFFF come after the surrogate range, where every supplementary character sorts.
  return (c >= 0xE000 && c <= 0xFFFF) ? c + 0x200000u : c;
}

}  // namespace

int OrdinalCompare(std::string_view a, std::string_view b) noexcept {
  const std::size_t common = std::min(a.size(), b.size());
  const auto [ia, ib] = std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(common), b.begin());
  const std::size_t mismatch = static_cast<std::size_t>(ia - a.begin());
  if (mismatch == a.size() && mismatch == b.size()) return 0;

  // Fast path: two ASCII bytes, or the plain end of one text at a character boundary.
  const auto byteAt = [](std::string_view text, std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (mismatch < common && byteAt(a, mismatch) < 0x80 && byteAt(b, mismatch) < 0x80) {
    return byteAt(a, mismatch) < byteAt(b, mismatch) ? -1 : 1;
  }

  // Restart at a character start shared by both texts: the nearest non-continuation byte before the
  // difference (never more than three back); otherwise the difference itself starts a sequence.
  std::size_t start = mismatch;
  for (std::size_t back = 1; back <= 3 && back <= mismatch; ++back) {
    if (!IsContinuation(byteAt(a, mismatch - back))) {
      start = mismatch - back;
      break;
    }
  }
  std::size_t pa = start;
  std::size_t pb = start;
  while (pa < a.size() && pb < b.size()) {
    std::size_t la = 0;
    std::size_t lb = 0;
    const std::uint32_t ka = SortKey(a, pa, la);
    const std::uint32_t kb = SortKey(b, pb, lb);
    if (ka != kb) return ka < kb ? -1 : 1;
    pa += la;
    pb += lb;
  }
  if (pa == a.size() && pb == b.size()) return 0;
  return pa == a.size() ? -1 : 1;
}

}  // namespace quorb
