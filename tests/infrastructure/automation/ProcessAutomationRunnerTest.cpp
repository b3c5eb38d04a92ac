// The plug-in runner: the platform refusal, reading the plug-in's result, its location and the excerpt rule.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/automation/AutomationProtocol.h"
#include "infrastructure/automation/ProcessAutomationRunner.h"

namespace quorb::automation {
namespace {

// Counts start attempts; a real child would prove nothing here, since none may be started at all.
class CountingProcessRunner final : public IProcessRunner {
public:
  // Returns a default result at once, so if the runner did start something, the test would fail on
  // the count and not hang on a process.
  ProcessResult RunAsync(const ProcessRequest& /*request*/, std::stop_token /*cancellation*/) override {
    ++calls;
    return {};
  }
  std::atomic<int> calls{0};
};

TEST(ProcessAutomationRunner, RefusesEveryRequestOnThisPlatformWithoutStartingAnything) {
  // Checked at compile time: the test describes a platform without plug-in support and does not
  // build where the runner has it.
  static_assert(!ProcessAutomationRunner::kPluginPlatform);
  const auto processes = std::make_shared<CountingProcessRunner>();
  ProcessAutomationRunner runner(processes);
  // The refusal must not depend on the request, so an empty one and a filled one get the same
  // answer.
  for (const AutomationRequest& request :
       {AutomationRequest{}, AutomationRequest{.Script = "- click\n", .TargetPid = 1, .SchemaVersion = 2}}) {
    const AutomationResponse response = runner.RunAsync(request, {});
    // The whole response is compared, not just the status. Steps must be an empty list, and the
    // schema version is 2 even for the request that did not set one.
    EXPECT_EQ(response, (AutomationResponse{.Status = AutomationStatus::Failed,
                                            .Error = "UI automation is only supported on Windows and macOS",
                                            .Steps = std::vector<AutomationStepTrace>{},
                                            .SchemaVersion = 2}));
  }
  EXPECT_EQ(processes->calls.load(), 0);
}

// One finished plug-in run and what should come of it. The name becomes the last part of the
// test's name, so it has to be unique and made of letters, digits or underscores.
struct PluginResultCase {
  const char* name;
  ProcessResult result;
  std::string error;  // empty: the reply comes back as read
};

class ProcessAutomationRunnerInterpret : public ::testing::TestWithParam<PluginResultCase> {};

TEST_P(ProcessAutomationRunnerInterpret, TurnsTheRunIntoAResponse) {
  const PluginResultCase& c = GetParam();
  // The second argument is the time limit in milliseconds. It shows up in the result only through
  // the timeout message.
  const AutomationResponse response = ProcessAutomationRunner::InterpretResult(c.result, 30000);
  if (c.error.empty()) {
    // The expected reply is read from the same output by the protocol's own reader, so a good
    // reply has to come through with no field changed.
    EXPECT_EQ(response, AutomationProtocol::Context().Read<AutomationResponse>(c.result.StdOut).value());
  } else {
    EXPECT_EQ(response, ProcessAutomationRunner::Fail(c.error));
  }
}

// The timeout case carries a well-formed reply, yet the timeout decides. A missing schemaVersion
// reads as 0 and is refused like an old one. JSON null counts as no response although it parses.
// When there is no response, the message quotes the exit code and the trimmed error output, so "
// boom\n" ends as "boom". A valid reply is returned unchanged even when the exit code is 3.
INSTANTIATE_TEST_SUITE_P(
    ProcessAutomationRunner, ProcessAutomationRunnerInterpret,
    ::testing::Values(
        PluginResultCase{"TimeOutWins", {-1, R"({"status":0,"schemaVersion":2})", "", true},
                         "UI automation plugin timed out after 30000ms"},
        PluginResultCase{"OldSchema", {0, R"({"status":0,"schemaVersion":1})", ""},
                         "UI automation plugin returned unsupported schemaVersion 1 (expected 2)"},
        PluginResultCase{"NoSchema", {0, R"({"status":0})", ""},
                         "UI automation plugin returned unsupported schemaVersion 0 (expected 2)"},
        PluginResultCase{"NotJson", {2, "hello\n", "  boom\n"},
                         "UI automation plugin returned no valid response (exit 2): boom"},
        PluginResultCase{"EmptyOutput", {5, " \n", ""}, "UI automation plugin returned no valid response (exit 5): "},
        PluginResultCase{"JsonNull", {0, "null\n", "x"}, "UI automation plugin returned no valid response (exit 0): x"},
        PluginResultCase{"FailedReplyUnchanged", {3, R"({"status":1,"error":"no window","schemaVersion":2})", ""}, ""},
        PluginResultCase{"SuccessReply",
                         {0, R"({"status":0,"summary":"done","values":{"a":"1"},"schemaVersion":2})" "\n", ""}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessAutomationRunner, TrimKeepsFourHundredUnits) {
  const std::string thousand(1000, 'e');
  // Outer whitespace goes first and the limit is applied to what remains: a thousand characters
  // become 400 plus the mark for cut text. The mark is not counted in the 400.
  EXPECT_EQ(ProcessAutomationRunner::Trim("\n\n  " + thousand + "\n\n"), std::string(400, 'e') + "\xE2\x80\xA6");
  const std::string exact(400, 'e');
  // Exactly 400 after trimming is still within the limit, so no mark is added.
  EXPECT_EQ(ProcessAutomationRunner::Trim(" " + exact + " "), exact);
  EXPECT_EQ(ProcessAutomationRunner::Trim(std::nullopt), "");
  // A character outside the basic plane takes two units and is never split.
  const std::string emoji = "\xF0\x9F\x98\x80";
  // 399 units plus the two of this character make 401, one too many. Keeping half of it is not
  // possible, so the cut falls before it and 399 letters remain.
  EXPECT_EQ(ProcessAutomationRunner::Trim(std::string(399, 'a') + emoji + "b"),
            std::string(399, 'a') + "\xE2\x80\xA6");
  // 398 plus 2 is exactly 400, so the character stays and nothing is cut.
  EXPECT_EQ(ProcessAutomationRunner::Trim(std::string(398, 'a') + emoji), std::string(398, 'a') + emoji);
}

class PluginLocation : public ::testing::Test {
protected:
  void SetUp() override {
    // The test's name keeps the tests of this fixture in separate folders, and the seed tells
    // apart runs that use different ones.
    base_ = std::filesystem::temp_directory_path() /
            ("quorb-automation-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The same seed gives the same folder name, so remains of an interrupted run have to go first.
    // A leftover plug-in file would make the "not found" checks fail.
    std::filesystem::remove_all(base_);
    // The platform folder is created here because opening a file for writing does not create its
    // parents.
    std::filesystem::create_directories(base_ / "plugins" / ProcessAutomationRunner::PlatformRid());
  }
  void TearDown() override { std::filesystem::remove_all(base_); }

  // The stream is a temporary that closes at the end of its statement, so the file is complete on
  // disk before its path is returned.
  static std::string Touch(const std::filesystem::path& path) {
    std::ofstream(path) << "plugin";
    return path.string();
  }

  std::filesystem::path DefaultPlugin() const {
    return base_ / "plugins" / ProcessAutomationRunner::PlatformRid() / ProcessAutomationRunner::PluginFileName();
  }

  std::filesystem::path base_;
};

TEST_F(PluginLocation, VariableNamesTheFile) {
  const std::string file = Touch(base_ / "my-plugin");
  EXPECT_EQ(ProcessAutomationRunner::ResolvePluginPath(file, base_), file);
}

TEST_F(PluginLocation, MissingVariableFileWinsOverTheDefaultLocation) {
  Touch(DefaultPlugin());
  // A path that was set explicitly but does not exist gives no plug-in at all. The default file
  // created above must not be used silently in its place.
  EXPECT_EQ(ProcessAutomationRunner::ResolvePluginPath((base_ / "absent").string(), base_), std::nullopt);
}

TEST_F(PluginLocation, BlankVariableFallsBackToTheDefaultLocation) {
  // This check has to come before the default file is created. It shows that a blank variable
  // leads to the default location and that nothing is found there yet.
  EXPECT_EQ(ProcessAutomationRunner::ResolvePluginPath("  ", base_), std::nullopt);
  const std::string file = Touch(DefaultPlugin());
  EXPECT_EQ(ProcessAutomationRunner::ResolvePluginPath("  ", base_), file);
  // An unset variable behaves like a blank one.
  EXPECT_EQ(ProcessAutomationRunner::ResolvePluginPath(std::nullopt, base_), file);
}

TEST_F(PluginLocation, DefaultResolverReadsTheVariable) {
  const std::string file = Touch(base_ / "from-env");
  // The environment belongs to the whole process, so the variable is removed again at the end, or
  // later tests would see it.
  ASSERT_EQ(::setenv("QUORB_UIAUTOMATION_PLUGIN", file.c_str(), 1), 0);
  EXPECT_EQ(ProcessAutomationRunner::DefaultResolvePluginPath(), file);
  ::unsetenv("QUORB_UIAUTOMATION_PLUGIN");
}

TEST(ProcessAutomationRunner, PluginNames) {
#if defined(__x86_64__)
  // The name depends on the processor, so this value is checked in x86-64 builds only.
  EXPECT_EQ(ProcessAutomationRunner::PlatformRid(), "osx-x64");
#endif
  EXPECT_EQ(ProcessAutomationRunner::PluginFileName(), "Quorb.UiAutomation.Mac");
}

}  // namespace
}  // namespace quorb::automation
