// Splits a child's output bytes into lines at LF, CR or CR LF, as text with invalid UTF-8 replaced.
#pragma once

#include "core/common/UnicodeText.h"

#include <algorithm>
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

  // Calls `onLine(std::string_view)` for every line completed by `chunk`; the view holds valid UTF-8 and lives
  // only for the call. Not thread-safe.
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
      if (pending_.empty() && !pendingHasLine_) {
        // The whole line is in this chunk: no copy unless it needs repair.
        Deliver(chunk.substr(start, std::min(i - start, maxLineBytes_)), onLine);
      } else {
        Append(chunk.substr(start, i - start));
        Deliver(pending_, onLine);
        pending_.clear();
        pendingHasLine_ = false;
      }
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
      Deliver(pending_, onLine);
      pending_.clear();
      pendingHasLine_ = false;
    }
  }

private:
  void Append(std::string_view part) {
    if (pending_.size() < maxLineBytes_) {
      pending_.append(part.substr(0, maxLineBytes_ - pending_.size()));
    }
  }

  template <typename OnLine>
  static void Deliver(std::string_view line, OnLine& onLine) {
    if (IsValidUtf8(line)) {
      onLine(line);
    } else {
      const std::string repaired = ToValidUtf8(line);
      onLine(std::string_view(repaired));
    }
  }

  std::size_t maxLineBytes_;
  std::string pending_;
  // Whether the open line has received any byte (an open line may be empty only after a line end).
  bool pendingHasLine_ = false;
  // The last byte seen was a CR that ended a line.
  bool afterCr_ = false;
};

}  // namespace quorb
