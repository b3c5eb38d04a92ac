// Small POSIX file helpers shared by the file services: an owned descriptor, EINTR-safe open, sliced writes,
// and the steps of replacing a file through a temporary one.
#pragma once

#include "core/concurrency/Cancellation.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <stop_token>
#include <string>
#include <system_error>

namespace quorb {

// Reads and writes go in slices of this size so that a stop request is noticed between them.
inline constexpr std::size_t kIoSliceBytes = std::size_t{1} << 20;

// errno as an error code. Thread-safe.
inline std::error_code LastError() { return {errno, std::system_category()}; }

// Owns one open descriptor and closes it once.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Close(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const noexcept { return fd_; }

  // Closes the descriptor; the error of the close, or none.
  std::error_code Close() noexcept {
    if (fd_ < 0) return {};
    const int result = ::close(fd_);
    fd_ = -1;
    // After EINTR the descriptor is already released on Linux; a retry could close someone else's.
    if (result != 0 && errno != EINTR) return LastError();
    return {};
  }

private:
  int fd_;
};

// open(2), repeated while interrupted by a signal. Thread-safe.
inline int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes every byte, slice by slice, checking the token before each slice (throws when it is stopped). Returns
// the first write error. Thread-safe.
inline std::error_code WriteAllSliced(int fd, const char* data, std::size_t size, const std::stop_token& cancellation) {
  std::size_t done = 0;
  while (done < size) {
    ThrowIfStopRequested(cancellation);
    const std::size_t want = std::min(kIoSliceBytes, size - done);
    const ssize_t n = ::write(fd, data + done, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Fills the temporary file `fd` that is to take a file's place: the replaced file's owner (as far as
// permitted; else at least its group) and permission bits when `replaced` is given, then every byte, flushed
// to the disk so that the name never shows a half-written file after a crash. Returns the first error; throws
// OperationCanceledError when stopped. Thread-safe.
inline std::error_code FillReplacement(int fd, const struct stat* replaced, const char* data, std::size_t size,
                                       const std::stop_token& cancellation) {
  std::error_code error;
  if (replaced != nullptr) {
    // Owner first: changing it may clear the set-id bits the mode then restores. Only a privileged process may
    // hand a file to someone else, so failing that is no error.
    if (::fchown(fd, replaced->st_uid, replaced->st_gid) != 0) {
      (void)::fchown(fd, static_cast<uid_t>(-1), replaced->st_gid);
    }
    if (::fchmod(fd, replaced->st_mode & 07777) != 0) error = LastError();
  }
  if (!error) error = WriteAllSliced(fd, data, size, cancellation);
  if (!error && ::fsync(fd) != 0) error = LastError();
  return error;
}

// Moves `from` to `to` unless `to` exists (EEXIST then). Where the file system cannot rename without
// replacing, a hard link is made, which also only succeeds while the name is free. Thread-safe.
inline std::error_code MoveNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return LastError();
  if (::link(from.c_str(), to.c_str()) != 0) return LastError();
  ::unlink(from.c_str());
  return {};
}

}  // namespace quorb
