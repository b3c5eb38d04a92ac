// The bounded capture of one output stream: whole lines until the byte limit, then nothing more.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorb {

// Keeps whole lines, each followed by a line feed, while their UTF-8 bytes plus one per line stay within the
// limit. The first line that does not fit sets the truncated flag; it and every later line are dropped, even
// ones that would still fit, so the capture never has a gap in the middle.
class BoundedStringBuilder {
public:
  explicit BoundedStringBuilder(std::int32_t limit) noexcept : limit_(limit) {}

  // Appends `line` and a line feed when it fits; otherwise marks the capture truncated. Not thread-safe.
  void AppendLine(std::string_view line);

  // The kept text. Not thread-safe.
  std::string ToString() const { return buffer_; }

  // Whether a line was dropped for the limit. Not thread-safe.
  bool Truncated() const noexcept { return truncated_; }

private:
  std::string buffer_;
  std::int32_t limit_;
  std::int32_t used_ = 0;
  bool truncated_ = false;
};

}  // namespace quorb
