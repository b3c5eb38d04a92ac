// NodeWizardViewModel: the dialog in which a node's parameters are filled in when it is added or edited.
#pragma once

// The meta-object compiler reads only the class below; the engine's headers use language features it
// does not parse.
#ifndef Q_MOC_RUN
#include "core/abstractions/NodeDefinition.h"
#include "core/graph/NodeModel.h"
#include "editor/WizardFieldViewModel.h"
#include "mvvm/Command.h"
#include "mvvm/Disposable.h"
#include "mvvm/Interaction.h"
#include "mvvm/ObservableList.h"
#include "mvvm/ObservableObject.h"
#endif

#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorb::editor {

// One field per declared parameter of the node's type, in declaration order (hidden ones included, never
// shown). Fields are shown and hidden by the parameters' visibility rules, the scope-pairing parameters are
// read-only, IsValid follows the visible fields, and the inner-flow button's text follows the "flow" field.
// The editor makes one for each add or edit, raises it through its EditNodeInteraction, and after a true
// answer reads GetValues and OpenInnerFlowChosen. The three commands do nothing but tell the window how the
// dialog ends.
//
// Announces "IsValid", "InnerFlowButtonText" and "OpenInnerFlowChosen". Lives and is used on the UI thread
// only; owned by whoever raised it (the window holds it while open).
class NodeWizardViewModel final : public ObservableObject {
  Q_OBJECT

public:
  using FieldPtr = std::shared_ptr<WizardFieldViewModel>;
  using FieldList = ObservableList<FieldPtr>;

  // `current` are the node's values (a parameter without a value starts at its default); `connectedInputs`
  // the input ports that have a connection; `isNew` for a node being added. UI thread only.
  NodeWizardViewModel(NodeDefinition definition, const ParameterValues& current,
                      std::vector<std::string> connectedInputs, bool isNew);
  ~NodeWizardViewModel() override;

  // The type's display name and description; "Add" for a new node, "Save" for an existing one. UI thread only.
  const QString& Title() const noexcept { return title_; }
  const QString& Description() const noexcept { return description_; }
  QString PrimaryButtonText() const { return isNew_ ? QStringLiteral("Add") : QStringLiteral("Save"); }

  const NodeDefinition& Definition() const noexcept { return definition_; }
  bool IsAddMode() const noexcept { return isNew_; }
  const std::vector<std::string>& ConnectedInputs() const noexcept { return connectedInputs_; }

  FieldList& Fields() noexcept { return fields_; }
  const FieldList& Fields() const noexcept { return fields_; }
  // The field of that parameter, or null. UI thread only.
  WizardFieldViewModel* FindField(const QString& name) const;

  // Every visible field is valid (true with none visible). UI thread only.
  bool IsValid() const noexcept { return isValid_; }
  void RecomputeValidity();

  // Whether the type has a "flow" parameter, and the text of the button that opens (or creates) the inner
  // flow: "Create inner flow" while that field is blank, else "Open inner flow". UI thread only.
  bool HasInnerFlowParam() const noexcept { return innerFlowField_ != nullptr; }
  const QString& InnerFlowButtonText() const noexcept { return innerFlowButtonText_; }

  // Set once the inner-flow button was pressed. UI thread only.
  bool OpenInnerFlowChosen() const noexcept { return openInnerFlowChosen_; }

  // The inner-flow button (sets OpenInnerFlowChosen), the primary button and "Cancel". No enabling
  // conditions; the window closes on their executions. UI thread only.
  Command<Unit>& OpenInnerFlow() noexcept { return openInnerFlow_; }
  Command<Unit>& Save() noexcept { return save_; }
  Command<Unit>& Cancel() noexcept { return cancel_; }

  // Raised by path fields' browse buttons; the window answers with a file picker (a path, or none).
  // UI thread only.
  Interaction<Unit, std::optional<QString>>& PickFileInteraction() noexcept { return pickFile_; }

  // Every field's parameter name and value, in declaration order, hidden and invisible fields included.
  // UI thread only.
  ParameterValues GetValues() const;

private:
  void ApplyVisibilityRules();
  void FollowInnerFlowField();
  void SetInnerFlowButtonText(const QString& text) { SetProperty(innerFlowButtonText_, text, "InnerFlowButtonText"); }

  NodeDefinition definition_;
  std::vector<std::string> connectedInputs_;
  bool isNew_;
  QString title_;
  QString description_;
  QString innerFlowButtonText_ = QStringLiteral("Open inner flow");
  Interaction<Unit, std::optional<QString>> pickFile_;
  FieldList fields_;
  std::map<QString, FieldPtr> byName_;
  WizardFieldViewModel* innerFlowField_ = nullptr;
  bool isValid_ = true;
  bool openInnerFlowChosen_ = false;
  Command<Unit> openInnerFlow_;
  Command<Unit> save_;
  Command<Unit> cancel_;
  DisposableBag watches_;  // last: the fields' notifications end before anything they touch goes
};

}  // namespace quorb::editor
