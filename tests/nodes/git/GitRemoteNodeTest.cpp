// The git.remote node against file:// repositories and a smart-HTTP server with Basic authentication on
// 127.0.0.1, with a token from the credential store.
#include "nodes/git/GitRemoteNode.h"

#include "nodes/ProcessNodeTesting.h"
#include "nodes/git/GitOpNode.h"
#include "nodes/git/GitTesting.h"
#include "secrets/CredentialStore.h"
#include "secrets/NoSecretStore.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorb {
namespace {

using testing::OutputText;
using testing::RecordingOutput;
using testing::RecordingRunner;
namespace fs = std::filesystem;

// Several tests search arguments, errors, outputs and live lines for this exact text, so it has to
// be distinctive enough not to turn up by chance.
const std::string kToken = "tok-9f3b2c77e1d04a6b";
// The leading '!' makes git run the helper as a shell command. It answers only the 'get' request
// and prints nothing for 'store' or 'erase'. The text names the two variables instead of holding
// their values, so it can stand on a command line without showing the token; the shell fills them
// in from the child's environment.
const std::string kHelper =
    "credential.helper=!f() { test \"$1\" = get && printf 'username=%s\\npassword=%s\\n' \"$QUORB_GIT_USERNAME\" "
    "\"$QUORB_GIT_TOKEN\"; }; f";

// Adds the same fixed options as git.op expects. Options that depend on the operation, such as the
// credential helper and -C, are part of what the caller passes, because they follow these.
std::vector<std::string> Prefixed(std::vector<std::string> rest) {
  std::vector<std::string> argv{"--no-pager", "-c", "core.editor=true", "-c", "commit.gpgsign=false"};
  argv.insert(argv.end(), rest.begin(), rest.end());
  return argv;
}

// Runs the node with a credential store whose tokens these tests supply through environment
// variables. The sandbox and the variables are declared before the runner, store and factory, so
// they are in place before anything is built that could use them.
class GitRemoteNodeTest : public ::testing::Test {
protected:
  // The runner and the output are shared by all calls in a test, so later checks see earlier runs
  // as well.
  NodeResult Run(ParameterMap parameters) {
    NodeExecutionInput input;
    input.Parameters = std::move(parameters);
    input.Output = output;
    return factory.Create()->ExecuteAsync(input, {});
  }

  // Every text a run showed: its error, outputs, warnings and live lines.
  std::string Shown(const NodeResult& result) {
    std::string shown = result.Error.value_or("");
    for (const auto& [port, messages] : result.Outputs) {
      for (const Message& message : messages) shown += "\n" + message.Payload.AsText();
    }
    for (const std::string& warning : result.Warnings.value_or(std::vector<std::string>{})) shown += "\n" + warning;
    // The recorder is not emptied between runs, so the text also holds the live lines of every
    // earlier run in the same test. For a search that must find no token this only widens the
    // check.
    for (const auto& line : output->Lines()) shown += "\n" + line.second;
    return shown;
  }

  // Commits one file through git.op, whose two requests land in the same runner as those of
  // git.remote. No output is attached, so the live lines stay out of the recorder. The file's
  // content is the message plus a line feed, which later checks rely on.
  NodeResult Commit(const fs::path& repository, const std::string& file, const std::string& message) {
    testing::WriteText(repository / file, message + "\n");
    NodeExecutionInput input;
    input.Parameters = {{"operation", "add"}, {"repository", repository.string()}, {"paths", file}};
    // A failed add is only noted here, since a helper that returns a value cannot use ASSERT; the
    // caller checks the result of the commit.
    EXPECT_EQ(GitOpNode(runner).ExecuteAsync(input, {}).Status, NodeStatus::Success);
    input.Parameters = {{"operation", "commit"}, {"repository", repository.string()}, {"message", message}};
    return GitOpNode(runner).ExecuteAsync(input, {});
  }

  testing::GitSandbox sandbox;
  // The tests refer to this credential as 'git token': the name is put in upper case, the blank
  // becomes an underscore, and the prefix goes in front.
  testing::ScopedVariable tokenVariable{"QUORB_CREDENTIAL_GIT_TOKEN", kToken};
  // Git's helper protocol puts one attribute on each line, so a token with a line feed would end
  // the password early and start a new attribute. The node has to turn it down.
  testing::ScopedVariable newlineVariable{"QUORB_CREDENTIAL_BROKEN_TOKEN", "abc\ndef"};
  std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>();
  std::shared_ptr<CredentialStore> credentials = std::make_shared<CredentialStore>(std::make_shared<NoSecretStore>());
  GitRemoteNodeFactory factory{runner, credentials};
  std::shared_ptr<RecordingOutput> output = std::make_shared<RecordingOutput>();
};

TEST_F(GitRemoteNodeTest, Definition) {
  const NodeDefinition& definition = factory.Definition();
  EXPECT_EQ(definition.Descriptor,
            (NodeDescriptor{"git.remote", "Git Remote",
                            "Runs a network/auth or working-tree git operation (clone, fetch, pull, push, checkout, "
                            "worktree add/list/remove) and captures stdout, stderr, and exit code.",
                            "Git", "git-remote"}));
  EXPECT_EQ(definition.Inputs, (std::vector<PortDescriptor>{{"in", PortKind::Json, false, 1, false, 0}}));
  EXPECT_EQ(definition.Outputs, (std::vector<PortDescriptor>{{"stdout", PortKind::Text, true, 1, false, 1},
                                                             {"stderr", PortKind::Text, true, 1, false, 0},
                                                             {"exitCode", PortKind::Text, true, 1, false, 0}}));
  const auto shown = [](std::vector<std::string> operations) {
    return std::optional<VisibilityRule>(VisibilityRule{"operation", std::move(operations)});
  };
  // These four operations talk to a remote and can need a login, so the credential name and the
  // user name appear for exactly them. Checkout and the worktree operations work on what is
  // already there.
  const std::vector<std::string> credentialOperations{"clone", "fetch", "pull", "push"};
  const std::vector<ParameterDescriptor> expected{
      {.Name = "operation", .Default = "clone", .Label = "Operation", .Editor = ParameterEditor::Choice,
       .Choices = std::vector<std::string>{"clone", "fetch", "pull", "push", "checkout", "worktree-add",
                                           "worktree-list", "worktree-remove"}},
      {.Name = "url", .Default = "", .Label = "Repository URL", .VisibleWhen = shown({"clone"})},
      {.Name = "repository", .Default = "", .Label = "Repository (clone target / existing repo)",
       .Editor = ParameterEditor::Path},
      {.Name = "remote", .Default = "origin", .Label = "Remote", .VisibleWhen = shown({"fetch", "pull", "push"})},
      {.Name = "ref", .Default = "", .Label = "Ref (branch/commit)",
       .VisibleWhen = shown({"clone", "fetch", "pull", "push", "checkout", "worktree-add"})},
      {.Name = "worktreePath", .Default = "", .Label = "Worktree path", .Editor = ParameterEditor::Path,
       .VisibleWhen = shown({"worktree-add", "worktree-remove"})},
      {.Name = "credentialRef", .Default = "", .Label = "Credential (token secret name)",
       .Editor = ParameterEditor::Secret, .VisibleWhen = shown(credentialOperations)},
      {.Name = "username", .Default = "x-access-token", .Label = "Auth username",
       .VisibleWhen = shown(credentialOperations)},
      {.Name = "depth", .Default = "0", .Label = "Shallow depth (0 = full)", .Editor = ParameterEditor::Number,
       .VisibleWhen = shown({"clone", "fetch"})},
      {.Name = "args", .Default = "", .Label = "Extra args (one token per line)",
       .Editor = ParameterEditor::Multiline},
      {.Name = "allowPush", .Default = "false", .Label = "Allow push", .Editor = ParameterEditor::Bool,
       .VisibleWhen = shown({"push"})},
      {.Name = "timeoutSeconds", .Default = "0", .Label = "Timeout (s, 0 = none)", .Editor = ParameterEditor::Number},
      {.Name = "failOnNonZeroExit", .Default = "true", .Label = "Fail on non-zero exit",
       .Editor = ParameterEditor::Bool},
  };
  EXPECT_EQ(definition.Parameters, expected);
}

TEST_F(GitRemoteNodeTest, BuildArgv) {
  // The expected text is written out in this test as well, so a change to the node's constant
  // shows up here.
  EXPECT_EQ(GitRemoteNode::kInlineCredentialHelper, kHelper);
  // Counts the characters after the C++ escapes are resolved, so each escaped quote or backslash
  // is one.
  EXPECT_EQ(kHelper.size(), 126u);
  // The same extra argument goes into each case to show its place: after the operation's own
  // options, and before '--', the remote, the ref or the worktree path.
  const std::vector<std::string> args{"--quiet"};
  struct Case {
    std::string operation, ref;
    std::int32_t depth;
    bool token;
    std::vector<std::string> expected;
  };
  // An empty credential.helper clears the helpers git has collected from its configuration, so it
  // must come before the inline one, or it would clear that too. Clone names its target at the end
  // because the folder need not exist yet; the other operations enter an existing repository with
  // -C. A depth of 0 leaves the option out, and pull leaves it out even for 5.
  const Case cases[] = {
      {"clone", "main", 1, true,
       Prefixed({"-c", "credential.helper=", "-c", kHelper, "clone", "--depth", "1", "-b", "main", "--quiet", "--",
                 "https://h/r.git", "/abs/repo"})},
      {"clone", "", 0, false, Prefixed({"-c", "credential.helper=", "clone", "--quiet", "--", "https://h/r.git",
                                        "/abs/repo"})},
      {"fetch", "", 3, false,
       Prefixed({"-c", "credential.helper=", "-C", "/abs/repo", "fetch", "--depth", "3", "--quiet", "origin"})},
      {"pull", "main", 5, true,
       Prefixed({"-c", "credential.helper=", "-c", kHelper, "-C", "/abs/repo", "pull", "--ff-only", "--no-edit",
                 "--quiet", "origin", "main"})},
      {"push", "main", 0, false,
       Prefixed({"-c", "credential.helper=", "-C", "/abs/repo", "push", "--quiet", "origin", "main"})},
      // The token flag means nothing where no credential is used.
      {"checkout", "dev", 0, true, Prefixed({"-C", "/abs/repo", "checkout", "--quiet", "dev"})},
      {"worktree-add", "dev", 0, false,
       Prefixed({"-C", "/abs/repo", "worktree", "add", "--quiet", "/abs/wt", "dev"})},
      {"worktree-add", "", 0, false, Prefixed({"-C", "/abs/repo", "worktree", "add", "--quiet", "/abs/wt"})},
      {"worktree-list", "x", 0, false, Prefixed({"-C", "/abs/repo", "worktree", "list", "--porcelain", "--quiet"})},
      {"worktree-remove", "", 0, false, Prefixed({"-C", "/abs/repo", "worktree", "remove", "--quiet", "/abs/wt"})},
  };
  for (const Case& c : cases) {
    // Each call receives a url, a remote and a worktree path, whether or not the operation has a
    // use for them. The expected lists therefore also prove what is dropped: worktree-list ignores
    // the ref 'x', and clone ignores the remote.
    EXPECT_EQ(GitRemoteNode::BuildArgv(c.operation, "https://h/r.git", "/abs/repo", "origin", c.ref, "/abs/wt",
                                       c.depth, args, c.token),
              c.expected)
        << c.operation;
  }
}

TEST_F(GitRemoteNodeTest, NumbersAndControlCharacters) {
  struct Case {
    // An absent parameter and an empty one differ: the first reads as 0, the second is an error.
    std::optional<std::string> raw;
    bool ok;
    std::int32_t value;
  };
  // 2147483648 is one more than a signed 32-bit number can hold, so it must be refused and not
  // wrap round to a negative value. Outer blanks and a plus sign are accepted.
  const Case cases[] = {{std::nullopt, true, 0}, {" 5 ", true, 5}, {"+7", true, 7}, {"-1", false, 0},
                        {"abc", false, 0},       {"", false, 0},    {"2147483648", false, 0}};
  for (const Case& c : cases) {
    const auto reading = GitRemoteNode::TryParseNonNegativeInt(c.raw, "depth");
    EXPECT_EQ(reading.Ok, c.ok) << c.raw.value_or("<absent>");
    EXPECT_EQ(reading.Value, c.value);
    // Only failing cases have an error to compare, and each of them has a raw text. The absent
    // case is a valid one, so the dereference below does not meet an empty optional.
    if (!c.ok) {
      EXPECT_EQ(reading.Error, "depth must be a non-negative integer, got '" + *c.raw + "'");
    }
  }
  EXPECT_TRUE(GitRemoteNode::HasControlChar("a\rb"));
  EXPECT_TRUE(GitRemoteNode::HasControlChar("a\n"));
  // The length is passed explicitly because a view built from the bare literal would end at the
  // zero byte and miss it.
  EXPECT_TRUE(GitRemoteNode::HasControlChar(std::string_view("a\0b", 3)));
  // A tab is allowed although it is a control character too.
  EXPECT_FALSE(GitRemoteNode::HasControlChar("a\tb c"));
}

TEST_F(GitRemoteNodeTest, ParameterErrorsStartNothing) {
  const std::string repo = (sandbox.Folder() / "repo").string();
  // The later cases need a repository that exists, since otherwise they would stop at 'repository
  // not found' and not reach the check they are about.
  sandbox.InitRepository(repo);
  const std::string missing = (sandbox.Folder() / "missing").string();
  struct Case {
    ParameterMap parameters;
    std::string error;
  };
  // The cases also fix the order of the checks. A bad timeoutSeconds is reported although the url
  // is missing as well, so numbers come before required values. The ref '+main' is reported with
  // neither a repository nor allowPush given, so the form of a ref comes before both. An empty map
  // means clone, and that is why it asks for a url.
  const Case cases[] = {
      {{{"operation", "status"}}, "git.remote: unknown operation 'status'"},
      {{{"timeoutSeconds", "x"}}, "timeoutSeconds must be a non-negative integer, got 'x'"},
      {{{"timeoutSeconds", "2147484"}}, "timeoutSeconds too large (max 2147483)"},
      {{{"failOnNonZeroExit", "y"}}, "failOnNonZeroExit must be 'true' or 'false', got 'y'"},
      {{{"depth", "abc"}}, "depth must be a non-negative integer, got 'abc'"},
      {{{"operation", "fetch"}, {"depth", "-2"}}, "depth must be a non-negative integer, got '-2'"},
      {{{"url", " --upload-pack=touch /tmp/x"}}, "git.remote: url must not start with '-' (use args for flags)"},
      {{{"operation", "fetch"}, {"remote", "--upload-pack=x"}}, "git.remote: remote must not start with '-'"},
      {{{"operation", "pull"}, {"ref", "-x"}}, "git.remote: ref must not start with '-' (use args for flags)"},
      {{{"operation", "checkout"}, {"ref", "--orphan"}},
       "git.remote: ref must not start with '-' (use args for flags)"},
      {{{"operation", "push"}, {"ref", "+main"}},
       "git.remote push: ref must be a plain branch (no '+force' or 'src:dst'/':delete' refspec)"},
      {{{"operation", "push"}, {"ref", "main:main"}},
       "git.remote push: ref must be a plain branch (no '+force' or 'src:dst'/':delete' refspec)"},
      {{{"operation", "push"}, {"ref", ":main"}},
       "git.remote push: ref must be a plain branch (no '+force' or 'src:dst'/':delete' refspec)"},
      {{{"operation", "worktree-add"}, {"worktreePath", "-f"}}, "git.remote: worktreePath must not start with '-'"},
      {{}, "git.remote clone: url is required"},
      {{{"operation", "checkout"}, {"repository", repo}}, "git.remote checkout: ref is required"},
      {{{"operation", "worktree-add"}}, "git.remote worktree-add: worktreePath is required"},
      {{{"operation", "worktree-remove"}, {"worktreePath", " "}},
       "git.remote worktree-remove: worktreePath is required"},
      {{{"url", "file:///x"}, {"repository", " \t"}}, "git.remote: repository is required"},
      {{{"operation", "fetch"}, {"repository", missing}}, "repository not found: " + missing},
      {{{"operation", "worktree-remove"}, {"repository", repo}, {"worktreePath", missing}},
       "git.remote worktree-remove: worktree path not found: " + missing},
      {{{"operation", "push"}, {"repository", repo}, {"ref", "main"}},
       "git.remote push: blocked \u2014 set allowPush=true to permit a push (it writes to the remote)"},
      {{{"operation", "push"}, {"repository", repo}, {"ref", "main"}, {"allowPush", "False"}},
       "git.remote push: blocked \u2014 set allowPush=true to permit a push (it writes to the remote)"},
      {{{"operation", "push"}, {"repository", repo}, {"ref", "main"}, {"allowPush", "yes"}},
       "allowPush must be 'true' or 'false', got 'yes'"},
      {{{"operation", "push"}, {"repository", repo}, {"ref", "main"}, {"allowPush", "true"}, {"remote", "  "}},
       "git.remote push: remote is required"},
      {{{"operation", "push"}, {"repository", repo}, {"allowPush", "true"}},
       "git.remote push: ref (branch) is required"},
      {{{"operation", "fetch"}, {"repository", repo}, {"credentialRef", "nobody here"}},
       "credential 'nobody here' not found: set environment variable QUORB_CREDENTIAL_NOBODY_HERE or add it via "
       "Settings \xE2\x86\x92 Secrets"},
      {{{"operation", "fetch"}, {"repository", repo}, {"credentialRef", "--"}},
       "credentialRef is not a usable credential name"},
      {{{"operation", "fetch"}, {"repository", repo}, {"credentialRef", "broken token"}},
       "git.remote: the credential for 'broken token' contains a newline/control character and cannot be used"},
      {{{"operation", "fetch"}, {"repository", repo}, {"credentialRef", "git token"}, {"username", "a\rb"}},
       "git.remote: username contains a newline/control character"},
  };
  for (const Case& c : cases) {
    const NodeResult result = Run(c.parameters);
    EXPECT_EQ(result.Status, NodeStatus::Failed) << c.error;
    // Whole messages are compared, including the name of the variable a user would have to set:
    // 'nobody here' must appear as QUORB_CREDENTIAL_NOBODY_HERE.
    EXPECT_EQ(result.Error, c.error);
    EXPECT_TRUE(result.Outputs.empty());
  }
  // Problems with a credential must also be found before git starts, so not one request may have
  // been recorded.
  EXPECT_TRUE(runner->Requests().empty());
}

TEST_F(GitRemoteNodeTest, WithoutATokenNoHelperAndNoTokenVariables) {
  const fs::path origin = sandbox.Folder() / "origin.git";
  sandbox.InitBareRepository(origin);
  const fs::path clone = sandbox.Folder() / "clone";
  // A depth that is not a number does not matter to pull; a credential named for checkout is never looked up.
  ASSERT_EQ(Run({{"url", "file://" + origin.string()}, {"repository", clone.string()}}).Status, NodeStatus::Success);
  // No ref is given, so the expected command ends with the default remote and git follows the
  // upstream that the clone has set up.
  ASSERT_EQ(Run({{"operation", "pull"}, {"repository", clone.string()}, {"depth", "abc"}}).Status,
            NodeStatus::Success);
  ASSERT_EQ(Run({{"operation", "checkout"}, {"repository", clone.string()}, {"ref", "main"},
                 {"credentialRef", "nobody here"}})
                .Status,
            NodeStatus::Success);
  // The requests lie in the order of the runs: clone, pull, checkout.
  const auto requests = runner->Requests();
  ASSERT_EQ(requests.size(), 3u);
  // The operations that use a remote also set GIT_ASKPASS. Without a token there are no token
  // variables and no tracing variables.
  const std::map<std::string, std::string> networked{
      {"GIT_TERMINAL_PROMPT", "0"}, {"GIT_PAGER", "cat"}, {"GIT_ASKPASS", ""}};
  EXPECT_EQ(requests[0].EnvironmentOverlay, networked);
  // The option that clears the user's helpers is present even without a token, and no inline
  // helper follows it.
  EXPECT_EQ(requests[0].Arguments, Prefixed({"-c", "credential.helper=", "clone", "--", "file://" + origin.string(),
                                             clone.string()}));
  // Clone gets no working directory, since its target is passed as an absolute path and may not
  // exist.
  EXPECT_EQ(requests[0].WorkingDirectory, std::nullopt);
  EXPECT_EQ(requests[1].EnvironmentOverlay, networked);
  EXPECT_EQ(requests[1].Arguments, Prefixed({"-c", "credential.helper=", "-C", clone.string(), "pull", "--ff-only",
                                             "--no-edit", "origin"}));
  // Checkout stays local, so it has neither GIT_ASKPASS nor any credential.helper option, even
  // though a credential was named.
  EXPECT_EQ(requests[2].EnvironmentOverlay,
            (std::map<std::string, std::string>{{"GIT_TERMINAL_PROMPT", "0"}, {"GIT_PAGER", "cat"}}));
  EXPECT_EQ(requests[2].Arguments, Prefixed({"-C", clone.string(), "checkout", "main"}));
  // These rules do not depend on the operation. The child is kept from inheriting stored
  // credentials even when the run uses none.
  for (const ProcessRequest& request : requests) {
    EXPECT_TRUE(request.StripCredentialEnvironment);
    EXPECT_EQ(request.StandardInput, "");
    EXPECT_EQ(request.MaxCaptureBytes, 10485760);
  }
}

// clone, commit, push, fetch, pull, checkout and the worktree operations on file:// repositories.
TEST_F(GitRemoteNodeTest, WorkflowOnFileRepositories) {
  const fs::path origin = sandbox.Folder() / "origin.git";
  // The shared repository is bare because git by default refuses a push to a branch that is
  // checked out.
  sandbox.InitBareRepository(origin);
  const std::string url = "file://" + origin.string();
  const fs::path first = sandbox.Folder() / "first";
  const fs::path second = sandbox.Folder() / "second";

  // The first clone names its target by a relative path, which is resolved against the folder of
  // this process.
  fs::current_path(sandbox.Folder().Path());
  NodeResult result = Run({{"url", " " + url + " "}, {"repository", "first"}, {"ref", "main"}, {"depth", "1"}});
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  EXPECT_EQ(OutputText(result, "exitCode"), "0");
  EXPECT_EQ(runner->Requests().back().Arguments.back(), first.string());  // made absolute
  EXPECT_EQ(testing::ReadText(first / "README"), "hello\n");
  // The second clone is made before the first one commits, so it starts one change behind and the
  // fetch and pull below have something to bring.
  ASSERT_EQ(Run({{"url", url}, {"repository", second.string()}}).Status, NodeStatus::Success);

  ASSERT_EQ(Commit(first, "a.txt", "first change").Status, NodeStatus::Success);
  // The flag is accepted with outer blanks and in upper case. Without it the push would be blocked
  // before git starts.
  result = Run({{"operation", "push"}, {"repository", first.string()}, {"ref", "main"}, {"allowPush", " TRUE "}});
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  // Read from the shared repository itself, so the push must really have arrived there.
  EXPECT_EQ(sandbox.Git({"log", "-1", "--format=%s", "main"}, origin), "first change\n");

  result = Run({{"operation", "fetch"}, {"repository", second.string()}, {"ref", "main"}});
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  // Fetch brings the commit in and records it as FETCH_HEAD, but leaves the working tree alone:
  // the new file is still absent until the pull below moves the branch forward.
  EXPECT_EQ(sandbox.Git({"log", "-1", "--format=%s", "FETCH_HEAD"}, second), "first change\n");
  EXPECT_FALSE(fs::exists(second / "a.txt"));
  result = Run({{"operation", "pull"}, {"repository", second.string()}, {"ref", "main"}});
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  EXPECT_EQ(testing::ReadText(second / "a.txt"), "first change\n");

  // A diverged history does not merge: pull is fast-forward only.
  ASSERT_EQ(Commit(first, "b.txt", "on first").Status, NodeStatus::Success);
  // After this push the shared repository has a commit that the second clone lacks, and the commit
  // below gives the second clone one that the shared repository lacks. Neither side is then an
  // ancestor of the other, which a fast-forward would need.
  ASSERT_EQ(Run({{"operation", "push"}, {"repository", first.string()}, {"ref", "main"}, {"allowPush", "true"}})
                .Status,
            NodeStatus::Success);
  ASSERT_EQ(Commit(second, "c.txt", "on second").Status, NodeStatus::Success);
  // With the flag off, the exit code can be read from the outputs; a failed result would have
  // none.
  result = Run({{"operation", "pull"}, {"repository", second.string()}, {"failOnNonZeroExit", "false"}});
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  // Any non-zero code will do, and the warning must then name the same number as the output.
  EXPECT_NE(OutputText(result, "exitCode"), "0");
  EXPECT_EQ(result.Warnings, std::vector<std::string>{"git exited with code " + *OutputText(result, "exitCode")});

  // The branch is made directly with git, since the node only switches to a ref that is already
  // there.
  sandbox.Git({"branch", "dev"}, first);
  result = Run({{"operation", "checkout"}, {"repository", first.string()}, {"ref", "dev"}});
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  EXPECT_EQ(sandbox.Git({"branch", "--show-current"}, first), "dev\n");

  const fs::path worktree = sandbox.Folder() / "wt";
  // This depends on the checkout above. Git refuses to check out a branch that another worktree of
  // the same repository has in use, and main became free only when the first clone moved to dev.
  result = Run({{"operation", "worktree-add"}, {"repository", first.string()}, {"worktreePath", worktree.string()},
                {"ref", "main"}});
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  EXPECT_EQ(testing::ReadText(worktree / "b.txt"), "on first\n");
  result = Run({{"operation", "worktree-list"}, {"repository", first.string()}});
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  // The porcelain format puts the path and the full branch name on lines of their own, so both can
  // be searched for as fixed text.
  EXPECT_NE(OutputText(result, "stdout")->find("worktree " + worktree.string()), std::string::npos);
  EXPECT_NE(OutputText(result, "stdout")->find("branch refs/heads/main"), std::string::npos);
  // The worktree has no changes of its own, so git removes it without being forced.
  result = Run({{"operation", "worktree-remove"}, {"repository", first.string()}, {"worktreePath", worktree.string()}});
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  EXPECT_FALSE(fs::exists(worktree));
  result = Run({{"operation", "worktree-list"}, {"repository", first.string()}});
  // The folder being gone is not enough: the repository must have dropped its entry for the
  // worktree as well.
  EXPECT_EQ(OutputText(result, "stdout")->find(worktree.string()), std::string::npos);
}

// The token reaches git only through the inline helper and the child's environment: never in an argument,
// never in what the node shows.
TEST_F(GitRemoteNodeTest, TokenOverHttpWithBasicAuthentication) {
  const fs::path root = sandbox.Folder() / "served";
  sandbox.InitBareRepository(root / "project.git");
  // The server expects the user name that is the default of the username parameter, so the runs
  // below do not pass one.
  testing::GitHttpServer server(root, "x-access-token", kToken);
  // Must be in place before the first run, because the log is later searched for what git was
  // started with throughout the whole test.
  testing::RecordingGit recording(sandbox.RealGit());
  const std::string url = server.Url("project.git");
  // The clone target's name holds the token, so git's own messages about it carry the token.
  const fs::path clone = sandbox.Folder() / ("work-" + kToken);

  // The time limit turns a hanging login into a failed run instead of a test that does not end.
  NodeResult result = Run({{"url", url}, {"repository", clone.string()}, {"credentialRef", "git token"},
                           {"timeoutSeconds", "120"}});
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  EXPECT_EQ(testing::ReadText(clone / "README"), "hello\n");
  // Git repeats the target's name in its message, and the node must put three asterisks in place
  // of the token. Only the text it shows is masked; the folder on disk keeps its real name.
  EXPECT_NE(OutputText(result, "stderr")->find("Cloning into '" + (sandbox.Folder() / "work-***").string()),
            std::string::npos)
      << *OutputText(result, "stderr");

  const ProcessRequest request = runner->Requests().back();
  // The url goes in without user name or token, and the clone's path is passed unmasked, since git
  // needs the real folder.
  EXPECT_EQ(request.Arguments, Prefixed({"-c", "credential.helper=", "-c", kHelper, "clone", "--", url,
                                         clone.string()}));
  // This is the full environment of a run with a token. The token and user name are here because
  // the inline helper reads them from the child's environment; everything else in the overlay is
  // there to control prompts, paging and tracing.
  std::map<std::string, std::string> overlay{{"GIT_TERMINAL_PROMPT", "0"}, {"GIT_PAGER", "cat"},
                                             {"GIT_ASKPASS", ""},          {"QUORB_GIT_TOKEN", kToken},
                                             {"QUORB_GIT_USERNAME", "x-access-token"},
                                             {"GIT_TRACE2_ENV_VARS", ""},  {"GIT_TRACE2_CONFIG_PARAMS", ""}};
  // Git's tracing can write out commands, settings and variables, so while a token is in the
  // environment each trace variable is set to 0, which turns it off even when the parent process
  // had it on.
  for (const std::string_view variable : GitRemoteNode::kTraceVariables) overlay[std::string(variable)] = "0";
  EXPECT_EQ(request.EnvironmentOverlay, overlay);

  ASSERT_EQ(Commit(clone, "pushed.txt", "over http").Status, NodeStatus::Success);
  result = Run({{"operation", "push"}, {"repository", clone.string()}, {"ref", "main"}, {"allowPush", "true"},
                {"credentialRef", "git token"}, {"timeoutSeconds", "120"}});
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  // The commit is looked up in the served repository, so the login must have been good enough to
  // write as well as to read.
  EXPECT_EQ(sandbox.Git({"log", "-1", "--format=%s", "main"}, root / "project.git"), "over http\n");
  result = Run({{"operation", "fetch"}, {"repository", clone.string()}, {"credentialRef", "git token"},
                {"depth", "1"}, {"timeoutSeconds", "120"}});
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  result = Run({{"operation", "pull"}, {"repository", clone.string()}, {"ref", "main"},
                {"credentialRef", "git token"}, {"timeoutSeconds", "120"}});
  ASSERT_EQ(result.Status, NodeStatus::Success) << result.Error.value_or("");
  // The clone has just pushed the newest commit itself, so the pull has nothing to bring and git
  // says so.
  EXPECT_NE(Shown(result).find("Already up to date."), std::string::npos) << Shown(result);

  // Cloning again into the same folder fails, and git names the folder in its message.
  result = Run({{"url", url}, {"repository", clone.string()}, {"credentialRef", "git token"},
                {"timeoutSeconds", "120"}});
  ASSERT_EQ(result.Status, NodeStatus::Failed);
  // The error is built from git's stderr, so it needs the same masking as the outputs.
  EXPECT_NE(result.Error->find("work-***"), std::string::npos) << *result.Error;

  const std::string shown = Shown(result);
  // Makes sure that masking took place at all; otherwise a run that showed nothing would also pass
  // the search for the token.
  EXPECT_NE(shown.find("***"), std::string::npos);
  for (const ProcessRequest& each : runner->Requests()) {
    for (const std::string& argument : each.Arguments) {
      // An argument with the clone's path holds the token's text by the choice of folder name, so
      // it is left out. In the others the token must not appear.
      if (argument.find(clone.string()) == std::string::npos) {
        EXPECT_EQ(argument.find(kToken), std::string::npos) << argument;
      }
    }
  }
  // What git itself was started with: the folder's name is the one argument that holds the token's text.
  std::string log = recording.Log();
  // Each pass removes one occurrence of the clone's path and so shortens the log, which is why the
  // loop ends. Any token text still left after that would have come from somewhere other than the
  // folder's name.
  for (std::size_t at; (at = log.find(clone.string())) != std::string::npos;) log.erase(at, clone.string().size());
  EXPECT_EQ(log.find(kToken), std::string::npos);
  // Live lines are passed on while git is still running, so they must be masked one by one and not
  // only in the final outputs.
  for (const auto& line : output->Lines()) EXPECT_EQ(line.second.find(kToken), std::string::npos) << line.second;
}

TEST_F(GitRemoteNodeTest, WrongOrMissingTokenFailsWithoutHanging) {
  const fs::path root = sandbox.Folder() / "served";
  sandbox.InitBareRepository(root / "project.git");
  // The server expects another password than the one the node finds under 'git token', so the
  // helper does answer, but the login is turned down.
  testing::GitHttpServer server(root, "x-access-token", "the-right-one");
  const std::string url = server.Url("project.git");

  NodeResult result = Run({{"url", url}, {"repository", (sandbox.Folder() / "a").string()},
                           {"credentialRef", "git token"}, {"timeoutSeconds", "120"}});
  ASSERT_EQ(result.Status, NodeStatus::Failed);
  // Git ends with 128 on a fatal error, and the node must report it as an ordinary failure and not
  // wait for a new password.
  EXPECT_TRUE(result.Error->starts_with("git exited with code 128\n--- stderr (tail) ---\n")) << *result.Error;
  EXPECT_NE(result.Error->find("Authentication failed"), std::string::npos) << *result.Error;
  // The refused token is still a secret, so it must not appear in the error or in the live lines
  // either.
  EXPECT_EQ(Shown(result).find(kToken), std::string::npos);

  // Without a credential git may ask nobody: no helper of the user's, no program, no terminal.
  result = Run({{"url", url}, {"repository", (sandbox.Folder() / "b").string()}, {"timeoutSeconds", "120"}});
  ASSERT_EQ(result.Status, NodeStatus::Failed);
  // Git gives this message when it needs a login and GIT_TERMINAL_PROMPT is 0. It shows that the
  // run got as far as asking and was stopped there, long before the time limit.
  EXPECT_NE(result.Error->find("terminal prompts disabled"), std::string::npos) << *result.Error;
}

}  // namespace
}  // namespace quorb
