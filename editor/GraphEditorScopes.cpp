// GraphEditorViewModel: scope badges and scope partners.
#include "editor/GraphEditorViewModel.h"

#include "core/validation/LoopValidation.h"
#include "core/validation/ScopeAnalysis.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace quorb::editor {

namespace {

// The parameter's text, or empty when the node lacks it or it has no value.
const std::string& ParameterText(const NodeModel& node, const char* name) {
  static const std::string empty;
  const std::optional<std::string>* value = node.FindParameter(name);
  return value && *value ? **value : empty;
}

}  // namespace

ScopeBadgeRole GraphEditorViewModel::RoleOf(const NodeModel* node, const std::string& scopeId) {
  if (!node) return ScopeBadgeRole::Inside;
  const std::string& opens = ParameterText(*node, ScopeAnalysis::kScopeIdParameter);
  if (!opens.empty() && opens == scopeId) return ScopeBadgeRole::Opens;
  const std::string& closes = ParameterText(*node, ScopeAnalysis::kClosesScopeParameter);
  if (!closes.empty() && closes == scopeId) return ScopeBadgeRole::Closes;
  return ScopeBadgeRole::Inside;
}

const NodeModel* GraphEditorViewModel::ScopePartner(const NodeModel& node) const {
  const std::string& opens = ParameterText(node, ScopeAnalysis::kScopeIdParameter);
  const std::string& closes = ParameterText(node, ScopeAnalysis::kClosesScopeParameter);
  const char* partnerParameter = nullptr;
  const std::string* scopeId = nullptr;
  if (!opens.empty()) {
    partnerParameter = ScopeAnalysis::kClosesScopeParameter;
    scopeId = &opens;
  } else if (!closes.empty()) {
    partnerParameter = ScopeAnalysis::kScopeIdParameter;
    scopeId = &closes;
  } else {
    return nullptr;
  }
  for (const NodeModel& other : graph_->Nodes()) {
    if (&other != &node && ParameterText(other, partnerParameter) == *scopeId) return &other;
  }
  return nullptr;
}

void GraphEditorViewModel::RecomputeScopeBadges() {
  // The whole analysis runs again each time: graphs are small next to what a person edits between two runs.
  const LoopAnalysisResult loops = LoopValidation::Analyze(*graph_, *registry_);
  ScopeAnalysis analysis(*graph_, *registry_, &loops);
  const ScopeAnalysisResult result = analysis.Run();

  std::unordered_map<std::string, std::int32_t> sizes;
  for (const auto& [nodeId, scopes] : result.Membership) {
    for (const std::string& scope : scopes) ++sizes[scope];
  }
  auto sizeOf = [&sizes](const std::string& scope) {
    const auto found = sizes.find(scope);
    return found == sizes.end() ? std::numeric_limits<std::int32_t>::max() : found->second;
  };

  // Most nodes are in no scope: the members are found by the view models' own ids, so a large flow does not
  // convert every id.
  std::unordered_map<QString, const ScopeIdSet*> members;
  for (const auto& [nodeId, scopes] : result.Membership) {
    if (!scopes.empty()) members.try_emplace(QString::fromStdString(nodeId), &scopes);
  }
  for (const NodePtr& vm : nodes_) {
    const auto member = members.find(vm->Id());
    if (member == members.end()) {
      vm->SetBadges({});
      continue;
    }
    const ScopeIdSet* scopes = member->second;
    const NodeModel* node = graph_->FindNode(vm->Id().toStdString());
    std::vector<std::string> ordered(scopes->begin(), scopes->end());
    // The innermost (smallest) scope first; equal sizes by id.
    std::stable_sort(ordered.begin(), ordered.end(), [&sizeOf](const std::string& a, const std::string& b) {
      const std::int32_t sa = sizeOf(a);
      const std::int32_t sb = sizeOf(b);
      return sa != sb ? sa < sb : a < b;
    });
    std::vector<ScopeBadgeViewModel> badges;
    badges.reserve(ordered.size());
    for (const std::string& scope : ordered) badges.emplace_back(QString::fromStdString(scope), RoleOf(node, scope));
    vm->SetBadges(badges);
  }
}

}  // namespace quorb::editor
