// ValueText: the text form of a value as the inspector's rows hold it, converted to UTF-16 only as far as asked.
#pragma once

#include <QString>

#include <cstddef>
#include <memory>
#include <string>

namespace quorb::editor {

// The text of one row value. A short text is held as a QString. A long one (a command's captured output may
// hold ten megabytes) stays in the UTF-8 it came in, shared with its source rather than copied, and is turned
// into UTF-16 only as far as it is read: a row shows its start, and only a copy of the value needs all of it,
// so selecting a node never allocates and converts megabytes. Immutable; thread-safe.
class ValueText {
public:
  // UTF-8 texts longer than this many bytes stay UTF-8.
  static constexpr std::size_t kConvertedBytes = 64 * 1024;

  ValueText() = default;
  ValueText(QString text) : text_(std::move(text)), size_(text_.size()) {}  // NOLINT: a plain text is one
  ValueText(const char* text) : ValueText(QString::fromUtf8(text)) {}      // NOLINT: as is a literal

  // The text of `utf8`, shared (the pointer may alias a larger object that owns the string). An invalid byte
  // reads as U+FFFD.
  static ValueText FromUtf8(std::shared_ptr<const std::string> utf8);
  static ValueText FromUtf8(std::string utf8);

  // The length of the whole text in UTF-16 units.
  qsizetype Size() const noexcept { return size_; }
  bool IsEmpty() const noexcept { return size_ == 0; }
  // At most the first `units` UTF-16 units of the text (one fewer where the last would be half a pair).
  QString Head(qsizetype units) const;
  // The whole text.
  QString ToQString() const;

  friend bool operator==(const ValueText& a, const ValueText& b);

private:
  QString text_;
  std::shared_ptr<const std::string> utf8_;  // instead of text_ for a long text
  qsizetype size_ = 0;
};

}  // namespace quorb::editor
