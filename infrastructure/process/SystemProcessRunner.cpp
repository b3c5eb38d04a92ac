// The process runner over posix_spawnp, pipes and poll, with a forced kill of the child's process tree.
#include "infrastructure/process/SystemProcessRunner.h"

#include "core/concurrency/Cancellation.h"
#include "infrastructure/process/BoundedStringBuilder.h"
#include "infrastructure/process/CommandLine.h"
#include "infrastructure/process/OutputLineSplitter.h"
#include "infrastructure/process/ProcessTree.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

extern char** environ;

namespace quorb {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kDrainGrace = std::chrono::seconds(5);
constexpr auto kWaitAfterKill = std::chrono::milliseconds(5000);
constexpr std::string_view kCredentialPrefix = "QUORB_CREDENTIAL_";
constexpr std::size_t kReadChunk = 64 * 1024;
// An open line is kept up to the capture limit (it could not be captured beyond it), but never below this, so
// that small capture limits still give the live output whole lines.
constexpr std::size_t kMinLineBytes = 64 * 1024;
// Without process handles the exit is noticed by polling at this interval.
constexpr int kExitPollMilliseconds = 20;

// Owns one file descriptor.
class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset(other.Release());
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const noexcept { return fd_; }
  bool Valid() const noexcept { return fd_ >= 0; }
  int Release() noexcept { return std::exchange(fd_, -1); }
  void Reset(int fd = -1) noexcept {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = fd;
  }

private:
  int fd_ = -1;
};

[[noreturn]] void ThrowSystemError(const char* what) {
  throw std::system_error(errno, std::system_category(), what);
}

// Keeps pipe ends off descriptors 0 to 2, which an application with closed standard streams would hand out
// and which the child's redirections would then clobber.
UniqueFd AboveStandardStreams(int fd) {
  if (fd > 2) {
    return UniqueFd(fd);
  }
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int error = errno;
  ::close(fd);
  if (moved < 0) {
    errno = error;
    ThrowSystemError("fcntl");
  }
  return UniqueFd(moved);
}

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Both ends close on exec, so no child but the one they are handed to explicitly can inherit them.
Pipe MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    ThrowSystemError("pipe2");
  }
  UniqueFd read(fds[0]);
  UniqueFd write(fds[1]);
  read = AboveStandardStreams(read.Release());
  write = AboveStandardStreams(write.Release());
  return Pipe{std::move(read), std::move(write)};
}

void SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    ThrowSystemError("fcntl");
  }
}

bool HasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool HasCredentialPrefix(std::string_view name) {
  if (name.size() < kCredentialPrefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < kCredentialPrefix.size(); ++i) {
    if (AsciiUpper(name[i]) != kCredentialPrefix[i]) {
      return false;
    }
  }
  return true;
}

std::string_view EntryName(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// A variable name made printable for a message: a NUL ends it.
std::string PrintableName(std::string_view name) { return std::string(name.substr(0, name.find('\0'))); }

// The program name first, then the arguments; refuses texts the operating system would cut at a NUL.
std::vector<std::string> BuildArguments(const ProcessRequest& request) {
  if (request.FileName.empty()) {
    throw InvalidArgumentError("the program to start is empty");
  }
  if (HasNul(request.FileName)) {
    throw InvalidArgumentError("the program name holds a NUL character");
  }
  std::vector<std::string> argv{request.FileName};
  if (request.RawArgumentLine) {
    if (HasNul(*request.RawArgumentLine)) {
      throw InvalidArgumentError("the argument line holds a NUL character");
    }
    for (std::string& argument : SplitArgumentLine(*request.RawArgumentLine)) {
      argv.push_back(std::move(argument));
    }
    return argv;
  }
  for (std::size_t i = 0; i < request.Arguments.size(); ++i) {
    if (HasNul(request.Arguments[i])) {
      throw InvalidArgumentError("argument " + std::to_string(i + 1) + " holds a NUL character");
    }
    argv.push_back(request.Arguments[i]);
  }
  return argv;
}

// The child's environment: the application's, less the credential variables when asked, then the overlay.
std::vector<std::string> ApplyEnvironment(const ProcessRequest& request) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  if (request.StripCredentialEnvironment) {
    std::erase_if(entries, [](const std::string& entry) { return HasCredentialPrefix(EntryName(entry)); });
  }
  if (request.EnvironmentOverlay) {
    for (const auto& [name, value] : *request.EnvironmentOverlay) {
      if (HasNul(name) || HasNul(value)) {
        throw InvalidArgumentError("environment variable '" + PrintableName(name) + "' holds a NUL character");
      }
      if (name.empty() || name.find('=') != std::string::npos) {
        throw InvalidArgumentError("environment variable name '" + name + "' is not valid");
      }
      std::erase_if(entries, [&](const std::string& entry) { return EntryName(entry) == name; });
      entries.push_back(name + "=" + value);
    }
  }
  return entries;
}

std::vector<char*> PointerArray(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) {
    pointers.push_back(text.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// What the reader thread and the waiting caller share.
struct RunState {
  std::mutex mutex;
  std::condition_variable_any changed;
  bool stdoutEnded = false;
  bool stderrEnded = false;
  bool stdinDone = true;
  bool childExited = false;
  std::int32_t exitCode = 0;

  bool Exited() const { return childExited && stdoutEnded && stderrEnded; }
  bool Drained() const { return stdoutEnded && stderrEnded && stdinDone; }
};

void Notify(const OutputLineCallback& callback, OutputStream stream, std::string_view line) noexcept {
  if (!callback) {
    return;
  }
  try {
    callback(stream, std::string(line));
  } catch (...) {
    // A failing receiver must not stop the reading; the line stays captured.
  }
}

// One output stream: its pipe, its line splitter and its capture. Used by the reader thread only.
struct StreamReader {
  StreamReader(UniqueFd pipe, OutputStream stream, std::int32_t limit)
      : fd(std::move(pipe)),
        stream(stream),
        splitter(std::max(kMinLineBytes, static_cast<std::size_t>(std::max(limit, 0)) + 1)),
        capture(limit) {}

  UniqueFd fd;
  OutputStream stream;
  OutputLineSplitter splitter;
  BoundedStringBuilder capture;
};

// Everything of one started child: its reader thread, the shared state and the final reaping.
class ChildRun {
public:
  ChildRun(pid_t pid, ChildGroups* groups, UniqueFd stdoutRead, UniqueFd stderrRead, UniqueFd stdinWrite,
           const ProcessRequest& request)
      : pid_(pid),
        groups_(groups),
        callback_(request.OnOutputLine),
        input_(request.StandardInput ? &*request.StandardInput : nullptr),
        out_(std::move(stdoutRead), OutputStream::StdOut, request.MaxCaptureBytes),
        err_(std::move(stderrRead), OutputStream::StdErr, request.MaxCaptureBytes),
        stdin_(std::move(stdinWrite)) {
    try {
      // Without process handles (old kernels) the exit is noticed by polling instead.
      handle_ = UniqueFd(OpenProcessHandle(pid_));
      wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
      if (!wake_.Valid()) {
        ThrowSystemError("eventfd");
      }
      SetNonBlocking(out_.fd.Get());
      SetNonBlocking(err_.fd.Get());
      state_.stdinDone = !stdin_.Valid();
      if (stdin_.Valid()) {
        SetNonBlocking(stdin_.Get());
      }
      reader_ = std::thread([this] { Pump(); });
    } catch (...) {
      // The destructor will not run: end the child here so that it is neither left running nor unreaped.
      KillProcessTree(pid_, pid_);
      LeaveGroups();
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      throw;
    }
  }

  ~ChildRun() {
    StopReader();
    bool exited = false;
    {
      std::lock_guard lock(state_.mutex);
      exited = state_.childExited;
    }
    if (!exited) {
      // Left early (an error or a child that outlived its kill wait): make sure nothing of the tree survives.
      KillProcessTree(pid_, pid_);
      WaitForHandle(kWaitAfterKill);
    }
    LeaveGroups();
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) < 0 && errno == EINTR) {
    }
  }

  ChildRun(const ChildRun&) = delete;
  ChildRun& operator=(const ChildRun&) = delete;

  // Waits until the child has exited and both output streams have ended; false when `token` was stopped or the
  // deadline passed first.
  bool WaitForExit(const std::stop_token& token, const std::optional<Clock::time_point>& deadline) {
    std::unique_lock lock(state_.mutex);
    const auto exited = [this] { return state_.Exited(); };
    if (deadline) {
      return state_.changed.wait_until(lock, token, *deadline, exited);
    }
    return state_.changed.wait(lock, token, exited);
  }

  // Kills the whole tree, then waits up to 5000 ms for the child to exit; a child that does not is left to the
  // drain and the destructor.
  void KillTreeAndReap() {
    KillProcessTree(pid_, pid_);
    std::unique_lock lock(state_.mutex);
    state_.changed.wait_for(lock, kWaitAfterKill, [this] { return state_.childExited; });
  }

  // Gives both output streams and the input writer up to the drain grace to finish.
  void DrainGraceAsync() {
    std::unique_lock lock(state_.mutex);
    state_.changed.wait_for(lock, kDrainGrace, [this] { return state_.Drained(); });
  }

  // Stops the reader thread and takes the captures as they are now.
  ProcessResult Snapshot(bool timedOut) {
    StopReader();
    ProcessResult result;
    {
      std::lock_guard lock(state_.mutex);
      result.ExitCode = timedOut ? -1 : state_.exitCode;
    }
    result.StdOut = out_.capture.ToString();
    result.StdErr = err_.capture.ToString();
    result.TimedOut = timedOut;
    result.StdOutTruncated = out_.capture.Truncated();
    result.StdErrTruncated = err_.capture.Truncated();
    return result;
  }

private:
  void LeaveGroups() noexcept {
    if (groups_ != nullptr) groups_->Remove(pid_);
  }

  void StopReader() {
    if (!reader_.joinable()) {
      return;
    }
    const std::uint64_t one = 1;
    while (::write(wake_.Get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    reader_.join();
  }

  void WaitForHandle(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
        return;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        return;
      }
      if (handle_.Valid()) {
        pollfd item{handle_.Get(), POLLIN, 0};
        ::poll(&item, 1, static_cast<int>(left));
      } else {
        ::poll(nullptr, 0, static_cast<int>(std::min<long long>(left, kExitPollMilliseconds)));
      }
    }
  }

  // The reader thread: reads both streams, writes the input, notices the exit, until all is done or it is woken.
  void Pump() noexcept {
    std::array<char, kReadChunk> buffer;
    bool exited = false;
    if (stdin_.Valid() && input_->empty()) {
      EndInput();
    }
    while (true) {
      if (exited && !out_.fd.Valid() && !err_.fd.Valid() && !stdin_.Valid()) {
        return;
      }
      std::array<pollfd, 5> items{};
      nfds_t count = 0;
      items[count++] = {wake_.Get(), POLLIN, 0};
      const auto add = [&](bool wanted, int fd, short events) -> int {
        if (!wanted) {
          return -1;
        }
        items[count] = {fd, events, 0};
        return static_cast<int>(count++);
      };
      const int exitSlot = add(!exited && handle_.Valid(), handle_.Get(), POLLIN);
      const int outSlot = add(out_.fd.Valid(), out_.fd.Get(), POLLIN);
      const int errSlot = add(err_.fd.Valid(), err_.fd.Get(), POLLIN);
      const int inSlot = add(stdin_.Valid(), stdin_.Get(), POLLOUT);
      const int timeout = !exited && !handle_.Valid() ? kExitPollMilliseconds : -1;
      if (::poll(items.data(), count, timeout) < 0) {
        if (errno == EINTR) {
          continue;
        }
        return;  // cannot happen with valid descriptors; the caller's wait then ends by its limits
      }
      if (items[0].revents != 0) {
        return;
      }
      if (!exited && (exitSlot < 0 || items[exitSlot].revents != 0)) {
        exited = CheckExit();
      }
      if (outSlot >= 0 && items[outSlot].revents != 0) {
        ReadSome(out_, buffer);
      }
      if (errSlot >= 0 && items[errSlot].revents != 0) {
        ReadSome(err_, buffer);
      }
      if (inSlot >= 0 && items[inSlot].revents != 0) {
        WriteStdinAsync();
      }
    }
  }

  // Notices the exit without reaping: the child stays a zombie until the destructor, so its id (which is also
  // its process group's id) cannot be reused while a kill may still aim at it.
  bool CheckExit() {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid_) {
      return false;
    }
    const std::int32_t code = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    {
      std::lock_guard lock(state_.mutex);
      state_.childExited = true;
      state_.exitCode = code;
    }
    state_.changed.notify_all();
    return true;
  }

  void ReadSome(StreamReader& reader, std::array<char, kReadChunk>& buffer) {
    const ssize_t n = ::read(reader.fd.Get(), buffer.data(), buffer.size());
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      return;
    }
    const auto onLine = [&](std::string_view line) {
      reader.capture.AppendLine(line);
      Notify(callback_, reader.stream, line);
    };
    if (n > 0) {
      reader.splitter.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)), onLine);
      return;
    }
    // End of the stream (or a read error, which ends it just the same).
    reader.splitter.Finish(onLine);
    reader.fd.Reset();
    {
      std::lock_guard lock(state_.mutex);
      (reader.stream == OutputStream::StdOut ? state_.stdoutEnded : state_.stderrEnded) = true;
    }
    state_.changed.notify_all();
  }

  // Writes what the pipe takes now; closes the input when all is written or the child stopped reading.
  void WriteStdinAsync() {
    while (inputWritten_ < input_->size()) {
      const std::size_t chunk = std::min(input_->size() - inputWritten_, kReadChunk);
      const ssize_t n = ::write(stdin_.Get(), input_->data() + inputWritten_, chunk);
      if (n > 0) {
        inputWritten_ += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n < 0 && errno == EAGAIN) {
        return;
      }
      break;  // EPIPE and the like: the rest is not written
    }
    EndInput();
  }

  void EndInput() {
    stdin_.Reset();
    {
      std::lock_guard lock(state_.mutex);
      state_.stdinDone = true;
    }
    state_.changed.notify_all();
  }

  const pid_t pid_;
  ChildGroups* const groups_;
  const OutputLineCallback& callback_;
  const std::string* input_;
  std::size_t inputWritten_ = 0;
  StreamReader out_;
  StreamReader err_;
  UniqueFd stdin_;
  UniqueFd handle_;
  UniqueFd wake_;
  RunState state_;
  std::thread reader_;
};

// Frees a spawn attribute or file-action object on every path.
template <typename T, int (*Destroy)(T*)>
struct SpawnObject {
  T value;
  SpawnObject(int (*init)(T*)) {
    if (const int error = init(&value); error != 0) {
      throw std::system_error(error, std::system_category(), "posix_spawn");
    }
  }
  ~SpawnObject() { Destroy(&value); }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
};

void Check(int error, const char* what) {
  if (error != 0) {
    throw std::system_error(error, std::system_category(), what);
  }
}

}  // namespace

SystemProcessRunner::SystemProcessRunner(std::shared_ptr<ChildGroups> groups) : groups_(std::move(groups)) {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

ProcessResult SystemProcessRunner::RunAsync(const ProcessRequest& request, std::stop_token cancellation) {
  // A caller that has already given up gets no child at all.
  ThrowIfStopRequested(cancellation);

  std::vector<std::string> arguments = BuildArguments(request);
  std::vector<std::string> environment = ApplyEnvironment(request);
  if (request.WorkingDirectory && HasNul(*request.WorkingDirectory)) {
    throw InvalidArgumentError("the working directory holds a NUL character");
  }
  std::vector<char*> argv = PointerArray(arguments);
  std::vector<char*> envp = PointerArray(environment);

  // The time limit counts from here, before the start.
  std::optional<Clock::time_point> deadline;
  if (request.TimeoutMilliseconds > 0) {
    deadline = Clock::now() + std::chrono::milliseconds(request.TimeoutMilliseconds);
  }

  Pipe out = MakePipe();
  Pipe err = MakePipe();
  std::optional<Pipe> in;
  if (request.StandardInput) {
    in = MakePipe();
  }

  SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_destroy> actions(posix_spawn_file_actions_init);
  if (in) {
    Check(posix_spawn_file_actions_adddup2(&actions.value, in->read.Get(), STDIN_FILENO), "posix_spawn");
  }
  Check(posix_spawn_file_actions_adddup2(&actions.value, out.write.Get(), STDOUT_FILENO), "posix_spawn");
  Check(posix_spawn_file_actions_adddup2(&actions.value, err.write.Get(), STDERR_FILENO), "posix_spawn");
  if (request.WorkingDirectory) {
    Check(posix_spawn_file_actions_addchdir_np(&actions.value, request.WorkingDirectory->c_str()), "posix_spawn");
  }

  SpawnObject<posix_spawnattr_t, posix_spawnattr_destroy> attributes(posix_spawnattr_init);
  sigset_t defaults;
  sigfillset(&defaults);
  sigset_t mask;
  sigemptyset(&mask);
  Check(posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                                        POSIX_SPAWN_SETSIGMASK),
        "posix_spawn");
  Check(posix_spawnattr_setpgroup(&attributes.value, 0), "posix_spawn");
  Check(posix_spawnattr_setsigdefault(&attributes.value, &defaults), "posix_spawn");
  Check(posix_spawnattr_setsigmask(&attributes.value, &mask), "posix_spawn");

  pid_t pid = 0;
  {
    std::shared_lock<std::shared_mutex> starting;
    if (groups_) starting = groups_->StartGuard();
    const int refused =
        ::posix_spawnp(&pid, request.FileName.c_str(), &actions.value, &attributes.value, argv.data(), envp.data());
    if (refused != 0) {
      throw ProcessStartException(request.FileName, std::error_code(refused, std::system_category()));
    }
    if (groups_) groups_->Add(pid);
  }
  // The parent keeps only its own ends; the child's ends must close here or the streams would never end.
  out.write.Reset();
  err.write.Reset();
  UniqueFd stdinWrite;
  if (in) {
    in->read.Reset();
    stdinWrite = std::move(in->write);
  }

  ChildRun run(pid, groups_.get(), std::move(out.read), std::move(err.read), std::move(stdinWrite), request);
  if (run.WaitForExit(cancellation, deadline)) {
    run.DrainGraceAsync();
    return run.Snapshot(false);
  }
  run.KillTreeAndReap();
  run.DrainGraceAsync();
  if (cancellation.stop_requested()) {
    throw OperationCanceledError();
  }
  return run.Snapshot(true);
}

}  // namespace quorb
