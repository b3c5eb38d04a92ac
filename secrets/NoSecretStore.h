// The secret store of a machine without a desktop secret service: it holds nothing and refuses changes.
#pragma once

#include "core/abstractions/IPlatformSecretStore.h"

namespace quorb {

// Reads report no secrets; changes fail with "no Secret Service available" (a blank name is refused first).
class NoSecretStore final : public IPlatformSecretStore {
public:
  // The store name its errors carry.
  static constexpr std::string_view kStoreName = "SecretStore";

  // Always empty. Thread-safe.
  std::vector<std::string> ListAsync(std::stop_token cancellation) override;
  // Throws SecretStoreException "no Secret Service available". Thread-safe.
  std::vector<std::string> ListCheckedAsync(std::stop_token cancellation) override;
  // Throws InvalidArgumentError for a blank name, otherwise SecretStoreException. Thread-safe.
  void StoreAsync(std::string_view name, std::string_view value, std::stop_token cancellation) override;
  // Throws SecretStoreException. Thread-safe.
  bool DeleteAsync(std::string_view name, std::stop_token cancellation) override;
  // Always nothing. Thread-safe.
  std::optional<std::string> Resolve(std::string_view name) override;
};

}  // namespace quorb
