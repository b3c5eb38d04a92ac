// Reading a flow file's text from the disk.
#include "core/serialization/FlowFileReader.h"

#include "core/abstractions/IFileSystem.h"
#include "core/concurrency/PosixFile.h"
#include "core/serialization/FlowFormatDetector.h"
#include "core/serialization/yaml/FlowErrors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>

namespace quorb {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The most a file may hold: the limit, and a byte order mark before it.
constexpr std::size_t kMaxFileBytes = kMaxFlowTextBytes + kByteOrderMark.size();

[[noreturn]] void Fail(const std::string& path, std::error_code cause, const std::string& why) {
  throw FileAccessException(path, cause, FlowFileReader::Message(path, why));
}

[[noreturn]] void FailNotRegular(const std::string& path, mode_t mode) {
  Fail(path, std::make_error_code(S_ISDIR(mode) ? std::errc::is_a_directory : std::errc::not_supported),
       "not a regular file");
}

[[noreturn]] void FailWithErrno(const std::string& path) {
  const std::error_code cause = LastError();
  Fail(path, cause, cause.message());
}

}  // namespace

std::string FlowFileReader::Message(const std::string& path, const std::string& why) {
  return "cannot read flow file '" + path + "': " + why;
}

std::string FlowFileReader::Read(const std::string& path, std::stop_token cancellation) {
  ThrowIfStopRequested(cancellation);
  if (path.empty() || path.find('\0') != std::string::npos) {
    Fail(path, std::make_error_code(std::errc::no_such_file_or_directory), "No such file or directory");
  }
  // Opening a device can have effects of its own and a FIFO's open can wait for a writer: refused before
  // opening, and opened without blocking in case the path changed meanwhile.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) FailNotRegular(path, info.st_mode);
  FileDescriptor file(OpenRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.Get() < 0) FailWithErrno(path);
  if (::fstat(file.Get(), &info) != 0) FailWithErrno(path);
  if (!S_ISREG(info.st_mode)) FailNotRegular(path, info.st_mode);

  // The reported size is only a first guess (the file may grow, or be sparse and huge). Reading stops one byte
  // past the most a YAML flow may hold; only a JSON flow, which has no size limit, is read on to its end.
  const std::size_t cap = kMaxFileBytes + 1;
  const std::size_t reported = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
  bool capped = true;
  std::string text;
  text.resize(std::min(reported, cap));
  std::size_t filled = 0;
  for (;;) {
    ThrowIfStopRequested(cancellation);
    if (filled == text.size()) {
      if (capped && filled == cap) {
        // A text whose first 8 MiB are blank is taken as YAML here.
        if (FlowFormatDetector::Detect(text) == FlowFormat::Yaml) break;
        capped = false;
        if (reported > text.size()) text.resize(reported);
      }
      if (filled == text.size()) text.resize(capped ? std::min(cap, filled + kIoSliceBytes) : filled + kIoSliceBytes);
    }
    const ssize_t n = ::read(file.Get(), text.data() + filled, std::min(kIoSliceBytes, text.size() - filled));
    if (n < 0) {
      if (errno == EINTR) continue;
      FailWithErrno(path);
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  text.resize(filled);
  const std::size_t mark = std::string_view(text).starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  if (capped && text.size() - mark > kMaxFlowTextBytes && FlowFormatDetector::Detect(text) == FlowFormat::Yaml) {
    throw FlowErrors::DocumentTooLarge();
  }
  return text;
}

}  // namespace quorb
