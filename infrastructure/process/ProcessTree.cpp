// Process-tree walk over /proc and the forced kill of a child's tree.
#include "infrastructure/process/ProcessTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace quorb {
namespace {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  std::uint64_t startTime = 0;  // guards against a reused process id
};

// Reads the parent id and start time of one process from /proc/<pid>/stat; false when it is gone.
bool ReadEntry(pid_t pid, ProcessEntry& entry) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  char buffer[1024];
  const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) {
    return false;
  }
  const std::string_view text(buffer, static_cast<std::size_t>(n));
  // The command name is in parentheses and may itself hold blanks and parentheses: fields follow the last ')'.
  const std::size_t close = text.rfind(')');
  if (close == std::string_view::npos) {
    return false;
  }
  // Fields after the name: state (3), parent (4), …, start time (22).
  std::string_view rest = text.substr(close + 1);
  int field = 2;
  std::uint64_t parent = 0;
  std::uint64_t start = 0;
  while (!rest.empty() && field < 22) {
    const std::size_t begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(begin);
    const std::size_t end = std::min(rest.find(' '), rest.size());
    const std::string_view token = rest.substr(0, end);
    ++field;
    if (field == 4) {
      std::from_chars(token.data(), token.data() + token.size(), parent);
    } else if (field == 22) {
      std::from_chars(token.data(), token.data() + token.size(), start);
    }
    rest.remove_prefix(end);
  }
  if (field < 22) {
    return false;
  }
  entry.pid = pid;
  entry.parent = static_cast<pid_t>(parent);
  entry.startTime = start;
  return true;
}

std::vector<ProcessEntry> ReadProcessTable() {
  std::vector<ProcessEntry> table;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) {
    return table;
  }
  while (const dirent* item = ::readdir(dir)) {
    pid_t pid = 0;
    const char* name = item->d_name;
    const char* end = name + std::char_traits<char>::length(name);
    const auto [ptr, ec] = std::from_chars(name, end, pid);
    if (ec != std::errc{} || ptr != end || pid <= 0) {
      continue;
    }
    ProcessEntry entry;
    if (ReadEntry(pid, entry)) {
      table.push_back(entry);
    }
  }
  ::closedir(dir);
  return table;
}

std::vector<ProcessEntry> DescendantEntries(const std::vector<pid_t>& roots) {
  const std::vector<ProcessEntry> table = ReadProcessTable();
  std::unordered_multimap<pid_t, const ProcessEntry*> children;
  for (const ProcessEntry& entry : table) {
    children.emplace(entry.parent, &entry);
  }
  std::vector<ProcessEntry> found;
  std::unordered_set<pid_t> seen(roots.begin(), roots.end());
  std::vector<pid_t> frontier = roots;
  while (!frontier.empty()) {
    const pid_t parent = frontier.back();
    frontier.pop_back();
    const auto [first, last] = children.equal_range(parent);
    for (auto it = first; it != last; ++it) {
      if (seen.insert(it->second->pid).second) {
        found.push_back(*it->second);
        frontier.push_back(it->second->pid);
      }
    }
  }
  return found;
}

// Sends `signal` to the process found as `entry` only if its id still names that process.
void SignalVerified(const ProcessEntry& entry, int signal) {
  const int handle = OpenProcessHandle(entry.pid);
  if (handle < 0) {
    if (errno == ENOSYS) {
      ProcessEntry now;
      if (ReadEntry(entry.pid, now) && now.startTime == entry.startTime) {
        ::kill(entry.pid, signal);
      }
    }
    return;
  }
  // With the handle open the id cannot move to another process, so one check of the start time suffices.
  ProcessEntry now;
  if (ReadEntry(entry.pid, now) && now.startTime == entry.startTime) {
    ::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0U);
  }
  ::close(handle);
}

}  // namespace

int OpenProcessHandle(pid_t pid) noexcept {
  // Called directly: the C library's wrapper header lacks C linkage in some versions.
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
}

std::vector<pid_t> FindDescendants(const std::vector<pid_t>& roots) {
  std::vector<pid_t> pids;
  for (const ProcessEntry& entry : DescendantEntries(roots)) {
    pids.push_back(entry.pid);
  }
  return pids;
}

void KillProcessTree(pid_t root, pid_t group) noexcept {
  try {
    // Stop first so that nothing in the tree can fork between the walks and the kill.
    ::killpg(group, SIGSTOP);
    ::kill(root, SIGSTOP);
    std::vector<ProcessEntry> tree;
    std::vector<pid_t> roots{root};
    for (int round = 0; round < 8; ++round) {
      const std::vector<ProcessEntry> found = DescendantEntries(roots);
      bool grew = false;
      for (const ProcessEntry& entry : found) {
        if (std::none_of(tree.begin(), tree.end(), [&](const ProcessEntry& e) { return e.pid == entry.pid; })) {
          SignalVerified(entry, SIGSTOP);
          tree.push_back(entry);
          roots.push_back(entry.pid);
          grew = true;
        }
      }
      if (!grew) {
        break;
      }
    }
    ::killpg(group, SIGKILL);
    ::kill(root, SIGKILL);
    for (const ProcessEntry& entry : tree) {
      SignalVerified(entry, SIGKILL);
    }
  } catch (...) {
    // Out of memory while walking: the group kill above or below still reaches the attached members.
    ::killpg(group, SIGKILL);
    ::kill(root, SIGKILL);
  }
}

}  // namespace quorb
