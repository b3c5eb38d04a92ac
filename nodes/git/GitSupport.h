// What the two git nodes share: the input port, parameter shape, the fixed command prefix, line lists and git's result.
#pragma once

#include "core/abstractions/INodeOutput.h"
#include "core/abstractions/IProcessRunner.h"
#include "core/abstractions/NodeResult.h"
#include "core/abstractions/ParameterDescriptor.h"
#include "core/abstractions/PortDescriptor.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

class GitSupport {
public:
  GitSupport() = delete;

  // The input port of both git nodes: `in`, an optional JSON message that only triggers the run. Thread-safe.
  static std::vector<PortDescriptor> InputPorts();

  // An optional text parameter; shown only for the operations in `shownFor` when that is not empty.
  // Thread-safe.
  static ParameterDescriptor Parameter(std::string name, std::string defaultValue, std::string label,
                                       ParameterEditor editor, std::vector<std::string> shownFor = {});

  // The five arguments that start every git command line of the git nodes: no pager, an editor that accepts
  // whatever git prepared, and no signing (which could ask for a passphrase). Thread-safe.
  static const std::vector<std::string>& Prefix();

  // The lines of `text`: CR LF becomes LF, split at LF, lines that are empty or white space only dropped, the
  // kept ones not trimmed. Thread-safe.
  static std::vector<std::string> SplitNonBlankLines(std::string_view text);

  // Whether the operation `name` is one of `set` (ordinal). Thread-safe.
  static bool IsOneOf(std::string_view name, std::span<const std::string_view> set);

  // Runs `request` (file name "git") through `runner` with live output to `output`, every occurrence of
  // `token` shown as "***" in live lines, outputs and failure texts, and turns what git did into the node's
  // result: "git not found on PATH" when it cannot start, "git timed out after <n>s", the exit summary and
  // standard error's tail for a non-zero exit under `failOnNonZeroExit`, else `stdout`, `stderr` and
  // `exitCode` (with the exit summary as a warning when the code is not 0). Cancellation and other errors of
  // the runner propagate. Blocks; pool threads only.
  static NodeResult Run(IProcessRunner& runner, ProcessRequest request, std::int32_t timeoutSeconds,
                        bool failOnNonZeroExit, const std::optional<std::string>& token,
                        std::shared_ptr<INodeOutput> output, std::stop_token cancellation);
};

}  // namespace quorb
