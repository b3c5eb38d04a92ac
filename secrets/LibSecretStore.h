// The secret store on the desktop secret service: one item per user holding a JSON map of named secrets.
#pragma once

#include "core/abstractions/IPlatformSecretStore.h"
#include "secrets/ISecretMutationLock.h"
#include "secrets/LibSecretNative.h"
#include "secrets/SecretMapJson.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <semaphore>
#include <string>

namespace quorb {

// Receives a warning of the secret store: the error behind it and the fixed message. Called on the thread of
// the store operation that noticed it, after the store's own lock is released; never given a secret.
using SecretStoreWarning = std::function<void(std::exception_ptr error, const std::string& message)>;

// The error handed to the warning when a secret service call overran its budget.
class SecretServiceTimeoutException : public Error {
public:
  using Error::Error;
};

// What a LibSecretStore is built on; the defaults are the real ones.
struct LibSecretStoreOptions {
  // The service binding; null: LibSecretNative over the system's libraries with the attribute value "v1".
  std::shared_ptr<ILibSecretNative> Native;
  // Makes the cross-process lock on the first change; null: the default SecretMutationLock.
  std::function<std::unique_ptr<ISecretMutationLock>()> CreateLock;
  // The most a caller waits for one service call (a read, or a whole change with its lock wait).
  std::chrono::milliseconds Budget{5000};
};

// All secrets live in one secret service item (attribute "store" = "v1", label "Quorb secrets", default
// collection) whose secret is the compact JSON map of names to values; no map is cached between calls.
//
// Every read and change is serialized in the process by a lock of one permit; changes are also exclusive
// across the user's processes through SecretMutationLock, taken inside the change. Each service call runs on a
// thread of its own that owns everything it touches, and the caller waits for it at most the budget. A call
// that overruns opens the circuit for the store's life: reads then report no secrets without calling the
// service and changes fail with "secret service unresponsive"; the overrunning call finishes in the background
// and its outcome is dropped, even when the store is gone by then.
//
// A change reads the whole map, edits it and writes it back (deleting the item when the map becomes empty).
// When the item exists but cannot be read (for instance its collection is locked) the change fails, so a map
// that was not read completely never replaces the stored one.
class LibSecretStore final : public IPlatformSecretStore {
public:
  static constexpr const char* kAttributeValue = "v1";

  // The store over the system's secret service. Probes the libraries; never calls the service. Thread-safe.
  explicit LibSecretStore(SecretStoreWarning warn);
  // The store over the given parts (see LibSecretStoreOptions). Thread-safe.
  LibSecretStore(SecretStoreWarning warn, LibSecretStoreOptions options);
  ~LibSecretStore() override;

  LibSecretStore(const LibSecretStore&) = delete;
  LibSecretStore& operator=(const LibSecretStore&) = delete;

  // The stored names in ordinal order. Empty when nothing is stored, the service is unavailable, the circuit
  // is open, or the service reported an error (then warned "secret read failed; treating as unavailable").
  // A read that overruns the budget warns "secret service call exceeded <s>s; circuit opened". Throws
  // SecretStoreException "secret store blob is null" or "secret store is corrupt" for an unreadable map.
  // Blocks the calling thread (never the UI thread). Thread-safe.
  std::vector<std::string> ListAsync(std::stop_token cancellation) override;

  // The stored names as ListAsync reads them, but every case ListAsync reports as no secrets is an error
  // instead, and nothing is warned: SecretStoreException "no Secret Service available", "secret service
  // unresponsive" (circuit open), "secret service timed out" (this read overran the budget and opened the
  // circuit), "could not read secret store" (the service failed, or the item exists but its collection is
  // locked), and the map's errors. Blocks the calling thread (never the UI thread). Thread-safe.
  std::vector<std::string> ListCheckedAsync(std::stop_token cancellation) override;

  // Sets `name` to `value`. Throws InvalidArgumentError "secret name must be non-empty" for a blank name, and
  // SecretStoreException: "no Secret Service available", "secret service unresponsive" (circuit open),
  // "secret service timed out" (this change overran the budget and opened the circuit), "could not read
  // secret store", "could not write secret store", the map's errors, and the lock's errors. Blocks the
  // calling thread (never the UI thread). Thread-safe.
  void StoreAsync(std::string_view name, std::string_view value, std::stop_token cancellation) override;

  // Removes `name`; true when it was present. Removing the last secret deletes the item. Throws as
  // StoreAsync does (except for the name check). Blocks the calling thread (never the UI thread). Thread-safe.
  bool DeleteAsync(std::string_view name, std::stop_token cancellation) override;

  // The value stored under `name`, or nothing, as ListAsync reads. Blocks the calling thread. Thread-safe.
  std::optional<std::string> Resolve(std::string_view name) override;

  // Whether a call has overrun the budget; stays true for the store's life. Thread-safe.
  bool IsCircuitOpen() const noexcept;

  struct Shared;

private:
  struct PendingWarning;

  // The stored map; nothing where ListAsync reports no secrets, unless `checked`, which throws instead.
  std::optional<SecretMap> Read(bool checked = false);
  void Mutate(std::function<void(SecretMap&)> change);
  void Warn(const PendingWarning& warning) const noexcept;

  std::shared_ptr<Shared> shared_;  // shared with service calls that may outlive the store
  std::binary_semaphore gate_{1};   // the in-process lock: one read or change at a time
  SecretStoreWarning warn_;
};

}  // namespace quorb
