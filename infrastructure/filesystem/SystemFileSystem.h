// The file service over the operating system's calls.
#pragma once

#include "core/abstractions/IFileSystem.h"

namespace quorb {

// The only IFileSystem: stateless, built once by the composition root and shared. Paths are used as given; a
// path holding a NUL character is unusable (false, an empty listing, or an error), never cut short.
//
// Listings use the entry types the directory reports without following links, so a walk over them never
// leaves the tree it started in and a link loop cannot make it endless. Reads open the file without waiting
// on a writer (a FIFO reads as empty) and read only the length the file had when opened. New files are
// written to a temporary file, flushed to the disk, and moved with renameat2(RENAME_NOREPLACE) — or, where
// the file system lacks it, link + unlink — so an existing file is never replaced, also when two writers race.
class SystemFileSystem final : public IFileSystem {
public:
  // See IFileSystem. Thread-safe.
  bool FileExists(const std::string& path) const override;
  bool DirectoryExists(const std::string& path) const override;
  std::int64_t GetFileLength(const std::string& path) const override;
  PathSequence EnumerateFiles(const std::string& directory, std::string_view pattern) const override;
  PathSequence EnumerateDirectories(const std::string& directory) const override;
  Bytes ReadAllBytesAsync(const std::string& path, std::stop_token cancellation) const override;
  void WriteAllBytesAsync(const std::string& path, std::span<const std::uint8_t> bytes, bool append,
                          std::stop_token cancellation) const override;
  void WriteNewFileAsync(const std::string& path, std::span<const std::uint8_t> bytes,
                         std::stop_token cancellation) const override;
  void CreateDirectory(const std::string& path) const override;

  // The temporary path WriteNewFileAsync uses for `path`: the path, ".", 32 lower-case hexadecimal digits
  // (24 of fresh secure random bits and 8 that mark the file as ours, see TemporarySiblings), ".tmp".
  // WriteNewFileAsync first removes the ones a killed writer left beside `path`. Thread-safe.
  static std::string TemporaryPathFor(const std::string& path);
};

}  // namespace quorb
