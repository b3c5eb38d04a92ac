// The debugger's hooks a run calls: breakpoints, the pause report and the stream of resume requests.
#pragma once

#include "core/abstractions/Value.h"
#include "core/concurrency/Subject.h"
#include "core/execution/StepMode.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace quorb {

// Input port → the payload waiting on it, as a paused run shows it.
using DebugInputs = std::map<std::string, Value, std::less<>>;

// What the scheduler asks of a debugger. The debug layer's controller implements it together with the
// editor-facing operations (breakpoint editing, run cancellation, single-node runs). A run subscribes to the
// resume requests while its scheduler is built and drops the subscription when the run ends (or when the
// build fails).
class IDebugController {
public:
  virtual ~IDebugController() = default;

  // The user's requests to leave a pause: Continue sends StepMode::Continue, StepOver StepMode::OneActivation,
  // also when nothing is paused. Subscribers are called on the requesting thread and must only hand the value
  // on. Thread-safe.
  virtual Subject<StepMode>& ResumeRequests() = 0;

  // Whether the node has a breakpoint. Called by the scheduler loop before a launch. Thread-safe.
  virtual bool ShouldPauseBefore(std::string_view nodeId) = 0;

  // The run paused before `nodeId`; `inputs` are the payloads waiting on its inputs. Called on the scheduler
  // loop; must not block and must not wait for a resume. Thread-safe.
  virtual void OnBreakpointHit(const std::string& nodeId, const DebugInputs& inputs) = 0;
};

}  // namespace quorb
