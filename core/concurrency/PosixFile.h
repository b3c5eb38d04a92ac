// Small POSIX file helpers shared by the file services: an owned descriptor, EINTR-safe open, sliced writes.
#pragma once

#include "core/concurrency/Cancellation.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <stop_token>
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

}  // namespace quorb
