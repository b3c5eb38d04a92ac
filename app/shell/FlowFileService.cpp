// Flow files over POSIX calls: whole reads, and writes through a flushed temporary file renamed into place.
#include "app/shell/FlowFileService.h"

#include "core/abstractions/IFileSystem.h"
#include "core/concurrency/Cancellation.h"
#include "core/concurrency/PosixFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

namespace quorb {
namespace {

[[noreturn]] void Fail(const std::string& path, std::error_code error) { throw FileAccessException(path, error); }

// A path that would be cut short at a NUL character is refused rather than used in its shortened form.
void RequireUsable(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    Fail(path, std::make_error_code(std::errc::no_such_file_or_directory));
  }
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes a finished rename durable; a failure here is not reported, since the file already has its new name.
void SyncDirectoryOf(const std::string& path) noexcept {
  const int fd = OpenRetrying(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The file a save replaces: the target of a symbolic link (so the link survives the rename), else the path.
std::string ResolveSaveTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;  // a dangling link: the rename replaces the link itself
  std::string target(resolved);
  std::free(resolved);
  return target;
}

// Writes `text` to a new temporary file beside `target` and flushes it; `mode` (none: the default for new
// files) and, as far as allowed, the owner are copied over. Then `place` gives it its name. On any failure the
// temporary file is removed and FileAccessException(path) is thrown.
template <class Place>
void WriteThroughTemporary(const std::string& path, const std::string& target, std::string_view text,
                           const struct stat* existing, const std::stop_token& cancellation, Place place) {
  const std::string temporary = FlowFileService::TemporaryPathFor(target);
  FileDescriptor file(
      OpenRetrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
  if (file.Get() < 0) Fail(path, LastError());
  std::error_code error;
  try {
    error = FillReplacement(file.Get(), existing, text.data(), text.size(), cancellation);
    const std::error_code closeError = file.Close();
    if (!error) error = closeError;
    if (!error) {
      ThrowIfStopRequested(cancellation);
      error = place(temporary);
    }
  } catch (...) {
    file.Close();
    ::unlink(temporary.c_str());
    throw;
  }
  if (error) {
    ::unlink(temporary.c_str());
    Fail(path, error);
  }
  SyncDirectoryOf(target);
}

}  // namespace

FlowFileService::FlowFileService(std::shared_ptr<const GraphSerializer> serializer)
    : serializer_(std::move(serializer)) {}

std::string FlowFileService::TemporaryPathFor(const std::string& path) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device random;
  std::string name = path + ".tmp-";
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t word = random();
    for (int shift = 28; shift >= 0; shift -= 4) name += kHex[(word >> shift) & 0xF];
  }
  return name;
}

FlowDocument FlowFileService::LoadAsync(const std::string& path,
                                        std::shared_ptr<const INodeDefinitionProvider> definitions,
                                        std::stop_token cancellation) const {
  ThrowIfStopRequested(cancellation);
  RequireUsable(path);
  // Non-blocking open: a FIFO must not hold the caller until some writer appears.
  FileDescriptor file(OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.Get() < 0) Fail(path, LastError());
  struct stat st {};
  if (::fstat(file.Get(), &st) != 0) Fail(path, LastError());
  if (S_ISDIR(st.st_mode)) Fail(path, std::make_error_code(std::errc::is_a_directory));
  std::string text;
  text.resize(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)));
  std::size_t filled = 0;
  for (;;) {
    ThrowIfStopRequested(cancellation);
    if (filled == text.size()) text.resize(text.size() + kIoSliceBytes);  // the file grew, or reports no size
    const std::size_t want = std::min(kIoSliceBytes, text.size() - filled);
    const ssize_t n = ::read(file.Get(), text.data() + filled, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) break;
      Fail(path, LastError());
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  text.resize(filled);
  // The serializer drops one leading byte order mark.
  return serializer_->Deserialize(text, std::move(definitions));
}

void FlowFileService::SaveAsync(const std::string& path, const FlowDocument& document,
                                std::stop_token cancellation) const {
  ThrowIfStopRequested(cancellation);
  RequireUsable(path);
  SaveTextAsync(path, serializer_->Serialize(document), std::move(cancellation));
}

void FlowFileService::SaveTextAsync(const std::string& path, const std::string& text,
                                    std::stop_token cancellation) const {
  ThrowIfStopRequested(cancellation);
  RequireUsable(path);
  const std::string target = ResolveSaveTarget(path);
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) Fail(path, std::make_error_code(std::errc::is_a_directory));
  WriteThroughTemporary(path, target, text, exists ? &st : nullptr, cancellation,
                        [&target](const std::string& temporary) -> std::error_code {
                          if (::rename(temporary.c_str(), target.c_str()) != 0) return LastError();
                          return {};
                        });
}

void FlowFileService::WriteNewAsync(const std::string& path, const FlowDocument& document,
                                    std::stop_token cancellation) const {
  ThrowIfStopRequested(cancellation);
  RequireUsable(path);
  WriteNewTextAsync(path, serializer_->Serialize(document), std::move(cancellation));
}

void FlowFileService::WriteNewTextAsync(const std::string& path, const std::string& text,
                                        std::stop_token cancellation) const {
  ThrowIfStopRequested(cancellation);
  RequireUsable(path);
  WriteThroughTemporary(path, path, text, nullptr, cancellation,
                        [&path](const std::string& temporary) { return MoveNoReplace(temporary, path); });
}

bool FlowFileService::Exists(const std::string& path) const {
  struct stat st {};
  return !path.empty() && path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 &&
         S_ISREG(st.st_mode);
}

}  // namespace quorb
