// UTF-8 decoding with maximal-prefix replacement, and white-space trimming on top of it.
#include "core/common/UnicodeText.h"

namespace quorb {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Start of the sequence that ends the text: the last byte that is not a continuation byte, looking
// back at most three bytes; a stray continuation byte is a sequence of its own.
std::size_t LastSequenceStart(std::string_view text) {
  // The text must not be empty, or end - 1 would wrap around; TrimEnd tests for that before each
  // call.
  const std::size_t end = text.size();
  for (std::size_t back = 1; back <= 4 && back <= end; ++back) {
    if (!IsContinuation(static_cast<unsigned char>(text[end - back]))) return end - back;
  }
  return end - 1;
}

}  // namespace

// The lead byte fixes how many bytes follow and gives the top bits; each following byte adds six
// more. For E2 82 AC the value goes from 0x2 to 0x82 to 0x20AC.
Utf8Sequence DecodeUtf8(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return {0, 0, false};
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
  const unsigned char lead = byteAt(0);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t needed = 0;
  char32_t codePoint = 0;
  // Bounds of the second byte exclude overlong forms, surrogates and values above U+10FFFF.
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
  // C0 and C1 are left out because they could only encode values below 0x80, which take a single
  // byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    codePoint = lead & 0x0F;
    // After E0 a lower second byte would encode a value below U+0800, and after ED a higher one
    // would reach the surrogates at U+D800.
    if (lead == 0xE0) secondLow = 0xA0;
    if (lead == 0xED) secondHigh = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    codePoint = lead & 0x07;
    // F0 with a lower second byte would stay below U+10000, and F4 with a higher one would pass
    // U+10FFFF.
    if (lead == 0xF0) secondLow = 0x90;
    if (lead == 0xF4) secondHigh = 0x8F;
  } else {
    // Stray continuation bytes also end here, one byte at a time.
    return {kReplacementCharacter, 1, false};
  }
  for (std::size_t i = 1; i <= needed; ++i) {
    if (offset + i >= text.size()) return {kReplacementCharacter, i, false};
    const unsigned char byte = byteAt(i);
    const bool inRange = i == 1 ? (byte >= secondLow && byte <= secondHigh) : IsContinuation(byte);
    // The offending byte is not counted in the length, so the next decode starts on it: in E2 41
    // only E2 is broken and the 'A' survives.
    if (!inRange) return {kReplacementCharacter, i, false};
    codePoint = (codePoint << 6) | (byte & 0x3F);
  }
  return {codePoint, needed + 1, true};
}

void AppendUtf8(std::string& out, char32_t codePoint) {
  // Replacing first means the branches below see only values that UTF-8 can encode in one to four
  // bytes.
  if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) codePoint = kReplacementCharacter;
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    // U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
    out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else if (codePoint < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
  }
}

std::string EncodeUtf8(char32_t codePoint) {
  std::string out;
  AppendUtf8(out, codePoint);
  return out;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Sequence sequence = DecodeUtf8(text, i);
    if (!sequence.valid) return false;
    // The length is at least 1 inside the text, so the loop always advances.
    i += sequence.length;
  }
  return true;
}

std::string ToValidUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  // Only a starting size: a replacement takes three bytes and may stand for a single broken one,
  // so the result can outgrow the input.
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Sequence sequence = DecodeUtf8(text, i);
    if (sequence.valid) {
      out.append(text.substr(i, sequence.length));
    } else {
      AppendUtf8(out, kReplacementCharacter);
    }
    i += sequence.length;
  }
  return out;
}

std::size_t Utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Sequence sequence = DecodeUtf8(text, i);
    // A broken sequence decodes to U+FFFD and so adds one unit, which matches the length of the
    // text after ToValidUtf8.
    units += sequence.codePoint > 0xFFFF ? 2 : 1;
    i += sequence.length;
  }
  return units;
}

std::string_view TrimStart(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const Utf8Sequence sequence = DecodeUtf8(text, start);
    if (!sequence.valid || !IsWhiteSpace(sequence.codePoint)) break;
    start += sequence.length;
  }
  return text.substr(start);
}

std::string_view TrimEnd(std::string_view text) {
  while (!text.empty()) {
    const std::size_t start = LastSequenceStart(text);
    const Utf8Sequence sequence = DecodeUtf8(text, start);
    // The sequence must reach exactly to the end. In a space followed by a stray 0x80, the start
    // found is the space with length 1; without this test the stray byte would be removed as if it
    // were white space.
    if (!sequence.valid || start + sequence.length != text.size() || !IsWhiteSpace(sequence.codePoint)) break;
    text.remove_suffix(sequence.length);
  }
  return text;
}

std::string_view Trim(std::string_view text) { return TrimEnd(TrimStart(text)); }

// Stops decoding at the first character that is not white space, so long texts with early content
// are cheap to test.
bool IsBlank(std::string_view text) { return TrimStart(text).empty(); }

}  // namespace quorb
