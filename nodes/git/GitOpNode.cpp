// The git.op node.
#include "nodes/git/GitOpNode.h"

#include "core/common/UnicodeText.h"
#include "nodes/common/CapturedProcess.h"
#include "nodes/common/NodeParameters.h"
#include "nodes/common/NodePaths.h"
#include "nodes/common/ProcessCapture.h"
#include "nodes/common/ProcessNodeParameters.h"
#include "nodes/git/GitSupport.h"

#include <array>
#include <filesystem>
#include <utility>

namespace quorb {
namespace {

// Runs one of a fixed set of git commands and captures its output. ExecuteAsync checks the
// operation, the limits and the values that operation needs, and starts git only when all of them
// hold. BuildArgv then lays out the arguments, and GitSupport::Run starts the process and makes
// the node's result. Because nobody can answer questions during a run, inputs and environment are
// arranged so that git does not wait for an editor, a pager or a terminal prompt. The arrays below
// drive both the checks and the argument layout.
constexpr std::array<std::string_view, 8> kOperations = {"status", "diff", "log", "show",
                                                                  "branch", "rev-parse", "add", "commit"};
// The two lists differ on purpose: rev-parse takes a ref but no paths, and add takes paths but no
// ref. A value set for an operation outside its list is ignored.
constexpr std::array<std::string_view, 4> kRefOperations = {"diff", "log", "show", "rev-parse"};
constexpr std::array<std::string_view, 4> kPathOperations = {"add", "diff", "log", "show"};

}  // namespace

GitOpNode::GitOpNode(std::shared_ptr<IProcessRunner> runner) : runner_(std::move(runner)) {}

NodeDescriptor GitOpNode::Descriptor() const {
  return NodeDescriptor{"git.op", "Git Op",
                        "Runs a local git operation (status, diff, log, show, branch, rev-parse, add, commit) and "
                        "captures stdout, stderr, and exit code.",
                        "Git", "git"};
}

std::vector<PortDescriptor> GitOpNode::Inputs() const { return GitSupport::InputPorts(); }

std::vector<PortDescriptor> GitOpNode::Outputs() const { return ProcessCapture::OutputPorts(); }

std::vector<ParameterDescriptor> GitOpNode::Parameters() const {
  ParameterDescriptor operation = GitSupport::Parameter("operation", "status", "Operation", ParameterEditor::Choice);
  operation.Choices = std::vector<std::string>(kOperations.begin(), kOperations.end());
  // The operations listed for `ref` and `paths` repeat kRefOperations and kPathOperations, so a
  // change to one must be made in the other.
  return {
      std::move(operation),
      GitSupport::Parameter("repository", "", "Repository", ParameterEditor::Path),
      GitSupport::Parameter("ref", "", "Ref (commit/branch/range)", ParameterEditor::Auto,
                            {"diff", "log", "show", "rev-parse"}),
      GitSupport::Parameter("message", "", "Commit message", ParameterEditor::Multiline, {"commit"}),
      GitSupport::Parameter("paths", "", "Paths (one per line)", ParameterEditor::Multiline,
                            {"add", "diff", "log", "show"}),
      GitSupport::Parameter("args", "", "Extra args (one token per line)", ParameterEditor::Multiline),
      GitSupport::Parameter("timeoutSeconds", "0", "Timeout (s, 0 = none)", ParameterEditor::Number),
      GitSupport::Parameter("failOnNonZeroExit", "true", "Fail on non-zero exit", ParameterEditor::Bool),
  };
}

// The order is the common prefix, operation, extra arguments, ref, "--", paths. For diff with args
// "--stat", ref "HEAD~1" and path "src" the part after the prefix is: diff --stat HEAD~1 -- src.
// Nothing is quoted, as each element is one argument.
std::vector<std::string> GitOpNode::BuildArgv(std::string_view operation, std::string_view ref,
                                              std::string_view message, const std::vector<std::string>& args,
                                              const std::vector<std::string>& paths) {
  std::vector<std::string> argv = GitSupport::Prefix();
  argv.emplace_back(operation);
  // A commit returns early with neither ref nor paths. The message directly follows -m as one
  // element, so line breaks or a leading '-' in it stay part of the message.
  if (operation == "commit") {
    argv.emplace_back("-m");
    argv.emplace_back(message);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  argv.insert(argv.end(), args.begin(), args.end());
  if (!ref.empty() && GitSupport::IsOneOf(operation, kRefOperations)) {
    argv.emplace_back(ref);
  }
  if (!paths.empty() && GitSupport::IsOneOf(operation, kPathOperations)) {
    // Git takes what follows "--" as paths, so a file that shares its name with a branch is not
    // read as a revision.
    argv.emplace_back("--");
    argv.insert(argv.end(), paths.begin(), paths.end());
  }
  return argv;
}

std::vector<std::string> GitOpNode::SplitNonBlankLines(std::string_view text) {
  return GitSupport::SplitNonBlankLines(text);
}

NodeResult GitOpNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) {
  const ParameterMap& parameters = input.Parameters;
  const std::string operation(Trim(NodeParameters::Get(parameters, "operation", "status")));
  // Compared after trimming, and an absent parameter means status. Only listed names pass, so the
  // text put into the arguments as the git command is one of the eight.
  if (!GitSupport::IsOneOf(operation, kOperations)) {
    return NodeResult::Failure("git.op: unknown operation '" + operation + "'");
  }
  const auto limits = ProcessNodeParameters::ReadLimits(parameters);
  if (!limits.Ok) {
    return NodeResult::Failure(limits.Error);
  }
  const std::string ref(Trim(NodeParameters::Get(parameters, "ref", "")));
  // The ref stands before "--", where git would read a leading '-' as an option. The other
  // operations drop the ref, so it is not checked for them.
  if (GitSupport::IsOneOf(operation, kRefOperations) && ref.starts_with('-')) {
    return NodeResult::Failure("git.op: ref must not start with '-' (use args for flags)");
  }
  const std::string message = NodeParameters::Get(parameters, "message", "");
  // Required whatever `args` holds, since BuildArgv passes -m in every commit.
  if (operation == "commit" && IsBlank(message)) {
    return NodeResult::Failure("git.op commit: message is required \u2014 git would open an interactive editor");
  }
  const std::vector<std::string> args = SplitNonBlankLines(NodeParameters::Get(parameters, "args", ""));
  const std::vector<std::string> paths = SplitNonBlankLines(NodeParameters::Get(parameters, "paths", ""));
  // Either list is enough: "-A" in `args` works without a path.
  if (operation == "add" && args.empty() && paths.empty()) {
    return NodeResult::Failure("git.op add: a pathspec is required (e.g. '.' \u2014 a bare 'git add' is a no-op)");
  }
  // Stays empty when `repository` is absent or blank; no directory is then set on the request.
  std::optional<std::string> workingDirectory;
  if (const auto repository = parameters.find("repository");
      repository != parameters.end() && !IsBlank(repository->second)) {
    const std::string absolute = NodePaths::FullPath(repository->second);
    std::error_code error;
    // A failed lookup sets the error code and returns false instead of throwing, so a folder that
    // cannot be examined is also reported as not found.
    if (!std::filesystem::is_directory(absolute, error)) {
      return NodeResult::Failure("repository not found: " + absolute);
    }
    workingDirectory = absolute;
  }

  ProcessRequest request = CapturedProcess::NodeRequest(limits.Value.TimeoutSeconds);
  request.FileName = "git";
  request.Arguments = BuildArgv(operation, ref, message, args, paths);
  request.WorkingDirectory = std::move(workingDirectory);
  // With GIT_TERMINAL_PROMPT at 0 git fails instead of asking for credentials on the terminal, and
  // cat as the pager passes long output straight through.
  request.EnvironmentOverlay = std::map<std::string, std::string>{{"GIT_TERMINAL_PROMPT", "0"}, {"GIT_PAGER", "cat"}};
  // Set to empty text so that a command reading standard input, for example through a flag in
  // `args`, finds its end at once.
  request.StandardInput = "";
  // The request is handed over here and must not be used afterwards. The time limit is passed
  // again on its own, next to the request that was built with it.
  return GitSupport::Run(*runner_, std::move(request), limits.Value.TimeoutSeconds, limits.Value.FailOnNonZeroExit,
                         std::nullopt, input.Output, std::move(cancellation));
}

}  // namespace quorb
