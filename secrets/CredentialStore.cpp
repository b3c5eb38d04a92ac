// Credentials from the environment first, then from the desktop secret store.
#include "secrets/CredentialStore.h"

#include "core/common/UnicodeText.h"

#include <cstdlib>
#include <optional>
#include <utility>

namespace quorb {
namespace {

// Looks a credential up by name, in the process environment first and then in an injected secret
// store. Resolve derives the variable through EnvVarName and throws when neither place gives a
// value that is not blank. The ASCII ranges are spelled out so that the derived name does not
// depend on the locale.
bool IsAsciiAlphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

CredentialStore::CredentialStore(std::shared_ptr<IPlatformSecretStore> secrets) : secrets_(std::move(secrets)) {}

std::string CredentialStore::EnvVarName(std::string_view name) {
  std::string out;
  bool separatorPending = false;
  for (const char c : name) {
    if (!IsAsciiAlphanumeric(c)) {
      separatorPending = true;
      continue;
    }
    // Writing the separator only before a later character leaves no underscore at either end:
    // "--my api.key-" adds MY_API_KEY to the prefix.
    if (separatorPending && !out.empty()) {
      out.push_back('_');
    }
    separatorPending = false;
    out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return std::string(kVariablePrefix) + out;
}

std::string CredentialStore::Resolve(std::string_view name) {
  if (IsBlank(name)) {
    throw InvalidArgumentError("credential name must be non-empty");
  }
  const std::string variable = EnvVarName(name);
  // A name such as "---" leaves the bare prefix, which would identify no particular credential.
  if (variable.size() == kVariablePrefix.size()) {
    throw InvalidArgumentError("credential name '" + std::string(name) + "' has no alphanumeric characters");
  }
  // The environment wins, so a launcher can override a stored secret for one run of the application.
  if (const char* value = std::getenv(variable.c_str()); value != nullptr && !IsBlank(value)) {
    return value;
  }
  if (secrets_) {
    // The store is asked for the original name, not the derived variable, and a blank entry counts
    // as missing.
    if (std::optional<std::string> stored = secrets_->Resolve(name); stored && !IsBlank(*stored)) {
      return std::move(*stored);
    }
  }
  throw CredentialNotFoundException(std::string(name), variable);
}

}  // namespace quorb
