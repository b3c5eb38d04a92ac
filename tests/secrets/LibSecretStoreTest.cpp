// The secret store: against a real secret service in a private session, without the library, and with a
// scripted binding for service failures a real service cannot be made to produce on demand.
#include "secrets/CredentialStore.h"
#include "secrets/LibSecretStore.h"
#include "secrets/PlatformSecretStore.h"
#include "secrets/SecretMutationLock.h"
#include "tests/secrets/SecretTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <signal.h>

namespace quorb {
namespace {

using secrettest::PrivateSecretService;
using namespace std::chrono_literals;

constexpr const char* kSchema = LibSecretNative::kSchemaName;

// Collects the store's warnings.
class WarningLog {
public:
  SecretStoreWarning Sink() {
    return [this](std::exception_ptr error, const std::string& message) {
      std::string errorText = "(none)";
      try {
        if (error) {
          std::rethrow_exception(error);
        }
      } catch (const std::exception& e) {
        errorText = e.what();
      }
      const std::lock_guard guard(mutex_);
      messages_.push_back(message);
      errors_.push_back(errorText);
    };
  }
  std::vector<std::string> Messages() const {
    const std::lock_guard guard(mutex_);
    return messages_;
  }
  std::vector<std::string> Errors() const {
    const std::lock_guard guard(mutex_);
    return errors_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
  std::vector<std::string> errors_;
};

// Runs `action`, expects SecretStoreException with `message` and the schema as store name, and returns the
// text of its inner error (empty when it has none).
template <class F>
std::string ExpectStoreError(F&& action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "expected SecretStoreException \"" << message << "\"";
  } catch (const SecretStoreException& e) {
    EXPECT_EQ(e.what(), message);
    EXPECT_EQ(e.StoreName(), kSchema);
    if (e.Inner()) {
      try {
        std::rethrow_exception(e.Inner());
      } catch (const std::exception& inner) {
        return inner.what();
      }
    }
  }
  return {};
}

// What `secret-tool search --all store v1` shows of the store's items.
struct ServiceItems {
  int count = 0;
  std::string label;
  std::string storeAttribute;
  std::string schema;
  std::string secret;
};

std::string FieldOf(const std::string& text, const std::string& key) {
  const std::string prefix = key + " = ";
  std::size_t at = text.rfind("\n" + prefix);
  if (at == std::string::npos) {
    return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size(), text.find('\n') - prefix.size()) : "";
  }
  at += 1 + prefix.size();
  return text.substr(at, text.find('\n', at) - at);
}

ServiceItems ItemsInService() {
  const ProcessResult result = PrivateSecretService::SecretTool({"search", "--all", "store", "v1"});
  const std::string all = result.StdOut + result.StdErr;
  ServiceItems items;
  for (std::size_t at = all.find("[/"); at != std::string::npos; at = all.find("[/", at + 1)) {
    ++items.count;
  }
  items.label = FieldOf(all, "label");
  items.storeAttribute = FieldOf(all, "attribute.store");
  items.schema = FieldOf(all, "schema");
  items.secret = FieldOf(all, "secret");
  return items;
}

// Files an item under the store's schema and attribute the way another program could have left it.
void PlantItem(const std::string& secret) {
  const ProcessResult result = PrivateSecretService::SecretTool(
      {"store", "--label=Quorb secrets", "xdg:schema", kSchema, "store", "v1"}, secret);
  ASSERT_EQ(result.ExitCode, 0) << result.StdErr;
}

// Keeps the keyring daemon stopped (SIGSTOP) until destroyed, so every service call hangs meanwhile.
class StoppedDaemon {
public:
  StoppedDaemon() : pid_(PrivateSecretService::DaemonPid()) { ::kill(pid_, SIGSTOP); }
  ~StoppedDaemon() { Resume(); }
  StoppedDaemon(const StoppedDaemon&) = delete;
  StoppedDaemon& operator=(const StoppedDaemon&) = delete;
  void Resume() {
    if (pid_ > 0) {
      ::kill(std::exchange(pid_, 0), SIGCONT);
    }
  }

private:
  pid_t pid_;
};

// Waits (bounded) until nothing holds the binding any longer: every call on it has finished.
bool WaitUntilReleased(const std::weak_ptr<ILibSecretNative>& native, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!native.expired()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST(LibSecretStoreOnRealService, StoreIntoAnEmptyServiceCreatesOneItem) {
  QUORB_IN_PRIVATE_SECRET_SERVICE();
  WarningLog warnings;
  const std::shared_ptr<IPlatformSecretStore> store = PlatformSecretStore::Create(warnings.Sink());
  EXPECT_TRUE(store->ListAsync({}).empty());
  EXPECT_EQ(ItemsInService().count, 0);

  store->StoreAsync("openai", "sk-\"one\"\n\xC3\xA9", {});

  const ServiceItems items = ItemsInService();
  EXPECT_EQ(items.count, 1);
  EXPECT_EQ(items.label, "Quorb secrets");
  EXPECT_EQ(items.storeAttribute, "v1");
  EXPECT_EQ(items.schema, kSchema);
  EXPECT_EQ(items.secret, R"({"openai":"sk-\u0022one\u0022\n\u00E9"})");
  EXPECT_EQ(store->Resolve("openai"), "sk-\"one\"\n\xC3\xA9");
  EXPECT_EQ(store->Resolve("OpenAI"), std::nullopt);
  EXPECT_EQ(store->ListAsync({}), std::vector<std::string>{"openai"});
  EXPECT_TRUE(warnings.Messages().empty());
  // The first change made the lock file in the (temporary) home.
  EXPECT_TRUE(std::filesystem::exists(SecretMutationLock::DefaultLockPath()));
}

TEST(LibSecretStoreOnRealService, ChangesEditTheOneMap) {
  QUORB_IN_PRIVATE_SECRET_SERVICE();
  WarningLog warnings;
  LibSecretStore store(warnings.Sink());

  store.StoreAsync("token", "first", {});
  store.StoreAsync("token", "second", {});
  EXPECT_EQ(store.ListAsync({}), std::vector<std::string>{"token"});
  EXPECT_EQ(store.Resolve("token"), "second");

  store.StoreAsync("Token", "upper", {});
  store.StoreAsync("beta", "b", {});
  store.StoreAsync("Beta", "B", {});
  store.StoreAsync("alpha", "a", {});
  EXPECT_EQ(store.ListAsync({}), (std::vector<std::string>{"Beta", "Token", "alpha", "beta", "token"}));
  EXPECT_EQ(store.Resolve("Token"), "upper");
  EXPECT_EQ(ItemsInService().count, 1);

  EXPECT_FALSE(store.DeleteAsync("absent", {}));
  EXPECT_EQ(store.ListAsync({}).size(), 5u);
  for (const char* name : {"Beta", "Token", "alpha", "beta"}) {
    EXPECT_TRUE(store.DeleteAsync(name, {})) << name;
  }
  EXPECT_EQ(ItemsInService().count, 1);
  EXPECT_TRUE(store.DeleteAsync("token", {}));
  EXPECT_EQ(ItemsInService().count, 0);  // the last name took the item with it
  EXPECT_TRUE(store.ListAsync({}).empty());
  EXPECT_FALSE(store.DeleteAsync("token", {}));
  EXPECT_TRUE(warnings.Messages().empty());
}

TEST(LibSecretStoreOnRealService, UnreadableItemFailsEveryOperationAndStaysAsItWas) {
  QUORB_IN_PRIVATE_SECRET_SERVICE();
  struct Case {
    std::string blob;
    std::string message;
  };
  const Case cases[] = {
      {R"(["hunter2"])", "secret store is corrupt"},
      {R"({"a":"hunter2","b":42})", "secret store is corrupt"},
      {R"({"a":"hunter2",})", "secret store is corrupt"},
      {"hunter2", "secret store is corrupt"},
      {R"({"a":"hunter2"} // note)", "secret store is corrupt"},
      {"null", "secret store blob is null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blob);
    PlantItem(c.blob);
    LibSecretStore store(nullptr);
    std::vector<std::string> inners;
    inners.push_back(ExpectStoreError([&] { store.ListAsync({}); }, c.message));
    inners.push_back(ExpectStoreError([&] { store.Resolve("a"); }, c.message));
    inners.push_back(ExpectStoreError([&] { store.StoreAsync("a", "new", {}); }, c.message));
    inners.push_back(ExpectStoreError([&] { store.DeleteAsync("a", {}); }, c.message));
    for (const std::string& inner : inners) {
      EXPECT_EQ(inner.find("hunter2"), std::string::npos) << inner;  // positions only, never the content
      if (c.message == "secret store is corrupt") {
        EXPECT_NE(inner.find(" at line 1, column "), std::string::npos) << inner;
      }
    }
    EXPECT_EQ(ItemsInService().secret, c.blob);
  }
}

TEST(LibSecretStoreOnRealService, ItemInALockedCollectionIsNeverOverwritten) {
  QUORB_IN_PRIVATE_SECRET_SERVICE();
  LibSecretStore store(nullptr);
  store.StoreAsync("kept", "value", {});
  PrivateSecretService::LockCollection();

  // Without a display the keyring's unlock prompt cannot show: it ends as dismissed.
  ExpectStoreError([&] { store.DeleteAsync("absent", {}); }, LibSecretStore::kStayedLocked);
  ExpectStoreError([&] { store.StoreAsync("other", "x", {}); }, LibSecretStore::kStayedLocked);
  // The checked list tells a locked item from an empty store.
  EXPECT_TRUE(store.ListAsync({}).empty());
  ExpectStoreError([&] { store.ListCheckedAsync({}); }, LibSecretStore::kStayedLocked);
  EXPECT_FALSE(store.IsCircuitOpen());
  const ServiceItems items = ItemsInService();
  EXPECT_EQ(items.count, 1);
  EXPECT_EQ(items.label, "Quorb secrets");
}

// A fresh desktop: no keyring yet, so the first store makes the keyring's own prompt ask for a new password.
// The person takes longer than the budget to answer, first with Cancel, then with a password; later, with the
// keyring locked again, its unlock prompt is answered as slowly. None of that counts against the budget.
TEST(LibSecretStoreOnRealService, TheKeyringsOwnPromptsAreWaitedForBeyondTheBudget) {
  QUORB_IN_PRIVATE_SECRET_SERVICE_WITH_PROMPTS();
  // The store's own budget: a shorter one could run out for the service's plain calls on a loaded machine.
  const auto think = LibSecretStoreOptions{}.Budget + 1s;
  WarningLog warnings;
  LibSecretStore store(warnings.Sink());
  const auto storeInBackground = [&store](std::string name) {
    return std::async(std::launch::async, [&store, name] { store.StoreAsync(name, "s3cret", {}); });
  };
  using Answer = PrivateSecretService::Answer;

  auto cancelled = storeInBackground("token");
  ASSERT_TRUE(PrivateSecretService::AnswerPrompt(Answer::Cancel, think));
  ASSERT_EQ(cancelled.wait_for(60s), std::future_status::ready);
  ExpectStoreError([&] { cancelled.get(); }, LibSecretStore::kNotCreated);

  auto created = storeInBackground("token");
  ASSERT_TRUE(PrivateSecretService::AnswerPrompt(Answer::ChooseNewPassword, think, "keyring-password"));
  ASSERT_EQ(created.wait_for(60s), std::future_status::ready);
  EXPECT_NO_THROW(created.get());
  EXPECT_EQ(ItemsInService().secret, R"({"token":"s3cret"})");

  PrivateSecretService::LockCollection("/org/freedesktop/secrets/aliases/default");
  auto unlocked = storeInBackground("other");
  ASSERT_TRUE(PrivateSecretService::AnswerPrompt(Answer::Unlock, think, "keyring-password"));
  ASSERT_EQ(unlocked.wait_for(60s), std::future_status::ready);
  EXPECT_NO_THROW(unlocked.get());
  EXPECT_EQ(store.ListCheckedAsync({}), (std::vector<std::string>{"other", "token"}));
  EXPECT_FALSE(store.IsCircuitOpen());
  EXPECT_TRUE(warnings.Messages().empty());
}

TEST(LibSecretStoreOnRealService, ConcurrentChangesFromTwoStoresKeepEveryName) {
  QUORB_IN_PRIVATE_SECRET_SERVICE();
  // Two stores have separate in-process locks, so only the lock file keeps their changes apart.
  LibSecretStore first(nullptr);
  LibSecretStore second(nullptr);
  constexpr int kThreads = 6;
  constexpr int kNamesPerThread = 3;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      LibSecretStore& store = t % 2 == 0 ? first : second;
      for (int i = 0; i < kNamesPerThread; ++i) {
        try {
          store.StoreAsync("name-" + std::to_string(t) + "-" + std::to_string(i), std::to_string(i), {});
        } catch (const std::exception&) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(first.ListAsync({}).size(), static_cast<std::size_t>(kThreads * kNamesPerThread));
  EXPECT_EQ(second.Resolve("name-5-2"), "2");
}

TEST(LibSecretStoreOnRealService, ConcurrentCallsOfAStoppedDaemonOpenTheCircuitAndOutliveTheStore) {
  QUORB_IN_PRIVATE_SECRET_SERVICE();
  LibSecretStore(nullptr).StoreAsync("kept", "value", {});

  // A read that overruns: no secrets, one warning, and from then on no service calls.
  {
    WarningLog warnings;
    auto native = std::make_shared<LibSecretNative>(LibSecretStore::kAttributeValue);
    const std::weak_ptr<ILibSecretNative> watched = native;
    auto store = std::make_unique<LibSecretStore>(warnings.Sink(), LibSecretStoreOptions{.Native = native});
    native.reset();
    StoppedDaemon stopped;
    EXPECT_EQ(store->Resolve("kept"), std::nullopt);
    EXPECT_TRUE(store->IsCircuitOpen());
    EXPECT_EQ(warnings.Messages(), std::vector<std::string>{"secret service call exceeded 5s; circuit opened"});
    EXPECT_TRUE(store->ListAsync({}).empty());
    EXPECT_EQ(store->Resolve("kept"), std::nullopt);
    ExpectStoreError([&] { store->StoreAsync("kept", "new", {}); }, "secret service unresponsive");
    ExpectStoreError([&] { store->DeleteAsync("kept", {}); }, "secret service unresponsive");
    ExpectStoreError([&] { store->ListCheckedAsync({}); }, "secret service unresponsive");
    EXPECT_EQ(warnings.Messages().size(), 1u);
    // The hung call still holds the binding; it finishes after the store is gone.
    EXPECT_FALSE(watched.expired());
    store.reset();
    stopped.Resume();
    EXPECT_TRUE(WaitUntilReleased(watched, 60s));
  }

  // A change that overruns: the same circuit, with the write's own texts.
  {
    WarningLog warnings;
    auto native = std::make_shared<LibSecretNative>(LibSecretStore::kAttributeValue);
    const std::weak_ptr<ILibSecretNative> watched = native;
    auto store = std::make_unique<LibSecretStore>(warnings.Sink(), LibSecretStoreOptions{.Native = native});
    native.reset();
    StoppedDaemon stopped;
    ExpectStoreError([&] { store->StoreAsync("late", "value", {}); }, "secret service timed out");
    EXPECT_EQ(warnings.Messages(), std::vector<std::string>{"secret service write exceeded 5s; circuit opened"});
    ExpectStoreError([&] { store->StoreAsync("later", "value", {}); }, "secret service unresponsive");
    EXPECT_TRUE(store->ListAsync({}).empty());
    EXPECT_EQ(warnings.Messages().size(), 1u);
    store.reset();
    stopped.Resume();
    EXPECT_TRUE(WaitUntilReleased(watched, 60s));
  }

  // The service answers again: a new store sees the secrets.
  LibSecretStore fresh(nullptr);
  EXPECT_EQ(fresh.Resolve("kept"), "value");
  EXPECT_FALSE(fresh.IsCircuitOpen());
}

TEST(LibSecretStoreOnRealService, CredentialStoreReadsTheEnvironmentFirstThenTheStore) {
  QUORB_IN_PRIVATE_SECRET_SERVICE();
  auto secrets = PlatformSecretStore::Create(nullptr);
  secrets->StoreAsync("gh token", "from-store", {});
  CredentialStore credentials(secrets);
  ::unsetenv("QUORB_CREDENTIAL_GH_TOKEN");
  EXPECT_EQ(credentials.Resolve("gh token"), "from-store");
  ::setenv("QUORB_CREDENTIAL_GH_TOKEN", "from-env", 1);
  EXPECT_EQ(credentials.Resolve("gh token"), "from-env");
  ::unsetenv("QUORB_CREDENTIAL_GH_TOKEN");
  EXPECT_THROW(credentials.Resolve("gh-token"), CredentialNotFoundException);  // the store keeps names as written
}

TEST(LibSecretStoreWithoutTheLibrary, ReadsSeeNothingAndChangesFail) {
  EXPECT_FALSE(LibSecretNative::Probe("libsecret-quorb-missing.so.0"));
  WarningLog warnings;
  LibSecretStore store(warnings.Sink(),
                       {.Native = std::make_shared<LibSecretNative>("v1", "libsecret-quorb-missing.so.0")});
  EXPECT_TRUE(store.ListAsync({}).empty());
  EXPECT_EQ(store.Resolve("anything"), std::nullopt);
  ExpectStoreError([&] { store.StoreAsync("name", "value", {}); }, "no Secret Service available");
  ExpectStoreError([&] { store.DeleteAsync("name", {}); }, "no Secret Service available");
  ExpectStoreError([&] { store.ListCheckedAsync({}); }, "no Secret Service available");
  try {
    store.StoreAsync(" \t", "value", {});
    ADD_FAILURE() << "expected InvalidArgumentError";
  } catch (const InvalidArgumentError& e) {
    EXPECT_STREQ(e.what(), "secret name must be non-empty");
  }
  EXPECT_TRUE(warnings.Messages().empty());
  EXPECT_FALSE(store.IsCircuitOpen());
}

// A binding whose every answer the test scripts; it stands in for service failures (errors of a lookup or a
// write) that a real service cannot be made to produce on demand.
class ScriptedBinding final : public ILibSecretNative {
public:
  std::optional<std::string> item;
  bool lookupFails = false;
  bool writeFails = false;
  std::atomic<int> writes{0};
  std::atomic<int> lookups{0};
  std::atomic<DefaultCollectionState> collection{DefaultCollectionState::Unlocked};
  // Stands in for the keyring's own prompt (and the person answering it): whether the collection was opened.
  std::function<bool(bool create)> prompt;
  std::atomic<int> prompts{0};

  bool IsAvailable() const noexcept override { return true; }
  DefaultCollectionState DefaultCollection() override { return collection; }
  bool OpenDefaultCollection(bool create) override {
    ++prompts;
    if (!prompt) {
      ADD_FAILURE() << "a prompt nobody expected";
      return false;
    }
    if (!prompt(create)) {
      return false;
    }
    collection = DefaultCollectionState::Unlocked;
    return true;
  }
  std::optional<std::string> Lookup() override {
    ++lookups;
    if (lookupFails) {
      throw LibSecretNativeException("libsecret lookup failed: scripted");
    }
    return item;
  }
  bool Exists() override { return item.has_value(); }
  void StoreCore(const std::optional<std::string>& collection, const std::string& secret) override {
    ++writes;
    EXPECT_EQ(collection, std::nullopt);
    if (writeFails) {
      throw LibSecretNativeException("libsecret store failed: scripted");
    }
    item = secret;
  }
  void Clear() override {
    ++writes;
    if (writeFails) {
      throw LibSecretNativeException("libsecret clear failed: scripted");
    }
    item.reset();
  }
};

// Stands in for the lock file, which its own tests cover.
class NoLock final : public ISecretMutationLock {
public:
  Held Acquire() override { return Held(); }
};

class LibSecretStoreWithScriptedBinding : public ::testing::Test {
protected:
  std::shared_ptr<ScriptedBinding> binding = std::make_shared<ScriptedBinding>();
  std::atomic<int> locksMade{0};
  WarningLog warnings;
  LibSecretStore store{warnings.Sink(), LibSecretStoreOptions{.Native = binding, .CreateLock = [this] {
                                                                ++locksMade;
                                                                return std::make_unique<NoLock>();
                                                              }}};
};

TEST_F(LibSecretStoreWithScriptedBinding, ReadErrorWarnsAndReportsNoSecrets) {
  binding->item = R"({"a":"1"})";
  binding->lookupFails = true;
  EXPECT_TRUE(store.ListAsync({}).empty());
  EXPECT_EQ(store.Resolve("a"), std::nullopt);
  EXPECT_EQ(warnings.Messages(), (std::vector<std::string>{"secret read failed; treating as unavailable",
                                                           "secret read failed; treating as unavailable"}));
  EXPECT_EQ(warnings.Errors().front(), "libsecret lookup failed: scripted");
  EXPECT_FALSE(store.IsCircuitOpen());
}

TEST_F(LibSecretStoreWithScriptedBinding, CheckedListReportsAReadErrorInsteadOfNoSecrets) {
  binding->item = R"({"b":"1","a":"2"})";
  EXPECT_EQ(store.ListCheckedAsync({}), (std::vector<std::string>{"a", "b"}));
  binding->lookupFails = true;
  EXPECT_EQ(ExpectStoreError([&] { store.ListCheckedAsync({}); }, "could not read secret store"),
            "libsecret lookup failed: scripted");
  EXPECT_TRUE(warnings.Messages().empty()) << "the caller shows the error; nothing is treated as unavailable";
}

TEST_F(LibSecretStoreWithScriptedBinding, ChangeFailsWithoutWritingWhenTheReadFails) {
  binding->item = R"({"a":"1"})";
  binding->lookupFails = true;
  EXPECT_EQ(ExpectStoreError([&] { store.StoreAsync("b", "2", {}); }, "could not read secret store"),
            "libsecret lookup failed: scripted");
  ExpectStoreError([&] { store.DeleteAsync("a", {}); }, "could not read secret store");
  EXPECT_EQ(binding->writes.load(), 0);
  EXPECT_EQ(binding->item, R"({"a":"1"})");
}

TEST_F(LibSecretStoreWithScriptedBinding, WriteErrorsAreReported) {
  binding->writeFails = true;
  EXPECT_EQ(ExpectStoreError([&] { store.StoreAsync("b", "2", {}); }, "could not write secret store"),
            "libsecret store failed: scripted");
  EXPECT_EQ(ExpectStoreError([&] { store.DeleteAsync("b", {}); }, "could not write secret store"),
            "libsecret clear failed: scripted");
}

TEST_F(LibSecretStoreWithScriptedBinding, MutationLockIsMadeOnceAndItsFailureRemembered) {
  store.StoreAsync("a", "1", {});
  store.StoreAsync("b", "2", {});
  EXPECT_EQ(locksMade.load(), 1);
  EXPECT_EQ(binding->item, R"({"a":"1","b":"2"})");

  auto refuse = [this]() -> std::unique_ptr<ISecretMutationLock> {
    ++locksMade;
    throw SecretStoreException("/somewhere", "secret lock directory must not be a symlink");
  };
  LibSecretStore failing(nullptr, {.Native = binding, .CreateLock = refuse});
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      failing.StoreAsync("c", "3", {});
      ADD_FAILURE() << "expected the lock's error";
    } catch (const SecretStoreException& e) {
      EXPECT_STREQ(e.what(), "secret lock directory must not be a symlink");
      EXPECT_EQ(e.StoreName(), "/somewhere");
    }
  }
  EXPECT_EQ(locksMade.load(), 2);  // one for each store, none again after the failure
}

// The keyring's own prompt takes the person's time (here longer than the budget, as choosing the password of a
// new keyring does): it is waited for before the bounded call starts, so the store neither times out nor
// opens its circuit.
TEST_F(LibSecretStoreWithScriptedBinding, APromptLongerThanTheBudgetIsWaitedForOutsideIt) {
  constexpr auto kBudget = 2s;
  LibSecretStore prompted(warnings.Sink(), {.Native = binding, .CreateLock = [] { return std::make_unique<NoLock>(); },
                                            .Budget = kBudget});
  binding->collection = DefaultCollectionState::Missing;
  binding->prompt = [&](bool create) {
    EXPECT_TRUE(create);
    std::this_thread::sleep_for(kBudget + 500ms);
    return true;
  };
  prompted.StoreAsync("first", "1", {});
  EXPECT_FALSE(prompted.IsCircuitOpen());
  EXPECT_TRUE(warnings.Messages().empty());
  EXPECT_EQ(binding->item, R"({"first":"1"})");
  prompted.StoreAsync("second", "2", {});
  EXPECT_EQ(binding->prompts.load(), 1);

  // Locked again: the unlock is asked before the page's list reads the item.
  binding->collection = DefaultCollectionState::Locked;
  binding->prompt = [](bool) { return true; };
  EXPECT_EQ(prompted.ListCheckedAsync({}), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(binding->prompts.load(), 2);
}

// Cancel in the keyring's prompt fails what needed it and nothing else: no second prompt through the item's
// own lookup, no keyring made for a read or a delete, and the circuit stays closed for the next try.
TEST_F(LibSecretStoreWithScriptedBinding, ADismissedPromptFailsTheOperationAndKeepsTheStoreUsable) {
  bool answer = false;
  binding->prompt = [&](bool) { return answer; };
  binding->collection = DefaultCollectionState::Missing;
  ExpectStoreError([&] { store.StoreAsync("a", "1", {}); }, LibSecretStore::kNotCreated);
  EXPECT_FALSE(store.DeleteAsync("a", {}));
  EXPECT_TRUE(store.ListCheckedAsync({}).empty());
  EXPECT_EQ(binding->prompts.load(), 1);

  binding->item = R"({"a":"1"})";
  binding->collection = DefaultCollectionState::Locked;
  const int lookups = binding->lookups.load();
  const int writes = binding->writes.load();
  EXPECT_TRUE(store.ListAsync({}).empty());
  EXPECT_EQ(store.Resolve("a"), std::nullopt);
  ExpectStoreError([&] { store.ListCheckedAsync({}); }, LibSecretStore::kStayedLocked);
  ExpectStoreError([&] { store.StoreAsync("b", "2", {}); }, LibSecretStore::kStayedLocked);
  EXPECT_EQ(binding->lookups.load(), lookups);
  EXPECT_EQ(binding->writes.load(), writes);
  EXPECT_FALSE(store.IsCircuitOpen());

  answer = true;
  store.StoreAsync("b", "2", {});
  EXPECT_EQ(binding->item, R"({"a":"1","b":"2"})");
}

}  // namespace
}  // namespace quorb
