// Splits a child's output bytes into lines at LF, CR or CR LF, as text with invalid UTF-8 replaced.
#pragma once

#include "core/common/UnicodeText.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace quorb {

// Turns a stream of output chunks into lines without their ends. A CR at the end of one chunk and an LF at the
// start of the next count as one line end. The text kept for a line that is still open is bounded by
// `maxLineBytes`: bytes beyond it are dropped, so a child that never writes a line end cannot exhaust memory.
class OutputLineSplitter {
public:
  explicit OutputLineSplitter(std::size_t maxLineBytes) noexcept : maxLineBytes_(maxLineBytes) {}

  // Calls `onLine(std::string&&)` for every line completed by `chunk`. Not thread-safe.
  template <typename OnLine>
  void Feed(std::string_view chunk, OnLine&& onLine) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      const char c = chunk[i];
      if (c != '\n' && c != '\r') {
        continue;
      }
      if (c == '\n' && afterCr_ && i == start) {
        // The LF of a CR LF split across chunks (or right after a CR in this one).
        afterCr_ = false;
        start = i + 1;
        continue;
      }
      Append(chunk.substr(start, i - start));
      Deliver(onLine);
      afterCr_ = c == '\r';
      start = i + 1;
    }
    if (start < chunk.size()) {
      Append(chunk.substr(start));
      pendingHasLine_ = true;
      afterCr_ = false;
    }
  }

  // Delivers a last line that has no line end. Not thread-safe.
  template <typename OnLine>
  void Finish(OnLine&& onLine) {
    if (pendingHasLine_) {
      Deliver(onLine);
    }
  }

private:
  void Append(std::string_view part) {
    if (pending_.size() < maxLineBytes_) {
      pending_.append(part.substr(0, maxLineBytes_ - pending_.size()));
    }
  }

  template <typename OnLine>
  void Deliver(OnLine& onLine) {
    std::string line = ToValidUtf8(pending_);
    pending_.clear();
    pendingHasLine_ = false;
    onLine(std::move(line));
  }

  std::size_t maxLineBytes_;
  std::string pending_;
  // Whether the open line has received any byte (an open line may be empty only after a line end).
  bool pendingHasLine_ = false;
  // The last byte seen was a CR that ended a line.
  bool afterCr_ = false;
};

}  // namespace quorb
