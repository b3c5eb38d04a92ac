// NodeWizardViewModel: the question the editor asks when a node is added or edited — the node's parameter values.
#pragma once

#ifndef Q_MOC_RUN
#include "core/abstractions/NodeDefinition.h"
#include "core/graph/NodeModel.h"
#endif

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorb::editor {

// The values a node wizard edits: one per parameter of the node's type, in the definition's order, starting
// at the node's current values (the type's defaults for a parameter the node lacks). The window that answers
// the editor's EditNodeInteraction changes them; after a true answer the editor applies every one of them.
// This is the part of the wizard the editor relies on; the window's field view models build on it.
// UI thread only.
class NodeWizardViewModel {
public:
  // `current` are the node's values; `connectedInputs` the input ports that have a connection (none when
  // adding). UI thread only.
  NodeWizardViewModel(NodeDefinition definition, const ParameterValues& current,
                      std::vector<std::string> connectedInputs, bool isAddMode);

  // The type's display name and description. UI thread only.
  QString Title() const;
  QString Description() const;
  // "Add" when adding, "Save" when editing. UI thread only.
  QString PrimaryButtonText() const;

  const NodeDefinition& Definition() const noexcept { return definition_; }
  bool IsAddMode() const noexcept { return isAddMode_; }
  const std::vector<std::string>& ConnectedInputs() const noexcept { return connectedInputs_; }

  // Every parameter name with its value, hidden ones included, in the definition's order. UI thread only.
  const ParameterValues& GetValues() const noexcept { return values_; }

  // Sets the value of `name`; false (nothing changed) when the type has no such parameter. UI thread only.
  bool SetValue(std::string_view name, std::optional<std::string> value);

  // Whether the user asked to open (or create) the node's inner flow. UI thread only.
  bool InnerFlowRequested() const noexcept { return innerFlowRequested_; }
  void RequestInnerFlow() noexcept { innerFlowRequested_ = true; }

private:
  NodeDefinition definition_;
  std::vector<std::string> connectedInputs_;
  bool isAddMode_;
  ParameterValues values_;
  bool innerFlowRequested_ = false;
};

}  // namespace quorb::editor
