// NodeWizardViewModel: the values of a node being added or edited.
#include "editor/NodeWizardViewModel.h"

#include <algorithm>

namespace quorb::editor {

NodeWizardViewModel::NodeWizardViewModel(NodeDefinition definition, const ParameterValues& current,
                                         std::vector<std::string> connectedInputs, bool isAddMode)
    : definition_(std::move(definition)), connectedInputs_(std::move(connectedInputs)), isAddMode_(isAddMode) {
  values_.reserve(definition_.Parameters.size());
  for (const ParameterDescriptor& parameter : definition_.Parameters) {
    const auto found = std::find_if(current.begin(), current.end(),
                                    [&parameter](const auto& entry) { return entry.first == parameter.Name; });
    values_.emplace_back(parameter.Name, found != current.end() ? found->second : parameter.Default);
  }
}

QString NodeWizardViewModel::Title() const { return QString::fromStdString(definition_.Descriptor.DisplayName); }

QString NodeWizardViewModel::Description() const {
  return QString::fromStdString(definition_.Descriptor.Description);
}

QString NodeWizardViewModel::PrimaryButtonText() const {
  return isAddMode_ ? QStringLiteral("Add") : QStringLiteral("Save");
}

bool NodeWizardViewModel::SetValue(std::string_view name, std::optional<std::string> value) {
  for (auto& [parameter, current] : values_) {
    if (parameter == name) {
      current = std::move(value);
      return true;
    }
  }
  return false;
}

}  // namespace quorb::editor
