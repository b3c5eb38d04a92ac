// The runner that reports a missing configuration.
#include "core/automation/UnavailableAutomationRunner.h"

#include <vector>

#include "core/automation/AutomationProtocol.h"

namespace quorb::automation {

// Answers every run request with a ready-made failure that names the missing wiring, so callers
// get an ordinary response rather than an exception or a null runner. No state is kept between
// calls, which lets one instance serve all callers.
AutomationResponse UnavailableAutomationRunner::RunAsync(const AutomationRequest& /*request*/,
                                                         std::stop_token /*cancellation*/) {
  AutomationResponse response;
  response.Status = AutomationStatus::Failed;
  response.Error =
      "No automation runner is configured; ui.automate requires the runner wired in the composition root.";
  response.Steps = std::vector<AutomationStepTrace>{};
  response.SchemaVersion = AutomationProtocol::kSchemaVersion;
  return response;
}

std::shared_ptr<UnavailableAutomationRunner> UnavailableAutomationRunner::Instance() {
  // The local static is initialised once even under concurrent first calls, and its own reference
  // keeps the runner alive after callers drop theirs.
  static const auto instance = std::make_shared<UnavailableAutomationRunner>();
  return instance;
}

}  // namespace quorb::automation
