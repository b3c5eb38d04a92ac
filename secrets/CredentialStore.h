// Credentials from the environment first, then from the desktop secret store.
#pragma once

#include "core/abstractions/ICredentialStore.h"
#include "core/abstractions/IPlatformSecretStore.h"

#include <memory>
#include <string>
#include <string_view>

namespace quorb {

// Looks a credential up in the application's environment under EnvVarName(name), then in the secret store
// under the name as written. A value that is empty or only white space counts as absent. Caches nothing, so a
// change of either source shows at the next call.
class CredentialStore final : public ICredentialStore {
public:
  static constexpr std::string_view kVariablePrefix = "QUORB_CREDENTIAL_";

  explicit CredentialStore(std::shared_ptr<IPlatformSecretStore> secrets);

  // "QUORB_CREDENTIAL_" + the name's ASCII letters (upper-cased) and digits, each run of other characters
  // between two of them turned into one "_"; runs at either end give nothing. Thread-safe.
  static std::string EnvVarName(std::string_view name);

  // See ICredentialStore::Resolve. Throws InvalidArgumentError "credential name must be non-empty" for a
  // blank name and "credential name '<name>' has no alphanumeric characters" for a name without an ASCII
  // letter or digit, before reading either source. Thread-safe.
  std::string Resolve(std::string_view name) override;

private:
  std::shared_ptr<IPlatformSecretStore> secrets_;
};

}  // namespace quorb
