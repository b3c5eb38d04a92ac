// WizardFieldFactory: editor kind → field class.
#include "editor/WizardFieldFactory.h"

#include "editor/ParameterEditorResolver.h"
#include "editor/WizardFieldLists.h"

namespace quorb::editor {

// Resolves the parameter to an editor kind and builds the one field class that edits that kind.
// Every field receives the parameter and the starting value; only the path and port-list fields
// receive something more. A single case runs per call, so the value is moved at most once even
// though each branch moves it.
std::shared_ptr<WizardFieldViewModel> WizardFieldFactory::Create(const ParameterDescriptor& parameter,
                                                                 WizardFieldViewModel::Text value,
                                                                 FileRequest request,
                                                                 const std::vector<std::string>& connected) {
  switch (ParameterEditorResolver::Resolve(parameter)) {
    case ParameterEditor::Multiline: return std::make_shared<MultilineFieldViewModel>(parameter, std::move(value));
    case ParameterEditor::Number: return std::make_shared<NumberFieldViewModel>(parameter, std::move(value));
    case ParameterEditor::Bool: return std::make_shared<BoolFieldViewModel>(parameter, std::move(value));
    case ParameterEditor::Choice: return std::make_shared<ChoiceFieldViewModel>(parameter, std::move(value));
    case ParameterEditor::Path:
      return std::make_shared<PathFieldViewModel>(parameter, std::move(value), std::move(request));
    case ParameterEditor::Secret: return std::make_shared<SecretFieldViewModel>(parameter, std::move(value));
    case ParameterEditor::Slider: return std::make_shared<SliderFieldViewModel>(parameter, std::move(value));
    case ParameterEditor::PortList:
      // Passed on as a const reference, so the caller's list is not moved from as the value is.
      return std::make_shared<PortListFieldViewModel>(parameter, std::move(value), connected);
    case ParameterEditor::VariableList:
      return std::make_shared<VariableListFieldViewModel>(parameter, std::move(value));
    case ParameterEditor::JsonPathList:
      return std::make_shared<JsonPathListFieldViewModel>(parameter, std::move(value));
    // These kinds share the text field below with values outside the enumeration. With no default
    // label, compilers can warn when a new kind is not handled here.
    case ParameterEditor::Auto:
    case ParameterEditor::Text: break;
  }
  return std::make_shared<TextFieldViewModel>(parameter, std::move(value));
}

}  // namespace quorb::editor
