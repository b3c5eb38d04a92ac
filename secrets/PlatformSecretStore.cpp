// The composition root's way to the desktop secret store.
#include "secrets/PlatformSecretStore.h"

#include <utility>

namespace quorb {

std::shared_ptr<IPlatformSecretStore> PlatformSecretStore::Create(SecretStoreWarning warn) {
  return std::make_shared<LibSecretStore>(std::move(warn));
}

}  // namespace quorb
