// The composition root's way to the desktop secret store.
#pragma once

#include "core/abstractions/IPlatformSecretStore.h"
#include "secrets/LibSecretStore.h"

#include <memory>

namespace quorb {

class PlatformSecretStore {
public:
  // A new LibSecretStore over the system's secret service; `warn` receives its warnings (the composition root
  // logs each as one warning entry with the source "LibSecretStore"). Never calls the service. Thread-safe.
  static std::shared_ptr<IPlatformSecretStore> Create(SecretStoreWarning warn);
};

}  // namespace quorb
