// The update start hook.
#include "app/shell/UpdateStartHook.h"

#include "app/shell/UpdateFeedChecker.h"

#include <string_view>
#include <vector>

namespace quorb {

std::optional<int> UpdateStartHook::Run(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  // Only the updater's own invocation needs its settings; an ordinary start leaves before they are read.
  if (args.size() != 1 || args[0] != update::UpdateManager::kInstallArgument) return std::nullopt;
  return update::UpdateManager::HandleStartInvocation(args, UpdateFeedChecker::DefaultManagerOptions());
}

}  // namespace quorb
