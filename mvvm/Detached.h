// Detached work: the one wrapper that runs work nobody waits for, logging every error that escapes it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quorb {

class WorkerPool;

// Runs `work` now and swallows any error it raises after logging it as a failure of `what`. Everything that
// runs with nobody to hand an error to (posted UI work, timer ticks, pool work started from the UI) goes
// through here, so an error never ends the process. Thread-safe.
void RunGuarded(std::string_view what, const std::function<void()>& work) noexcept;

// Queues `work` on a pool thread through RunGuarded. Throws what WorkerPool::Post throws (the pool is being
// destroyed). Thread-safe.
void RunDetached(WorkerPool& pool, std::string what, std::function<void()> work);

}  // namespace quorb
