// The service through which the ui.automate node has a script executed by the automation plug-in.
#pragma once

#include <stop_token>

#include "core/automation/AutomationRequest.h"
#include "core/automation/AutomationResponse.h"

namespace quorb::automation {

class IAutomationRunner {
public:
  virtual ~IAutomationRunner() = default;

  // Runs `request` and returns the reply. Trouble with the plug-in (it cannot start, times out, answers
  // nothing readable or another schema version, or UI automation is unsupported here) comes back as a
  // response with status Failed; cancellation (OperationCanceledError) and other errors are raised. Blocks
  // the calling thread; pool threads only. Thread-safe.
  virtual AutomationResponse RunAsync(const AutomationRequest& request, std::stop_token cancellation) = 0;
};

}  // namespace quorb::automation
