// Tests of the update service: its policy over a scripted checker, and the whole path over a TLS feed.
#include "app/shell/UpdateService.h"

#include "ShellTestEditors.h"
#include "app/shell/CompositionRoot.h"
#include "app/shell/UpdateFeedChecker.h"
#include "app/shell/UpdateStartHook.h"
#include "core/common/Error.h"
#include "core/concurrency/Cancellation.h"
#include "infrastructure/http/TestCertificates.h"
#include "infrastructure/http/TestHttpServer.h"
#include "infrastructure/update/UpdateError.h"
#include "infrastructure/update/UpdateTestSupport.h"
#include "kit/KitRegistry.h"
#include "kit/ManualClock.h"
#include "mvvm/QtTestSupport.h"
#include "mvvm/UiDispatcher.h"
#include "secrets/NoSecretStore.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <sys/wait.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorb {
namespace {
namespace fs = std::filesystem;
using namespace quorb::testing;
using namespace quorb::updatetest;

// Records the calls it receives and behaves as the test scripts it (stands in for the updater and its feed).
class ScriptedUpdateChecker final : public IUpdateChecker {
public:
  // By default the checker is installed, finds a release and does nothing in its hooks, so an
  // unscripted one takes the whole path to a ready release. A test changes only the step it is
  // about.
  bool Installed = true;
  bool Found = true;
  std::function<void()> OnCheck = [] {};
  std::function<void()> OnDownload = [] {};
  std::function<void()> OnApply = [] {};
  // Mutable because IsInstalled is const in the interface and still has to record its call.
  mutable std::vector<std::string> Calls;

  bool IsInstalled() const override {
    Calls.push_back("installed");
    return Installed;
  }
  bool CheckForUpdatesAsync(std::stop_token) override {
    // The name is noted before the hook runs, so a step that throws still shows up in Calls. The
    // download and apply steps keep the same order.
    Calls.push_back("check");
    OnCheck();
    return Found;
  }
  void DownloadUpdatesAsync(std::stop_token) override {
    Calls.push_back("download");
    OnDownload();
  }
  void ApplyUpdatesAndRestart() override {
    Calls.push_back("apply");
    OnApply();
  }
};

// Captures the default logger's lines at Debug and above while it lives.
class LogCapture {
public:
  // The ring holds the newest 64 entries and would drop older ones beyond that. The logger's level
  // is saved before it is lowered to debug, because the destructor has to put the old one back.
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
    previousLevel_ = spdlog::default_logger()->level();
    spdlog::default_logger()->sinks().push_back(sink_);
    spdlog::default_logger()->set_level(spdlog::level::debug);
  }
  ~LogCapture() {
    auto& sinks = spdlog::default_logger()->sinks();
    // Sinks are compared by pointer, so only the one this capture added is removed and the
    // logger's other sinks stay.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    spdlog::default_logger()->set_level(previousLevel_);
  }
  // "<level>: <message>" per entry.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const auto& message : sink_->last_raw()) {
      // The payload is a view with its own length and need not end in a null, so the text is built
      // from pointer and size. A warning with the text "x" becomes "warning: x".
      lines.push_back(std::string(spdlog::level::to_string_view(message.level).data()) + ": " +
                      std::string(message.payload.data(), message.payload.size()));
    }
    return lines;
  }

private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  spdlog::level::level_enum previousLevel_;
};

// A close question the test answers by hand.
struct CloseQuestionProbe {
  int Asked = 0;
  // Answers are appended and never taken out, so back() is the answer to the latest question and
  // older ones stay callable.
  std::vector<UpdateService::Answer> Pending;
  UpdateService::CloseQuestion Question() {
    // The callable holds a pointer to this probe, so the probe has to outlive every use of the
    // question. The tests declare it before the service for that reason.
    return [this](UpdateService::Answer answer) {
      ++Asked;
      Pending.push_back(std::move(answer));
    };
  }
};

TEST(UpdateService, NeedsACheckerAndTheCloseQuestion) {
  // Each line leaves out one argument and gives a valid other one, so the exception can only come
  // from the missing part. An empty std::function counts as no question.
  EXPECT_THROW(UpdateService(nullptr, [](UpdateService::Answer) {}), InvalidArgumentError);
  EXPECT_THROW(UpdateService(std::make_shared<ScriptedUpdateChecker>(), {}), InvalidArgumentError);
}

TEST(UpdateService, ChecksOnlyWhenInstalledAndDownloadsOnlyAFoundRelease) {
  struct Case {
    const char* What;
    bool Installed;
    bool Found;
    // The exact sequence of calls expected. A list that ends early shows that the later steps were
    // not even tried: "installed" alone means that no check was made.
    std::vector<std::string> Calls;
    bool Ready;
  };
  const Case cases[] = {
      {"not installed", false, true, {"installed"}, false},
      {"no newer release", true, false, {"installed", "check"}, false},
      {"found", true, true, {"installed", "check", "download"}, true},
  };
  for (const Case& c : cases) {
    // Each case gets a new checker and service, because Calls keeps growing and readiness stays
    // with the service.
    auto checker = std::make_shared<ScriptedUpdateChecker>();
    checker->Installed = c.Installed;
    checker->Found = c.Found;
    UpdateService service(checker, [](UpdateService::Answer) {});
    service.CheckAndPrepareAsync();
    // The results are read straight after the call, with no waiting: despite its name,
    // CheckAndPrepareAsync has finished its work when it returns.
    EXPECT_EQ(checker->Calls, c.Calls) << c.What;
    EXPECT_EQ(service.IsReady(), c.Ready) << c.What;
  }
}

TEST(UpdateService, FailuresLeaveNothingReadyAndAreLoggedAtDebugOnly) {
  struct Case {
    const char* What;
    std::function<void(ScriptedUpdateChecker&)> Arrange;
  };
  // The cases cover both steps that can fail, the check and the download, and three kinds of
  // exception. The thrown 42 is not derived from std::exception, so a handler for that type alone
  // would let it escape.
  const std::vector<Case> cases = {
      {"feed unreachable",
       [](ScriptedUpdateChecker& c) { c.OnCheck = [] { throw update::UpdateError("feed unreachable"); }; }},
      {"download failed",
       [](ScriptedUpdateChecker& c) { c.OnDownload = [] { throw update::UpdateError("download failed"); }; }},
      {"canceled", [](ScriptedUpdateChecker& c) { c.OnDownload = [] { throw OperationCanceledError(); }; }},
      {"anything else", [](ScriptedUpdateChecker& c) { c.OnCheck = [] { throw 42; }; }},
  };
  for (const Case& c : cases) {
    // Opened inside the loop so that the count of one line below belongs to this case alone.
    LogCapture log;
    auto checker = std::make_shared<ScriptedUpdateChecker>();
    c.Arrange(*checker);
    CloseQuestionProbe probe;
    UpdateService service(checker, probe.Question());
    EXPECT_NO_THROW(service.CheckAndPrepareAsync()) << c.What;
    EXPECT_FALSE(service.IsReady()) << c.What;
    service.ApplyAndRestart();
    EXPECT_EQ(probe.Asked, 0) << c.What << ": nothing to apply, nothing asked";
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u) << c.What;
    // Searching backwards from position 0 can only match at the start, so a result of 0 means the
    // line begins with this prefix. The prefix includes the level, which proves the line was
    // logged at debug.
    EXPECT_EQ(lines[0].rfind("debug: Checking for updates failed: ", 0), 0u) << lines[0];
  }
}

// Failing to find out whether the copy is installed is treated differently from a failing check or
// download: the exception leaves CheckAndPrepareAsync and reaches the caller.
TEST(UpdateService, InstalledStateFailuresAreNotSwallowed) {
  struct Throwing final : IUpdateChecker {
    bool IsInstalled() const override { throw std::runtime_error("no executable path"); }
    bool CheckForUpdatesAsync(std::stop_token) override { return false; }
    void DownloadUpdatesAsync(std::stop_token) override {}
    void ApplyUpdatesAndRestart() override {}
  };
  UpdateService service(std::make_shared<Throwing>(), [](UpdateService::Answer) {});
  EXPECT_THROW(service.CheckAndPrepareAsync(), std::runtime_error);
}

TEST(UpdateService, RestartAsksToCloseFirstAndAppliesOnlyWhenAgreed) {
  auto checker = std::make_shared<ScriptedUpdateChecker>();
  CloseQuestionProbe probe;
  UpdateService service(checker, probe.Question());

  service.ApplyAndRestart();
  EXPECT_EQ(probe.Asked, 0) << "without a ready release nothing is asked";

  service.CheckAndPrepareAsync();
  ASSERT_TRUE(service.IsReady());
  // Drops "installed", "check" and "download" from the preparation, so that whatever appears from
  // here on comes from the restart requests.
  checker->Calls.clear();

  service.ApplyAndRestart();
  // The first question is still unanswered here, so this second request must not add another.
  service.ApplyAndRestart();
  ASSERT_EQ(probe.Asked, 1) << "one question at a time";
  // A refusal also ends the open question. If it did not, the next request would be ignored and
  // Asked would stay at 1 instead of reaching 2.
  probe.Pending.back()(false);
  EXPECT_TRUE(checker->Calls.empty()) << "a refused close applies nothing";
  EXPECT_TRUE(service.IsReady());

  service.ApplyAndRestart();
  ASSERT_EQ(probe.Asked, 2);
  probe.Pending.back()(true);
  EXPECT_EQ(checker->Calls, std::vector<std::string>{"apply"});
}

TEST(UpdateService, AFailedApplyKeepsTheApplicationRunningAndReady) {
  LogCapture log;
  auto checker = std::make_shared<ScriptedUpdateChecker>();
  checker->OnApply = [] { throw update::UpdateError("The link cannot be replaced."); };
  // This question agrees at once, so the answer arrives while ApplyAndRestart is still running,
  // and the failure of the apply step happens inside that same call.
  UpdateService service(checker, [](UpdateService::Answer answer) { answer(true); });
  service.CheckAndPrepareAsync();
  EXPECT_NO_THROW(service.ApplyAndRestart());
  // The release stays ready after the failure, so the user can ask for the restart again without a
  // new check.
  EXPECT_TRUE(service.IsReady());
  const std::vector<std::string> lines = log.Lines();
  ASSERT_FALSE(lines.empty());
  // Only the last line is compared, since the capture also takes debug lines. Unlike a failed
  // check, a failed apply is a warning, because the user asked for it.
  EXPECT_EQ(lines.back(), "warning: Applying the update failed: The link cannot be replaced.");
}

TEST(UpdateService, AnAnswerAfterTheServiceIsGoneIsDropped) {
  auto checker = std::make_shared<ScriptedUpdateChecker>();
  CloseQuestionProbe probe;
  auto service = std::make_unique<UpdateService>(checker, probe.Question());
  service->CheckAndPrepareAsync();
  service->ApplyAndRestart();
  // The probe still holds the answer after the service is destroyed, so calling it must not touch
  // the service. The test shares ownership of the checker and can therefore still read its calls.
  service.reset();
  checker->Calls.clear();
  probe.Pending.back()(true);
  EXPECT_TRUE(checker->Calls.empty());
}

// The real checker and updater against a feed served over TLS on 127.0.0.1.
class UpdateServiceOverFeed : public ::testing::Test {
protected:
  // The identity is issued by the authority, which works because authority_ is declared before
  // identity_ and members are built in declaration order.
  UpdateServiceOverFeed() : authority_("Quorb update test authority"), identity_(authority_.IssueServerIdentity()) {
    ::setenv("QUORB_TEST_MARK", mark_.c_str(), 1);
    app_ = InstallFakeApp(root_, "0.1.0");
    package_ = MakeAppPackage("0.2.0");
  }

  // Serves two paths, the feed at /releases.json and the package under the release's file name,
  // and answers 404 to anything else. The body is passed apart from the release entry so that a
  // test can serve bytes the entry does not describe. Each call replaces the previous server.
  void Serve(const update::ReleaseEntry& release, const std::string& body) {
    std::map<std::string, std::string> files{{"/releases.json", FeedText({release})}, {"/" + release.File, body}};
    // The handler keeps its own copy of the files because the local map is gone once Serve
    // returns.
    server_ = std::make_unique<TestHttpServer>(
        [files](const ReceivedRequest& request) {
          const auto found = files.find(request.Target);
          return found == files.end() ? ServerReply{404} : ServerReply{200, {}, found->second};
        },
        &identity_);
  }

  // Builds the service on the real checker. An empty executable stands for the installed
  // application and an empty base address for the running server, so Serve has to come first
  // unless an address is given.
  std::unique_ptr<UpdateService> Service(UpdateService::CloseQuestion question, fs::path executable = {},
                                         std::string baseUrl = {}) {
    update::UpdateManagerOptions options;
    options.InstallRoot = root_;
    options.ExecutablePath = executable.empty() ? app_ : executable;
    options.FeedBaseUrl = baseUrl.empty() ? server_->Url("/") : baseUrl;
    // Only the public half of key_ is configured, so a release signed with another key has to be
    // turned down.
    options.PublicKeyHex = key_.PublicKeyHex();
    options.CurrentVersion = "0.1.0";
    options.Http.TrustedCertificatesPem = authority_.CertificatePem();
    // The second argument takes the place of ending the process. It counts instead, since a real
    // exit would end the test run.
    auto checker = std::make_shared<UpdateFeedChecker>(
        std::make_shared<const update::UpdateManager>(std::move(options)), [this] { ++endedProcess_; });
    return std::make_unique<UpdateService>(checker, std::move(question));
  }

  // Reads the version from the install folder on every call, so it shows what was really applied
  // and not what the service believes.
  std::string Current() const { return update::InstallLayout(root_).CurrentVersion().value_or(""); }

  // The order of these members matters. The folder comes first because the two paths are derived
  // from it, and the server comes after the identity it points to, so it is destroyed before it.
  TempFolder temp_;
  fs::path root_ = temp_.Path() / "install";
  fs::path mark_ = temp_.Path() / "started";
  SigningKey key_;
  TestCertificateAuthority authority_;
  ServerIdentity identity_;
  fs::path app_;
  std::string package_;
  std::unique_ptr<TestHttpServer> server_;
  int endedProcess_ = 0;
};

TEST_F(UpdateServiceOverFeed, AGoodReleaseIsAppliedAfterTheCloseIsAgreed) {
  Serve(DescribeRelease("0.2.0", "quorb-0.2.0.zip", package_, key_), package_);
  CloseQuestionProbe probe;
  std::unique_ptr<UpdateService> service = Service(probe.Question());
  service->CheckAndPrepareAsync();
  ASSERT_TRUE(service->IsReady());

  service->ApplyAndRestart();
  ASSERT_EQ(probe.Asked, 1);
  probe.Pending.back()(false);
  EXPECT_EQ(Current(), "0.1.0");
  EXPECT_EQ(endedProcess_, 0);

  service->ApplyAndRestart();
  probe.Pending.back()(true);
  EXPECT_EQ(Current(), "0.2.0");
  // The new version runs as a process of its own, so its mark file appears at some later moment
  // and has to be waited for.
  EXPECT_EQ(WaitForFile(mark_), "0.2.0") << "the new version was started";
  EXPECT_EQ(endedProcess_, 1);
}

TEST_F(UpdateServiceOverFeed, NothingIsReadyWhenTheCopyIsNotInstalledTheFeedIsDownOrThePackageIsBad) {
  std::string tampered = package_;
  // Flips a single bit a third of the way into the package. The size stays the same, so only a
  // check of the content can notice it.
  tampered[tampered.size() / 3] ^= 0x20;
  const update::ReleaseEntry good = DescribeRelease("0.2.0", "quorb-0.2.0.zip", package_, key_);
  SigningKey stranger;

  // A good release is on offer here, so an empty request list proves that the copy's location
  // alone kept the service from asking.
  Serve(good, package_);
  Service([](UpdateService::Answer) {}, temp_.Path() / "build/bin/quorb-desktop")->CheckAndPrepareAsync();
  EXPECT_TRUE(server_->Requests().empty()) << "a copy that is not installed never contacts the feed";

  LogCapture log;
  auto down = Service([](UpdateService::Answer) {}, {}, "https://127.0.0.1:" + std::to_string(UnusedPort()) + "/");
  down->CheckAndPrepareAsync();
  EXPECT_FALSE(down->IsReady());
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].rfind("debug: Checking for updates failed: ", 0), 0u) << log.Lines()[0];

  for (const auto& [what, release, body] : std::vector<std::tuple<std::string, update::ReleaseEntry, std::string>>{
           {"tampered", good, tampered},
           {"signed by a stranger", DescribeRelease("0.2.0", "quorb-0.2.0.zip", package_, stranger), package_}}) {
    Serve(release, body);
    // The close is agreed to at once, so the missing ready release is the only thing left that can
    // stop the update.
    auto service = Service([](UpdateService::Answer answer) { answer(true); });
    service->CheckAndPrepareAsync();
    EXPECT_FALSE(service->IsReady()) << what;
    service->ApplyAndRestart();
    EXPECT_EQ(Current(), "0.1.0") << what;
    EXPECT_EQ(endedProcess_, 0) << what;
  }
}

TEST(UpdateStartHook, AnOrdinaryStartReturnsAtOnce) {
  // The lists are copied, not bound by const reference, because argv needs pointers to writable
  // characters.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"quorb-desktop"}, {"quorb-desktop", "--install-for-updatesX"}, {"quorb-desktop", "-platform", "xcb"}}) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    // As for main, argv ends with a null that argc does not count: for the first list argc is 1
    // and argv has two entries.
    argv.push_back(nullptr);
    EXPECT_EQ(UpdateStartHook::Run(static_cast<int>(args.size()), argv.data()), std::nullopt) << args.back();
  }
  // With no arguments there is no array to look at, so the hook must decide by the count before it
  // reads argv.
  EXPECT_EQ(UpdateStartHook::Run(0, nullptr), std::nullopt);
}

// The root's updates: a test binary is no installed copy, so nothing is fetched and nothing becomes ready.
TEST(UpdateInCompositionRoot, TheServiceIsSingleAndADevelopmentCopyNeverUpdates) {
  testing::EnsureQtApp();
  CompositionRoot::Options options;
  options.CreateSecretStore = [](SecretStoreWarning) -> std::shared_ptr<IPlatformSecretStore> {
    return std::make_shared<NoSecretStore>();
  };
  CompositionRoot root(options);
  const std::shared_ptr<UpdateService> updates = root.Updates();
  EXPECT_EQ(root.Updates(), updates);
  // Names are listed in creation order: the checker is built first because the service needs it.
  // Asking for the service twice added no third entry.
  EXPECT_EQ(root.CreatedInstances(), (std::vector<std::string>{"UpdateFeedChecker", "UpdateService"}));
  EXPECT_FALSE(root.UpdateChecker()->IsInstalled());
  updates->CheckAndPrepareAsync();
  EXPECT_FALSE(updates->IsReady());
  updates->ApplyAndRestart();
  root.Dispose();
}

// "Restart to Update" in the shell: the closing protocol runs first, and a refusal changes nothing.
TEST(UpdateInShellTest, RestartWithADirtyTabAsksAboutUnsavedChangesFirst) {
  testing::EnsureQtApp();
  auto registry = testkit::MakeKitRegistry();
  auto serializer = std::make_shared<GraphSerializer>();
  QtUiDispatcher ui;
  WorkerPool pool;
  auto checker = std::make_shared<ScriptedUpdateChecker>();
  // The shell and the service need each other, so the question refers to this still empty pointer.
  // It is filled further down, before anything can ask to close.
  std::unique_ptr<ShellViewModel> shell;
  auto updates = std::make_shared<UpdateService>(
      checker, [&shell](UpdateService::Answer answer) { shell->TryCloseAsync(std::move(answer)); });

  ShellServices services;
  services.Editors = [](std::shared_ptr<GraphModel> graph) {
    return std::make_shared<testing::StandInEditor>(std::move(graph));
  };
  services.Registry = registry;
  services.Files = std::make_shared<FlowFileService>(serializer);
  services.Codec = std::make_shared<FlowSourceCodec>(serializer, registry);
  services.Clock = std::make_shared<testkit::ManualClock>();
  services.Updates = updates;
  shell = std::make_unique<ShellViewModel>(std::move(services), ui, pool);
  // The test never starts a check itself. The shell does, and the command can run once the release
  // is ready.
  ASSERT_TRUE(testing::PumpUntil([&] { return shell->ApplyUpdateCommand().CanExecute(); }));
  EXPECT_TRUE(shell->UpdateAvailable());

  const auto tab = shell->ActiveDocument();
  // The cast holds because the factory above makes this type of editor. Publishing the change is
  // what marks the tab as dirty.
  static_cast<testing::StandInEditor&>(tab->Editor()).Changed().Publish(Unit{});
  ASSERT_TRUE(tab->IsDirty());
  int asked = 0;
  // The handler reads this variable by reference, so changing it later changes the next reply
  // without a new registration.
  SaveDiscardCancel reply = SaveDiscardCancel::Cancel;
  DisposableBag handlers;
  handlers.Add(shell->ConfirmUnsavedInteraction().RegisterHandler([&](const Unit&) {
    ++asked;
    return reply;
  }));
  checker->Calls.clear();

  ASSERT_TRUE(shell->ApplyUpdateCommand().Execute());
  testing::PumpPending();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(checker->Calls.empty()) << "Cancel applies nothing";
  EXPECT_TRUE(tab->IsDirty());
  EXPECT_EQ(shell->Documents().Count(), 1u);
  EXPECT_TRUE(shell->ApplyUpdateCommand().CanExecute());

  reply = SaveDiscardCancel::Discard;
  ASSERT_TRUE(shell->ApplyUpdateCommand().Execute());
  // The close goes on through the event loop after Execute returns, so the apply call has to be
  // waited for.
  ASSERT_TRUE(testing::PumpUntil([&] { return !checker->Calls.empty(); }));
  // Cancel left the tab dirty, so the second restart has to ask again.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(checker->Calls, std::vector<std::string>{"apply"});

  // The handler is removed while the shell still exists, and the last pump runs what is still
  // queued while the dispatcher and pool are alive.
  handlers.Dispose();
  shell.reset();
  testing::PumpPending();
}

}  // namespace
}  // namespace quorb
