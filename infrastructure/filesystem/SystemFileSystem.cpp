// The file service over POSIX calls: stat, opendir/readdir, open/read/write, renameat2.
#include "infrastructure/filesystem/SystemFileSystem.h"

#include "core/common/TemporarySiblings.h"

#include "core/abstractions/Ulid.h"
#include "core/concurrency/Cancellation.h"
#include "core/concurrency/PosixFile.h"
#include "infrastructure/filesystem/Wildcard.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <utility>

namespace quorb {
namespace {

// A path that would be cut short at a NUL character is refused rather than used in its shortened form.
bool Usable(const std::string& path) { return !path.empty() && path.find('\0') == std::string::npos; }

// Writes every byte, slice by slice, checking the token before each slice. Returns the first write error.
std::error_code WriteAll(int fd, std::span<const std::uint8_t> bytes, const std::stop_token& cancellation) {
  const std::error_code error =
      WriteAllSliced(fd, reinterpret_cast<const char*>(bytes.data()), bytes.size(), cancellation);
  if (!error) ThrowIfStopRequested(cancellation);
  return error;
}

std::string Join(const std::string& directory, const char* name) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

// Lists one directory lazily; the directory is opened at the first pull.
class DirectoryCursor final : public IPathCursor {
public:
  enum class Want { Files, Directories };

  DirectoryCursor(std::string directory, std::string pattern, Want want)
      : directory_(std::move(directory)), pattern_(std::move(pattern)), want_(want) {}

  ~DirectoryCursor() override {
    if (dir_ != nullptr) ::closedir(dir_);
  }

  std::optional<std::string> Next() override {
    if (done_) return std::nullopt;
    if (dir_ == nullptr && !Open()) return std::nullopt;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir_);
      if (entry == nullptr) {
        const int error = errno;
        Finish();
        if (error != 0) Fail(std::error_code(error, std::system_category()));
        return std::nullopt;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (!HasWantedType(*entry)) continue;
      if (want_ == Want::Files && !MatchesWildcard(name, pattern_)) continue;
      return Join(directory_, entry->d_name);
    }
  }

private:
  bool Open() {
    if (!Usable(directory_)) {
      done_ = true;
      return false;
    }
    dir_ = ::opendir(directory_.c_str());
    if (dir_ != nullptr) return true;
    const std::error_code error = LastError();
    done_ = true;
    // A directory that is not there (or is not a directory) lists nothing.
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) return false;
    Fail(error);
  }

  // The entry's own type: a link counts as neither a file nor a directory.
  bool HasWantedType(const dirent& entry) const {
    unsigned char type = entry.d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(dir_), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;  // vanished
      if (S_ISREG(st.st_mode)) type = DT_REG;
      else if (S_ISDIR(st.st_mode)) type = DT_DIR;
    }
    return want_ == Want::Files ? type == DT_REG : type == DT_DIR;
  }

  void Finish() {
    done_ = true;
    if (dir_ != nullptr) ::closedir(dir_);
    dir_ = nullptr;
  }

  [[noreturn]] void Fail(std::error_code error) const {
    throw std::filesystem::filesystem_error("cannot list directory", directory_, error);
  }

  std::string directory_;
  std::string pattern_;
  Want want_;
  DIR* dir_ = nullptr;
  bool done_ = false;
};

// Deletes the file when one is there; every error is ignored (this runs on the way out of a failure).
void TryDelete(const std::string& path) noexcept {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
}

}  // namespace

bool SystemFileSystem::FileExists(const std::string& path) const {
  struct stat st {};
  return Usable(path) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SystemFileSystem::DirectoryExists(const std::string& path) const {
  struct stat st {};
  return Usable(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::int64_t SystemFileSystem::GetFileLength(const std::string& path) const {
  struct stat st {};
  std::error_code error;
  if (!Usable(path)) {
    error = std::make_error_code(std::errc::no_such_file_or_directory);
  } else if (::stat(path.c_str(), &st) != 0) {
    error = LastError();
  } else if (S_ISDIR(st.st_mode)) {
    error = std::make_error_code(std::errc::is_a_directory);
  } else {
    return static_cast<std::int64_t>(st.st_size);
  }
  throw std::filesystem::filesystem_error("cannot get the file length", path, error);
}

PathSequence SystemFileSystem::EnumerateFiles(const std::string& directory, std::string_view pattern) const {
  return PathSequence(
      std::make_unique<DirectoryCursor>(directory, std::string(pattern), DirectoryCursor::Want::Files));
}

PathSequence SystemFileSystem::EnumerateDirectories(const std::string& directory) const {
  return PathSequence(std::make_unique<DirectoryCursor>(directory, "*", DirectoryCursor::Want::Directories));
}

Bytes SystemFileSystem::ReadAllBytesAsync(const std::string& path, std::stop_token cancellation) const {
  ThrowIfStopRequested(cancellation);
  if (!Usable(path)) throw FileAccessException(path, std::make_error_code(std::errc::no_such_file_or_directory));
  // Non-blocking open: a FIFO must not hold the caller until some writer appears.
  FileDescriptor file(OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.Get() < 0) throw FileAccessException(path, LastError());
  struct stat st {};
  if (::fstat(file.Get(), &st) != 0) throw FileAccessException(path, LastError());
  if (S_ISDIR(st.st_mode)) throw FileAccessException(path, std::make_error_code(std::errc::is_a_directory));

  Bytes buffer(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)));
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    ThrowIfStopRequested(cancellation);
    const std::size_t want = std::min(kIoSliceBytes, buffer.size() - filled);
    const ssize_t n = ::read(file.Get(), buffer.data() + filled, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) break;  // a special file with nothing to give now: it had nothing when opened
      throw FileAccessException(path, LastError());
    }
    if (n == 0) break;  // the file shrank since it was opened
    filled += static_cast<std::size_t>(n);
  }
  if (const std::error_code error = file.Close()) throw FileAccessException(path, error);
  buffer.resize(filled);
  return buffer;
}

void SystemFileSystem::WriteAllBytesAsync(const std::string& path, std::span<const std::uint8_t> bytes, bool append,
                                          std::stop_token cancellation) const {
  ThrowIfStopRequested(cancellation);
  if (!Usable(path)) throw FileAccessException(path, std::make_error_code(std::errc::no_such_file_or_directory));
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | (append ? O_APPEND : O_TRUNC);
  FileDescriptor file(OpenRetrying(path.c_str(), flags, 0666));
  if (file.Get() < 0) throw FileAccessException(path, LastError());
  if (const std::error_code error = WriteAll(file.Get(), bytes, cancellation)) throw FileAccessException(path, error);
  if (const std::error_code error = file.Close()) throw FileAccessException(path, error);
}

void SystemFileSystem::WriteNewFileAsync(const std::string& path, std::span<const std::uint8_t> bytes,
                                         std::stop_token cancellation) const {
  ThrowIfStopRequested(cancellation);
  if (!Usable(path)) throw FileAccessException(path, std::make_error_code(std::errc::no_such_file_or_directory));
  // What an earlier writer that was killed left beside the target goes first.
  TemporarySiblings::RemoveStale(path);
  const std::string temporary = TemporaryPathFor(path);
  // O_EXCL: the temporary file is always our own new file. When its name is taken (someone else's file),
  // fail without touching it.
  FileDescriptor file(TemporarySiblings::Create(temporary, 0666));
  if (file.Get() < 0) throw FileAccessException(path, LastError());
  // Keeps the writer lock after the file is closed, until it has its name.
  const FileDescriptor lock(::fcntl(file.Get(), F_DUPFD_CLOEXEC, 0));
  std::error_code error;
  try {
    error = WriteAll(file.Get(), bytes, cancellation);
    // On the disk before it gets its name, so the target never shows up half-written after a crash.
    if (!error && ::fsync(file.Get()) != 0) error = LastError();
    const std::error_code closeError = file.Close();
    if (!error) error = closeError;
    if (!error) {
      ThrowIfStopRequested(cancellation);
      error = MoveNoReplace(temporary, path);
    }
  } catch (...) {
    file.Close();
    TryDelete(temporary);
    throw;
  }
  if (error) {
    TryDelete(temporary);
    throw FileAccessException(path, error);
  }
}

void SystemFileSystem::CreateDirectory(const std::string& path) const {
  std::error_code error;
  if (!Usable(path)) {
    error = std::make_error_code(std::errc::no_such_file_or_directory);
  } else {
    std::filesystem::create_directories(path, error);
    // An existing directory (also one a concurrent caller just made) is success; anything else at the path
    // is not.
    if (!error && !DirectoryExists(path)) error = std::make_error_code(std::errc::not_a_directory);
  }
  if (error) throw FileAccessException(path, error);
}

std::string SystemFileSystem::TemporaryPathFor(const std::string& path) {
  std::array<std::uint8_t, 12> random{};
  SecureRandomBytes(random);
  return TemporarySiblings::PathFor(path, random);
}

}  // namespace quorb
