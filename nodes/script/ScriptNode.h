// The script.run node: inline code run by one of four interpreters, its output, exit code and JSON.
#pragma once

#include "core/abstractions/ICredentialStore.h"
#include "core/abstractions/INode.h"
#include "core/abstractions/IProcessRunner.h"
#include "nodes/common/ServiceNodeFactory.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorb {

// Runs `code` with the interpreter of `language` (python -c, node -e, pwsh -Command, bash -c), found on the
// search path, with the same environment, input, live output, failure rules and secret redaction as
// shell.run; standard output that is one JSON document also goes out on `json`.
class ScriptNode final : public INode {
public:
  // One interpreter of the table: the program and the flag that precedes the code.
  struct Interpreter {
    std::string_view Program;
    std::string_view CodeFlag;
  };

  ScriptNode(std::shared_ptr<IProcessRunner> runner, std::shared_ptr<ICredentialStore> credentials);

  NodeDescriptor Descriptor() const override;
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;

  // Blocks until the child has ended; raises OperationCanceledError after the runner killed the child's tree.
  // Pool threads only.
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;

  // The interpreter of a language (exact, case-sensitive key), or nothing. Thread-safe.
  static std::optional<Interpreter> FindInterpreter(std::string_view language);

  // Standard output as JSON: the text without a leading byte-order mark, trimmed, when it is one JSON
  // document. Thread-safe.
  static std::optional<std::string> TryExtractJson(std::string_view text);

private:
  std::shared_ptr<IProcessRunner> runner_;
  std::shared_ptr<ICredentialStore> credentials_;
};

// Makes script.run nodes over the one process runner and credential store.
using ScriptNodeFactory = ServiceNodeFactory<ScriptNode, IProcessRunner, ICredentialStore>;

}  // namespace quorb
