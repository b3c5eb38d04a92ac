// Replacing a file's whole content so that a failed write leaves the old content in place.
#pragma once

#include "core/abstractions/IFileSystem.h"

#include <cstdint>
#include <span>
#include <stop_token>
#include <string>

namespace quorb {

class FileReplacement {
public:
  FileReplacement() = delete;

  // Makes `bytes` the whole content of the file at `path` (an absolute path). A missing file is created through
  // the file service as a new file. An existing regular file is replaced: the bytes go to a temporary file
  // "<file>.<32 hex digits>.tmp" beside it (marked as ours, see TemporarySiblings; the stale ones a killed
  // writer left there are removed first), created readable by its owner only, given the old file's owner
  // (where permitted) and mode, flushed, and renamed over the old file, so the old content stays whole until
  // the new one is complete. A link is followed to the file it names. Where a replacement would change more
  // than the content it writes in place instead, through the file service: a target that is not a regular
  // file (a device), a file with several hard links, and a directory that refuses the temporary file. Throws
  // FileAccessException naming `path` (never the temporary file, which is removed on every failure) and
  // OperationCanceledError. Pool threads only.
  static void Replace(const IFileSystem& fileSystem, const std::string& path, std::span<const std::uint8_t> bytes,
                      std::stop_token cancellation);
};

}  // namespace quorb
