// Routines the container nodes share: runtime choice, temporary files, the environment file, mounts, ids, reaping.
#include "nodes/container/ContainerSupport.h"

#include "core/abstractions/Ulid.h"
#include "core/common/UnicodeText.h"
#include "nodes/common/EnvironmentOverlay.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace quorb {
namespace {

// Supplies the stateless steps around running a docker or podman container: checking text
// parameters, exchanging data through temporary files, and removing the container afterwards. Bad
// parameters come back as failure text, a failed environment file write throws, and cleanup
// swallows its errors so that it cannot replace an earlier outcome. FindEnvFileControlChar has to
// pass before WriteEnvFile, which writes entries unchecked. What ReadIdFile returns can go
// straight to ReapAsync, which falls back to the container name when that text is not an id.
bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Reads errno at the moment of the call, so it must come before any cleanup call that could
// overwrite errno.
std::system_error LastError(const std::string& what) {
  return std::system_error(errno, std::generic_category(), what);
}

}  // namespace

std::optional<std::string> ContainerSupport::CheckRuntime(const std::optional<std::string>& value,
                                                          std::string& runtime) {
  // Only an absent value becomes docker; a blank one trims to an empty text and is refused. The
  // result is stored before the check because the failure text quotes it.
  runtime = std::string(Trim(value.value_or("docker")));
  if (runtime == "docker" || runtime == "podman") {
    return std::nullopt;
  }
  return "runtime must be 'docker' or 'podman', got '" + runtime + "'";
}

std::string ContainerSupport::NotFoundMessage(std::string_view runtime) {
  return std::string(runtime) + " not found on PATH";
}

std::string ContainerSupport::ReserveTempPath(std::string_view kind) {
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path folder = (tmp != nullptr && *tmp != '\0') ? std::filesystem::path(tmp) : "/tmp";
  // The fresh ULID keeps names apart, but nothing holds the path until a caller creates the file.
  return (folder / ("quorb-" + std::string(kind) + "-" + Ulid::NewId())).string();
}

std::string ContainerSupport::WriteEnvFile(const std::map<std::string, std::string>& environment) {
  const std::string path = ReserveTempPath("cenv");
  // The entries A=1 and B=2 become "A=1\nB=2\n". Nothing is escaped, so a newline inside a value
  // would start another entry.
  std::string text;
  for (const auto& [name, value] : environment) {
    text += name;
    text += '=';
    text += value;
    text += '\n';
  }
  // O_EXCL: a file someone placed at the reserved path is never reused or followed.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    throw LastError("cannot create environment file " + path);
  }
  std::size_t written = 0;
  // write may accept fewer bytes than asked, so each pass resumes after those already written.
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      // An interrupted call wrote nothing, so the same range is tried again.
      if (errno == EINTR) continue;
      // The error is captured before close and TryDelete, since either may change errno.
      const std::system_error error = LastError("cannot write environment file " + path);
      ::close(fd);
      TryDelete(path);
      throw error;
    }
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so the path is returned only after
  // close succeeds.
  if (::close(fd) != 0) {
    const std::system_error error = LastError("cannot write environment file " + path);
    TryDelete(path);
    throw error;
  }
  return path;
}

bool ContainerSupport::HasEnvFileControlChar(std::string_view text) {
  // The explicit length 3 keeps the NUL in the set; as a plain C string the literal would end
  // before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::optional<std::string> ContainerSupport::FindEnvFileControlChar(
    const std::map<std::string, std::string>& environment) {
  for (const auto& [name, value] : environment) {
    if (HasEnvFileControlChar(name) || HasEnvFileControlChar(value)) {
      return "environment entry '" + name +
             "' contains a newline or control character and cannot be passed to the container";
    }
  }
  return std::nullopt;
}

std::vector<std::string> ContainerSupport::SplitNonBlankLines(std::string_view text) {
  return EnvironmentOverlay::SplitNonBlankLines(text);
}

ContainerSupport::VolumesResult ContainerSupport::ParseVolumes(const std::optional<std::string>& text) {
  VolumesResult result;
  for (const std::string& line : SplitNonBlankLines(text.value_or(""))) {
    // Only this view is shortened below; line stays whole so that the failure texts can quote it.
    std::string_view t = Trim(line);
    bool readOnly = false;
    // The mode suffix has to go before the split, or its colon would be taken as the separator:
    // "/a:/b:ro" becomes "/a:/b" with readOnly set.
    if (t.size() >= 3 && EndsWith(t, ":ro")) {
      readOnly = true;
      t.remove_suffix(3);
    } else if (t.size() >= 3 && EndsWith(t, ":rw")) {
      t.remove_suffix(3);
    }
    // Splitting at the last colon keeps a drive letter in the host part: "C:\data:/data" splits at
    // index 7. The next check refuses an empty half, so container.front() below has a character to
    // read.
    const std::size_t i = t.rfind(':');
    if (i == std::string_view::npos || i == 0 || i + 1 == t.size()) {
      return {false, {}, "invalid mount (expected host:container[:ro]): '" + line + "'"};
    }
    const std::string_view host = t.substr(0, i);
    const std::string_view container = t.substr(i + 1);
    if (host.find_first_of("/\\") == std::string_view::npos) {
      return {false, {},
              "invalid mount: host must be a path, not a bare name (named volumes are not supported): '" + line + "'"};
    }
    // With "/a:b:/c" the last colon leaves "/a:b" as the host, which is refused here.
    if (HostHasUnsupportedColon(host)) {
      return {false, {},
              "invalid mount: host path must not contain ':' (except a Windows drive letter): '" + line + "'"};
    }
    if (container.front() != '/') {
      return {false, {}, "invalid mount: container path must be absolute (start with '/'): '" + line + "'"};
    }
    result.Mounts.push_back({std::string(host), std::string(container), readOnly});
  }
  result.Success = true;
  return result;
}

bool ContainerSupport::HostHasUnsupportedColon(std::string_view path) {
  // Only ASCII letters name drives.
  if (path.size() >= 2 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
      path[1] == ':') {
    // Dropping the drive prefix leaves later colons to be found: "C:\a" passes, "C:\a:b" does not.
    path.remove_prefix(2);
  }
  return path.find(':') != std::string_view::npos;
}

bool ContainerSupport::IsContainerId(std::string_view text) {
  if (text.size() < 12 || text.size() > 64) {
    return false;
  }
  for (const char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

std::string ContainerSupport::ReadIdFile(const std::string& path) {
  try {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
      return {};
    }
    std::ostringstream content;
    // An empty file sets the fail bit on content, not on stream, and so yields an empty id.
    content << stream.rdbuf();
    if (stream.bad()) {
      return {};
    }
    return std::string(Trim(content.str()));
  } catch (...) {
    return {};
  }
}

void ContainerSupport::ReapAsync(const std::string& runtime, const std::optional<std::string>& containerId,
                                 const std::optional<std::string>& containerName, IProcessRunner& runner,
                                 std::stop_token cancellation) {
  std::string target;
  // An absent id is tested as an empty text, which fails the length check, so the dereference
  // below happens only when an id is present.
  if (IsContainerId(containerId.value_or(""))) {
    target = *containerId;
  } else if (containerName && !containerName->empty()) {
    target = *containerName;
  } else {
    return;
  }
  ProcessRequest request;
  request.FileName = runtime;
  request.Arguments = {"rm", "-f", target};
  request.StandardInput = "";
  request.TimeoutMilliseconds = kReapTimeoutMilliseconds;
  request.MaxCaptureBytes = kMaxCaptureBytes;
  request.StripCredentialEnvironment = true;
  try {
    // The result is dropped, so a removal that exits with an error goes unnoticed by the caller.
    runner.RunAsync(request, std::move(cancellation));
  } catch (...) {
    // A removal that fails leaves nothing more to do; the caller's own outcome stands.
  }
}

void ContainerSupport::TryDelete(const std::string& path) noexcept {
  // The error_code overload reports file system errors instead of throwing them; a missing file is
  // not an error.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace quorb
