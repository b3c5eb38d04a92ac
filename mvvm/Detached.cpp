// Detached work and the logging of errors that escape it.
#include "mvvm/Detached.h"

#include "core/concurrency/WorkerPool.h"
#include "mvvm/Log.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <utility>

namespace quorb {

void LogEscapedError(std::string_view what, std::exception_ptr error) noexcept {
  try {
    try {
      if (error) std::rethrow_exception(error);
      spdlog::error("{} failed", what);
    } catch (const std::exception& e) {
      spdlog::error("{} failed: {}", what, e.what());
    } catch (...) {
      spdlog::error("{} failed: unknown error", what);
    }
  } catch (...) {
    // The logger itself failed (out of memory, a sink's I/O error): nothing is left to tell.
  }
}

void RunGuarded(std::string_view what, const std::function<void()>& work) noexcept {
  try {
    work();
  } catch (...) {
    LogEscapedError(what, std::current_exception());
  }
}

void RunDetached(WorkerPool& pool, std::string what, std::function<void()> work) {
  pool.Post([what = std::move(what), work = std::move(work)] { RunGuarded(what, work); });
}

}  // namespace quorb
