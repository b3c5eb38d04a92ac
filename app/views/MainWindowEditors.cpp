// EditorDocument and the shell's services from the composition root.
#include "app/views/MainWindowEditors.h"

#include "app/shell/FlowFileService.h"
#include "app/shell/FlowSourceCodec.h"
#include "app/shell/ProjectExplorerViewModel.h"
#include "app/shell/SecretsSettingsViewModel.h"
#include "core/project/ProjectScaffold.h"

namespace quorb::views {

// Lets the shell's documents drive a graph editor through their own interface, and fills the
// shell's service table from the composition root. The table's editor factory builds an editor for
// a graph and wraps it; reads then go to the view model, with variables copied between two map
// types. Setting a variable or a node parameter changes the view model first and marks it changed
// after. Stopping waits on the view model's busy flag.
EditorDocument::EditorDocument(editor::Owned<std::shared_ptr<editor::GraphEditorViewModel>> editor)
    : editor_(std::move(editor)) {}

EditorDocument::~EditorDocument() { Dispose(); }

editor::GraphEditorViewModel* EditorDocument::Of(IFlowDocumentEditor* editor) {
  auto* document = dynamic_cast<EditorDocument*>(editor);
  return document ? &document->ViewModel() : nullptr;
}

const FlowVariables& EditorDocument::Variables() const {
  // The editor keeps its map with another ordering; the copy follows it at every read.
  variables_.clear();
  for (const auto& [name, value] : ViewModel().Variables()) variables_.emplace(name, value);
  // The reference is to one reused member map, so the next call clears what an earlier caller
  // still holds; copy it to keep it.
  return variables_;
}

void EditorDocument::HydrateVariables(const FlowVariables& variables) {
  editor::FlowVariables copy;
  for (const auto& [name, value] : variables) copy.emplace(name, value);
  ViewModel().HydrateVariables(copy);
}

void EditorDocument::SetVariable(const std::string& name, const std::string& value) {
  ViewModel().Variables()[name] = value;
  ViewModel().MarkChanged();
}

bool EditorDocument::RemoveVariable(const std::string& name) { return ViewModel().RemoveVariable(name); }

// The returned pointer shares ownership of the view model while pointing at its graph, so a holder
// keeps both alive.
std::shared_ptr<GraphModel> EditorDocument::Graph() const {
  // The editor keeps its graph for its whole life; the document shares that lifetime.
  return std::shared_ptr<GraphModel>(editor_.Value, &ViewModel().Graph());
}

std::optional<std::string> EditorDocument::TryGetFlowParameter(const QString& nodeId) const {
  const NodeModel* node = ViewModel().Graph().FindNode(nodeId.toStdString());
  if (!node) return std::nullopt;
  const std::optional<std::string>* value = node->FindParameter("flow");
  // A missing parameter and one without a value both give none; an empty string is still returned
  // as a value.
  if (!value || !*value) return std::nullopt;
  return **value;
}

bool EditorDocument::SetNodeParameter(const QString& nodeId, const std::string& name, const std::string& value) {
  editor::GraphEditorViewModel& vm = ViewModel();
  if (vm.IsBusy()) return false;
  NodeModel* node = vm.Graph().FindNode(nodeId.toStdString());
  const auto row = vm.Find(nodeId);
  // Both the model node and its row must exist before anything is written, so the two cannot drift
  // apart.
  if (!node || !row) return false;
  vm.SetParameterOnModelAndRow(*node, *row, name, value);
  vm.MarkChanged();
  return true;
}

void EditorDocument::StopAsync(std::function<void(std::exception_ptr)> done) {
  editor::GraphEditorViewModel& vm = ViewModel();
  if (!vm.IsBusy()) {
    done(nullptr);
    return;
  }
  auto pending = std::make_shared<std::function<void(std::exception_ptr)>>(std::move(done));
  waits_.push_back(vm.WhenChanged("IsBusy", [this, pending] {
    if (ViewModel().IsBusy() || !*pending) return;
    // Emptied before the call, so further busy changes, even from inside `finish`, find nothing to
    // run and `done` runs once.
    auto finish = std::exchange(*pending, {});
    finish(nullptr);
  }));
  // Cancelled only after subscribing, so a session that closes during this call is still noticed.
  vm.CancelCommand().Execute();
}

void EditorDocument::Dispose() {
  // The waits go before the editor, so its disposal cannot call back into this object.
  waits_.clear();
  editor_.Dispose();
}

ShellServices ShellServicesFrom(CompositionRoot& root) {
  ShellServices services;
  services.Editors = [factory = root.Editors()](std::shared_ptr<GraphModel> graph) -> std::shared_ptr<IFlowDocumentEditor> {
    return std::make_shared<EditorDocument>(factory(std::move(graph)));
  };
  services.Registry = root.DefinitionProvider();
  services.Files = root.FlowFiles();
  services.Codec = root.SourceCodec();
  services.Clock = root.Clock();
  // Holds the root by reference, so the root must outlive these services.
  services.Settings = [&root]() -> std::shared_ptr<ObservableObject> { return root.CreateSecretsSettings(); };
  services.Variables = [](IFlowDocumentEditor& editor) { return std::make_shared<ProjectConfigViewModel>(editor); };
  services.Explorer = root.ProjectExplorer();
  services.Scaffold = root.Scaffold();
  return services;
}

}  // namespace quorb::views
