// The git.remote node: one networked or working-tree git operation, with a token kept out of sight.
#pragma once

#include "core/abstractions/ICredentialStore.h"
#include "core/abstractions/INode.h"
#include "core/abstractions/IProcessRunner.h"
#include "nodes/common/NodeParameters.h"
#include "nodes/common/ServiceNodeFactory.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

// Runs git clone, fetch, pull, push, checkout or worktree add/list/remove with the fixed prefix, never
// through a shell. For the networked operations every credential helper the user configured is switched off
// and no program or terminal is asked for a password; a token named by `credentialRef` reaches git only
// through an inline helper that reads it from the child's own environment (QUORB_GIT_USERNAME,
// QUORB_GIT_TOKEN), never from the command line, git tracing is off while it is in play, and it shows as
// "***" in every live line, output and failure text. A push needs allowPush=true and a plain branch; values
// git could read as options are refused. Parameter errors, a missing git, a time-out and a non-zero exit
// under failOnNonZeroExit are failed results.
class GitRemoteNode final : public INode {
public:
  // The one argument that installs the inline credential helper: it answers git's "get" request with the
  // user name and token read from the child's environment.
  static constexpr std::string_view kInlineCredentialHelper =
      "credential.helper=!f() { test \"$1\" = get && printf 'username=%s\\npassword=%s\\n' "
      "\"$QUORB_GIT_USERNAME\" \"$QUORB_GIT_TOKEN\"; }; f";

  // The variables that would make git trace what it sends, set to "0" while a token is in play.
  static constexpr std::array<std::string_view, 11> kTraceVariables = {
      "GIT_TRACE",      "GIT_TRACE_PACKET", "GIT_TRACE_PERFORMANCE", "GIT_TRACE_SETUP",
      "GIT_TRACE_SHALLOW", "GIT_TRACE_REFS", "GIT_TRACE_CURL",        "GIT_CURL_VERBOSE",
      "GIT_TRACE2",     "GIT_TRACE2_EVENT", "GIT_TRACE2_PERF"};

  // A reading of a non-negative number: Ok with Value, or not Ok with Error.
  using IntReading = NodeParameters::Reading<std::int32_t>;

  GitRemoteNode(std::shared_ptr<IProcessRunner> runner, std::shared_ptr<ICredentialStore> credentials);

  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // Blocks until git has ended; raises OperationCanceledError after the runner killed git's process tree,
  // std::filesystem::filesystem_error for a repository or worktree text holding a NUL character, and the
  // credential store's errors other than not-found and unusable name. Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;

  // The arguments after "git": the prefix; for clone, fetch, pull and push "-c", "credential.helper=" and,
  // with a token, "-c" and the inline helper; "-C" and the repository for every operation but clone; then the
  // operation's own part. `repository` and `worktreePath` are absolute. Thread-safe.
  static std::vector<std::string> BuildArgv(std::string_view operation, std::string_view url,
                                            std::string_view repository, std::string_view remote,
                                            std::string_view ref, std::string_view worktreePath, std::int32_t depth,
                                            const std::vector<std::string>& args, bool useToken);

  // `raw` (absent counts as "0") as a decimal 32-bit integer, white space around it and one leading sign
  // allowed, not negative; otherwise name + " must be a non-negative integer, got '" + raw + "'".
  // Thread-safe.
  static IntReading TryParseNonNegativeInt(const std::optional<std::string>& raw, std::string_view name);

  // True when `text` holds a carriage return, a line feed or a NUL character. Thread-safe.
  static bool HasControlChar(std::string_view text);

  // See GitSupport::SplitNonBlankLines. Thread-safe.
  static std::vector<std::string> SplitNonBlankLines(std::string_view text);

private:
  std::shared_ptr<IProcessRunner> runner_;
  std::shared_ptr<ICredentialStore> credentials_;
};

// Makes git.remote nodes over the one process runner and credential store.
using GitRemoteNodeFactory = ServiceNodeFactory<GitRemoteNode, IProcessRunner, ICredentialStore>;

}  // namespace quorb
