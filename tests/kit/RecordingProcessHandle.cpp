// The recording fake process handle.
#include "tests/kit/RecordingProcessHandle.h"

#include "core/common/Error.h"

namespace quorb::testkit {

// Stands in for a process tree in tests: the first kill and the first dispose each leave one line
// in the shared probe. Each flag flips under the mutex, and the recording happens after the lock
// is released.
RecordingProcessHandle::RecordingProcessHandle(std::shared_ptr<KitProbe> probe, std::string scopeId, bool killFails)
    : probe_(std::move(probe)), scopeId_(std::move(scopeId)), killFails_(killFails) {}

void RecordingProcessHandle::KillTreeAsync(std::chrono::milliseconds grace, KillStrategy strategy, std::stop_token) {
  {
    std::lock_guard lock(mutex_);
    if (killed_) return;
    killed_ = true;
  }
  probe_->Record("kill:" + scopeId_ + ":" + std::to_string(static_cast<int>(strategy)) + ":" +
                 std::to_string(grace.count()));
  // killed_ is already set here, so a second call returns quietly instead of throwing again.
  if (killFails_) throw Error("fake kill failure");
}

void RecordingProcessHandle::Dispose() {
  {
    std::lock_guard lock(mutex_);
    if (disposed_) return;
    disposed_ = true;
  }
  probe_->Record("dispose:" + scopeId_);
}

}  // namespace quorb::testkit
