// The contract every node type implements.
#pragma once

#include "core/abstractions/ActivationPolicy.h"
#include "core/abstractions/Fwd.h"
#include "core/abstractions/NodeDescriptor.h"
#include "core/abstractions/NodeExecutionInput.h"
#include "core/abstractions/NodeResult.h"
#include "core/abstractions/OnError.h"
#include "core/abstractions/ParameterDescriptor.h"
#include "core/abstractions/PortDescriptor.h"
#include "core/abstractions/TimerSpec.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quorb {

// A node type. Instances live for one activation, or for one question asked of a throw-away prototype, and
// hold no state between activations; a constructor must therefore be cheap and free of outside effects.
// Operations 1 to 4 describe the type and answer the same for every instance; 5 depends only on its
// arguments, 6 to 10 only on the type. The order of the operations is part of the contract.
class INode {
public:
  virtual ~INode() = default;

  // 1. What the type says about itself. Thread-safe.
  virtual NodeDescriptor Descriptor() const = 0;
  // 2. The declared input ports. Thread-safe.
  virtual std::vector<PortDescriptor> Inputs() const = 0;
  // 3. The declared output ports. Thread-safe.
  virtual std::vector<PortDescriptor> Outputs() const = 0;
  // 4. The parameters. Thread-safe.
  virtual std::vector<ParameterDescriptor> Parameters() const = 0;

  // 5. When an activation may start, given the node's input ports as placed in the graph (for dynamic-port
  // types they follow the parameters) and its parameter texts. Default: AllOfRequired(inputs), parameters
  // unused. Thread-safe.
  virtual ActivationPolicy ActivationFor(const std::vector<PortDescriptor>& inputs,
                                         const ParameterMap& parameters) const;

  // 6. Outputs on which a successful activation may emit nothing because it routed elsewhere. Default: none.
  // Thread-safe.
  virtual std::vector<std::string> RoutingOutputs() const;

  // 7. Outputs whose messages are the parts of a scatter. Default: none. Thread-safe.
  virtual std::vector<std::string> ScatterOutputs() const;

  // 8. The timer the engine arms instead of running the body, or none (the default). Thread-safe.
  virtual std::optional<TimerSpec> Timer() const;

  // 9. What the engine does once a failed activation has no retry left. Default: Stop. (Inside a node class
  // the type needs its qualified name, quorb::OnError, as this operation hides it.) Thread-safe.
  virtual quorb::OnError OnError() const;

  // 10. How often a failed activation is run again before OnError applies. Default: 0. Thread-safe.
  virtual std::int32_t RetryCount() const;

  // 11. Runs the activation on a pool thread, once, on a fresh instance; blocks until done and returns when
  // `cancellation` is requested as soon as it can. An expected failure is returned as a failed result; an
  // exception ends the activation as failed. Pool threads only.
  virtual NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) = 0;
};

}  // namespace quorb
