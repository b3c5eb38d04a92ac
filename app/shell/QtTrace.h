// Where the toolkit's own diagnostics go: the trace output (standard error), from Warning up.
#pragma once

#include <QtGlobal>

namespace quorb {

// The toolkit's messages bypass the application log: its warnings, criticals and fatals are written to
// standard error in the toolkit's own message format, its debug and info messages are dropped.
class QtTrace {
public:
  QtTrace() = delete;

  // True for the message types written: warning, critical and fatal. Thread-safe.
  static bool Passes(QtMsgType type);

  // Installs the handler for the whole process. Start-up thread, before the application object exists.
  static void Install();
};

}  // namespace quorb
