// The credential store: variable names, the environment before the secret store, and its refusals.
#include "secrets/CredentialStore.h"
#include "secrets/NoSecretStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace quorb {
namespace {

// Stands in for the desktop secret service, which needs a desktop session this test does not have.
class InMemorySecretStore final : public IPlatformSecretStore {
public:
  // The transparent comparator lets find take a string_view without building a string first.
  std::map<std::string, std::string, std::less<>> secrets;
  // Every name Resolve was called with, in order. Tests use an empty list as proof that the store
  // was not consulted.
  std::vector<std::string> asked;
  bool corrupt = false;

  // Listing, storing and deleting do nothing here, because the credential store is tested through
  // Resolve alone.
  std::vector<std::string> ListAsync(std::stop_token) override { return {}; }
  void StoreAsync(std::string_view, std::string_view, std::stop_token) override {}
  bool DeleteAsync(std::string_view, std::stop_token) override { return false; }
  std::optional<std::string> Resolve(std::string_view name) override {
    // Recorded before the corrupt check, so a lookup that throws is counted as well.
    asked.emplace_back(name);
    if (corrupt) {
      throw SecretStoreException("test", "secret store is corrupt");
    }
    const auto it = secrets.find(name);
    return it == secrets.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
};

// Sets an environment variable for the length of one test.
class ScopedVariable {
public:
  ScopedVariable(std::string name, const std::string& value) : name_(std::move(name)) {
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  // Removes the variable at the end of the scope, which lets a test go on without it after an
  // inner block.
  ~ScopedVariable() { ::unsetenv(name_.c_str()); }
  // A copy would unset the variable in its own destructor while the first object still relies on
  // it.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
  std::string name_;
};

class CredentialStoreWithInMemorySecrets : public ::testing::Test {
protected:
  // Kept by the fixture as well as given to the store, so tests can change the secrets and read
  // the record after construction. It must be declared before the store, which is built from it.
  std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
  CredentialStore store{secrets};
};

// Letters are put in upper case, each run of other characters becomes a single underscore, and
// such runs at either end are dropped.
TEST(CredentialStore, EnvVarName) {
  // Bytes outside ASCII count as separators: the first letter of the fifth name vanishes at the
  // start and the third turns into the underscore of N_CODE. A name of dashes alone leaves just
  // the prefix.
  const std::pair<std::string, std::string> cases[] = {
      {"openai", "QUORB_CREDENTIAL_OPENAI"},
      {"my-api key", "QUORB_CREDENTIAL_MY_API_KEY"},
      {"--gh--token--", "QUORB_CREDENTIAL_GH_TOKEN"},
      {"a..b", "QUORB_CREDENTIAL_A_B"},
      {"\xC3\x9Cn\xC3\xAF" "code", "QUORB_CREDENTIAL_N_CODE"},
      {"--", "QUORB_CREDENTIAL_"},
      {"gh_token", "QUORB_CREDENTIAL_GH_TOKEN"},
  };
  for (const auto& [name, variable] : cases) {
    EXPECT_EQ(CredentialStore::EnvVarName(name), variable) << name;
  }
}

TEST_F(CredentialStoreWithInMemorySecrets, EnvironmentWinsOverTheSecretStore) {
  secrets->secrets["openai"] = "from-store";
  {
    // Lives only in this block, so the blank values below start from an unset variable.
    ScopedVariable variable("QUORB_CREDENTIAL_OPENAI", " from-env ");
    EXPECT_EQ(store.Resolve("openai"), " from-env ");  // not trimmed
    EXPECT_TRUE(secrets->asked.empty());
  }
  // An empty or blank variable counts as not set, and the lookup goes on to the secret store.
  for (const char* blank : {"", "  \t"}) {
    ScopedVariable variable("QUORB_CREDENTIAL_OPENAI", blank);
    EXPECT_EQ(store.Resolve("openai"), "from-store");
  }
}

TEST_F(CredentialStoreWithInMemorySecrets, AsksTheSecretStoreForTheNameAsWritten) {
  secrets->secrets["open ai"] = "stored";
  EXPECT_EQ(store.Resolve("open ai"), "stored");
  EXPECT_EQ(secrets->asked, std::vector<std::string>{"open ai"});
  // Set only after the first lookup, since "open ai" maps to this variable too and would have
  // hidden the stored value.
  ScopedVariable variable("QUORB_CREDENTIAL_OPEN_AI", "env");
  EXPECT_EQ(store.Resolve("open-ai"), "env");  // one variable for names differing in punctuation
}

// A name such as "--" is refused because it would leave the bare prefix as variable name.
TEST_F(CredentialStoreWithInMemorySecrets, RefusesUnusableNamesWithoutReadingEitherSource) {
  const std::pair<std::string, std::string> cases[] = {
      {"   ", "credential name must be non-empty"},
      {"", "credential name must be non-empty"},
      {"--", "credential name '--' has no alphanumeric characters"},
  };
  for (const auto& [name, message] : cases) {
    try {
      store.Resolve(name);
      // Reached only when Resolve returns; without it a missing exception would pass unnoticed.
      ADD_FAILURE() << "expected InvalidArgumentError for '" << name << "'";
    } catch (const InvalidArgumentError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
  EXPECT_TRUE(secrets->asked.empty());
}

// A stored value of blanks is treated like a missing one, as in the environment.
TEST_F(CredentialStoreWithInMemorySecrets, MissingOrBlankEverywhereIsNotFound) {
  secrets->secrets["blank"] = "  ";
  for (const char* name : {"gh token", "blank"}) {
    try {
      store.Resolve(name);
      ADD_FAILURE() << "expected CredentialNotFoundException";
    } catch (const CredentialNotFoundException& e) {
      EXPECT_EQ(e.Name(), name);
      EXPECT_EQ(e.VariableName(), CredentialStore::EnvVarName(name));
    }
  }
  try {
    store.Resolve("gh token");
  } catch (const CredentialNotFoundException& e) {
    EXPECT_STREQ(e.what(),
                 "credential 'gh token' not found: set environment variable QUORB_CREDENTIAL_GH_TOKEN or add it via "
                 "Settings \xE2\x86\x92 Secrets");
  }
}

// A broken store must not look like a missing credential, so its exception arrives unchanged.
TEST_F(CredentialStoreWithInMemorySecrets, SecretStoreErrorsPassThrough) {
  secrets->corrupt = true;
  EXPECT_THROW(store.Resolve("x"), SecretStoreException);
}

// Reads behave like an empty store, while changes throw, so a value that was not saved is never
// reported as saved.
TEST(NoSecretStore, HoldsNothingAndRefusesChanges) {
  NoSecretStore store;
  EXPECT_TRUE(store.ListAsync({}).empty());
  EXPECT_EQ(store.Resolve("anything"), std::nullopt);
  try {
    store.StoreAsync("name", "value", {});
    ADD_FAILURE() << "expected SecretStoreException";
  } catch (const SecretStoreException& e) {
    EXPECT_STREQ(e.what(), "no Secret Service available");
  }
  EXPECT_THROW(store.DeleteAsync("name", {}), SecretStoreException);
  try {
    // The name is checked first: a blank one gives an argument error even though storing would
    // fail anyway.
    store.StoreAsync(" ", "value", {});
    ADD_FAILURE() << "expected InvalidArgumentError";
  } catch (const InvalidArgumentError& e) {
    EXPECT_STREQ(e.what(), "secret name must be non-empty");
  }
  // Credentials still work on top of this store; a name found in neither place ends in the usual
  // not-found error. The test relies on QUORB_CREDENTIAL_QUORB_TEST_ABSENT being unset.
  CredentialStore credentials(std::make_shared<NoSecretStore>());
  EXPECT_THROW(credentials.Resolve("quorb-test-absent"), CredentialNotFoundException);
}

}  // namespace
}  // namespace quorb
