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
#include <mutex>
#include <optional>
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
// Before its bounded call every operation makes sure the default collection (the keyring the item lives in)
// is open: its state is asked within the budget, and when it is locked, or missing for a store, the service's
// own prompt asks the person to unlock it or to choose a password for a new one. That wait is the person's and
// has no budget (the prompt's own Cancel ends it); only the service's own calls count against the budget and
// can open the circuit. A dismissed prompt fails a change ("the keyring is locked (the unlock prompt was
// dismissed)" or "there is no keyring (the prompt to create one was dismissed)") and leaves the circuit closed.
// Reads never make a keyring; a delete neither.
//
// A change reads the whole map, edits it and writes it back (deleting the item when the map becomes empty).
// When the item exists but cannot be read (for instance its collection was locked again meanwhile) the change
// fails, so a map that was not read completely never replaces the stored one.
class LibSecretStore final : public IPlatformSecretStore {
public:
  static constexpr const char* kAttributeValue = "v1";
  // The person dismissed the service's prompt to unlock the keyring, or to create one.
  static constexpr const char* kStayedLocked = "the keyring is locked (the unlock prompt was dismissed)";
  static constexpr const char* kNotCreated = "there is no keyring (the prompt to create one was dismissed)";

  // The store over the system's secret service. Probes the libraries; never calls the service. Thread-safe.
  explicit LibSecretStore(SecretStoreWarning warn);
  // The store over the given parts (see LibSecretStoreOptions). Thread-safe.
  LibSecretStore(SecretStoreWarning warn, LibSecretStoreOptions options);
  ~LibSecretStore() override;

  LibSecretStore(const LibSecretStore&) = delete;
  LibSecretStore& operator=(const LibSecretStore&) = delete;

  // The stored names in ordinal order. Empty when nothing is stored, the service is unavailable, the circuit
  // is open, the person dismissed the keyring's unlock prompt, or the service reported an error (then warned
  // "secret read failed; treating as unavailable").
  // A read that overruns the budget warns "secret service call exceeded <s>s; circuit opened". Throws
  // SecretStoreException "secret store blob is null" or "secret store is corrupt" for an unreadable map.
  // Blocks the calling thread (never the UI thread). Thread-safe.
  std::vector<std::string> ListAsync(std::stop_token cancellation) override;

  // The stored names as ListAsync reads them, but every case ListAsync reports as no secrets is an error
  // instead, and nothing is warned: SecretStoreException "no Secret Service available", "secret service
  // unresponsive" (circuit open), "secret service timed out" (this read overran the budget and opened the
  // circuit), "could not read secret store" (the service failed, or the item exists but its collection is
  // locked), the keyring's dismissed unlock (kStayedLocked), and the map's errors. Blocks the calling thread
  // (never the UI thread). Thread-safe.
  std::vector<std::string> ListCheckedAsync(std::stop_token cancellation) override;

  // Sets `name` to `value`. Throws InvalidArgumentError "secret name must be non-empty" for a blank name, and
  // SecretStoreException: "no Secret Service available", "secret service unresponsive" (circuit open),
  // "secret service timed out" (a service call of this change overran the budget and opened the circuit),
  // kStayedLocked and kNotCreated (the person dismissed the keyring's prompt), "could not read secret store",
  // "could not write secret store", the map's errors, and the lock's errors. Blocks the calling thread (never
  // the UI thread), also while the person answers the keyring's prompt. Thread-safe.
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
  enum class Opening { Open, TimedOut, CircuitOpen, StayedLocked, NotCreated };
  // Only a store makes a missing keyring.
  enum class Purpose { Read, Store, Delete };

  // Makes the default collection ready for an operation: asks its state within the budget (an overrun opens
  // the circuit and leaves its warning in `warning`), then, when it is locked (or missing, for a store), lets
  // the service prompt the person and waits without a budget. Throws LibSecretNativeException.
  Opening OpenCollection(Purpose purpose, std::optional<PendingWarning>& warning);
  // The stored map; nothing where ListAsync reports no secrets, unless `checked`, which throws instead.
  std::optional<SecretMap> Read(bool checked = false);
  void Mutate(std::function<void(SecretMap&)> change, Purpose purpose);
  void Warn(const PendingWarning& warning) const noexcept;

  std::shared_ptr<Shared> shared_;  // shared with service calls that may outlive the store
  std::mutex openMutex_;            // one prompt at a time; taken before the gate, never inside it
  std::binary_semaphore gate_{1};   // the in-process lock: one read or change at a time
  SecretStoreWarning warn_;
};

}  // namespace quorb
