// The file service: existence tests, lazy listings, whole-file reads and writes, no-overwrite new files.
#pragma once

#include "core/abstractions/Fwd.h"
#include "core/common/Error.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace quorb {

// A failed read, write or directory creation. The message is "file access failed: " and the path as the
// caller passed it (for a new file the destination, never its temporary file); the operating system's error
// is kept as the cause and is not part of that message. Services that speak to people directly give their
// own message instead.
class FileAccessException : public Error {
public:
  FileAccessException(std::string path, std::error_code cause)
      : Error("file access failed: " + path), path_(std::move(path)), cause_(cause) {}

  // The same failure told in a message of the caller's own (one that names the reason, for people).
  FileAccessException(std::string path, std::error_code cause, const std::string& message)
      : Error(message), path_(std::move(path)), cause_(cause) {}

  // The path of the failed operation. Thread-safe.
  const std::string& Path() const noexcept { return path_; }

  // The operating system's error. Thread-safe.
  std::error_code Cause() const noexcept { return cause_; }

private:
  std::string path_;
  std::error_code cause_;
};

// One pull-based listing in progress: each call hands out the next path, or nothing at the end.
class IPathCursor {
public:
  virtual ~IPathCursor() = default;

  // The next path, or nothing once the listing has ended; may throw the listing's error. One thread at a time.
  virtual std::optional<std::string> Next() = 0;
};

// A lazy, single-pass sequence of paths: nothing is read before the first element is asked for, and asking
// whether it holds anything reads one entry. Usable once in a range-for; move-only. One thread at a time.
class PathSequence {
public:
  class Iterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string*;
    using reference = const std::string&;

    Iterator() = default;
    const std::string& operator*() const { return *owner_->current_; }
    const std::string* operator->() const { return &*owner_->current_; }
    Iterator& operator++() {
      owner_->Advance();
      if (!owner_->current_) owner_ = nullptr;
      return *this;
    }
    void operator++(int) { ++*this; }
    friend bool operator==(const Iterator& a, const Iterator& b) noexcept { return a.owner_ == b.owner_; }

  private:
    friend class PathSequence;
    explicit Iterator(PathSequence* owner) : owner_(owner) {}
    PathSequence* owner_ = nullptr;
  };

  // An empty sequence.
  PathSequence() = default;
  explicit PathSequence(std::unique_ptr<IPathCursor> cursor) : cursor_(std::move(cursor)) {}

  PathSequence(PathSequence&&) noexcept = default;
  PathSequence& operator=(PathSequence&&) noexcept = default;

  // Reads the first element (once) and returns an iterator at it. One thread at a time.
  Iterator begin() {
    if (!started_) {
      started_ = true;
      Advance();
    }
    return current_ ? Iterator(this) : Iterator();
  }
  Iterator end() noexcept { return Iterator(); }

  // The next path, or nothing at the end; the pull form of the iteration (do not mix the two).
  // One thread at a time.
  std::optional<std::string> Next() {
    started_ = true;
    Advance();
    return current_;
  }

private:
  void Advance() { current_ = cursor_ ? cursor_->Next() : std::nullopt; }

  std::unique_ptr<IPathCursor> cursor_;
  std::optional<std::string> current_;
  bool started_ = false;
};

// The one file service of the application; paths are used as given (never resolved or normalised). Reads and
// writes report input/output and access failures as FileAccessException; listings of a missing directory are
// empty. The `…Async` operations block the calling thread and must not run on the UI thread; a stopped token
// ends them with OperationCanceledError. Implementations keep no state: every operation is thread-safe.
class IFileSystem {
public:
  virtual ~IFileSystem() = default;

  // True when a regular file exists at the path (links followed); false for a directory, a missing, empty or
  // unusable path. Never throws. Thread-safe.
  virtual bool FileExists(const std::string& path) const = 0;

  // True when a directory exists at the path (links followed); false otherwise. Never throws. Thread-safe.
  virtual bool DirectoryExists(const std::string& path) const = 0;

  // The file's current size in bytes; throws std::filesystem::filesystem_error (the platform's error) when
  // the file is missing, is a directory or cannot be examined. Thread-safe.
  virtual std::int64_t GetFileLength(const std::string& path) const = 0;

  // The regular files directly in the directory whose names match `pattern` ("*" any run of characters, "?"
  // one character, case-sensitive), hidden ones included, in the order the directory lists them, each as the
  // directory joined with the name. Links are neither listed nor followed. Empty when the directory does not
  // exist; any other failure is thrown as std::filesystem::filesystem_error while the sequence is read.
  // Thread-safe (each sequence: one thread at a time).
  virtual PathSequence EnumerateFiles(const std::string& directory, std::string_view pattern) const = 0;

  // The directories directly in the directory (hidden ones included, listing order, links neither listed nor
  // followed); empty and failing as EnumerateFiles. Thread-safe (each sequence: one thread at a time).
  virtual PathSequence EnumerateDirectories(const std::string& directory) const = 0;

  // The whole content: as many bytes as the file had when it was opened (fewer when it shrank meanwhile).
  // Throws FileAccessException (a missing file included) or OperationCanceledError. Thread-safe.
  virtual Bytes ReadAllBytesAsync(const std::string& path, std::stop_token cancellation) const = 0;

  // Writes the bytes to the file, appending (the file created when missing) or replacing its content; a
  // missing parent directory is an error. Throws FileAccessException or OperationCanceledError. Thread-safe.
  virtual void WriteAllBytesAsync(const std::string& path, std::span<const std::uint8_t> bytes, bool append,
                                  std::stop_token cancellation) const = 0;

  // Writes the bytes to a new temporary file "<path>.<32 lower-case hex digits>.tmp" beside the target and
  // moves it into place without ever replacing an existing file, so the target is either untouched or created
  // complete. An existing target (also one a concurrent writer created first) throws FileAccessException for
  // `path`; on every failure the temporary file is removed. Throws FileAccessException or
  // OperationCanceledError. Thread-safe.
  virtual void WriteNewFileAsync(const std::string& path, std::span<const std::uint8_t> bytes,
                                 std::stop_token cancellation) const = 0;

  // Creates the directory and every missing parent; an existing directory is no error. Throws
  // FileAccessException. Thread-safe.
  virtual void CreateDirectory(const std::string& path) const = 0;
};

// The bytes of a UTF-8 text, for the write operations. Thread-safe.
inline std::span<const std::uint8_t> AsBytes(std::string_view text) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace quorb
