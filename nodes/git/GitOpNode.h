// The git.op node: one local git operation in a repository folder, its output and exit code as outputs.
#pragma once

#include "core/abstractions/INode.h"
#include "core/abstractions/IProcessRunner.h"
#include "nodes/common/ServiceNodeFactory.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

// Runs git status, diff, log, show, branch, rev-parse, add or commit in `repository` (the application's
// current directory when empty) with the fixed prefix, never through a shell, with terminal prompts off and
// "cat" as pager, credential variables stripped from the inherited environment, and every output line as live
// output. Values that git could read as options are refused (`ref` starting with "-"); a commit needs a
// message and an add a pathspec, so git never waits for an editor or does nothing. Parameter errors, a
// missing git, a time-out and a non-zero exit under failOnNonZeroExit are failed results.
class GitOpNode final : public INode {
public:
  explicit GitOpNode(std::shared_ptr<IProcessRunner> runner);

  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // Blocks until git has ended; raises OperationCanceledError after the runner killed git's process tree, and
  // std::filesystem::filesystem_error for a repository text holding a NUL character. Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;

  // The arguments after "git": the prefix, the operation; for commit "-m", the message and the args lines;
  // otherwise the args lines, the ref (ref operations, when not empty) and "--" with the path lines (path
  // operations, when there are any). Thread-safe.
  static std::vector<std::string> BuildArgv(std::string_view operation, std::string_view ref,
                                            std::string_view message, const std::vector<std::string>& args,
                                            const std::vector<std::string>& paths);

  // See GitSupport::SplitNonBlankLines. Thread-safe.
  static std::vector<std::string> SplitNonBlankLines(std::string_view text);

private:
  std::shared_ptr<IProcessRunner> runner_;
};

// Makes git.op nodes over the one process runner.
using GitOpNodeFactory = ServiceNodeFactory<GitOpNode, IProcessRunner>;

}  // namespace quorb
