// Tests of the updater against a TLS feed on 127.0.0.1: checking, verifying, unpacking, switching, restarting.
#include "infrastructure/update/UpdateManager.h"

#include "core/concurrency/Cancellation.h"
#include "infrastructure/http/TestCertificates.h"
#include "infrastructure/http/TestHttpServer.h"
#include "infrastructure/update/UpdateError.h"
#include "infrastructure/update/UpdateTestSupport.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>

namespace quorb::update {
namespace {
namespace fs = std::filesystem;
using namespace quorb::testing;
using namespace quorb::updatetest;

constexpr const char* kPackage = "quorb-0.2.0-linux.zip";

class UpdateManagerTest : public ::testing::Test {
protected:
  UpdateManagerTest() : authority_("Quorb update test authority"), identity_(authority_.IssueServerIdentity()) {
    // Set before any thread exists: the started application reads it.
    ::setenv("QUORB_TEST_MARK", mark_.c_str(), 1);
    app_ = InstallFakeApp(root_, "0.1.0");
    package_ = MakeAppPackage("0.2.0");
    release_ = DescribeRelease("0.2.0", kPackage, package_, key_);
  }

  // Serves `replies` by path ("/releases.json", "/<package>").
  void Serve(std::map<std::string, ServerReply> replies) {
    // Replaces a running server, if there is one. The base URL comes from `server_`, so options
    // taken before this call still point at the previous server.
    server_ = std::make_unique<TestHttpServer>(
        [replies = std::move(replies)](const ReceivedRequest& request) {
          // A path that is not in the map gets a 404; the feed failure test uses this for its
          // missing feed.
          const auto found = replies.find(request.Target);
          return found == replies.end() ? ServerReply{404} : found->second;
        },
        &identity_);
  }

  // The good feed: one release, 0.2.0, with its package.
  void ServeRelease(const ReleaseEntry& release, const std::string& body) {
    Serve({{"/releases.json", {200, {}, FeedText({release})}}, {"/" + release.File, {200, {}, body}}});
  }

  // Describes the 0.1.0 copy as the running program. Tests change one field of the result to set
  // up a failure.
  UpdateManagerOptions Options() const {
    UpdateManagerOptions options;
    options.InstallRoot = root_;
    options.ExecutablePath = app_;
    options.FeedBaseUrl = server_ ? server_->Url("/") : "https://127.0.0.1:1/";
    options.PublicKeyHex = key_.PublicKeyHex();
    options.CurrentVersion = "0.1.0";
    options.Http.TrustedCertificatesPem = authority_.CertificatePem();
    return options;
  }

  // Whatever was asked for besides the feed counts as a package request. A server must have been
  // started before.
  std::vector<std::string> PackageRequests() const {
    std::vector<std::string> targets;
    for (const ReceivedRequest& request : server_->Requests()) {
      if (request.Target != "/releases.json") targets.push_back(request.Target);
    }
    return targets;
  }

  // A folder that was never created counts as empty. If reading it fails, `is_empty` returns
  // false, so an unreadable folder does not pass as empty.
  bool DownloadsEmpty() const {
    std::error_code ignored;
    return !fs::exists(root_ / "downloads") || fs::is_empty(root_ / "downloads", ignored);
  }

  // Declaration order matters: `root_` and `mark_` are built from `temp_`, and `identity_` from
  // `authority_`. Destruction runs in reverse, so `server_` goes first, while the identity it was
  // given a pointer to still exists.
  TempFolder temp_;
  fs::path root_ = temp_.Path() / "install";
  fs::path mark_ = temp_.Path() / "started";
  SigningKey key_;
  TestCertificateAuthority authority_;
  ServerIdentity identity_;
  fs::path app_;
  std::string package_;
  ReleaseEntry release_;
  std::unique_ptr<TestHttpServer> server_;
};

TEST_F(UpdateManagerTest, GoodReleaseIsVerifiedUnpackedSwitchedAndStarted) {
  ServeRelease(release_, package_);
  UpdateManager manager(Options());
  ASSERT_TRUE(manager.IsInstalled());

  const std::optional<ReleaseEntry> found = manager.CheckForUpdate({});
  ASSERT_TRUE(found.has_value());
  // The entry has been through `FeedText` and the parser, so equality also shows that nothing was
  // lost on the way.
  EXPECT_EQ(*found, release_);
  EXPECT_FALSE(manager.IsDownloaded(*found));

  manager.Download(*found, {});
  EXPECT_TRUE(manager.IsDownloaded(*found));
  EXPECT_EQ(manager.Layout().CurrentVersion(), "0.1.0") << "downloading never switches";
  EXPECT_TRUE(DownloadsEmpty());
  // Runs the launcher for real: after the download it must still start the old version.
  EXPECT_EQ(RunAndReadMark(root_ / "quorb-desktop", mark_), "0.1.0");

  // The run above left "0.1.0" in the mark file, and `WaitForFile` would return that at once.
  fs::remove(mark_);
  const pid_t started = manager.Apply(*found);
  // `Apply` does not wait for the program it starts, so the mark has to be polled for. The started
  // process is a child of this test and is reaped below.
  EXPECT_EQ(WaitForFile(mark_), "0.2.0") << "the launcher starts the new version";
  int status = 0;
  ::waitpid(started, &status, 0);
  EXPECT_EQ(manager.Layout().CurrentVersion(), "0.2.0");
  EXPECT_TRUE(fs::exists(root_ / "app-0.1.0")) << "the running version is kept until the next update";
  // The launcher can only run the unpacked program if its execute bit survived the extraction.
  EXPECT_EQ((fs::status(root_ / "app-0.2.0/bin/quorb-desktop").permissions() & fs::perms::owner_exec),
            fs::perms::owner_exec);
  EXPECT_EQ(RunAndReadMark(root_ / "quorb-desktop", mark_), "0.2.0");
}

TEST_F(UpdateManagerTest, ApplyingAgainRemovesVersionsOlderThanTheRunningOne) {
  const std::string package3 = MakeAppPackage("0.3.0");
  const ReleaseEntry release3 = DescribeRelease("0.3.0", "quorb-0.3.0-linux.zip", package3, key_);
  // The feed lists 0.2.0 only. The 0.3.0 entry is passed straight to `Download`, which needs no
  // earlier check.
  Serve({{"/releases.json", {200, {}, FeedText({release_})}},
         {"/" + release_.File, {200, {}, package_}},
         {"/" + release3.File, {200, {}, package3}}});
  UpdateManager manager(Options());
  // Waiting for each started program ensures it has ended before the next update begins and leaves
  // no zombie behind.
  manager.Download(release_, {});
  ::waitpid(manager.Apply(release_), nullptr, 0);
  manager.Download(release3, {});
  ::waitpid(manager.Apply(release3), nullptr, 0);
  EXPECT_EQ(manager.Layout().CurrentVersion(), "0.3.0");
  // The options still name 0.1.0 as the current version, yet the folder that stays is 0.2.0, the
  // one the first `Apply` made current. One step back is kept, not the whole history.
  EXPECT_TRUE(fs::exists(root_ / "app-0.2.0"));
  EXPECT_FALSE(fs::exists(root_ / "app-0.1.0"));
}

TEST_F(UpdateManagerTest, OnlyACopyRunningFromTheInstallRootContactsTheFeed) {
  ServeRelease(release_, package_);
  fs::create_directories(temp_.Path() / "elsewhere");
  // A second way to the same install root, used by the last case.
  fs::create_directory_symlink(root_, temp_.Path() / "elsewhere" / "linked");
  struct Case {
    fs::path Executable;
    bool Installed;
  };
  // What counts is `app-<version>/bin/quorb-desktop` below the root once links are resolved. So
  // the launcher, a folder name without a version and a different program name are refused, while
  // the paths through `current` and through the linked root are accepted.
  const Case cases[] = {
      {temp_.Path() / "build/bin/quorb-desktop", false},
      {"/usr/bin/quorb-desktop", false},
      {root_ / "quorb-desktop", false},
      {root_ / "app-notaversion/bin/quorb-desktop", false},
      {root_ / "app-0.1.0/quorb-desktop", false},
      {root_ / "app-0.1.0/bin/quorb", false},
      {root_ / "app-0.1.0/bin/quorb-desktop", true},
      {root_ / "current/bin/quorb-desktop", true},
      {temp_.Path() / "elsewhere/linked/app-0.1.0/bin/quorb-desktop", true},
  };
  for (const Case& c : cases) {
    UpdateManagerOptions options = Options();
    options.ExecutablePath = c.Executable;
    UpdateManager manager(options);
    EXPECT_EQ(manager.IsInstalled(), c.Installed) << c.Executable;
    if (!c.Installed) {
      EXPECT_THROW(manager.CheckForUpdate({}), UpdateError) << c.Executable;
    }
  }
  // `CheckForUpdate` ran only for the copies that are not installed, so an empty list shows that
  // each refusal came before any network access.
  EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(UpdateManagerTest, NoNewerReleaseFindsNothing) {
  // The package bytes are reused with other version labels; they are not served, since nothing
  // should be downloaded.
  const ReleaseEntry same = DescribeRelease("0.1.0", "same.zip", package_, key_);
  const ReleaseEntry older = DescribeRelease("0.0.9", "older.zip", package_, key_);
  Serve({{"/releases.json", {200, {}, FeedText({older, same})}}});
  EXPECT_FALSE(UpdateManager(Options()).CheckForUpdate({}).has_value());
  // An empty list is a valid feed without an update, not an error. `Options()` is called again
  // below because the new server has its own URL.
  Serve({{"/releases.json", {200, {}, "{\"releases\": []}"}}});
  EXPECT_FALSE(UpdateManager(Options()).CheckForUpdate({}).has_value());
}

TEST_F(UpdateManagerTest, FeedFailuresAreErrors) {
  struct Case {
    const char* What;
    // Spoils one setting of otherwise working options, so the error can only come from that
    // setting.
    std::function<void(UpdateManagerOptions&)> Arrange;
  };
  const int unused = UnusedPort();
  const std::vector<Case> cases = {
      {"nothing listening",
       [&](UpdateManagerOptions& o) { o.FeedBaseUrl = "https://127.0.0.1:" + std::to_string(unused) + "/"; }},
      {"certificate not trusted", [](UpdateManagerOptions& o) { o.Http.TrustedCertificatesPem.clear(); }},
      {"feed missing", [](UpdateManagerOptions& o) { o.FeedBaseUrl += "missing/"; }},
      {"feed too large", [](UpdateManagerOptions& o) { o.MaxFeedBytes = 10; }},
      {"no base URL", [](UpdateManagerOptions& o) { o.FeedBaseUrl.clear(); }},
  };
  // Has to run before `Options()` in the loop, which takes the base URL from the running server.
  ServeRelease(release_, package_);
  for (const Case& c : cases) {
    UpdateManagerOptions options = Options();
    c.Arrange(options);
    EXPECT_THROW(UpdateManager(options).CheckForUpdate({}), UpdateError) << c.What;
  }
  // The token is already stopped when the calls begin. Cancelling has its own exception type, so a
  // caller can tell it from a failed update.
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(UpdateManager(Options()).CheckForUpdate(stop.get_token()), OperationCanceledError);
  EXPECT_THROW(UpdateManager(Options()).Download(release_, stop.get_token()), OperationCanceledError);
  // The cancelled download must not leave a version that looks ready.
  EXPECT_FALSE(UpdateManager(Options()).IsDownloaded(release_));
}

TEST_F(UpdateManagerTest, PlainHttpIsNeverFetched) {
  // Built without an identity, so it speaks plain HTTP. It would answer with a valid signed feed,
  // which leaves the scheme as the reason for refusal.
  TestHttpServer plain([&](const ReceivedRequest&) { return ServerReply{200, {}, FeedText({release_})}; });
  // Here the TLS server itself is fine but sends both the feed and the package on to the plain
  // server.
  Serve({{"/releases.json", {302, {{"Location", plain.Url("/releases.json")}}, ""}},
         {"/" + release_.File, {302, {{"Location", plain.Url("/" + release_.File)}}, ""}}});

  UpdateManagerOptions direct = Options();
  direct.FeedBaseUrl = plain.Url("/");
  EXPECT_THROW(UpdateManager(direct).CheckForUpdate({}), UpdateError);
  direct.FeedBaseUrl = "HTTP://127.0.0.1:" + std::to_string(plain.Port()) + "/";
  EXPECT_THROW(UpdateManager(direct).CheckForUpdate({}), UpdateError);

  UpdateManager redirected(Options());
  EXPECT_THROW(redirected.CheckForUpdate({}), UpdateError) << "a redirect to http is not followed";
  // The entry is correctly signed, so this gets as far as the package request and fails at the
  // redirect.
  EXPECT_THROW(redirected.Download(release_, {}), UpdateError);
  EXPECT_FALSE(redirected.IsDownloaded(release_));
  // The important part: an exception alone could come after a request had gone out. Neither the
  // direct URLs nor the redirects may reach this server.
  EXPECT_TRUE(plain.Requests().empty());
}

TEST_F(UpdateManagerTest, PackagesThatFailAnyCheckNeverBecomeReady) {
  SigningKey otherKey;
  std::string tampered = package_;
  // Flips one bit and keeps the length, so a size check cannot notice it and the digest has to.
  tampered[tampered.size() / 2] ^= 0x01;
  struct Case {
    const char* What;
    ReleaseEntry Release;
    std::string Served;
    // 512 << 20 bytes is 512 MiB, far above the size of these packages, so the limit plays no part
    // unless a case lowers it.
    std::uint64_t MaxPackageBytes = std::uint64_t{512} << 20;
    bool Fetched = true;  // whether the package may be requested at all
  };
  auto unsigned_ = release_;
  // 128 zeros have the form of a signature, so the feed parser keeps the entry and the refusal has
  // to come from the signature check. An empty signature would drop the entry while parsing.
  unsigned_.Signature = std::string(128, '0');
  auto wronglySigned = release_;
  wronglySigned.Signature = otherKey.Sign(release_);
  // Signed as 0.1.5 and renamed afterwards: the signature is genuine, but for another statement.
  auto relabelled = DescribeRelease("0.1.5", kPackage, package_, key_);
  relabelled.Version = "0.2.0";
  auto unsignedDigest = release_;
  // This digest matches the tampered bytes that are served, and the size is unchanged. Only the
  // signature, made over the old digest, gives it away.
  unsignedDigest.Sha256 = DescribeRelease("0.2.0", kPackage, tampered, otherKey).Sha256;
  const std::string noApp = MakeZip({{"share/readme.txt", "nothing to run"}});
  // Contains a proper application as well, so the escaping entry is the only reason to refuse it.
  const std::string escaping = MakeZip({{"bin/quorb-desktop", "#!/bin/sh\n", 0100755}, {"../../evil", "x"}});
  // Cases with `false` at the end can be judged from the feed entry alone, by signature or listed
  // size, and must fail before any package request. The last two have a valid signature and digest
  // and fail on their contents.
  const std::vector<Case> cases = {
      {"tampered package", release_, tampered},
      {"unsigned", unsigned_, package_, std::uint64_t{512} << 20, false},
      {"signed by another key", wronglySigned, package_, std::uint64_t{512} << 20, false},
      {"signature of another version", relabelled, package_, std::uint64_t{512} << 20, false},
      {"digest changed after signing", unsignedDigest, tampered, std::uint64_t{512} << 20, false},
      {"larger than allowed", release_, package_, package_.size() - 1, false},
      {"serves more than listed", release_, package_ + "trailing bytes"},
      {"serves less than listed", release_, package_.substr(0, package_.size() - 10)},
      {"no application inside", DescribeRelease("0.2.0", kPackage, noApp, key_), noApp},
      {"entry outside its folder", DescribeRelease("0.2.0", kPackage, escaping, key_), escaping},
  };
  for (const Case& c : cases) {
    // Each case gets its own server, so `PackageRequests()` starts empty.
    ServeRelease(c.Release, c.Served);
    UpdateManagerOptions options = Options();
    options.MaxPackageBytes = c.MaxPackageBytes;
    UpdateManager manager(options);
    const std::optional<ReleaseEntry> found = manager.CheckForUpdate({});
    // The check itself finds the release in every case, so it is the download that must refuse it.
    ASSERT_TRUE(found.has_value()) << c.What;
    EXPECT_THROW(manager.Download(*found, {}), UpdateError) << c.What;
    EXPECT_FALSE(manager.IsDownloaded(*found)) << c.What;
    // `Apply` has to refuse on its own when no complete version is there, even if a caller ignored
    // the failed download.
    EXPECT_THROW(manager.Apply(*found), UpdateError) << c.What;
    EXPECT_FALSE(fs::exists(root_ / "app-0.2.0")) << c.What;
    EXPECT_FALSE(fs::exists(root_ / "app-0.2.0.partial")) << c.What;
    EXPECT_TRUE(DownloadsEmpty()) << c.What;
    EXPECT_EQ(manager.Layout().CurrentVersion(), "0.1.0") << c.What;
    // `../../evil` taken from a version folder or its `.partial` folder inside `install` would end
    // up here.
    EXPECT_FALSE(fs::exists(temp_.Path() / "evil")) << c.What;
    if (!c.Fetched) {
      EXPECT_TRUE(PackageRequests().empty()) << c.What;
    }
  }
}

TEST(UpdateStartInvocation, AnOrdinaryStartReturnsAtOnceWithoutTouchingAnything) {
  TempFolder temp;
  UpdateManagerOptions options;
  options.InstallRoot = temp.Path() / "install";
  options.ExecutablePath = temp.Path() / "nowhere/bin/quorb-desktop";
  options.FeedBaseUrl = "https://127.0.0.1:" + std::to_string(UnusedPort()) + "/";
  options.CurrentVersion = "0.1.0";
  // `--install-for-updates` followed by another argument is treated as an ordinary start too.
  const std::vector<std::vector<std::string_view>> starts = {
      {}, {"flow.quorbflow"}, {"--install-for-updates", "extra"}, {"--platform", "offscreen"}};
  for (const auto& args : starts) {
    // `nullopt` means the program should carry on starting; a number means the call was handled.
    EXPECT_EQ(UpdateManager::HandleStartInvocation(args, options), std::nullopt) << args.size();
  }
  // An ordinary start must not even create the install root.
  EXPECT_FALSE(fs::exists(options.InstallRoot));
}

TEST(UpdateStartInvocation, InstallCopiesTheRunningFolderAndMakesItCurrent) {
  TempFolder temp;
  const fs::path mark = temp.Path() / "started";
  const fs::path unpacked = temp.Path() / "Downloads/quorb-0.3.0";
  fs::create_directories(unpacked / "bin");
  {
    // The text differs from what `InstallFakeApp` writes, so the mark proves that this very script
    // was copied. The stream closes at the end of the statement, as Linux will not run a file that
    // is still open for writing.
    std::ofstream(unpacked / "bin/quorb-desktop") << "#!/bin/sh\nprintf '%s' 'unpacked 0.3.0' > \"$QUORB_TEST_MARK\"\n";
    std::ofstream(unpacked / "README") << "Quorb";
  }
  // A file made by `ofstream` has no execute bit.
  fs::permissions(unpacked / "bin/quorb-desktop", fs::perms(0755));
  UpdateManagerOptions options;
  options.InstallRoot = temp.Path() / "home/.local/share/quorb/desktop";
  options.ExecutablePath = unpacked / "bin/quorb-desktop";
  options.CurrentVersion = "0.3.0";
  const std::vector<std::string_view> install = {UpdateManager::kInstallArgument};

  // A handled start gives 0 for success and 1 for failure.
  ASSERT_EQ(UpdateManager::HandleStartInvocation(install, options), 0);
  const InstallLayout layout(options.InstallRoot);
  EXPECT_EQ(layout.CurrentVersion(), "0.3.0");
  // `README` lies beside `bin`, so finding it shows that the whole folder was copied and not just
  // the program.
  EXPECT_TRUE(fs::exists(layout.VersionFolder("0.3.0") / "README"));
  EXPECT_EQ(RunAndReadMark(layout.Launcher(), mark), "unpacked 0.3.0");
  // From here the program counts as started from the installed copy, where source and destination
  // are the same folder.
  options.ExecutablePath = layout.VersionFolder("0.3.0") / "bin/quorb-desktop";
  EXPECT_TRUE(UpdateManager(options).IsInstalled());
  EXPECT_EQ(UpdateManager::HandleStartInvocation(install, options), 0) << "installing the installed copy is a no-op";

  options.ExecutablePath = temp.Path() / "no-such/bin/quorb-desktop";
  EXPECT_EQ(UpdateManager::HandleStartInvocation(install, options), 1);
  // The folder above `bin` would be `/usr` here; the expected answer is a failure, not an install.
  options.ExecutablePath = "/usr/bin/quorb-desktop";
  EXPECT_EQ(UpdateManager::HandleStartInvocation(install, options), 1);
}

// A process killed just before any step of downloading or switching leaves a launcher that starts a complete
// version (the old one until `current` is renamed), and the next attempt completes the update.
TEST(UpdateInterruption, KillBeforeAnyStepLeavesAVersionThatRuns) {
  // `Step` is the name handed to `OnStep`, and `RunsAfterKill` is what the launcher must start
  // afterwards.
  struct Case {
    const char* Step;
    const char* RunsAfterKill;
  };
  // The names follow the order of the update. At "rename" the switch is still ahead, so 0.1.0
  // runs; at "switched" it is done, so 0.2.0 runs.
  const Case cases[] = {
      {"download", "0.1.0"}, {"verified", "0.1.0"}, {"unpack", "0.1.0"}, {"unpacked", "0.1.0"},
      {"downloaded", "0.1.0"}, {"link", "0.1.0"},   {"rename", "0.1.0"}, {"switched", "0.2.0"},
      {"start", "0.2.0"},
  };
  SigningKey key;
  const std::string package = MakeAppPackage("0.2.0");
  const ReleaseEntry release = DescribeRelease("0.2.0", kPackage, package, key);
  // The feed runs in its own process: this one keeps no threads, so forking the updater below is sound.
  FeedServerProcess feed({{"/releases.json", FeedText({release})}, {std::string("/") + kPackage, package}});

  for (const Case& c : cases) {
    // Every step starts from a new 0.1.0 install, while the key, the package and the feed process
    // are shared.
    TempFolder temp;
    const fs::path root = temp.Path() / "install";
    const fs::path mark = temp.Path() / "started";
    UpdateManagerOptions options;
    options.InstallRoot = root;
    options.ExecutablePath = InstallFakeApp(root, "0.1.0");
    options.FeedBaseUrl = feed.BaseUrl();
    options.PublicKeyHex = key.PublicKeyHex();
    options.CurrentVersion = "0.1.0";
    options.Http.TrustedCertificatesPem = feed.CertificatePem();

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      UpdateManagerOptions killed = options;
      const std::string step = c.Step;
      killed.OnStep = [step](std::string_view now) {
        // SIGKILL cannot be caught and no destructor runs, so the files stay as they were at this
        // step, as after a real crash.
        if (now == step) ::raise(SIGKILL);
      };
      // The child must not return into the test runner, or the remaining tests would run twice.
      // Exceptions are swallowed and the child exits with 3.
      try {
        UpdateManager manager(killed);
        const std::optional<ReleaseEntry> found = manager.CheckForUpdate({});
        if (found) {
          manager.Download(*found, {});
          manager.Apply(*found);
        }
      } catch (...) {
      }
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An exit with 3 means that the update failed or finished without reporting this step. Without
    // this check a misspelled step name would go unnoticed.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.Step << " was never reached";
    EXPECT_EQ(RunAndReadMark(root / "quorb-desktop", mark), c.RunsAfterKill) << c.Step;

    // Works on whatever the killed process left behind, including a half-finished download or
    // unpacked folder.
    UpdateManager again(options);
    // For the last two steps the switch had already happened, so there is nothing left to repeat.
    if (std::string_view(c.RunsAfterKill) == "0.1.0") {
      const std::optional<ReleaseEntry> found = again.CheckForUpdate({});
      ASSERT_TRUE(found.has_value()) << c.Step;
      again.Download(*found, {});
      ::waitpid(again.Apply(*found), nullptr, 0);
    }
    EXPECT_EQ(RunAndReadMark(root / "quorb-desktop", mark), "0.2.0") << c.Step;
  }
}

}  // namespace
}  // namespace quorb::update
