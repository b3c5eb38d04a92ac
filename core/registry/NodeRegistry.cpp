// Registering node types and answering what the rest of the system asks about them.
#include "core/registry/NodeRegistry.h"

#include "core/abstractions/IDynamicOutputs.h"
#include "core/abstractions/IDynamicPorts.h"
#include "core/abstractions/IFlowEntry.h"
#include "core/abstractions/IFlowResult.h"
#include "core/abstractions/UnknownNodeTypeException.h"
#include "core/common/Error.h"
#include "core/common/UnicodeText.h"

#include <algorithm>
#include <unordered_set>

namespace quorb {
namespace {

// The first name that repeats within `names`, or none.
template <class Range, class NameOf>
const std::string* FirstDuplicate(const Range& items, NameOf nameOf) {
  // The set holds views into the items' own strings, and the result points into them too. nameOf
  // must therefore return a reference to a string that lives in the item; a returned copy would
  // leave the views dangling. For the names a, b, a the result points to the third item's name.
  std::unordered_set<std::string_view> seen;
  for (const auto& item : items) {
    const std::string& name = nameOf(item);
    if (!seen.insert(name).second) return &name;
  }
  return nullptr;
}

void CheckUniqueNames(const NodeDefinition& definition) {
  const std::string& id = definition.TypeId();
  // The return type is spelled out because a lambda without it would return a copy, which
  // FirstDuplicate cannot work with.
  const auto portName = [](const PortDescriptor& port) -> const std::string& { return port.Name; };
  const auto fail = [&](std::string_view kindWord, const std::string& name) {
    throw InvalidArgumentError("Node '" + id + "' declares duplicate " + std::string(kindWord) + " name '" + name +
                               "'.");
  };
  // Each list is checked by itself, so an input and an output may share a name. The comparison is
  // case-sensitive, and inputs are reported before outputs, outputs before parameters.
  if (const std::string* name = FirstDuplicate(definition.Inputs, portName)) fail("input port", *name);
  if (const std::string* name = FirstDuplicate(definition.Outputs, portName)) fail("output port", *name);
  if (const std::string* name = FirstDuplicate(
          definition.Parameters, [](const ParameterDescriptor& p) -> const std::string& { return p.Name; })) {
    fail("parameter", *name);
  }
}

void CheckChoices(const NodeDefinition& definition) {
  const std::string& id = definition.TypeId();
  for (const ParameterDescriptor& parameter : definition.Parameters) {
    // Choices declared for any other editor are not looked at.
    if (parameter.Editor != ParameterEditor::Choice) continue;
    if (!parameter.Choices || parameter.Choices->empty()) {
      throw InvalidArgumentError("Node '" + id + "' parameter '" + parameter.Name +
                                 "' uses Choice editor but declares no Choices.");
    }
    // A missing default is allowed. One that is given must equal a choice exactly: with the
    // choices "a" and "b", the default "A" is refused.
    if (parameter.Default && std::find(parameter.Choices->begin(), parameter.Choices->end(), *parameter.Default) ==
                                 parameter.Choices->end()) {
      throw InvalidArgumentError("Node '" + id + "' parameter '" + parameter.Name + "' default '" + *parameter.Default +
                                 "' is not one of its Choices.");
    }
  }
}

}  // namespace

void NodeRegistry::Register(std::shared_ptr<const INodeFactory> factory) {
  // A null factory gets the same message as a blank id, as there is no id to name in either case.
  if (!factory) throw InvalidArgumentError("Node typeId must be non-empty.");
  // Both references lead into the factory and are used after the pointer has been moved into
  // factories_. They stay valid because the move hands over ownership without touching the factory
  // object.
  const NodeDefinition& definition = factory->Definition();
  const std::string& id = definition.TypeId();
  if (IsBlank(id)) throw InvalidArgumentError("Node typeId must be non-empty.");
  if (index_.contains(id)) throw InvalidArgumentError("A node with typeId '" + id + "' is already registered.");
  CheckUniqueNames(definition);
  CheckChoices(definition);

  // The prototype is made before anything is stored, so that a throwing constructor leaves no trace.
  const std::unique_ptr<INode> prototype = factory->Create();
  // What a type can do is read from the interfaces its node implements, not from the definition.
  // The answers are stored by type id, so IsFlowEntry and IsFlowResult need not create a node each
  // time.
  const bool dynamicInputs = dynamic_cast<const IDynamicPorts*>(prototype.get()) != nullptr;
  const bool dynamicOutputs = dynamic_cast<const IDynamicOutputs*>(prototype.get()) != nullptr;
  const bool flowEntry = dynamic_cast<const IFlowEntry*>(prototype.get()) != nullptr;
  const bool flowResult = dynamic_cast<const IFlowResult*>(prototype.get()) != nullptr;

  // The size before the push is the position the factory is about to take: with two types
  // registered, the third gets index 2. This line must stay ahead of push_back, and since Factory
  // uses the stored positions, factories_ must not be reordered.
  index_.emplace(id, factories_.size());
  factories_.push_back(std::move(factory));
  if (dynamicInputs) dynamicInputTypes_.insert(id);
  if (dynamicOutputs) dynamicOutputTypes_.insert(id);
  if (flowEntry) flowEntryTypes_.insert(id);
  if (flowResult) flowResultTypes_.insert(id);
}

const INodeFactory& NodeRegistry::Factory(std::string_view typeId) const {
  const auto found = index_.find(typeId);
  if (found == index_.end()) throw UnknownNodeTypeException(std::string(typeId));
  return *factories_[found->second];
}

std::vector<NodeDefinition> NodeRegistry::AvailableNodes() const {
  std::vector<NodeDefinition> definitions;
  definitions.reserve(factories_.size());
  // Each definition is copied, so the caller may change or keep the list without affecting the
  // registry.
  for (const auto& factory : factories_) definitions.push_back(factory->Definition());
  return definitions;
}

std::vector<PortDescriptor> NodeRegistry::ResolveInputs(std::string_view typeId, const ParameterMap& parameters) const {
  // Throws for an unregistered id before anything else is looked up.
  const INodeFactory& factory = Factory(typeId);
  if (dynamicInputTypes_.contains(typeId)) {
    // A new node for each call means no state is carried from one caller's parameters to the next.
    // The ports are returned by value, so they outlive the node, which is destroyed on return.
    const std::unique_ptr<INode> node = factory.Create();
    if (const auto* dynamic = dynamic_cast<const IDynamicPorts*>(node.get())) {
      return dynamic->ResolveInputs(parameters);
    }
  }
  // Reached by types with fixed inputs, and also if a created node does not offer the interface
  // its prototype had.
  return factory.Definition().Inputs;
}

std::vector<PortDescriptor> NodeRegistry::ResolveOutputs(std::string_view typeId,
                                                         const ParameterMap& parameters) const {
  const INodeFactory& factory = Factory(typeId);
  // Outputs have their own set and interface, so a type may compute its outputs from the
  // parameters while its inputs stay fixed, or the other way round.
  if (dynamicOutputTypes_.contains(typeId)) {
    const std::unique_ptr<INode> node = factory.Create();
    if (const auto* dynamic = dynamic_cast<const IDynamicOutputs*>(node.get())) {
      return dynamic->ResolveOutputs(parameters);
    }
  }
  return factory.Definition().Outputs;
}

// Only a set lookup, so an unregistered id gives false where Factory would throw.
bool NodeRegistry::IsFlowEntry(std::string_view typeId) const { return flowEntryTypes_.contains(typeId); }

bool NodeRegistry::IsFlowResult(std::string_view typeId) const { return flowResultTypes_.contains(typeId); }

}  // namespace quorb
