// The bounded capture of one output stream.
#include "infrastructure/process/BoundedStringBuilder.h"

namespace quorb {

void BoundedStringBuilder::AppendLine(std::string_view line) {
  if (truncated_) {
    return;
  }
  // 64-bit so that a huge line cannot wrap the count past the limit.
  const std::int64_t next = std::int64_t{used_} + static_cast<std::int64_t>(line.size()) + 1;
  if (next > limit_) {
    truncated_ = true;
    return;
  }
  used_ = static_cast<std::int32_t>(next);
  buffer_.append(line);
  buffer_.push_back('\n');
}

}  // namespace quorb
