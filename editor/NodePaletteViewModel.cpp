// NodePaletteViewModel: the group table, the search and the grouping of entries.
#include "editor/NodePaletteViewModel.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string>

namespace quorb::editor {

namespace {

// Builds the palette's visible groups from the registered node types. The constructor copies the
// descriptors once, and each change of the search text rebuilds the groups from that copy, so
// types registered later do not appear. Rebuild filters the entries, gets each category's place
// from GroupOf, sorts by rank and replaces the published list.
QString ToQ(const std::string& text) { return QString::fromStdString(text); }

struct TableEntry {
  const char* Category;
  const char* Label;
  std::int32_t GroupRank;
  std::int32_t RankInGroup;
};

// Categories sharing a label merge into one group, so rows with the same label need the same
// GroupRank. RankInGroup orders the categories inside it: Shell entries come before Script entries
// under "Execution".
constexpr TableEntry kGroupTable[] = {
    {"Input", "I/O", 0, 0},          {"Text", "I/O", 0, 1},         {"Output", "I/O", 0, 2},
    {"Json", "I/O", 0, 3},           {"Http", "Web & Files", 1, 0}, {"File", "Web & Files", 1, 1},
    {"Shell", "Execution", 2, 0},    {"Script", "Execution", 2, 1}, {"Ai", "Ai", 3, 0},
    {"Logic", "Logic", 4, 0},        {"Triggers", "Logic", 4, 1},   {"Agent", "Agent", 5, 0},
    {"Git", "Git", 6, 0},            {"Subflows", "Subflows", 7, 0}, {"Scopes", "Scopes", 8, 0},
    {"Containers", "Containers", 9, 0}, {"Automation", "Automation", 10, 0},
};

}  // namespace

NodePaletteViewModel::NodePaletteViewModel(const INodeDefinitionProvider& definitions,
                                           AsyncCommand<NodeDescriptor>& addNode)
    : addNode_(addNode) {
  for (const NodeDefinition& definition : definitions.AvailableNodes()) {
    // The flow contract is added as a pair by its own command.
    if (definitions.IsFlowEntry(definition.TypeId()) || definitions.IsFlowResult(definition.TypeId())) continue;
    entries_.push_back(definition.Descriptor);
  }
  Rebuild(searchText_);
}

PaletteGroup NodePaletteViewModel::GroupOf(std::string_view category) {
  for (const TableEntry& entry : kGroupTable) {
    if (category == entry.Category) return {QString::fromLatin1(entry.Label), entry.GroupRank, entry.RankInGroup};
  }
  // The maximum rank sorts after every table rank. The size is passed explicitly because a
  // string_view need not end in a null character.
  return {QString::fromUtf8(category.data(), static_cast<qsizetype>(category.size())),
          std::numeric_limits<std::int32_t>::max(), 0};
}

void NodePaletteViewModel::SetSearchText(const QString& text) {
  // Setting the same text again leaves the current groups in place.
  if (!SetProperty(searchText_, text, "SearchText")) return;
  Rebuild(searchText_);
}

void NodePaletteViewModel::Rebuild(const QString& text) {
  const QString query = text.trimmed();
  struct Group {
    QString label;
    std::int32_t rank;
    std::vector<std::pair<std::int32_t, NodeDescriptor>> entries;
  };
  std::vector<Group> groups;
  for (const NodeDescriptor& entry : entries_) {
    const bool matches = query.isEmpty() || ToQ(entry.DisplayName).contains(query, Qt::CaseInsensitive) ||
                         ToQ(entry.Description).contains(query, Qt::CaseInsensitive);
    if (!matches) continue;
    const PaletteGroup group = GroupOf(entry.Category);
    // Groups are matched by label, not by category, which is how Http and File entries meet under
    // "Web & Files". A group is created only for a matching entry, so no empty group is shown.
    auto found = std::find_if(groups.begin(), groups.end(), [&group](const Group& g) { return g.label == group.Label; });
    if (found == groups.end()) {
      // A group takes the rank of the category of its first entry.
      groups.push_back({group.Label, group.GroupRank, {}});
      found = std::prev(groups.end());
    }
    found->entries.emplace_back(group.RankInGroup, entry);
  }
  // Stability matters here: categories outside the table all have the same rank and keep the order
  // in which their first matching entries were registered.
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.rank < b.rank; });
  std::vector<CategoryPtr> categories;
  categories.reserve(groups.size());
  for (Group& group : groups) {
    // Entries of equal rank stay in registry order.
    std::stable_sort(group.entries.begin(), group.entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<NodeDescriptor> nodes;
    nodes.reserve(group.entries.size());
    for (auto& [rank, entry] : group.entries) nodes.push_back(std::move(entry));
    categories.push_back(std::make_shared<const PaletteCategoryViewModel>(group.label, std::move(nodes)));
  }
  // The list is replaced, not merged, so every rebuild publishes new category objects, even for
  // groups whose content is the same.
  categories_.Clear();
  categories_.AppendRange(std::move(categories));
}

}  // namespace quorb::editor
