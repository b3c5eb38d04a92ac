// NodeRegistry: the one map from node type ids to factories, with the classifications of each type.
#pragma once

#include "core/registry/INodeRegistry.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorb {

// Filled during start-up, then only read: reads take no lock, which is sound only because nothing registers
// after start-up. Nothing is ever removed.
class NodeRegistry final : public INodeRegistry {
public:
  using TypeIdSet = std::set<std::string, std::less<>>;

  // Checks, in this order: a non-blank type id ("Node typeId must be non-empty."), a new type id ("A node
  // with typeId '<id>' is already registered."), unique input port, output port and parameter names ("Node
  // '<id>' declares duplicate <input port|output port|parameter> name '<name>'."), and every Choice
  // parameter's choices ("Node '<id>' parameter '<name>' uses Choice editor but declares no Choices.", "Node
  // '<id>' parameter '<name>' default '<default>' is not one of its Choices."). Each failure is an
  // InvalidArgumentError and leaves the registry unchanged. Then stores the factory and classifies one
  // prototype node (dynamic inputs, dynamic outputs, flow entry, flow result). Start-up thread only.
  void Register(std::shared_ptr<const INodeFactory> factory) override;

  // Thread-safe (after start-up).
  const INodeFactory& Factory(std::string_view typeId) const override;
  std::vector<NodeDefinition> AvailableNodes() const override;
  std::vector<PortDescriptor> ResolveInputs(std::string_view typeId, const ParameterMap& parameters) const override;
  std::vector<PortDescriptor> ResolveOutputs(std::string_view typeId, const ParameterMap& parameters) const override;
  bool IsFlowEntry(std::string_view typeId) const override;
  bool IsFlowResult(std::string_view typeId) const override;

  // The classification sets, ordinal. Thread-safe (after start-up).
  const TypeIdSet& DynamicInputTypes() const noexcept { return dynamicInputTypes_; }
  const TypeIdSet& DynamicOutputTypes() const noexcept { return dynamicOutputTypes_; }
  const TypeIdSet& FlowEntryTypes() const noexcept { return flowEntryTypes_; }
  const TypeIdSet& FlowResultTypes() const noexcept { return flowResultTypes_; }

private:
  // Registration order; `index_` maps a type id to its position.
  std::vector<std::shared_ptr<const INodeFactory>> factories_;
  std::map<std::string, std::size_t, std::less<>> index_;
  TypeIdSet dynamicInputTypes_;
  TypeIdSet dynamicOutputTypes_;
  TypeIdSet flowEntryTypes_;
  TypeIdSet flowResultTypes_;
};

}  // namespace quorb
