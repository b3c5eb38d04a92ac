// NodeWizardViewModel: building the fields, the visibility rules, validity and the inner-flow button.
#include "editor/NodeWizardViewModel.h"

#include "editor/WizardFieldFactory.h"

#include <algorithm>

namespace quorb::editor {

namespace {

// Builds the fields of a node type's parameters, connects them to each other and hands their
// values back. Order matters during construction: the fields get their starting values, the
// visibility rules are applied and subscribed, and only then are the fields watched for validity,
// which is computed once. Later edits travel through those subscriptions to visibility, IsValid
// and the inner-flow button text. The callbacks hold raw pointers to fields or to the wizard, so
// their subscriptions are collected in watches_ and disposed first on destruction.
QString ToQ(const std::string& text) { return QString::fromStdString(text); }

const QString kScopeIdParameter = QStringLiteral("scopeId");
const QString kClosesScopeParameter = QStringLiteral("closesScope");
const QString kFlowParameter = QStringLiteral("flow");

}  // namespace

NodeWizardViewModel::NodeWizardViewModel(NodeDefinition definition, const ParameterValues& current,
                                         std::vector<std::string> connectedInputs, bool isNew)
    : definition_(std::move(definition)),
      connectedInputs_(std::move(connectedInputs)),
      isNew_(isNew),
      title_(ToQ(definition_.Descriptor.DisplayName)),
      description_(ToQ(definition_.Descriptor.Description)),
      openInnerFlow_([this](const Unit&) {
        // Only the first press sets the flag and announces it; nothing here sets it back.
        if (openInnerFlowChosen_) return;
        openInnerFlowChosen_ = true;
        Announce("OpenInnerFlowChosen");
      }),
      save_([](const Unit&) {}),
      cancel_([](const Unit&) {}) {
  // Browse buttons ask through the wizard, which the window answers.
  FileRequest request = [this]() -> std::optional<QString> { return pickFile_.Handle(Unit{}); };

  std::vector<FieldPtr> fields;
  for (const ParameterDescriptor& parameter : definition_.Parameters) {
    // A parameter the node holds no value for starts at its default; an empty value stays empty.
    WizardFieldViewModel::Text initial;
    const auto found = std::find_if(current.begin(), current.end(),
                                    [&parameter](const auto& entry) { return entry.first == parameter.Name; });
    if (found != current.end() && found->second) {
      initial = ToQ(*found->second);
    } else if (parameter.Default) {
      initial = ToQ(*parameter.Default);
    }
    FieldPtr field = WizardFieldFactory::Create(parameter, std::move(initial), request, connectedInputs_);
    field->SetIsVisible(!parameter.Hidden);
    // A scope boundary's identity is kept by the editor, not typed.
    if (field->Name() == kScopeIdParameter || field->Name() == kClosesScopeParameter) field->SetIsReadOnly(true);
    // If two parameters share a name, emplace keeps the first field for lookups, while fields_
    // still lists both. The pointer is copied here because the next line moves it away.
    byName_.emplace(field->Name(), field);
    fields.push_back(std::move(field));
  }
  fields_.AppendRange(std::move(fields));

  // Runs before the validity watches exist, so the initial showing and hiding does not trigger a
  // recomputation for each rule.
  ApplyVisibilityRules();

  for (const FieldPtr& field : fields_) {
    watches_.Add(field->WhenAnyChanged([this](const QString& name) {
      // Visibility is watched as well as value and validity, because hiding or showing a field
      // changes whether it counts.
      if (name == QLatin1String("Value") || name == QLatin1String("IsVisible") || name == QLatin1String("IsValid")) {
        RecomputeValidity();
      }
    }));
  }
  RecomputeValidity();

  FollowInnerFlowField();
}

NodeWizardViewModel::~NodeWizardViewModel() { watches_.Dispose(); }

WizardFieldViewModel* NodeWizardViewModel::FindField(const QString& name) const {
  const auto found = byName_.find(name);
  return found == byName_.end() ? nullptr : found->second.get();
}

void NodeWizardViewModel::ApplyVisibilityRules() {
  for (const ParameterDescriptor& parameter : definition_.Parameters) {
    // Skipping Hidden parameters keeps a rule from making them visible again.
    if (parameter.Hidden || !parameter.VisibleWhen) continue;
    WizardFieldViewModel* dependent = FindField(ToQ(parameter.Name));
    WizardFieldViewModel* controlling = FindField(ToQ(parameter.VisibleWhen->DependsOn));
    // A rule naming a parameter the type lacks hides nothing.
    if (!dependent || !controlling) continue;
    QStringList shownFor;
    for (const std::string& value : parameter.VisibleWhen->WhenValueIn) shownFor.append(ToQ(value));
    auto apply = [dependent, controlling, shownFor] {
      // A controlling field without a value is compared as empty text. With "a" and "b" listed,
      // the value "A" hides the dependent field, since case matters.
      dependent->SetIsVisible(shownFor.contains(controlling->Value().value_or(QString()), Qt::CaseSensitive));
    };
    apply();
    // Only the controlling field's value is followed, not its visibility: a dependent field can
    // stay shown while the field that controls it is hidden.
    watches_.Add(controlling->WhenChanged(QStringLiteral("Value"), apply));
  }
}

void NodeWizardViewModel::FollowInnerFlowField() {
  // A non-owning pointer; fields_ and byName_ keep the field alive. It stays null when the type
  // has no such parameter, which is what HasInnerFlowParam reports.
  innerFlowField_ = FindField(kFlowParameter);
  if (!innerFlowField_) return;
  auto apply = [this] {
    // No value, empty text and mere whitespace all count as blank.
    const bool blank = innerFlowField_->Value().value_or(QString()).trimmed().isEmpty();
    SetInnerFlowButtonText(blank ? QStringLiteral("Create inner flow") : QStringLiteral("Open inner flow"));
  };
  apply();
  watches_.Add(innerFlowField_->WhenChanged(QStringLiteral("Value"), apply));
}

void NodeWizardViewModel::RecomputeValidity() {
  const bool valid = std::all_of(fields_.begin(), fields_.end(),
                                 [](const FieldPtr& field) { return !field->IsVisible() || field->IsValid(); });
  SetProperty(isValid_, valid, "IsValid");
}

ParameterValues NodeWizardViewModel::GetValues() const {
  ParameterValues values;
  values.reserve(fields_.Count());
  for (const FieldPtr& field : fields_) {
    std::optional<std::string> value;
    // A field without a value is passed on as nullopt rather than as empty text. The difference
    // matters when the values come back as `current`: the constructor then applies the default to
    // the first and keeps the second empty.
    if (field->Value()) value = field->Value()->toStdString();
    values.emplace_back(field->Name().toStdString(), std::move(value));
  }
  return values;
}

}  // namespace quorb::editor
