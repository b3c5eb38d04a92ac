// Start-up of the application's services.
#include "app/shell/Bootstrapper.h"

#include "app/shell/AppLog.h"

namespace quorb {

std::unique_ptr<CompositionRoot> Bootstrapper::BuildContainer() {
  AppLog::InstallProcessLog();
  return std::make_unique<CompositionRoot>();
}

}  // namespace quorb
