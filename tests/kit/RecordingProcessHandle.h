// RecordingProcessHandle: a fake scope resource that records its kill and dispose in the kit probe.
#pragma once

#include "core/abstractions/IProcessHandle.h"
#include "tests/kit/KitProbe.h"

#include <memory>
#include <mutex>
#include <string>

namespace quorb::testkit {

// Records "kill:<scope id>:<strategy number>:<grace milliseconds>" and "dispose:<scope id>", each at most once
// as the handle contract demands of a second call. With `killFails` the kill records and then throws
// Error("fake kill failure").
class RecordingProcessHandle final : public IProcessHandle {
public:
  RecordingProcessHandle(std::shared_ptr<KitProbe> probe, std::string scopeId, bool killFails = false);

  // Thread-safe.
  void KillTreeAsync(std::chrono::milliseconds grace, KillStrategy strategy, std::stop_token cancellation) override;
  // Thread-safe.
  void Dispose() override;

private:
  std::shared_ptr<KitProbe> probe_;
  std::string scopeId_;
  bool killFails_;
  std::mutex mutex_;
  bool killed_ = false;
  bool disposed_ = false;
};

}  // namespace quorb::testkit
