// bench-deps: xcb
// quorb-desktop from process start to its main window shown and idle, and its memory then.
//
// Run under an X server without a window manager, e.g.  xvfb-run -a build/bin/bench_DesktopStartup
// Each iteration spawns build/bin/quorb-desktop, waits for its top-level window to map, then sends the window
// a _NET_WM_PING: the toolkit answers it from its event loop after the expose and first paint queued before
// it, so the answer marks "shown and idle". The time runs from just before the spawn to that answer. The
// window is then closed with WM_DELETE_WINDOW and the exit code checked. Counters: the resident set at idle
// and its peak, in MiB. Goal on these machines: under 1 s and under 150 MiB.
//
// DesktopStartupWithoutSessionBus starts it with no session bus to be found (no address, no runtime folder),
// as on a bare X server. Each iteration starts as the first one on that display: whatever the application
// left running (a bus started for the display) is ended after it, and counted in "left_behind".
#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <dirent.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string DesktopPath() {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return "quorb-desktop";
  std::string path(self, static_cast<std::size_t>(length));
  return path.substr(0, path.rfind('/') + 1) + "quorb-desktop";
}

// The "VmRSS" or "VmHWM" line of a process, in MiB; -1 when unreadable.
double StatusMiB(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::strtod(line.c_str() + key.size() + 1, nullptr) / 1024.0;
  }
  return -1;
}

struct XcbDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbReply = std::unique_ptr<T, XcbDeleter>;

class Display {
public:
  Display() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    // Maps of top-level windows, and the ping answers the toolkit sends to the root.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    protocols_ = Atom("WM_PROTOCOLS");
    ping_ = Atom("_NET_WM_PING");
    deleteWindow_ = Atom("WM_DELETE_WINDOW");
    pid_ = Atom("_NET_WM_PID");
    xcb_flush(connection_);
  }
  ~Display() { xcb_disconnect(connection_); }

  bool Ok() const { return xcb_connection_has_error(connection_) == 0; }

  // The next event before `deadline`, or null.
  XcbReply<xcb_generic_event_t> NextEvent(Clock::time_point deadline) {
    for (;;) {
      if (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) return XcbReply<xcb_generic_event_t>(event);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return nullptr;
      pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left));
    }
  }

  pid_t WindowPid(xcb_window_t window) {
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, pid_, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!reply || xcb_get_property_value_length(reply.get()) != 4) return 0;
    return static_cast<pid_t>(*static_cast<uint32_t*>(xcb_get_property_value(reply.get())));
  }

  void SendProtocol(xcb_window_t window, bool ping) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols_;
    message.data.data32[0] = ping ? ping_ : deleteWindow_;
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = window;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
  }

  bool IsPingAnswer(const xcb_generic_event_t& event, xcb_window_t window) const {
    if ((event.response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
    return message.type == protocols_ && message.data.data32[0] == ping_ && message.data.data32[2] == window;
  }

private:
  xcb_atom_t Atom(const char* name) {
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_NONE;
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
  xcb_atom_t protocols_ = XCB_NONE, ping_ = XCB_NONE, deleteWindow_ = XCB_NONE, pid_ = XCB_NONE;
};

// Waits at most `seconds` for `pid` to end; its exit status, or -1 (then it is killed).
int WaitExit(pid_t pid, int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(10000);
  }
}

// Ends every process whose environment holds `marker` (what the started application left behind); returns how
// many there were.
int EndMarked(const std::string& marker) {
  int ended = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
    if (pid <= 0) continue;
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    const std::string environment((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (environment.find(marker + '\0') == std::string::npos) continue;
    if (kill(pid, SIGTERM) == 0) ++ended;
  }
  closedir(proc);
  return ended;
}

void Startup(benchmark::State& state, bool withoutSessionBus) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs an X server: xvfb-run -a build/bin/bench_DesktopStartup");
    return;
  }
  Display display;
  if (!display.Ok()) {
    state.SkipWithError("cannot connect to the X server");
    return;
  }
  const std::string program = DesktopPath();
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
  unsetenv("QT_QPA_PLATFORM");
  const std::string marker = "QUORB_BENCH_STARTUP=" + std::to_string(getpid());
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string text(*variable);
    if (withoutSessionBus &&
        (text.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0 || text.rfind("XDG_RUNTIME_DIR=", 0) == 0)) {
      continue;
    }
    variables.push_back(text);
  }
  variables.push_back(marker);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  double rss = 0, peak = 0;
  int leftBehind = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      state.SkipWithError(("cannot start " + program).c_str());
      return;
    }
    const Clock::time_point deadline = start + std::chrono::seconds(30);
    xcb_window_t window = 0;
    bool idle = false;
    while (!idle) {
      XcbReply<xcb_generic_event_t> event = display.NextEvent(deadline);
      if (!event) break;
      if (!window && (event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
        const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event.get());
        if (!map->override_redirect && display.WindowPid(map->window) == pid) {
          window = map->window;
          display.SendProtocol(window, /*ping=*/true);
        }
      } else if (window && display.IsPingAnswer(*event, window)) {
        idle = true;
      }
    }
    const Clock::time_point shown = Clock::now();
    rss = StatusMiB(pid, "VmRSS");
    peak = StatusMiB(pid, "VmHWM");
    if (!idle) {
      kill(pid, SIGKILL);
      WaitExit(pid, 5);
      state.SkipWithError("no window shown and idle within 30 s");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
    display.SendProtocol(window, /*ping=*/false);
    if (const int code = WaitExit(pid, 20); code != 0) {
      state.SkipWithError(("quorb-desktop ended with " + std::to_string(code)).c_str());
      return;
    }
    leftBehind += EndMarked(marker);
  }
  state.counters["rss_MiB"] = rss;
  state.counters["peak_MiB"] = peak;
  state.counters["left_behind"] = leftBehind;
}

void DesktopStartup(benchmark::State& state) { Startup(state, false); }
void DesktopStartupWithoutSessionBus(benchmark::State& state) { Startup(state, true); }
BENCHMARK(DesktopStartup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(DesktopStartupWithoutSessionBus)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
