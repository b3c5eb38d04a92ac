// The secrets page against a real secret service in a private session (and the store without its
// libraries): loading, the save rules and preview, store, overwrite and delete with their refreshes, the error
// texts, a page closed while it loads, and a secret value that shows up nowhere.
#include "app/shell/SecretsSettingsViewModel.h"

#include "core/abstractions/IProcessHost.h"
#include "core/concurrency/WorkerPool.h"
#include "mvvm/LogCapture.h"
#include "mvvm/QtTestSupport.h"
#include "mvvm/UiDispatcher.h"
#include "secrets/LibSecretStore.h"
#include "secrets/PlatformSecretStore.h"
#include "tests/secrets/SecretTestSupport.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace quorb {
namespace {

using secrettest::PrivateSecretService;

// The real dispatcher, counting what is posted to it, so a test can tell a store call's outcome is on its way.
class CountingDispatcher final : public IUiDispatcher {
public:
  // Called from pool threads when a store call has finished. The work is passed on unchanged, so
  // the page behaves as with the plain dispatcher.
  void Post(std::function<void()> work) override {
    ++posts;
    real_.Post(std::move(work));
  }
  bool IsUiThread() const override { return real_.IsUiThread(); }
  // Atomic because a worker raises it while the test thread polls it.
  std::atomic<int> posts{0};

private:
  QtUiDispatcher real_;
};

std::vector<std::string> NamesOf(const SecretsSettingsViewModel& page) {
  std::vector<std::string> names;
  for (const QString& name : page.Names()) names.push_back(name.toStdString());
  return names;
}

// Each test makes its own page over a store of its choice and shares the fixture's dispatcher and
// pool. Store calls run on the pool and their outcomes are posted back, so Load and Run have to
// handle events until the page has settled.
class SecretsPageTest : public ::testing::Test {
protected:
  SecretsPageTest() { testing::EnsureQtApp(); }

  std::unique_ptr<SecretsSettingsViewModel> MakePage(std::shared_ptr<IPlatformSecretStore> store) {
    return std::make_unique<SecretsSettingsViewModel>(std::move(store), true, ui_, pool_);
  }
  // Activates the page and waits for its first list.
  void Load(SecretsSettingsViewModel& page) {
    page.Activate();
    // Loaded means that the first list has come back, whether or not it worked. A store that fails
    // to list ends this wait too and leaves its text in ErrorMessage.
    ASSERT_TRUE(testing::PumpUntil([&] { return page.IsLoaded(); }));
  }
  // Runs a command and waits until it has finished.
  template <class C, class P>
  void Run(C& command, const P& parameter) {
    // Execute has to accept the call first; a command that may not run now would leave nothing to
    // wait for. A fatal failure in this helper only leaves the helper, and the calling test goes
    // on.
    ASSERT_TRUE(command.Execute(parameter));
    ASSERT_TRUE(testing::PumpUntil([&] { return !command.IsExecuting().Get(); }));
  }
  // Names a library that does not exist, so loading fails on a machine with a secret service just
  // as on one without.
  static std::shared_ptr<IPlatformSecretStore> StoreWithoutLibraries() {
    return std::make_shared<LibSecretStore>(
        nullptr, LibSecretStoreOptions{.Native = std::make_shared<LibSecretNative>("v1", "libsecret-quorb-missing.so.0")});
  }

  CountingDispatcher ui_;  // outlives the pool, whose work posts to it
  WorkerPool pool_;
};

// The preview turns letters to upper case, joins each run of other characters into one underscore
// and drops those at the ends: "-github token-" gives GITHUB_TOKEN and "a..b" gives A_B. Accented
// letters count as other characters, so of the three in the seventh case only the T is left. A
// name with nothing left is invalid and has an empty preview.
TEST_F(SecretsPageTest, NamesNeedALetterOrDigitAndPreviewTheirVariable) {
  auto page = MakePage(StoreWithoutLibraries());
  const struct {
    const char* name;
    bool valid;
    const char* preview;
  } cases[] = {
      {"", false, ""},
      {"___", false, ""},
      {"- -", false, ""},
      {"openai_api_key", true, "QUORB_CREDENTIAL_OPENAI_API_KEY"},
      {"-github token-", true, "QUORB_CREDENTIAL_GITHUB_TOKEN"},
      {"a..b", true, "QUORB_CREDENTIAL_A_B"},
      {"\xC3\xA9t\xC3\xA9", true, "QUORB_CREDENTIAL_T"},
      {"7", true, "QUORB_CREDENTIAL_7"},
  };
  for (const auto& c : cases) {
    const QString name = QString::fromUtf8(c.name);
    EXPECT_EQ(SecretsSettingsViewModel::IsValidName(name), c.valid) << c.name;
    page->SetNewName(name);
    EXPECT_EQ(page->EnvVarPreview().toStdString(), c.preview) << c.name;
  }
}

TEST_F(SecretsPageTest, DescribeGivesTheThreeTextsByExactKind) {
  // Derives from the exception whose message is shown as it is, yet must get the general text. A
  // plain catch of the base class would let its message through.
  class DerivedStoreError : public SecretStoreException {
  public:
    DerivedStoreError() : SecretStoreException("s", "derived") {}
  };
  // The last two rows are the extremes: a thrown int, which is no std::exception at all, and a
  // null pointer, which must not be rethrown.
  const struct {
    std::exception_ptr error;
    const char* text;
  } cases[] = {
      {std::make_exception_ptr(PlatformNotSupportedError("nope")), "Secret storage isn\u2019t available on this platform."},
      {std::make_exception_ptr(SecretStoreException("s", "secret service timed out")), "secret service timed out"},
      {std::make_exception_ptr(SecretStoreException("s", "no Secret Service available")), "no Secret Service available"},
      {std::make_exception_ptr(DerivedStoreError()), "Could not complete the operation."},
      {std::make_exception_ptr(InvalidArgumentError("secret name must be non-empty")), "Could not complete the operation."},
      {std::make_exception_ptr(42), "Could not complete the operation."},
      {nullptr, "Could not complete the operation."},
  };
  for (const auto& c : cases) EXPECT_EQ(SecretsSettingsViewModel::Describe(c.error).toStdString(), c.text);
}

TEST_F(SecretsPageTest, WithoutTheLibrariesThePageSaysSoInsteadOfListingNothing) {
  auto page = MakePage(StoreWithoutLibraries());
  EXPECT_FALSE(page->IsLoaded());
  // Loading succeeds as a wait although the list failed, so the error text is what sets this page
  // apart from one over an empty store.
  Load(*page);
  EXPECT_TRUE(page->Names().Empty());
  EXPECT_EQ(page->ErrorMessage(), "no Secret Service available");

  page->SetNewName("token");
  page->SetNewValue("v");
  // Saving is possible here: the page has loaded, and the name and the value are valid. The store
  // then refuses, which takes the failure path.
  Run(page->SaveCommand(), Unit{});
  EXPECT_EQ(page->ErrorMessage(), "no Secret Service available");
  EXPECT_EQ(page->NewName(), "token") << "a failed save keeps the inputs for a retry";
  EXPECT_EQ(page->NewValue(), "v");
  // The name was never listed. Delete does not check that and goes to the store, so the store's
  // error is shown.
  Run(page->DeleteCommand(), QStringLiteral("token"));
  EXPECT_EQ(page->ErrorMessage(), "no Secret Service available");
}

TEST_F(SecretsPageTest, AnUnexpectedStoreFailureShowsTheGeneralText) {
  // A real store cannot be made to fail with an error of another kind; this one does nothing else.
  class StoreFailingWithAnUnexpectedKind final : public IPlatformSecretStore {
  public:
    // Listing works and is empty, so the page loads without an error and the texts checked later
    // can only come from save and delete.
    std::vector<std::string> ListAsync(std::stop_token) override { return {}; }
    // Save and delete throw different types, neither of which has a text of its own, and the
    // message "disk on fire" must not reach the page.
    void StoreAsync(std::string_view, std::string_view, std::stop_token) override { throw std::runtime_error("disk on fire"); }
    bool DeleteAsync(std::string_view, std::stop_token) override { throw InvalidOperationError("no"); }
    std::optional<std::string> Resolve(std::string_view) override { return std::nullopt; }
  };
  auto page = MakePage(std::make_shared<StoreFailingWithAnUnexpectedKind>());
  Load(*page);
  EXPECT_EQ(page->ErrorMessage(), std::nullopt);
  page->SetNewName("a");
  page->SetNewValue("b");
  Run(page->SaveCommand(), Unit{});
  EXPECT_EQ(page->ErrorMessage(), "Could not complete the operation.");
  EXPECT_EQ(page->NewValue(), "b");
  Run(page->DeleteCommand(), QStringLiteral("a"));
  EXPECT_EQ(page->ErrorMessage(), "Could not complete the operation.");
  // The inputs were kept, so the rules for saving still hold; what is checked here is that the
  // failure has released the command.
  EXPECT_TRUE(page->SaveCommand().CanExecute()) << "a failed command can run again";
}

TEST_F(SecretsPageTest, SaveWaitsForTheFirstListAValidNameAndAValue) {
  QUORB_IN_PRIVATE_SECRET_SERVICE();
  auto page = MakePage(PlatformSecretStore::Create(nullptr));
  // Both inputs are valid before the page is activated, so the missing list is the only thing that
  // can hold the command back.
  page->SetNewName("openai_api_key");
  page->SetNewValue("v");
  EXPECT_FALSE(page->SaveCommand().CanExecute()) << "not before the first list";
  Load(*page);
  EXPECT_EQ(page->ErrorMessage(), std::nullopt);
  // A value needs one character that is not blank: " v " is accepted and " \t " is not. Names
  // follow the same rule as the preview, so "__" blocks saving and "-a b-" does not.
  const struct {
    const char* name;
    const char* value;
    bool enabled;
  } cases[] = {{"openai_api_key", "v", true}, {"openai_api_key", "", false}, {"openai_api_key", " \t ", false},
               {"openai_api_key", " v ", true}, {"", "v", false},             {"__", "v", false},
               {"-a b-", "v", true}};
  for (const auto& c : cases) {
    page->SetNewName(QString::fromUtf8(c.name));
    page->SetNewValue(QString::fromUtf8(c.value));
    EXPECT_EQ(page->SaveCommand().CanExecute(), c.enabled) << '"' << c.name << "\" = \"" << c.value << '"';
  }
}

TEST_F(SecretsPageTest, StoresOverwritesAndDeletesWithTheListRefreshedAfterEach) {
  QUORB_IN_PRIVATE_SECRET_SERVICE();
  const std::shared_ptr<IPlatformSecretStore> store = PlatformSecretStore::Create(nullptr);
  // Stored directly and before the page exists, so the first list has an entry that can be
  // overwritten later.
  store->StoreAsync("existing", "e", {});
  auto page = MakePage(store);
  std::vector<std::string> asked;
  bool answer = false;
  // The handler reads the answer when it is asked, so the test switches from Cancel to Overwrite
  // by changing one variable.
  Disposable handler = page->ConfirmOverwrite().RegisterHandler([&](const QString& name) {
    asked.push_back(name.toStdString());
    return answer;
  });
  std::vector<std::string> events;
  // Property notices and list signals go into one sequence, which is the only way to see the order
  // between the two.
  Disposable watch = page->WhenAnyChanged([&](const QString& name) { events.push_back(name.toStdString()); });
  QObject::connect(&page->Names(), &ListModelBase::CountChanged, [&] { events.push_back("Names"); });
  Load(*page);
  EXPECT_EQ(NamesOf(*page), std::vector<std::string>{"existing"});

  // A new name with blanks around its value: stored unchanged; the inputs are cleared before the list comes.
  page->SetNewName("-my key-");
  page->SetNewValue("  spaced  ");
  page->SetShowValue(true);
  // Drops the events from loading and typing, so what remains belongs to the save.
  events.clear();
  Run(page->SaveCommand(), Unit{});
  EXPECT_TRUE(asked.empty());
  // Compared inside EXPECT_TRUE, so a failure does not print the two values as EXPECT_EQ would.
  EXPECT_TRUE(store->Resolve("-my key-") == std::optional<std::string>("  spaced  "));
  EXPECT_EQ(NamesOf(*page), (std::vector<std::string>{"-my key-", "existing"}));
  // The preview depends on the name and so changes directly after it. The inputs are empty before
  // the list is touched, and the refresh changes the count of the list twice.
  EXPECT_EQ(events, (std::vector<std::string>{"NewName", "EnvVarPreview", "NewValue", "ShowValue", "Names", "Names"}));
  EXPECT_EQ(page->NewName(), "");
  EXPECT_EQ(page->NewValue(), "");
  EXPECT_FALSE(page->ShowValue());

  // A listed name asks once; Cancel keeps everything.
  page->SetNewName("existing");
  page->SetNewValue("new");
  page->SetShowValue(true);
  Run(page->SaveCommand(), Unit{});
  // The name is in the list, so the question comes before the store call. The answer is still
  // false here: the old value "e" stays and so do all inputs, including the shown value.
  EXPECT_EQ(asked, std::vector<std::string>{"existing"});
  EXPECT_TRUE(store->Resolve("existing") == std::optional<std::string>("e"));
  EXPECT_EQ(page->NewName(), "existing");
  EXPECT_EQ(page->NewValue(), "new");
  EXPECT_TRUE(page->ShowValue());

  // Overwrite stores and clears.
  answer = true;
  Run(page->SaveCommand(), Unit{});
  // Two questions by now, one canceled and one confirmed. The next save must leave the total at
  // two.
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_TRUE(store->Resolve("existing") == std::optional<std::string>("new"));
  EXPECT_EQ(page->NewName(), "");
  EXPECT_FALSE(page->ShowValue());

  // Another letter case is another secret: no question.
  page->SetNewName("EXISTING");
  page->SetNewValue("upper");
  Run(page->SaveCommand(), Unit{});
  EXPECT_EQ(asked.size(), 2u);
  // The names come in byte order: the hyphen sorts before capital letters and those before small
  // ones.
  EXPECT_EQ(NamesOf(*page), (std::vector<std::string>{"-my key-", "EXISTING", "existing"}));

  // Deleting, also a name another program removed meanwhile.
  Run(page->DeleteCommand(), QStringLiteral("existing"));
  EXPECT_EQ(NamesOf(*page), (std::vector<std::string>{"-my key-", "EXISTING"}));
  // Goes past the page, whose list still holds the name. Deleting it there finds nothing in the
  // store, which counts as success, and the refresh removes the stale entry.
  store->DeleteAsync("EXISTING", {});
  Run(page->DeleteCommand(), QStringLiteral("EXISTING"));
  EXPECT_EQ(page->ErrorMessage(), std::nullopt);
  EXPECT_EQ(NamesOf(*page), std::vector<std::string>{"-my key-"});
  EXPECT_TRUE(page->IsLoaded());
}

TEST_F(SecretsPageTest, ALockedStoreIsShownAsAnErrorNotAsAnEmptyList) {
  QUORB_IN_PRIVATE_SECRET_SERVICE();
  const std::shared_ptr<IPlatformSecretStore> store = PlatformSecretStore::Create(nullptr);
  store->StoreAsync("kept", "value", {});
  // Locked only after the entry was stored, so there is something an empty list would hide.
  PrivateSecretService::LockCollection();
  auto page = MakePage(store);
  Load(*page);
  EXPECT_TRUE(page->Names().Empty()) << "a locked store is not shown as an empty one";
  EXPECT_EQ(page->ErrorMessage(), LibSecretStore::kStayedLocked);  // no display: the unlock prompt ends dismissed
}

TEST_F(SecretsPageTest, APageClosedWhileItLoadsAppliesNothing) {
  QUORB_IN_PRIVATE_SECRET_SERVICE();
  const std::shared_ptr<IPlatformSecretStore> store = PlatformSecretStore::Create(nullptr);
  store->StoreAsync("kept", "value", {});

  // Closed after the list was posted, before the UI thread got to it.
  {
    auto page = MakePage(store);
    // Taken before activation, so a higher count can only mean that the result of this page's list
    // call is being posted.
    const int before = ui_.posts.load();
    page->Activate();
    // Waits without handling events, so the posted list stays queued.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The deadline turns a post that never comes into a failed check below instead of a test that
    // hangs.
    while (ui_.posts.load() == before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(ui_.posts.load(), before);
    // Deactivated with the result still outstanding. The pending work then runs in PumpPending and
    // has to notice that the page is closed: no names, and not even marked as loaded.
    page->Deactivate();
    testing::PumpPending();
    EXPECT_TRUE(page->Names().Empty());
    EXPECT_FALSE(page->IsLoaded());
  }
  // Closed at once, and the page gone before anything came back.
  {
    auto page = MakePage(store);
    page->Activate();
    page->Deactivate();
    // The page is destroyed while its list call may still be running, so a late result has to do
    // without it. Loading the second page handles events on the same dispatcher and shows that the
    // pool and the store still work.
    page.reset();
    auto again = MakePage(store);
    Load(*again);
    EXPECT_EQ(NamesOf(*again), std::vector<std::string>{"kept"});
  }
}

TEST_F(SecretsPageTest, ASecretValueShowsUpNowhere) {
  QUORB_IN_PRIVATE_SECRET_SERVICE();
  // The process id makes the text distinctive, so a match in a log line can hardly come from
  // anything else.
  const std::string sentinel = "sentinel-" + std::to_string(::getpid()) + "-do-not-show";
  const QString value = QString::fromStdString(sentinel);
  // Starts before the first page exists, so lines written while creating the store and loading are
  // searched too.
  testing::LogCapture log;
  std::vector<std::string> warnings;
  std::vector<QString> shown;
  // Returns the subscription, which the caller has to hold for as long as the page is watched. At
  // each notice except the one for the value field itself, it copies the error, the preview and
  // the name, so a text that appears only briefly is caught as well.
  const auto watchPage = [&](SecretsSettingsViewModel& page) {
    return page.WhenAnyChanged([&page, &shown](const QString& name) {
      if (name != "NewValue") {
        shown.push_back(page.ErrorMessage().value_or(QString()));
        shown.push_back(page.EnvVarPreview());
        shown.push_back(page.NewName());
      }
    });
  };
  const auto contains = [&](const std::vector<QString>& texts) {
    for (const QString& text : texts) {
      // Looks for a part and not for equality, since a leak could be embedded in a longer message.
      if (text.contains(value)) return true;
    }
    return false;
  };

  // Stored, then overwritten, on the real service.
  {
    // Warnings from the store go to this callback and not necessarily to the log, so they are
    // collected and searched separately.
    auto page = MakePage(PlatformSecretStore::Create([&](std::exception_ptr, const std::string& m) { warnings.push_back(m); }));
    Disposable watch = watchPage(*page);
    Disposable yes = page->ConfirmOverwrite().RegisterHandler([](const QString&) { return true; });
    Load(*page);
    // The first round stores a new name. The second finds it in the refreshed list, so it takes
    // the way through the confirmation and overwrites.
    for (int round = 0; round < 2; ++round) {
      page->SetNewName("api token");
      page->SetNewValue(value);
      Run(page->SaveCommand(), Unit{});
      EXPECT_TRUE(page->NewValue().isEmpty());
      EXPECT_FALSE(contains(page->Names().Items()));
    }
    EXPECT_EQ(NamesOf(*page), std::vector<std::string>{"api token"});
  }
  // Refused by a store without its libraries.
  {
    // The failure path matters most here: an error text is made while the page still holds the
    // value in its input.
    auto page = MakePage(StoreWithoutLibraries());
    Disposable watch = watchPage(*page);
    Load(*page);
    page->SetNewName("api token");
    page->SetNewValue(value);
    Run(page->SaveCommand(), Unit{});
    EXPECT_TRUE(page->ErrorMessage().has_value());
  }
  EXPECT_FALSE(contains(shown));
  bool inLog = false;
  // Both sources end in one flag, so a failed check reports only true or false and does not print
  // the line that holds the value.
  for (const std::string& line : log.Lines()) inLog = inLog || line.find(sentinel) != std::string::npos;
  for (const std::string& line : warnings) inLog = inLog || line.find(sentinel) != std::string::npos;
  EXPECT_FALSE(inLog);
}

}  // namespace
}  // namespace quorb
