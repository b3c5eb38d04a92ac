// Finding and killing a child's whole process tree: its process group and its descendants by parent links.
#pragma once

#include <sys/types.h>

#include <vector>

namespace quorb {

// A process handle (pidfd) for `pid`, or -1 with errno set (ENOSYS on kernels without them). Thread-safe.
int OpenProcessHandle(pid_t pid) noexcept;

// The live descendants of `roots` (not the roots themselves), found by following parent ids through /proc;
// a snapshot that may be stale by the time it is used. Thread-safe.
std::vector<pid_t> FindDescendants(const std::vector<pid_t>& roots);

// Forcibly kills `root`, every member of process group `group`, and every descendant of `root` found through
// /proc, including descendants that moved to another process group or session. The descendants are stopped
// first and the tree is walked again until it stops growing, so a process that forks while being killed does
// not leave a child behind. A descendant is signalled only after checking, through a process handle, that its
// id still names the process that was found. `root` must be an unreaped child of the caller. Errors (a process
// already gone, a refused signal, an unreadable /proc entry) are ignored. Thread-safe.
void KillProcessTree(pid_t root, pid_t group) noexcept;

}  // namespace quorb
