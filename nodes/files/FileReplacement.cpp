// Replacing a file's content through a temporary file and a rename.
#include "nodes/files/FileReplacement.h"

#include "core/abstractions/Ulid.h"
#include "core/common/TemporarySiblings.h"
#include "core/concurrency/Cancellation.h"
#include "core/concurrency/PosixFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>

namespace quorb {
namespace {

std::string TemporaryPathFor(const std::string& path) {
  std::array<std::uint8_t, 12> random{};
  SecureRandomBytes(random);
  return TemporarySiblings::PathFor(path, random);
}

// The file a link names, or the path itself when it is no link; nothing for a link that leads nowhere.
std::optional<std::string> FollowLinks(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  const std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

// The temporary file until it has been renamed into place; removed when the replacement fails.
class TemporaryFile {
public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
    if (lockFd_ >= 0) ::close(lockFd_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates the file, readable and writable by its owner only until it gets the old file's mode, with its
  // writer lock, which a second descriptor keeps until the file is renamed or removed.
  std::error_code Create() {
    fd_ = TemporarySiblings::Create(path_, 0600);
    if (fd_ < 0) {
      kept_ = true;  // nothing of ours to remove (the name may be someone else's file)
      return LastError();
    }
    lockFd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    return {};
  }

  int Fd() const noexcept { return fd_; }

  std::error_code Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result != 0 && errno != EINTR ? LastError() : std::error_code();
  }

  void Keep() noexcept { kept_ = true; }
  const std::string& Path() const noexcept { return path_; }

private:
  std::string path_;
  int fd_ = -1;
  int lockFd_ = -1;
  bool kept_ = false;
};

}  // namespace

void FileReplacement::Replace(const IFileSystem& fileSystem, const std::string& path,
                              std::span<const std::uint8_t> bytes, std::stop_token cancellation) {
  ThrowIfStopRequested(cancellation);
  const std::optional<std::string> target = FollowLinks(path);
  if (!target) {
    // A dangling link: writing through it creates the file it names, as a plain write would.
    fileSystem.WriteAllBytesAsync(path, bytes, false, cancellation);
    return;
  }
  struct stat old {};
  if (::stat(target->c_str(), &old) != 0) {
    try {
      fileSystem.WriteNewFileAsync(*target, bytes, cancellation);
      return;
    } catch (const FileAccessException& e) {
      // Someone created the file meanwhile: replace theirs like any existing file.
      if (e.Cause() != std::errc::file_exists) throw FileAccessException(path, e.Cause());
    }
    if (::stat(target->c_str(), &old) != 0) throw FileAccessException(path, LastError());
  }
  // A rename would turn a device into a plain file, or split one file of several names into two.
  if (!S_ISREG(old.st_mode) || old.st_nlink > 1) {
    fileSystem.WriteAllBytesAsync(path, bytes, false, cancellation);
    return;
  }

  // What an earlier writer that was killed left beside the target goes first.
  TemporarySiblings::RemoveStale(*target);
  TemporaryFile temporary(TemporaryPathFor(*target));
  if (const std::error_code error = temporary.Create()) {
    // A file one may write in a directory one may not add names to is written in place, as before.
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
      fileSystem.WriteAllBytesAsync(path, bytes, false, cancellation);
      return;
    }
    throw FileAccessException(path, error);
  }
  std::error_code error = FillReplacement(temporary.Fd(), &old, reinterpret_cast<const char*>(bytes.data()),
                                          bytes.size(), cancellation);
  const std::error_code closeError = temporary.Close();
  if (!error) error = closeError;
  if (error) throw FileAccessException(path, error);
  ThrowIfStopRequested(cancellation);
  if (::rename(temporary.Path().c_str(), target->c_str()) != 0) throw FileAccessException(path, LastError());
  temporary.Keep();
}

}  // namespace quorb
