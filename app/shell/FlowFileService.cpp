// Flow files over POSIX calls: bounded reads, and writes through a flushed temporary file renamed into place
// (in place where the file's other names or its folder require it).
#include "app/shell/FlowFileService.h"

#include "core/abstractions/IFileSystem.h"
#include "core/concurrency/Cancellation.h"
#include "core/concurrency/PosixFile.h"
#include "core/serialization/FlowFileReader.h"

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
#include <optional>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

namespace quorb {
namespace {

// "cannot write flow file '<path>': <the system's reason>".
[[noreturn]] void FailWrite(const std::string& path, std::error_code cause) {
  throw FileAccessException(path, cause, "cannot write flow file '" + path + "': " + cause.message());
}

[[noreturn]] void FailWrite(const std::string& path, std::errc cause, const std::string& why) {
  throw FileAccessException(path, std::make_error_code(cause), "cannot write flow file '" + path + "': " + why);
}

// The answers of a file or folder that may not be changed by this user (or on this file system).
bool IsRefusal(std::error_code error) {
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
         error == std::errc::read_only_file_system;
}

// A path that would be cut short at a NUL character is refused rather than used in its shortened form.
void RequireUsable(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) {
    FailWrite(path, std::errc::no_such_file_or_directory, "No such file or directory");
  }
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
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

// How far a write through a temporary file got when it failed.
enum class TemporaryStep { Created, Filled, Placed };

struct TemporaryFailure {
  TemporaryStep step = TemporaryStep::Placed;
  std::error_code error;
};

// Writes `text` to a new temporary file beside `target` and flushes it; `mode` (none: the default for new
// files) and, as far as allowed, the owner are copied over. Then `place` gives it its name. Returns the step
// that failed and its error (none on success); the temporary file is removed on every failure, also when
// stopped (OperationCanceledError passes).
template <class Place>
std::optional<TemporaryFailure> WriteThroughTemporary(const std::string& target, std::string_view text,
                                                      const struct stat* existing,
                                                      const std::stop_token& cancellation, Place place) {
  const std::string temporary = FlowFileService::TemporaryPathFor(target);
  FileDescriptor file(
      OpenRetrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
  if (file.Get() < 0) return TemporaryFailure{TemporaryStep::Created, LastError()};
  TemporaryFailure failure{TemporaryStep::Filled, {}};
  try {
    failure.error = FillReplacement(file.Get(), existing, text.data(), text.size(), cancellation);
    const std::error_code closeError = file.Close();
    if (!failure.error) failure.error = closeError;
    if (!failure.error) {
      ThrowIfStopRequested(cancellation);
      failure = TemporaryFailure{TemporaryStep::Placed, place(temporary)};
    }
  } catch (...) {
    file.Close();
    ::unlink(temporary.c_str());
    throw;
  }
  if (failure.error) {
    ::unlink(temporary.c_str());
    return failure;
  }
  SyncDirectoryOf(target);
  return std::nullopt;
}

// Replaces the content of the open file `fd` with `text`: cut to nothing, written, flushed. Not stopped
// midway: once the old content is gone, the new one is written whole.
std::error_code WriteInPlace(int fd, std::string_view text) {
  if (::ftruncate(fd, 0) != 0) return LastError();
  if (const std::error_code error = WriteAllSliced(fd, text.data(), text.size(), {})) return error;
  if (::fsync(fd) != 0) return LastError();
  return {};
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
  // The serializer drops one leading byte order mark.
  return serializer_->Deserialize(FlowFileReader::Read(path, std::move(cancellation)), std::move(definitions));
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
  const auto rename = [&target](const std::string& temporary) -> std::error_code {
    if (::rename(temporary.c_str(), target.c_str()) != 0) return LastError();
    return {};
  };
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) FailWrite(path, LastError());
    if (const auto failure = WriteThroughTemporary(target, text, nullptr, cancellation, rename)) {
      FailWrite(path, failure->error);
    }
    return;
  }
  if (S_ISDIR(st.st_mode)) FailWrite(path, std::errc::is_a_directory, "Is a directory");
  // Replacing a device or a pipe by a file is never what a save means.
  if (!S_ISREG(st.st_mode)) FailWrite(path, std::errc::not_supported, "not a regular file");

  // Opened for writing first: a file its owner made read-only stays untouched, whatever its folder allows.
  FileDescriptor file(OpenRetrying(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.Get() < 0) {
    const std::error_code error = LastError();
    if (IsRefusal(error)) throw FileAccessException(path, error, "'" + FileNameOf(path) + "' is read-only");
    FailWrite(path, error);
  }
  // A file with other names keeps them only when its own content changes; so does one whose folder refuses
  // the temporary file (or its rename) but lets the file itself be written.
  if (st.st_nlink <= 1) {
    const auto failure = WriteThroughTemporary(target, text, &st, cancellation, rename);
    if (!failure) return;
    if (failure->step == TemporaryStep::Filled || !IsRefusal(failure->error)) FailWrite(path, failure->error);
  }
  ThrowIfStopRequested(cancellation);
  std::error_code error = WriteInPlace(file.Get(), text);
  const std::error_code closeError = file.Close();
  if (!error) error = closeError;
  if (error) FailWrite(path, error);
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
  const auto moveIn = [&path](const std::string& temporary) { return MoveNoReplace(temporary, path); };
  if (const auto failure = WriteThroughTemporary(path, text, nullptr, cancellation, moveIn)) {
    FailWrite(path, failure->error);
  }
}

bool FlowFileService::Exists(const std::string& path) const {
  struct stat st {};
  return !path.empty() && path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 &&
         S_ISREG(st.st_mode);
}

}  // namespace quorb
