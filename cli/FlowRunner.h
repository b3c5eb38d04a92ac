// The runner's composition root: services, node types, the flow file, its input, one run and its document.
#pragma once

#include "cli/RunnerArguments.h"
#include "cli/RunnerSession.h"
#include "core/abstractions/IProcessRunner.h"
#include "core/registry/NodeRegistry.h"

#include <memory>
#include <ostream>
#include <string_view>

namespace quorb {

class FlowRunner {
public:
  FlowRunner() = delete;

  // A registry of every built-in node type over the runner's services, its nodes starting their programs
  // through `processRunner`. Throws what registration throws. Thread-safe.
  static std::shared_ptr<NodeRegistry> BuiltinRegistry(std::shared_ptr<IProcessRunner> processRunner);

  // Loads the flow file of `arguments`, maps `standardInput` to its artifacts, runs it once with its own
  // variables and writes one JSON value and a line feed to `out`: the result document, or the failure object
  // (with failedNodeId when the run names a failed node). Node live output and diagnostics go to `err`, one
  // line each, prefixed with the node id in brackets. Returns the exit code: 0 on success, 1 on any failure;
  // an allocation that fails where it can be caught is the failure "out of memory: an allocation failed".
  // The run stops on `session`'s stop request and enters its children in `session`'s groups; the flow file
  // is refused before reading unless it is a regular file. Blocking; call it once per process, on the main
  // thread.
  static int Run(const RunnerArguments& arguments, std::string_view standardInput, std::ostream& out,
                 std::ostream& err, RunnerSession& session);
};

}  // namespace quorb
