// Bounded busy-waiting, for the few places where a wait of microseconds is cheaper than a sleep and a wake-up.
#pragma once

#include <chrono>
#include <thread>

namespace quorb {

// One pause of a busy-wait: tells the core this is a spin, which saves power and the sibling thread's cycles.
inline void CpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#else
  std::this_thread::yield();
#endif
}

// Busy-waits until `done` holds or `limit` has passed, reading the clock only every few dozen polls. Never
// yields: a yield is a system call, which is what a spin is there to save.
template <class Done>
void SpinUntil(std::chrono::microseconds limit, Done done) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (unsigned polls = 1;; ++polls) {
    if (done()) return;
    CpuRelax();
    if (polls % 32 == 0 && std::chrono::steady_clock::now() >= until) return;
  }
}

}  // namespace quorb
