// The desktop secret store the credential store and the secrets settings use: named secrets of the user.
#pragma once

#include "core/common/Error.h"

#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorb {

// A failure of the secret store or of its cross-process lock. `StoreName` names the store (or the lock's
// directory or file); the cause, when there is one, is kept as the inner error.
class SecretStoreException : public Error {
public:
  SecretStoreException(std::string storeName, const std::string& message, std::exception_ptr inner = nullptr)
      : Error(message), storeName_(std::move(storeName)), inner_(std::move(inner)) {}

  // Thread-safe.
  const std::string& StoreName() const noexcept { return storeName_; }
  // The cause, or null. Thread-safe.
  const std::exception_ptr& Inner() const noexcept { return inner_; }

private:
  std::string storeName_;
  std::exception_ptr inner_;
};

// Named secrets kept by the desktop. When the desktop service is unavailable, reads report no secrets and
// changes fail with SecretStoreException. The cancellation arguments are accepted and not observed; every
// operation blocks its caller (never the UI thread) for a bounded time.
class IPlatformSecretStore {
public:
  virtual ~IPlatformSecretStore() = default;

  // The stored names in ordinal order; empty when nothing is stored or the service is unavailable.
  // Thread-safe.
  virtual std::vector<std::string> ListAsync(std::stop_token cancellation) = 0;

  // The stored names as ListAsync gives them, except that a store unable to read them says so instead of
  // reporting none: throws SecretStoreException (for instance "no Secret Service available"). A page that
  // lists the secrets uses it, so an unreachable store never looks like an empty one. The default is
  // ListAsync, for stores that cannot be unavailable. Thread-safe.
  virtual std::vector<std::string> ListCheckedAsync(std::stop_token cancellation) { return ListAsync(cancellation); }

  // Sets `name` to `value`, replacing a previous value. Throws InvalidArgumentError "secret name must be
  // non-empty" for a blank name, SecretStoreException when the change fails. Thread-safe.
  virtual void StoreAsync(std::string_view name, std::string_view value, std::stop_token cancellation) = 0;

  // Removes `name`; true when it was present. Throws SecretStoreException when the change fails.
  // Thread-safe.
  virtual bool DeleteAsync(std::string_view name, std::stop_token cancellation) = 0;

  // The value stored under `name` (ordinal match), or nothing when it is not stored or the service is
  // unavailable; throws SecretStoreException when the stored item cannot be read. Thread-safe.
  virtual std::optional<std::string> Resolve(std::string_view name) = 0;
};

}  // namespace quorb
