// Node types for the engine benchmarks: they do nothing but pass a value on, so the figures are the engine's.
#pragma once

#include "core/abstractions/INode.h"
#include "core/abstractions/NodeResult.h"
#include "core/abstractions/Value.h"

#include <stop_token>
#include <string>
#include <vector>

namespace quorb::bench {

inline PortDescriptor JsonPort(std::string name) {
  return PortDescriptor{.Name = std::move(name), .Kind = PortKind::Json, .Required = true, .MaxBurst = 1, .MinBurst = 1};
}

// bench.pass: `in` → `out`, the payload unchanged.
class PassNode final : public INode {
public:
  NodeDescriptor Descriptor() const override { return {"bench.pass", "Pass", "Passes its input on.", "Test", "test"}; }
  std::vector<PortDescriptor> Inputs() const override { return {JsonPort("in")}; }
  std::vector<PortDescriptor> Outputs() const override { return {JsonPort("out")}; }
  std::vector<ParameterDescriptor> Parameters() const override { return {}; }
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token) override {
    NodeResult result;
    result.Outputs = NodeResult::One("out", input.Payload("in"));
    return result;
  }
};

// bench.source: no inputs; `out` the text "x".
class SourceNode final : public INode {
public:
  NodeDescriptor Descriptor() const override { return {"bench.source", "Source", "Emits one value.", "Test", "test"}; }
  std::vector<PortDescriptor> Inputs() const override { return {}; }
  std::vector<PortDescriptor> Outputs() const override { return {JsonPort("out")}; }
  std::vector<ParameterDescriptor> Parameters() const override { return {}; }
  NodeResult ExecuteAsync(const NodeExecutionInput&, std::stop_token) override {
    NodeResult result;
    result.Outputs = NodeResult::One("out", Value("x"));
    return result;
  }
};

}  // namespace quorb::bench
