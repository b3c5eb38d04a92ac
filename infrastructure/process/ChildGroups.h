// ChildGroups: the process groups of the children a process runner has started and not yet reaped.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <shared_mutex>
#include <unordered_set>

namespace quorb {

// Every child of SystemProcessRunner leads a process group of its own, so nothing the process does to itself
// reaches them. A process that must end at once (a second interrupt while a run winds down) calls KillAll
// instead of waiting for each run to end its child.
//
// A child is entered while it is started (under StartGuard, so KillAll never misses one being started) and
// leaves before it is reaped, so a group id here always names a live or zombie leader and is never reused.
class ChildGroups {
public:
  // Held by a starter from before its posix_spawn until Add; any number of starters at once. Thread-safe.
  std::shared_lock<std::shared_mutex> StartGuard() { return std::shared_lock(starting_); }

  // Enters the group led by `leader`. After KillAll the group is killed at once instead. Thread-safe.
  void Add(pid_t leader) noexcept;

  // Takes the group led by `leader` out; call it before reaping the leader. Thread-safe.
  void Remove(pid_t leader) noexcept;

  // Stops every group, finds the descendants that left them, then kills all of them with SIGKILL. Waits for
  // starts in progress; every later Add kills its group at once. Errors are ignored. Thread-safe.
  void KillAll() noexcept;

private:
  std::shared_mutex starting_;
  std::mutex mutex_;
  std::unordered_set<pid_t> leaders_;
  bool closed_ = false;
};

}  // namespace quorb
