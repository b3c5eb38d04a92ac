// The runner used when no automation runner was configured: it says so and does nothing else.
#pragma once

#include <memory>

#include "core/automation/IAutomationRunner.h"

namespace quorb::automation {

class UnavailableAutomationRunner final : public IAutomationRunner {
public:
  // Status Failed, Error "No automation runner is configured; ui.automate requires the runner wired in the
  // composition root.", Steps empty, SchemaVersion 2, nothing else; at once, whatever the request and token.
  // Thread-safe.
  AutomationResponse RunAsync(const AutomationRequest& request, std::stop_token cancellation) override;

  // The one shared instance. Thread-safe.
  static std::shared_ptr<UnavailableAutomationRunner> Instance();
};

}  // namespace quorb::automation
