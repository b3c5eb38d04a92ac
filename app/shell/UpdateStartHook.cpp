// The update start hook.
#include "app/shell/UpdateStartHook.h"

namespace quorb {

std::optional<int> UpdateStartHook::Run(int /*argc*/, char** /*argv*/) { return std::nullopt; }

}  // namespace quorb
