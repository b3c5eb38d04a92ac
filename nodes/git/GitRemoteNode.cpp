// The git.remote node.
#include "nodes/git/GitRemoteNode.h"

#include "core/common/UnicodeText.h"
#include "nodes/common/CapturedProcess.h"
#include "nodes/common/CredentialSupport.h"
#include "nodes/common/NodeParameters.h"
#include "nodes/common/NodePaths.h"
#include "nodes/common/ProcessCapture.h"
#include "nodes/common/ProcessNodeParameters.h"
#include "nodes/git/GitSupport.h"

#include <array>
#include <filesystem>
#include <map>
#include <utility>

namespace quorb {
namespace {

// Turns a parameter map into one git command line and runs it. ExecuteAsync does the checking: it
// reads the parameters, refuses bad values, resolves paths, gates pushes and looks up the token.
// It then hands the cleaned values to BuildArgv, which only assembles arguments, and passes the
// finished request to GitSupport::Run, which yields the node's result. The tables below decide
// which checks, parameters and arguments apply to which operation, so a new operation has to be
// entered in each table that fits it and given a branch in BuildArgv. A call keeps its working
// values in locals and changes no member.
constexpr std::array<std::string_view, 8> kOperations = {
    "clone", "fetch", "pull", "push", "checkout", "worktree-add", "worktree-list", "worktree-remove"};
// Read in three places that must agree: the editor shows the credential fields for these
// operations, BuildArgv replaces the configured helpers for them, and ExecuteAsync looks up a
// token for them alone.
constexpr std::array<std::string_view, 4> kCredentialOperations = {"clone", "fetch", "pull", "push"};
constexpr std::array<std::string_view, 3> kRemoteOperations = {"fetch", "pull", "push"};
// worktree-list and worktree-remove are absent because BuildArgv puts no ref on their command
// lines, so a leftover ref is ignored there. Parameters spells the same list out by hand; change
// both together.
constexpr std::array<std::string_view, 6> kRefOperations = {"clone", "fetch", "pull",
                                                                     "push",  "checkout", "worktree-add"};
// worktree-list takes no path, so it is left out and needs no worktreePath.
constexpr std::array<std::string_view, 2> kWorktreeOperations = {"worktree-add", "worktree-remove"};
constexpr std::array<std::string_view, 2> kDepthOperations = {"clone", "fetch"};

}  // namespace

// ExecuteAsync dereferences runner_ for every run that gets as far as git and credentials_ when a
// credential is named, so neither may be null.
GitRemoteNode::GitRemoteNode(std::shared_ptr<IProcessRunner> runner, std::shared_ptr<ICredentialStore> credentials)
    : runner_(std::move(runner)), credentials_(std::move(credentials)) {}

NodeDescriptor GitRemoteNode::Descriptor() const {
  return NodeDescriptor{"git.remote", "Git Remote",
                        "Runs a network/auth or working-tree git operation (clone, fetch, pull, push, checkout, "
                        "worktree add/list/remove) and captures stdout, stderr, and exit code.",
                        "Git", "git-remote"};
}

std::vector<PortDescriptor> GitRemoteNode::Inputs() const { return GitSupport::InputPorts(); }

std::vector<PortDescriptor> GitRemoteNode::Outputs() const { return ProcessCapture::OutputPorts(); }

std::vector<ParameterDescriptor> GitRemoteNode::Parameters() const {
  ParameterDescriptor operation = GitSupport::Parameter("operation", "clone", "Operation", ParameterEditor::Choice);
  // Filled from the table that ExecuteAsync checks against, so the editor cannot offer an
  // operation that the run then calls unknown.
  operation.Choices = std::vector<std::string>(kOperations.begin(), kOperations.end());
  const std::vector<std::string> credentialOperations(kCredentialOperations.begin(), kCredentialOperations.end());
  return {
      std::move(operation),
      GitSupport::Parameter("url", "", "Repository URL", ParameterEditor::Auto, {"clone"}),
      GitSupport::Parameter("repository", "", "Repository (clone target / existing repo)", ParameterEditor::Path),
      GitSupport::Parameter("remote", "origin", "Remote", ParameterEditor::Auto, {"fetch", "pull", "push"}),
      GitSupport::Parameter("ref", "", "Ref (branch/commit)", ParameterEditor::Auto,
                            {"clone", "fetch", "pull", "push", "checkout", "worktree-add"}),
      GitSupport::Parameter("worktreePath", "", "Worktree path", ParameterEditor::Path,
                            {"worktree-add", "worktree-remove"}),
      GitSupport::Parameter("credentialRef", "", "Credential (token secret name)", ParameterEditor::Secret,
                            credentialOperations),
      GitSupport::Parameter("username", "x-access-token", "Auth username", ParameterEditor::Auto, credentialOperations),
      GitSupport::Parameter("depth", "0", "Shallow depth (0 = full)", ParameterEditor::Number, {"clone", "fetch"}),
      GitSupport::Parameter("args", "", "Extra args (one token per line)", ParameterEditor::Multiline),
      GitSupport::Parameter("allowPush", "false", "Allow push", ParameterEditor::Bool, {"push"}),
      GitSupport::Parameter("timeoutSeconds", "0", "Timeout (s, 0 = none)", ParameterEditor::Number),
      GitSupport::Parameter("failOnNonZeroExit", "true", "Fail on non-zero exit", ParameterEditor::Bool),
  };
}

// Checks nothing itself: it relies on ExecuteAsync having refused missing values and those
// starting with "-". The extra args go after the subcommand and before the positional values,
// where git reads them as options of that subcommand. For example, clone with depth 1, ref "main"
// and no token gives the prefix, "-c", "credential.helper=", "clone", "--depth", "1", "-b",
// "main", "--", the url and the target folder. An operation without a branch here would yield only
// the leading arguments and no subcommand.
std::vector<std::string> GitRemoteNode::BuildArgv(std::string_view operation, std::string_view url,
                                                  std::string_view repository, std::string_view remote,
                                                  std::string_view ref, std::string_view worktreePath,
                                                  std::int32_t depth, const std::vector<std::string>& args,
                                                  bool useToken) {
  std::vector<std::string> argv = GitSupport::Prefix();
  const auto add = [&argv](std::string_view argument) { argv.emplace_back(argument); };
  const auto addArgs = [&argv, &args] { argv.insert(argv.end(), args.begin(), args.end()); };
  if (GitSupport::IsOneOf(operation, kCredentialOperations)) {
    // The empty value first clears every helper git would otherwise ask.
    add("-c");
    add("credential.helper=");
    // The inline helper has to come after the clearing entry: git reads the helper list in order,
    // and the clearing entry drops what stands before it, so the reverse order would remove this
    // helper too.
    if (useToken) {
      add("-c");
      add(kInlineCredentialHelper);
    }
  }
  // A clone's target folder need not exist yet, so git cannot change into it first; clone passes
  // it as its last argument instead.
  if (operation != "clone") {
    add("-C");
    add(repository);
  }
  if (operation == "clone") {
    add("clone");
    // 0 stands for the full history, so the option is left out rather than passed as "--depth 0".
    if (depth > 0) {
      add("--depth");
      add(std::to_string(depth));
    }
    if (!ref.empty()) {
      add("-b");
      add(ref);
    }
    addArgs();
    // Ends option parsing, so that git takes the url and folder as positional values. The extra
    // args must stay in front of it, or their flags would be read as positionals.
    add("--");
    add(url);
    add(repository);
  } else if (operation == "fetch") {
    add("fetch");
    if (depth > 0) {
      add("--depth");
      add(std::to_string(depth));
    }
    addArgs();
    add(remote);
    if (!ref.empty()) add(ref);
  } else if (operation == "pull") {
    add("pull");
    // Makes a pull stop with an error when the local branch has diverged, where git would
    // otherwise have to merge or rebase in a run nobody is watching.
    add("--ff-only");
    add("--no-edit");
    addArgs();
    add(remote);
    if (!ref.empty()) add(ref);
  } else if (operation == "push") {
    add("push");
    addArgs();
    add(remote);
    // Added without an emptiness test, unlike fetch and pull, because ExecuteAsync refuses a push
    // that has no ref; any other caller must keep to that.
    add(ref);
  } else if (operation == "checkout") {
    add("checkout");
    addArgs();
    add(ref);
  } else if (operation == "worktree-add") {
    add("worktree");
    add("add");
    addArgs();
    add(worktreePath);
    // Without a ref git picks the branch itself, deriving its name from the last part of the
    // worktree path.
    if (!ref.empty()) add(ref);
  } else if (operation == "worktree-list") {
    add("worktree");
    add("list");
    // Asks for git's line-based format meant for scripts, so that later nodes need not parse the
    // table laid out for people.
    add("--porcelain");
    addArgs();
  } else if (operation == "worktree-remove") {
    add("worktree");
    add("remove");
    addArgs();
    add(worktreePath);
  }
  return argv;
}

GitRemoteNode::IntReading GitRemoteNode::TryParseNonNegativeInt(const std::optional<std::string>& raw,
                                                                std::string_view name) {
  return NodeParameters::NonNegativeInt(raw, name);
}

bool GitRemoteNode::HasControlChar(std::string_view text) {
  // The length 3 is needed because the set ends in a NUL: built from the bare literal, the view
  // would stop before it and NUL would go unnoticed.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::vector<std::string> GitRemoteNode::SplitNonBlankLines(std::string_view text) {
  return GitSupport::SplitNonBlankLines(text);
}

// Checks run from cheap to costly: parameter texts first, then the file system, the push gate and
// the credential store, and git last. A refused run therefore starts no process, and a run refused
// before the credential step has not touched the store. Checks on a value are tied to the
// operations that use it, so leftovers from another operation in the editor do no harm.
NodeResult GitRemoteNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) {
  const ParameterMap& parameters = input.Parameters;
  const std::string operation = NodeParameters::Trimmed(parameters, "operation", "clone");
  if (!GitSupport::IsOneOf(operation, kOperations)) {
    return NodeResult::Failure("git.remote: unknown operation '" + operation + "'");
  }
  const auto limits = ProcessNodeParameters::ReadLimits(parameters);
  if (!limits.Ok) {
    return NodeResult::Failure(limits.Error);
  }
  const IntReading depth = TryParseNonNegativeInt(NodeParameters::Find(parameters, "depth"), "depth");
  const bool usesDepth = GitSupport::IsOneOf(operation, kDepthOperations);
  // The depth is parsed for every operation but its error counts only for clone and fetch, so a
  // leftover "abc" does not block a checkout.
  if (usesDepth && !depth.Ok) {
    return NodeResult::Failure(depth.Error);
  }
  const std::string url = NodeParameters::Trimmed(parameters, "url", "");
  const std::string remote = NodeParameters::Trimmed(parameters, "remote", "origin");
  const std::string ref = NodeParameters::Trimmed(parameters, "ref", "");
  const std::string worktreePath = NodeParameters::Trimmed(parameters, "worktreePath", "");
  // Each kept line becomes exactly one argument, spaces included: the line "--depth 1" reaches git
  // as a single argument, not as two.
  const std::vector<std::string> args = SplitNonBlankLines(NodeParameters::Get(parameters, "args", ""));

  const bool isWorktreeOperation = GitSupport::IsOneOf(operation, kWorktreeOperations);
  if (operation == "clone" && url.starts_with('-')) {
    return NodeResult::Failure("git.remote: url must not start with '-' (use args for flags)");
  }
  if (GitSupport::IsOneOf(operation, kRemoteOperations) && remote.starts_with('-')) {
    return NodeResult::Failure("git.remote: remote must not start with '-'");
  }
  if (GitSupport::IsOneOf(operation, kRefOperations) && ref.starts_with('-')) {
    return NodeResult::Failure("git.remote: ref must not start with '-' (use args for flags)");
  }
  // These marks turn a branch name into a refspec: "+main" forces the update, "main:prod" writes
  // to another branch and ":main" deletes the remote one. For ":main" the colon is found at
  // position 0, which differs from npos, so it is refused as well.
  if (operation == "push" && (ref.starts_with('+') || ref.find(':') != std::string::npos)) {
    return NodeResult::Failure(
        "git.remote push: ref must be a plain branch (no '+force' or 'src:dst'/':delete' refspec)");
  }
  if (isWorktreeOperation && worktreePath.starts_with('-')) {
    return NodeResult::Failure("git.remote: worktreePath must not start with '-'");
  }
  if (operation == "clone" && url.empty()) {
    return NodeResult::Failure("git.remote clone: url is required");
  }
  if (operation == "checkout" && ref.empty()) {
    return NodeResult::Failure("git.remote checkout: ref is required");
  }
  if (isWorktreeOperation && worktreePath.empty()) {
    return NodeResult::Failure("git.remote " + operation + ": worktreePath is required");
  }

  const std::string repositoryText = NodeParameters::Trimmed(parameters, "repository", "");
  if (repositoryText.empty()) {
    return NodeResult::Failure("git.remote: repository is required");
  }
  // Made absolute before it reaches BuildArgv, so the same text serves the folder check here, the
  // error message and git.
  const std::string repository = NodePaths::FullPath(repositoryText);
  std::error_code error;
  // The overload with an error code reports an unreadable or missing path as "not a directory"
  // instead of throwing, so both cases end in the same failed result.
  if (operation != "clone" && !std::filesystem::is_directory(repository, error)) {
    return NodeResult::Failure("repository not found: " + repository);
  }
  std::string worktree;
  if (isWorktreeOperation) {
    // Must be absolute because git resolves relative paths after "-C" has moved it into the
    // repository: "wt" would otherwise mean a folder inside the repository rather than one under
    // the current directory.
    worktree = NodePaths::FullPath(worktreePath);
    // Only a removal needs an existing folder; for worktree-add git creates it.
    if (operation == "worktree-remove" && !std::filesystem::is_directory(worktree, error)) {
      return NodeResult::Failure("git.remote worktree-remove: worktree path not found: " + worktree);
    }
  }
  // Stands before the credential lookup, so a push that is not allowed fails without the token
  // being read.
  if (operation == "push") {
    const auto allowPush = NodeParameters::Flag(parameters, "allowPush", "false");
    if (!allowPush.Ok) {
      return NodeResult::Failure(allowPush.Error);
    }
    if (!allowPush.Value) {
      return NodeResult::Failure(
          "git.remote push: blocked \u2014 set allowPush=true to permit a push (it writes to the remote)");
    }
    if (remote.empty()) {
      return NodeResult::Failure("git.remote push: remote is required");
    }
    if (ref.empty()) {
      return NodeResult::Failure("git.remote push: ref (branch) is required");
    }
  }

  const bool isCredentialOperation = GitSupport::IsOneOf(operation, kCredentialOperations);
  const std::string credentialRef = NodeParameters::Trimmed(parameters, "credentialRef", "");
  const std::string username = NodeParameters::Trimmed(parameters, "username", "x-access-token");
  std::optional<std::string> token;
  // A credential named for checkout or a worktree operation is ignored, not reported, since these
  // get no helper to hand it over.
  if (!credentialRef.empty() && isCredentialOperation) {
    CredentialSupport::KeyResult key = CredentialSupport::TryResolveKey(*credentials_, credentialRef);
    if (!key.Success) {
      return NodeResult::Failure(key.Error);
    }
    // The inline helper prints the user name and the token on one line each, so a line break
    // inside either would reach git as an extra line of its answer, and a NUL would cut the
    // environment value short.
    if (HasControlChar(*key.Key)) {
      return NodeResult::Failure("git.remote: the credential for '" + credentialRef +
                                 "' contains a newline/control character and cannot be used");
    }
    if (HasControlChar(username)) {
      return NodeResult::Failure("git.remote: username contains a newline/control character");
    }
    token = std::move(key.Key);
  }
  const bool useToken = token.has_value();

  // The first entry makes git fail when it needs a password from the terminal; a prompt would hang
  // the run, as nobody is there to answer it.
  std::map<std::string, std::string> overlay{{"GIT_TERMINAL_PROMPT", "0"}, {"GIT_PAGER", "cat"}};
  if (isCredentialOperation) {
    overlay["GIT_ASKPASS"] = "";
  }
  if (useToken) {
    // Copied, not moved, because GitSupport::Run below still needs the token to mask it in the
    // output.
    overlay["QUORB_GIT_TOKEN"] = *token;
    overlay["QUORB_GIT_USERNAME"] = username;
    for (const std::string_view variable : kTraceVariables) {
      overlay[std::string(variable)] = "0";
    }
    overlay["GIT_TRACE2_ENV_VARS"] = "";
    overlay["GIT_TRACE2_CONFIG_PARAMS"] = "";
  }

  ProcessRequest request = CapturedProcess::NodeRequest(limits.Value.TimeoutSeconds);
  request.FileName = "git";
  // `worktree` is still empty for operations without a worktree path, and the depth becomes 0
  // wherever it is not used, since its parse may have failed there without being reported.
  request.Arguments = BuildArgv(operation, url, repository, remote, ref, worktree,
                                usesDepth ? depth.Value : 0, args, useToken);
  request.EnvironmentOverlay = std::move(overlay);
  request.StandardInput = "";
  return GitSupport::Run(*runner_, std::move(request), limits.Value.TimeoutSeconds, limits.Value.FailOnNonZeroExit,
                         token, input.Output, std::move(cancellation));
}

}  // namespace quorb
