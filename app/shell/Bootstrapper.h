// Start-up of the application's services: the process-wide log, then the composition root.
#pragma once

#include "app/shell/CompositionRoot.h"

#include <memory>

namespace quorb {

class Bootstrapper {
public:
  Bootstrapper() = delete;

  // Makes the application log process-wide (standard output, minimum Information), then builds the
  // composition root, which registers the built-in node types and resolves nothing else. Throws what the root
  // throws; nothing here catches. Start-up thread, once.
  static std::unique_ptr<CompositionRoot> BuildContainer();
};

}  // namespace quorb
