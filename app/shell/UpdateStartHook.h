// The update start hook: the first thing the process does, before any service exists.
#pragma once

#include <optional>

namespace quorb {

class UpdateStartHook {
public:
  UpdateStartHook() = delete;

  // Handles an invocation made by the updater (installing, applying an update) and returns the exit code the
  // process must end with; returns nothing at once on an ordinary start, which is every start until the
  // update service exists. Start-up thread.
  static std::optional<int> Run(int argc, char** argv);
};

}  // namespace quorb
