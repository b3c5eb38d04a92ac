// The git.op node against real repositories in a temporary folder.
#include "nodes/git/GitOpNode.h"

#include "core/concurrency/Cancellation.h"
#include "nodes/ProcessNodeTesting.h"
#include "nodes/git/GitTesting.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorb {
namespace {

using testing::OutputText;
using testing::RecordingOutput;
using testing::RecordingRunner;
namespace fs = std::filesystem;

// Git takes these global options only before the subcommand, so they lead every expected command
// line. With the program 'true' as editor, git gets an immediate success instead of waiting for
// someone to type, and commits are not signed even if the user's configuration asks for it.
const std::vector<std::string> kPrefix{"--no-pager", "-c", "core.editor=true", "-c", "commit.gpgsign=false"};

std::vector<std::string> Prefixed(std::vector<std::string> rest) {
  std::vector<std::string> argv = kPrefix;
  argv.insert(argv.end(), rest.begin(), rest.end());
  return argv;
}

// GoogleTest builds a new fixture for each test, so the recorded requests and live lines start
// empty. Members are built in the order they are declared: the runner has to stand before the
// factory that receives it, and the sandbox is destroyed last.
class GitOpNodeTest : public ::testing::Test {
protected:
  void SetUp() override {
    repo = sandbox.Folder() / "repo";
    sandbox.InitRepository(repo);
  }

  // Each call creates a new node, but all of them share the runner and the output, so both collect
  // over every run in a test. Parameters left out take their defaults; an empty map therefore runs
  // status in the current folder.
  NodeResult Run(ParameterMap parameters, std::stop_token cancellation = {}) {
    NodeExecutionInput input;
    input.Parameters = std::move(parameters);
    input.Output = output;
    return factory.Create()->ExecuteAsync(input, std::move(cancellation));
  }

  testing::GitSandbox sandbox;
  fs::path repo;
  std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>();
  GitOpNodeFactory factory{runner};
  std::shared_ptr<RecordingOutput> output = std::make_shared<RecordingOutput>();
};

TEST_F(GitOpNodeTest, Definition) {
  const NodeDefinition& definition = factory.Definition();
  EXPECT_EQ(definition.Descriptor,
            (NodeDescriptor{"git.op", "Git Op",
                            "Runs a local git operation (status, diff, log, show, branch, rev-parse, add, commit) "
                            "and captures stdout, stderr, and exit code.",
                            "Git", "git"}));
  EXPECT_EQ(definition.Inputs, (std::vector<PortDescriptor>{{"in", PortKind::Json, false, 1, false, 0}}));
  EXPECT_EQ(definition.Outputs, (std::vector<PortDescriptor>{{"stdout", PortKind::Text, true, 1, false, 1},
                                                             {"stderr", PortKind::Text, true, 1, false, 0},
                                                             {"exitCode", PortKind::Text, true, 1, false, 0}}));
  // Builds the optional rule that ties a parameter to some values of operation. Parameters without
  // such a rule, like repository and args, are expected to have no VisibleWhen at all.
  const auto shown = [](std::vector<std::string> operations) {
    return std::optional<VisibilityRule>(VisibilityRule{"operation", std::move(operations)});
  };
  const std::vector<ParameterDescriptor> expected{
      {.Name = "operation", .Default = "status", .Label = "Operation", .Editor = ParameterEditor::Choice,
       .Choices = std::vector<std::string>{"status", "diff", "log", "show", "branch", "rev-parse", "add", "commit"}},
      {.Name = "repository", .Default = "", .Label = "Repository", .Editor = ParameterEditor::Path},
      {.Name = "ref", .Default = "", .Label = "Ref (commit/branch/range)", .Editor = ParameterEditor::Auto,
       .VisibleWhen = shown({"diff", "log", "show", "rev-parse"})},
      {.Name = "message", .Default = "", .Label = "Commit message", .Editor = ParameterEditor::Multiline,
       .VisibleWhen = shown({"commit"})},
      {.Name = "paths", .Default = "", .Label = "Paths (one per line)", .Editor = ParameterEditor::Multiline,
       .VisibleWhen = shown({"add", "diff", "log", "show"})},
      {.Name = "args", .Default = "", .Label = "Extra args (one token per line)",
       .Editor = ParameterEditor::Multiline},
      {.Name = "timeoutSeconds", .Default = "0", .Label = "Timeout (s, 0 = none)", .Editor = ParameterEditor::Number},
      {.Name = "failOnNonZeroExit", .Default = "true", .Label = "Fail on non-zero exit",
       .Editor = ParameterEditor::Bool},
  };
  EXPECT_EQ(definition.Parameters, expected);
}

// Checks which values each operation takes and where they go. For log, the extra args come first,
// then the ref, then '--' and the paths, so git cannot read a path as a revision. Commit drops ref
// and paths but keeps the message exactly, outer blanks and line breaks included; branch and add
// drop the ref.
TEST_F(GitOpNodeTest, BuildArgv) {
  struct Case {
    std::string operation, ref, message, args, paths;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"log", "HEAD~3..HEAD", "", "--oneline\n--max-count=5", "src",
       Prefixed({"log", "--oneline", "--max-count=5", "HEAD~3..HEAD", "--", "src"})},
      {"commit", "HEAD", " two\nlines ", "--allow-empty", "ignored", Prefixed({"commit", "-m", " two\nlines ",
                                                                             "--allow-empty"})},
      {"add", "HEAD", "", "-A", "", Prefixed({"add", "-A"})},
      {"add", "", "", "", "a\r\n \r\n b ", Prefixed({"add", "--", "a", " b "})},
      {"branch", "x", "", "", "p", Prefixed({"branch"})},
      {"status", "", "", " -s \r", "", Prefixed({"status", " -s \r"})},
      {"show", "HEAD", "", "", "", Prefixed({"show", "HEAD"})},
  };
  for (const Case& c : cases) {
    // Splitting drops blank lines and the carriage return before a line feed, but does not trim:
    // "a\r\n \r\n b " gives "a" and " b ". A carriage return at the very end, with no line feed
    // after it, stays in the token, as the status case shows.
    EXPECT_EQ(GitOpNode::BuildArgv(c.operation, c.ref, c.message, GitOpNode::SplitNonBlankLines(c.args),
                                   GitOpNode::SplitNonBlankLines(c.paths)),
              c.expected)
        << c.operation;
  }
}

// Each bad value must be turned down before a process is started. On the time limit, 2147483
// seconds is 2147483000 milliseconds and still fits a signed 32-bit number, while 2147484 seconds
// would be 2147484000 and exceed 2147483647.
TEST_F(GitOpNodeTest, ParameterErrorsStartNothing) {
  struct Case {
    ParameterMap parameters;
    std::string error;
  };
  const Case cases[] = {
      {{{"operation", ""}}, "git.op: unknown operation ''"},
      {{{"operation", "Status"}}, "git.op: unknown operation 'Status'"},
      {{{"operation", "push"}}, "git.op: unknown operation 'push'"},
      {{{"timeoutSeconds", "2147484"}}, "timeoutSeconds too large (max 2147483)"},
      {{{"timeoutSeconds", "-1"}}, "timeoutSeconds must be a non-negative integer, got '-1'"},
      {{{"timeoutSeconds", "abc"}}, "timeoutSeconds must be a non-negative integer, got 'abc'"},
      {{{"failOnNonZeroExit", " nope "}}, "failOnNonZeroExit must be 'true' or 'false', got 'nope'"},
      {{{"operation", "log"}, {"ref", " -p"}}, "git.op: ref must not start with '-' (use args for flags)"},
      {{{"operation", "rev-parse"}, {"ref", "--git-dir"}}, "git.op: ref must not start with '-' (use args for flags)"},
      {{{"operation", "commit"}}, "git.op commit: message is required \u2014 git would open an interactive editor"},
      {{{"operation", "commit"}, {"message", " \n "}},
       "git.op commit: message is required \u2014 git would open an interactive editor"},
      {{{"operation", "add"}, {"paths", " \n"}},
       "git.op add: a pathspec is required (e.g. '.' \u2014 a bare 'git add' is a no-op)"},
      {{{"repository", (sandbox.Folder() / "missing").string()}},
       "repository not found: " + (sandbox.Folder() / "missing").string()},
  };
  for (const Case& c : cases) {
    // The ref " -p" is refused in spite of its leading blank, so trimming comes before the check
    // for a dash. The text " nope " is likewise quoted without its blanks.
    const NodeResult result = Run(c.parameters);
    EXPECT_EQ(result.Status, NodeStatus::Failed) << c.error;
    EXPECT_EQ(result.Error, c.error);
    EXPECT_TRUE(result.Outputs.empty());
  }
  // The runner has collected over the whole loop, so this one check covers all the cases.
  EXPECT_TRUE(runner->Requests().empty());
}

TEST_F(GitOpNodeTest, AddCommitAndLogInARealRepository) {
  fs::create_directories(repo / "src");
  // Four commits are made so that HEAD~3 exists and names the first of them. Both files change
  // each time, which means that limiting the log to src later removes none of these commits.
  for (int i = 1; i <= 4; ++i) {
    testing::WriteText(repo / "src" / "f.txt", "version " + std::to_string(i) + "\n");
    testing::WriteText(repo / "other.txt", std::to_string(i));
    // The commit below needs something staged, so a failed add ends the test here rather than
    // showing up as a confusing commit error.
    ASSERT_EQ(Run({{"operation", "add"}, {"repository", repo.string()}, {"paths", "src\nother.txt"}}).Status,
              NodeStatus::Success);
    const NodeResult commit = Run({{"operation", "commit"},
                                   {"repository", repo.string()},
                                   {"message", "change " + std::to_string(i) + "\n\nbody line"}});
    ASSERT_EQ(commit.Status, NodeStatus::Success) << commit.Error.value_or("");
  }
  // The stored message ends in one line feed and git log adds another after the entry, hence two
  // at the end.
  EXPECT_EQ(sandbox.Git({"log", "-1", "--format=%B"}, repo), "change 4\n\nbody line\n\n");

  // The ref is given with outer blanks, and the recorded arguments below must hold it without
  // them. A range leaves out its left end, so HEAD~3..HEAD covers changes 2, 3 and 4 but not
  // change 1.
  const NodeResult log = Run({{"operation", "log"},
                              {"repository", repo.string()},
                              {"args", "--oneline\n--max-count=5"},
                              {"ref", " HEAD~3..HEAD "},
                              {"paths", "src"}});
  ASSERT_EQ(log.Status, NodeStatus::Success) << log.Error.value_or("");
  const std::string stdOut = *OutputText(log, "stdout");
  EXPECT_EQ(std::count(stdOut.begin(), stdOut.end(), '\n'), 2) << stdOut;  // three commits, no final line feed
  EXPECT_NE(stdOut.find("change 4"), std::string::npos);
  EXPECT_EQ(stdOut.find("change 1"), std::string::npos);
  EXPECT_EQ(OutputText(log, "exitCode"), "0");
  EXPECT_EQ(log.Warnings, std::nullopt);

  // The last request is the log; those of the earlier add and commit runs lie before it.
  const ProcessRequest request = runner->Requests().back();
  EXPECT_EQ(request.FileName, "git");
  EXPECT_EQ(request.Arguments, Prefixed({"log", "--oneline", "--max-count=5", "HEAD~3..HEAD", "--", "src"}));
  EXPECT_EQ(request.WorkingDirectory, repo.string());
  // The first variable stops git from asking for anything on a terminal, and the second replaces
  // an interactive pager with one that just passes the text through. A local operation sets these
  // two and nothing else.
  EXPECT_EQ(request.EnvironmentOverlay,
            (std::map<std::string, std::string>{{"GIT_TERMINAL_PROMPT", "0"}, {"GIT_PAGER", "cat"}}));
  EXPECT_EQ(request.StandardInput, "");
  EXPECT_EQ(request.TimeoutMilliseconds, 0);
  // This is 10 * 1024 * 1024 bytes, the figure that the truncation marker names in a later test.
  EXPECT_EQ(request.MaxCaptureBytes, 10485760);
  EXPECT_TRUE(request.StripCredentialEnvironment);
  EXPECT_EQ(request.RawArgumentLine, std::nullopt);

  // Each line of the child's output went to the live output as it came.
  const auto lines = output->Lines();
  // The recorder also holds the lines of the add and commit runs, so the check looks for one
  // matching line instead of comparing the whole list.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& line) {
    return line.first == OutputStream::StdOut && line.second.find("change 3") != std::string::npos;
  }));
}

TEST_F(GitOpNodeTest, ChildEnvironment) {
  testing::RecordingGit recording(sandbox.RealGit());
  testing::ScopedVariable credential("QUORB_CREDENTIAL_GIT_OP_TEST", "never-shown");
  // The parent's value is 1 and the child must see 0, which shows that the overlay wins over the
  // inherited environment.
  testing::ScopedVariable prompt("GIT_TERMINAL_PROMPT", "1");
  // With no repository given, the child inherits the folder of this process, so the process itself
  // has to move into the repository for status to work.
  fs::current_path(repo);
  const NodeResult result = Run({{"ref", "-p"}});  // status ignores ref; no repository: the current folder
  // The way back comes before the first assertion, because a failed ASSERT returns at once and
  // would leave the process inside the repository for the tests that follow.
  fs::current_path(sandbox.Folder().Path());
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  EXPECT_EQ(runner->Requests().at(0).WorkingDirectory, std::nullopt);
  const std::string log = recording.Log();
  // The log shows the arguments and then the environment git really received. GIT_ASKPASS is unset
  // here because a local operation does not set it, unlike the network operations of git.remote.
  EXPECT_NE(log.find("status\nENV GIT_TERMINAL_PROMPT=0 GIT_PAGER=cat GIT_ASKPASS=unset\n----"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("QUORB_CREDENTIAL_"), std::string::npos) << log;
}

// Shows both ways to treat a failing git. With failOnNonZeroExit off, the run succeeds, keeps its
// outputs and adds a warning with the code; with the default, it fails, has no outputs and puts
// the end of stderr into the error.
TEST_F(GitOpNodeTest, NonZeroExitCodes) {
  testing::WriteText(repo / "README", "changed\n");
  // With --exit-code, git diff ends with 1 when there are differences, so the changed README gives
  // a non-zero code without any real failure. 'FALSE' shows that case does not matter in the flag.
  const NodeResult tolerated = Run({{"operation", "diff"},
                                    {"repository", repo.string()},
                                    {"args", "--exit-code"},
                                    {"failOnNonZeroExit", "FALSE"}});
  ASSERT_EQ(tolerated.Status, NodeStatus::Success) << tolerated.Error.value_or("");
  EXPECT_EQ(OutputText(tolerated, "exitCode"), "1");
  EXPECT_NE(OutputText(tolerated, "stdout")->find("+changed"), std::string::npos);
  EXPECT_EQ(OutputText(tolerated, "stderr"), "");
  EXPECT_EQ(tolerated.Warnings, std::vector<std::string>{"git exited with code 1"});

  const NodeResult failed = Run({{"operation", "rev-parse"}, {"repository", repo.string()}, {"ref", "no-such-ref"}});
  EXPECT_EQ(failed.Status, NodeStatus::Failed);
  EXPECT_TRUE(failed.Outputs.empty());
  // The lines below dereference the error, so its presence has to be a fatal check.
  ASSERT_TRUE(failed.Error);
  EXPECT_TRUE(failed.Error->starts_with("git exited with code 128\n--- stderr (tail) ---\n")) << *failed.Error;
  EXPECT_NE(failed.Error->find("no-such-ref"), std::string::npos);
}

TEST_F(GitOpNodeTest, MissingGitAndTimeOut) {
  {
    // The inner scope restores PATH before the second part, which needs the usual folders to find
    // sleep.
    testing::ScopedVariable path("PATH", (sandbox.Folder() / "empty-bin").string());
    EXPECT_EQ(Run({}).Error, "git not found on PATH");
  }
  // A git that never answers: the time limit ends it.
  const fs::path bin = sandbox.Folder() / "slow-bin";
  fs::create_directories(bin);
  // With exec the shell turns into sleep instead of starting it as a child, so ending the one
  // process ends everything and leaves nobody holding its output open.
  testing::WriteText(bin / "git", "#!/bin/sh\nexec sleep 60\n");
  fs::permissions(bin / "git", fs::perms::owner_all);
  // The new folder goes in front so that its git is found before the real one; the old PATH stays
  // behind it for sleep.
  testing::ScopedVariable path("PATH", bin.string() + ":" + ::getenv("PATH"));
  EXPECT_EQ(Run({{"timeoutSeconds", " 1 "}}).Error, "git timed out after 1s");
}

TEST_F(GitOpNodeTest, LargeOutputIsTruncatedWithAMarker) {
  // Each line is 64 bytes with its line feed, and the loop stops just past 11 MiB. That is about 1
  // MiB more than the capture limit of 10 MiB, so the output is sure to be cut.
  std::string big;
  while (big.size() <= 11u * 1024 * 1024) big += "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde\n";
  testing::WriteText(repo / "big.txt", big);
  sandbox.Git({"add", "big.txt"}, repo);
  sandbox.Git({"commit", "-q", "-m", "big"}, repo);
  // Given as commit:path, show prints the bare file content without a commit header, so the output
  // is as large as the file.
  const NodeResult result = Run({{"operation", "show"}, {"repository", repo.string()}, {"ref", "HEAD:big.txt"}});
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  // The three escaped bytes are the UTF-8 form of an ellipsis. Cut output still counts as success,
  // and the marker on a line of its own is how a reader can tell.
  EXPECT_TRUE(OutputText(result, "stdout")->ends_with("\n\xE2\x80\xA6[quorb: stdout truncated at 10485760 bytes]"));
}

// A cancelled run leaves by an exception, whereas one that exceeds its time limit returns a failed
// result.
TEST_F(GitOpNodeTest, CancellationPropagates) {
  const fs::path bin = sandbox.Folder() / "slow-bin";
  fs::create_directories(bin);
  testing::WriteText(bin / "git", "#!/bin/sh\nexec sleep 60\n");
  fs::permissions(bin / "git", fs::perms::owner_all);
  testing::ScopedVariable path("PATH", bin.string() + ":" + ::getenv("PATH"));
  std::stop_source stop;
  // The delay lets the run get under way first, and the 60 second sleep keeps git from finishing
  // before the request. The jthread is declared after the stop source, so it is joined before the
  // source it refers to is destroyed.
  std::jthread canceller([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  EXPECT_THROW(Run({}, stop.get_token()), OperationCanceledError);
}

}  // namespace
}  // namespace quorb
