// The command contract through which the control reaches the application: ask first, then execute.
#pragma once

#include <any>

namespace quorb::canvas {

class ICommand {
public:
  virtual ~ICommand() = default;
  virtual bool CanExecute(const std::any& parameter) const = 0;
  virtual void Execute(const std::any& parameter) = 0;
};

// Executes `command` with `parameter` when it is set and agrees; a refused command is skipped silently.
// Returns whether it ran. UI thread only.
inline bool ExecuteIfAllowed(ICommand* command, const std::any& parameter) {
  if (!command || !command->CanExecute(parameter)) {
    return false;
  }
  command->Execute(parameter);
  return true;
}

}  // namespace quorb::canvas
