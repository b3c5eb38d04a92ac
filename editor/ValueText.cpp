// ValueText: counting and converting long UTF-8 texts as far as they are read.
#include "editor/ValueText.h"

#include <algorithm>

namespace quorb::editor {
namespace {

// The UTF-16 length of valid UTF-8: a unit per lead byte, two for a four-byte sequence. Invalid input is
// counted by the same rule, which may differ by a few from its replacement characters.
qsizetype Utf16Length(const std::string& utf8) {
  qsizetype units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    units += (byte & 0xC0) != 0x80 ? 1 : 0;
    units += byte >= 0xF0 ? 1 : 0;
  }
  return units;
}

QString Convert(const char* data, std::size_t size) {
  return QString::fromUtf8(data, static_cast<qsizetype>(size));
}

}  // namespace

ValueText ValueText::FromUtf8(std::shared_ptr<const std::string> utf8) {
  if (!utf8) return {};
  if (utf8->size() <= kConvertedBytes) return ValueText(Convert(utf8->data(), utf8->size()));
  ValueText text;
  text.size_ = Utf16Length(*utf8);
  text.utf8_ = std::move(utf8);
  return text;
}

ValueText ValueText::FromUtf8(std::string utf8) {
  if (utf8.size() <= kConvertedBytes) return ValueText(Convert(utf8.data(), utf8.size()));
  return FromUtf8(std::make_shared<const std::string>(std::move(utf8)));
}

QString ValueText::Head(qsizetype units) const {
  units = std::max<qsizetype>(units, 0);
  QString head;
  if (!utf8_) {
    head = text_.left(units);
  } else {
    // A UTF-16 unit takes at most three bytes; three more cover a sequence the cut would split.
    const std::size_t bytes = std::min(utf8_->size(), static_cast<std::size_t>(units) * 3 + 3);
    head = Convert(utf8_->data(), bytes);
    head.truncate(units);
  }
  if (head.size() < size_ && !head.isEmpty() && head.back().isHighSurrogate()) head.chop(1);
  return head;
}

QString ValueText::ToQString() const { return utf8_ ? Convert(utf8_->data(), utf8_->size()) : text_; }

bool operator==(const ValueText& a, const ValueText& b) {
  if (a.size_ != b.size_) return false;
  if (a.utf8_ && b.utf8_) return a.utf8_ == b.utf8_ || *a.utf8_ == *b.utf8_;
  if (!a.utf8_ && !b.utf8_) return a.text_ == b.text_;
  return a.ToQString() == b.ToQString();
}

}  // namespace quorb::editor
