// The secret store of a machine without a desktop secret service.
#include "secrets/NoSecretStore.h"

#include "core/common/UnicodeText.h"

namespace quorb {
namespace {

// Reads answer with an empty result, while the checked read and both changes end in this one
// throw; a caller that must tell "nothing stored" from "no service" therefore needs
// ListCheckedAsync.
[[noreturn]] void ThrowUnavailable() {
  throw SecretStoreException(std::string(NoSecretStore::kStoreName), "no Secret Service available");
}

}  // namespace

std::vector<std::string> NoSecretStore::ListAsync(std::stop_token) { return {}; }

std::vector<std::string> NoSecretStore::ListCheckedAsync(std::stop_token) { ThrowUnavailable(); }

void NoSecretStore::StoreAsync(std::string_view name, std::string_view, std::stop_token) {
  // Checked before the throw below, so a blank name stays an argument error.
  if (IsBlank(name)) {
    throw InvalidArgumentError("secret name must be non-empty");
  }
  ThrowUnavailable();
}

bool NoSecretStore::DeleteAsync(std::string_view, std::stop_token) { ThrowUnavailable(); }

std::optional<std::string> NoSecretStore::Resolve(std::string_view) { return std::nullopt; }

}  // namespace quorb
