// The secret store's cross-process lock: an exclusive advisory lock on a file in a private directory.
#include "secrets/SecretMutationLock.h"

#include "core/abstractions/IPlatformSecretStore.h"
#include "core/common/UnicodeText.h"
#include "infrastructure/process/SystemProcessRunner.h"
#include "secrets/BudgetText.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorb {

// Lets one holder at a time, across processes, work under a lock file. Constructing the lock
// settles the path and prepares its directory, running two small tools to compare owners; Acquire
// then opens the file and polls for the lock until its budget is spent. The open descriptor is the
// lock: it passes into Held, and closing it here releases the lock. Exchanging it for -1 makes a
// second Dispose do nothing, so a descriptor number reused elsewhere is not closed by mistake.
void ISecretMutationLock::Held::Dispose() noexcept {
  if (fd_ >= 0) {
    ::close(std::exchange(fd_, -1));
  }
}

namespace {

// Tests only that the file exists, not that it can be run; a tool that fails to start later counts
// as no value in RunForUnsignedInt.
std::string ResolveTool(std::string_view name) {
  for (const char* dir : {"/usr/bin/", "/bin/"}) {
    std::string candidate = std::string(dir) + std::string(name);
    if (::access(candidate.c_str(), F_OK) == 0) {
      return candidate;
    }
  }
  return std::string(name);
}

// Surrounding blanks and a leading sign are allowed; "-0" is zero, any other negative number is no value.
std::optional<std::uint32_t> ParseUnsigned32(std::string_view text) {
  const std::string_view trimmed = Trim(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < trimmed.size() && (trimmed[i] == '+' || trimmed[i] == '-')) {
    negative = trimmed[i] == '-';
    ++i;
  }
  // Empty text or a lone sign has no digits. Without this check it would come out as 0, which is
  // root's uid, and could make the ownership check fail wrongly.
  if (i == trimmed.size()) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (; i < trimmed.size(); ++i) {
    const char c = trimmed[i];
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the value is at most 4294967295 before the next multiplication
    // and the 64-bit sum cannot overflow. "4294967295" is accepted and "4294967296" is no value.
    if (value > UINT32_MAX) {
      return std::nullopt;
    }
  }
  if (negative && value != 0) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Runs a small tool and reads one unsigned number from its output; any trouble is no value, so a system
// without the tool, or where it misbehaves, still gets a working lock.
std::optional<std::uint32_t> RunForUnsignedInt(const std::string& tool, std::vector<std::string> arguments) {
  try {
    ProcessRequest request;
    request.FileName = tool;
    request.Arguments = std::move(arguments);
    request.StandardInput = std::string();
    request.TimeoutMilliseconds = SecretMutationLock::kToolTimeoutMilliseconds;
    request.MaxCaptureBytes = 4096;
    SystemProcessRunner runner;
    const ProcessResult result = runner.RunAsync(request, {});
    if (result.TimedOut || result.ExitCode != 0) {
      return std::nullopt;
    }
    // The tools end their output with a newline; "1000\n" is trimmed and gives 1000.
    return ParseUnsigned32(result.StdOut);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The path as one shell word, so a suggested command stays one command whatever the path holds.
std::string ShellQuote(const std::string& text) {
  // Empty text is not plain, because unquoted it would vanish from the command instead of being an
  // argument. Bytes outside this ASCII set, such as those of accented letters, lead to quoting.
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("@%_+=:,./-").find(c) != std::string_view::npos;
  });
  if (plain) {
    return text;
  }
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and a new one opened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

// Refuses only when both ids are known and differ: owner 0 with current user 1000 throws, while
// owner 0 with no answer from `id` passes.
void VerifyOwnership(const std::string& directory, const SecretLockTools& tools) {
  const std::optional<std::uint32_t> owner = RunForUnsignedInt(tools.Stat, {"-c", "%u", directory});
  const std::optional<std::uint32_t> current = RunForUnsignedInt(tools.Id, {"-u"});
  if (!owner || !current || *owner == *current) {
    return;
  }
  const std::string uid = std::to_string(*current);
  const std::string quoted = ShellQuote(directory);
  throw SecretStoreException(
      directory, "secret lock directory '" + directory + "' is owned by uid " + std::to_string(*owner) +
                     ", not the current uid " + uid + " " +
                     "(e.g. left behind by a root-run install) - remove it or chown it to the current user, " +
                     "e.g. `sudo rm -rf " + quoted + "` or `sudo chown -R " + uid + ":" + uid + " " + quoted +
                     "`, then retry");
}

[[noreturn]] void ThrowFileSystemError(const std::string& what, const std::string& path, int error) {
  throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Creates the directory (missing parents with the default mode, the directory itself with 0700, so it is
// never open to others even for a moment), refuses a symbolic link, checks the owner and narrows the mode.
void PrepareDirectory(const std::string& directory, const SecretLockTools& tools) {
  const std::filesystem::path dir(directory);
  // A bare relative name has no parent to create, and the root directory is its own parent.
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    std::filesystem::create_directories(dir.parent_path());
  }
  // EEXIST is accepted because an earlier run or another process starting now may have made the
  // directory; the checks below then judge whatever is there.
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    ThrowFileSystemError("cannot create the secret lock directory", directory, errno);
  }
  struct stat info {};
  // lstat describes the link itself; stat would follow it, and the symlink test below could never
  // be true.
  if (::lstat(directory.c_str(), &info) != 0) {
    ThrowFileSystemError("cannot inspect the secret lock directory", directory, errno);
  }
  // Tested before the directory check, since a link is not a directory to lstat and would
  // otherwise get the less precise error.
  if (S_ISLNK(info.st_mode)) {
    throw SecretStoreException(directory, "secret lock directory must not be a symlink");
  }
  if (!S_ISDIR(info.st_mode)) {
    ThrowFileSystemError("the secret lock directory is not a directory", directory, ENOTDIR);
  }
  VerifyOwnership(directory, tools);
  // Opened without following links, so the mode lands on the directory that was checked.
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fchmod(fd, 0700);
    ::close(fd);
  }
}

// A path without a directory part, such as "secrets.lock", gives "." so that mkdir and lstat
// receive a usable name.
std::string DirectoryOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

const SecretLockTools& SecretLockTools::Resolved() {
  static const SecretLockTools tools{ResolveTool("stat"), ResolveTool("id")};
  return tools;
}

SecretMutationLock::SecretMutationLock() : SecretMutationLock(DefaultLockPath(), kDefaultBudget) {}

SecretMutationLock::SecretMutationLock(std::string path, std::chrono::milliseconds budget)
    : SecretMutationLock(std::move(path), budget, SecretLockTools::Resolved()) {}

SecretMutationLock::SecretMutationLock(std::string path, std::chrono::milliseconds budget, SecretLockTools tools)
    : path_(std::move(path)), budget_(budget) {
  // `path` has been moved from by now, so the member is read. A throw here means no lock object
  // exists; Acquire itself never creates the directory.
  PrepareDirectory(DirectoryOf(path_), tools);
}

std::string SecretMutationLock::DefaultLockPath() {
  std::string home;
  if (const char* env = std::getenv("HOME"); env != nullptr && *env != '\0') {
    home = env;
  } else {
    // getpwuid_r places the entry's strings in this buffer, so pw_dir is copied into `home` before
    // the buffer goes away. A zero return with `found` still null means the user has no entry.
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
      home = found->pw_dir;
    }
  }
  return (std::filesystem::path(home) / ".local" / "state" / "quorb" / "secrets.lock").string();
}

ISecretMutationLock::Held SecretMutationLock::Acquire() {
  using Clock = std::chrono::steady_clock;
  // The steady clock keeps the budget unaffected by changes to the system time.
  const Clock::time_point deadline = Clock::now() + budget_;
  std::chrono::milliseconds delay{10};
  for (;;) {
    int error = 0;
    // O_CLOEXEC matters for the release: a started program that inherited the descriptor would
    // keep the lock after Held closes it. O_NOFOLLOW makes a symbolic link at this path an open
    // error, which is retried like the others.
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      // flock belongs to this particular open, so two locks on the same path exclude each other
      // even within one process. LOCK_NB returns at once when the lock is held, leaving the
      // waiting to the loop.
      error = errno;
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Saved before close, which may change errno.
      error = errno;
      ::close(fd);
    } else {
      (void)::fchmod(fd, 0600);
      return Held(fd);
    }
    // Tested after the attempt, so even a zero budget gets one try. The sleep is not shortened to
    // the deadline, so the call can run over by up to about 100 ms, with a last try after it.
    if (Clock::now() >= deadline) {
      const std::system_error cause(std::error_code(error, std::generic_category()),
                                    "cannot open or lock " + path_);
      throw SecretStoreException(path_,
                                 "could not acquire the secret lock within " + FormatBudgetSeconds(budget_) + "s",
                                 std::make_exception_ptr(cause));
    }
    // The delay doubles from 10 to 160 and then stops growing; the minimum turns that 160 into the
    // steady 100 ms.
    std::this_thread::sleep_for(std::min(delay, std::chrono::milliseconds{100}));
    if (delay < std::chrono::milliseconds{100}) {
      delay *= 2;
    }
  }
}

}  // namespace quorb
