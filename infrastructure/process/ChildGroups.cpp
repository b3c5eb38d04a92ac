// Killing every child process group of a runner at once.
#include "infrastructure/process/ChildGroups.h"

#include "infrastructure/process/ProcessTree.h"

#include <signal.h>

#include <vector>

namespace quorb {

void ChildGroups::Add(pid_t leader) noexcept {
  std::lock_guard lock(mutex_);
  if (closed_) {
    ::killpg(leader, SIGKILL);
    ::kill(leader, SIGKILL);
    return;
  }
  try {
    leaders_.insert(leader);
  } catch (...) {
    // Without room to remember it, the child cannot be killed later either: not at all is worse than now.
    ::killpg(leader, SIGKILL);
    ::kill(leader, SIGKILL);
  }
}

void ChildGroups::Remove(pid_t leader) noexcept {
  std::lock_guard lock(mutex_);
  leaders_.erase(leader);
}

void ChildGroups::KillAll() noexcept {
  std::unique_lock starts(starting_);
  std::lock_guard lock(mutex_);
  closed_ = true;
  // Stopped first, so that no member forks or exits while the descendants that left the groups are found
  // through their parents.
  for (const pid_t leader : leaders_) {
    ::killpg(leader, SIGSTOP);
  }
  std::vector<pid_t> strays;
  try {
    strays = FindDescendants(std::vector<pid_t>(leaders_.begin(), leaders_.end()));
  } catch (...) {
    // Out of memory: the groups below are still killed.
  }
  for (const pid_t leader : leaders_) {
    ::killpg(leader, SIGKILL);
    ::kill(leader, SIGKILL);
  }
  for (const pid_t stray : strays) {
    ::kill(stray, SIGKILL);
  }
}

}  // namespace quorb
