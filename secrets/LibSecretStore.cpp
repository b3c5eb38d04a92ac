// The secret store on the desktop secret service: one item per user holding a JSON map of named secrets.
#include "secrets/LibSecretStore.h"

#include "core/common/UnicodeText.h"
#include "core/serialization/json/JsonException.h"
#include "secrets/BudgetText.h"
#include "secrets/SecretMutationLock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace quorb {

// What the store's service calls use. Each call's thread holds it by shared pointer, so a call that overran its
// budget may finish after the store is gone.
struct LibSecretStore::Shared {
  std::shared_ptr<ILibSecretNative> native;
  std::function<std::unique_ptr<ISecretMutationLock>()> createLock;
  std::chrono::milliseconds budget{5000};
  std::atomic<bool> circuitOpen{false};

  std::mutex lockMutex;  // guards the two fields below; taken only inside a change body
  std::shared_ptr<ISecretMutationLock> lock;
  std::exception_ptr lockError;  // a failed creation, raised again by every later change

  // The cross-process lock, created on first use. Thread-safe.
  std::shared_ptr<ISecretMutationLock> MutationLock() {
    const std::lock_guard guard(lockMutex);
    if (lockError) {
      std::rethrow_exception(lockError);
    }
    if (!lock) {
      try {
        lock = createLock ? std::shared_ptr<ISecretMutationLock>(createLock())
                          : std::make_shared<SecretMutationLock>();
      } catch (...) {
        lockError = std::current_exception();
        throw;
      }
    }
    return lock;
  }
};

struct LibSecretStore::PendingWarning {
  std::exception_ptr error;
  std::string message;
};

namespace {

const std::string kStoreName = LibSecretNative::kSchemaName;

// Runs `body` on a thread of its own and waits at most `budget` for it. True with `result` set when it finished
// in time; its error is raised here. False on overrun: the thread goes on with what it owns (the body and the
// call state) and its outcome is dropped.
template <class R>
bool RunWithin(std::function<R()> body, std::chrono::milliseconds budget, R& result) {
  struct CallState {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::optional<R> value;
    std::exception_ptr error;
  };
  auto state = std::make_shared<CallState>();
  std::thread([state, body = std::move(body)] {
    std::optional<R> value;
    std::exception_ptr error;
    try {
      value.emplace(body());
    } catch (...) {
      error = std::current_exception();
    }
    {
      const std::lock_guard guard(state->mutex);
      state->value = std::move(value);
      state->error = std::move(error);
      state->done = true;
    }
    state->finished.notify_all();
  }).detach();
  std::exception_ptr error;
  {
    std::unique_lock guard(state->mutex);
    if (!state->finished.wait_for(guard, budget, [&] { return state->done; })) {
      return false;
    }
    // Taken out of the shared state, so the caller alone owns the outcome and the call's thread never ends
    // the life of an error the caller may still be reading.
    error = std::exchange(state->error, nullptr);
    if (!error) {
      result = std::move(*state->value);
    }
  }
  if (error) {
    std::rethrow_exception(error);
  }
  return true;
}

// Holds the in-process lock for one read or change.
class GateGuard {
public:
  explicit GateGuard(std::binary_semaphore& gate) : gate_(gate) { gate_.acquire(); }
  ~GateGuard() { gate_.release(); }
  GateGuard(const GateGuard&) = delete;
  GateGuard& operator=(const GateGuard&) = delete;

private:
  std::binary_semaphore& gate_;
};

SecretMap ParseBlob(const std::string& text) {
  std::optional<SecretMap> map;
  try {
    map = SecretMapJson::Deserialize(text);
  } catch (const json::JsonException&) {
    // The inner error gives positions only, never the text: it holds secrets.
    throw SecretStoreException(kStoreName, "secret store is corrupt", std::current_exception());
  }
  if (!map) {
    throw SecretStoreException(kStoreName, "secret store blob is null");
  }
  return std::move(*map);
}

// The map for a change. No readable item is an empty map only when there is no item at all: a map that
// was not read must never be written over the stored one.
SecretMap ReadForWriteRaw(ILibSecretNative& native) {
  std::optional<std::string> raw;
  try {
    raw = native.Lookup();
    if (!raw && native.Exists()) {
      throw LibSecretNativeException("the secret store item exists but cannot be read (is its collection locked?)");
    }
  } catch (const LibSecretNativeException&) {
    throw SecretStoreException(kStoreName, "could not read secret store", std::current_exception());
  }
  return raw ? ParseBlob(*raw) : SecretMap();
}

void WriteBack(ILibSecretNative& native, const SecretMap& map) {
  std::string blob = map.empty() ? std::string() : SecretMapJson::Serialize(map);
  try {
    if (map.empty()) {
      native.Clear();
    } else {
      native.StoreCore(std::nullopt, blob);
    }
  } catch (const LibSecretNativeException&) {
    throw SecretStoreException(kStoreName, "could not write secret store", std::current_exception());
  }
}

}  // namespace

LibSecretStore::LibSecretStore(SecretStoreWarning warn) : LibSecretStore(std::move(warn), LibSecretStoreOptions{}) {}

LibSecretStore::LibSecretStore(SecretStoreWarning warn, LibSecretStoreOptions options)
    : shared_(std::make_shared<Shared>()), warn_(std::move(warn)) {
  shared_->native = options.Native ? std::move(options.Native) : std::make_shared<LibSecretNative>(kAttributeValue);
  shared_->createLock = std::move(options.CreateLock);
  shared_->budget = options.Budget;
}

LibSecretStore::~LibSecretStore() = default;

bool LibSecretStore::IsCircuitOpen() const noexcept { return shared_->circuitOpen.load(); }

void LibSecretStore::Warn(const PendingWarning& warning) const noexcept {
  if (!warn_) {
    return;
  }
  try {
    warn_(warning.error, warning.message);
  } catch (...) {
    // A failing log sink must not turn a handled service failure into a new one.
  }
}

LibSecretStore::Opening LibSecretStore::OpenCollection(Purpose purpose, std::optional<PendingWarning>& warning) {
  // One prompt at a time: whoever waited here finds the collection open, or asks again only after a dismissal.
  const std::lock_guard prompting(openMutex_);
  if (shared_->circuitOpen.load()) {
    return Opening::CircuitOpen;
  }
  const std::shared_ptr<ILibSecretNative> native = shared_->native;
  DefaultCollectionState state = DefaultCollectionState::Unlocked;
  if (!RunWithin<DefaultCollectionState>([native] { return native->DefaultCollection(); }, shared_->budget, state)) {
    shared_->circuitOpen.store(true);
    // Part of a change, it is told as the change's overrun.
    const std::string message = std::string(purpose != Purpose::Read ? "secret service write exceeded "
                                                                    : "secret service call exceeded ") +
                                FormatBudgetSeconds(shared_->budget) + "s; circuit opened";
    warning = PendingWarning{std::make_exception_ptr(SecretServiceTimeoutException(message)), message};
    return Opening::TimedOut;
  }
  const bool create = purpose == Purpose::Store;
  if (state == DefaultCollectionState::Unlocked || (state == DefaultCollectionState::Missing && !create)) {
    return Opening::Open;
  }
  // The person's time: not bounded, and ended by the prompt's own Cancel.
  if (native->OpenDefaultCollection(create)) {
    return Opening::Open;
  }
  return state == DefaultCollectionState::Missing ? Opening::NotCreated : Opening::StayedLocked;
}

std::optional<SecretMap> LibSecretStore::Read(bool checked) {
  if (!shared_->native->IsAvailable()) {
    if (checked) {
      throw SecretStoreException(kStoreName, "no Secret Service available");
    }
    return std::nullopt;
  }
  std::optional<PendingWarning> warning;
  std::optional<SecretMap> map;
  bool timedOut = false;
  Opening opening = Opening::Open;
  try {
    opening = OpenCollection(Purpose::Read, warning);
  } catch (const LibSecretNativeException&) {
    if (checked) {
      throw SecretStoreException(kStoreName, "could not read secret store", std::current_exception());
    }
    Warn(PendingWarning{std::current_exception(), "secret read failed; treating as unavailable"});
    return std::nullopt;
  }
  switch (opening) {
    case Opening::Open:
      break;
    case Opening::TimedOut:
      Warn(*warning);
      if (checked) {
        throw SecretStoreException(kStoreName, "secret service timed out");
      }
      return std::nullopt;
    case Opening::CircuitOpen:
      if (checked) {
        throw SecretStoreException(kStoreName, "secret service unresponsive");
      }
      return std::nullopt;
    case Opening::StayedLocked:
    case Opening::NotCreated:
      // Asking the service for the item now would only prompt again.
      if (checked) {
        throw SecretStoreException(kStoreName, kStayedLocked);
      }
      return std::nullopt;
  }
  {
    const GateGuard gate(gate_);
    if (shared_->circuitOpen.load()) {
      if (checked) {
        throw SecretStoreException(kStoreName, "secret service unresponsive");
      }
    } else {
      try {
        std::optional<std::string> raw;
        const std::shared_ptr<ILibSecretNative> native = shared_->native;
        // A checked read also tells a locked item from no item, as a change does.
        const bool finished = RunWithin<std::optional<std::string>>(
            [native, checked] {
              std::optional<std::string> found = native->Lookup();
              if (checked && !found && native->Exists()) {
                throw LibSecretNativeException("the secret store item exists but cannot be read (is its collection locked?)");
              }
              return found;
            },
            shared_->budget, raw);
        if (!finished) {
          shared_->circuitOpen.store(true);
          timedOut = true;
          const std::string message =
              "secret service call exceeded " + FormatBudgetSeconds(shared_->budget) + "s; circuit opened";
          warning = PendingWarning{std::make_exception_ptr(SecretServiceTimeoutException(message)), message};
        } else if (raw) {
          map = ParseBlob(*raw);
        } else {
          map.emplace();
        }
      } catch (const LibSecretNativeException&) {
        if (checked) {
          throw SecretStoreException(kStoreName, "could not read secret store", std::current_exception());
        }
        warning = PendingWarning{std::current_exception(), "secret read failed; treating as unavailable"};
      }
    }
  }
  if (warning) {
    Warn(*warning);
  }
  if (checked && timedOut) {
    throw SecretStoreException(kStoreName, "secret service timed out");
  }
  return map;
}

void LibSecretStore::Mutate(std::function<void(SecretMap&)> change, Purpose purpose) {
  if (!shared_->native->IsAvailable()) {
    throw SecretStoreException(kStoreName, "no Secret Service available");
  }
  if (shared_->circuitOpen.load()) {
    throw SecretStoreException(kStoreName, "secret service unresponsive");
  }
  std::optional<PendingWarning> warning;
  // The write's own read must not prompt within the budget: the collection is opened first.
  Opening opening = Opening::Open;
  try {
    opening = OpenCollection(purpose, warning);
  } catch (const LibSecretNativeException&) {
    throw SecretStoreException(kStoreName, "could not write secret store", std::current_exception());
  }
  switch (opening) {
    case Opening::Open:
      break;
    case Opening::TimedOut:
      Warn(*warning);
      throw SecretStoreException(kStoreName, "secret service timed out");
    case Opening::CircuitOpen:
      throw SecretStoreException(kStoreName, "secret service unresponsive");
    case Opening::StayedLocked:
      throw SecretStoreException(kStoreName, kStayedLocked);
    case Opening::NotCreated:
      throw SecretStoreException(kStoreName, kNotCreated);
  }
  {
    const GateGuard gate(gate_);
    // Checked again: the circuit may have opened while this caller waited, and the call that opened it may
    // still hold the service.
    if (shared_->circuitOpen.load()) {
      throw SecretStoreException(kStoreName, "secret service unresponsive");
    }
    // The body owns what it uses: after an overrun it goes on without the caller.
    std::function<bool()> body = [shared = shared_, change = std::move(change)] {
      const std::shared_ptr<ISecretMutationLock> lock = shared->MutationLock();
      ISecretMutationLock::Held held = lock->Acquire();
      SecretMap map = ReadForWriteRaw(*shared->native);
      change(map);
      WriteBack(*shared->native, map);
      return true;
    };
    bool done = false;
    if (!RunWithin(std::move(body), shared_->budget, done)) {
      shared_->circuitOpen.store(true);
      const std::string message =
          "secret service write exceeded " + FormatBudgetSeconds(shared_->budget) + "s; circuit opened";
      warning = PendingWarning{std::make_exception_ptr(SecretServiceTimeoutException(message)), message};
    }
  }
  if (warning) {
    Warn(*warning);
    throw SecretStoreException(kStoreName, "secret service timed out");
  }
}

namespace {

std::vector<std::string> NamesOf(const std::optional<SecretMap>& map) {
  std::vector<std::string> names;
  if (map) {
    names.reserve(map->size());
    for (const auto& entry : *map) {
      names.push_back(entry.first);  // the map's order is ordinal
    }
  }
  return names;
}

}  // namespace

std::vector<std::string> LibSecretStore::ListAsync(std::stop_token) { return NamesOf(Read()); }

std::vector<std::string> LibSecretStore::ListCheckedAsync(std::stop_token) { return NamesOf(Read(true)); }

void LibSecretStore::StoreAsync(std::string_view name, std::string_view value, std::stop_token) {
  if (IsBlank(name)) {
    throw InvalidArgumentError("secret name must be non-empty");
  }
  Mutate([name = std::string(name), value = std::string(value)](SecretMap& map) { map.insert_or_assign(name, value); },
         Purpose::Store);
}

bool LibSecretStore::DeleteAsync(std::string_view name, std::stop_token) {
  auto present = std::make_shared<std::atomic<bool>>(false);
  // Deleting never makes a keyring.
  Mutate([name = std::string(name), present](SecretMap& map) { present->store(map.erase(name) > 0); },
         Purpose::Delete);
  return present->load();
}

std::optional<std::string> LibSecretStore::Resolve(std::string_view name) {
  const std::optional<SecretMap> map = Read();
  if (!map) {
    return std::nullopt;
  }
  const auto it = map->find(name);
  return it == map->end() ? std::nullopt : std::optional<std::string>(it->second);
}

}  // namespace quorb
