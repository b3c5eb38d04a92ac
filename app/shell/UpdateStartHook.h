// The update start hook: the first thing the process does, before any service exists.
#pragma once

#include <optional>

namespace quorb {

class UpdateStartHook {
public:
  UpdateStartHook() = delete;

  // Handles an invocation made for the updater ("--install-for-updates" alone: install this copy for updates)
  // and returns the exit code the process must end with; returns nothing at once on an ordinary start, without
  // touching the disk or the network. A restart after an update is an ordinary start. Start-up thread.
  static std::optional<int> Run(int argc, char** argv);
};

}  // namespace quorb
