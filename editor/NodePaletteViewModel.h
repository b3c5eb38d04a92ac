// NodePaletteViewModel: the node types a user can place, in labelled groups, filtered by a search text.
#pragma once

// The meta-object compiler reads only the classes below; the engine's headers use language features it
// does not parse.
#ifndef Q_MOC_RUN
#include "core/abstractions/NodeDescriptor.h"
#include "core/registry/INodeDefinitionProvider.h"
#include "mvvm/Command.h"
#include "mvvm/ObservableList.h"
#include "mvvm/ObservableObject.h"
#endif

#include <QString>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace quorb::editor {

// One visible group of the palette: its label and its entries in display order. UI thread only.
class PaletteCategoryViewModel {
public:
  PaletteCategoryViewModel(QString name, std::vector<NodeDescriptor> nodes)
      : name_(std::move(name)), nodes_(std::move(nodes)) {}

  const QString& Name() const noexcept { return name_; }
  const std::vector<NodeDescriptor>& Nodes() const noexcept { return nodes_; }

private:
  QString name_;
  std::vector<NodeDescriptor> nodes_;
};

// Where a category goes: its group's label, the group's rank among groups, and its rank within the group.
struct PaletteGroup {
  QString Label;
  std::int32_t GroupRank = 0;
  std::int32_t RankInGroup = 0;

  friend bool operator==(const PaletteGroup&, const PaletteGroup&) = default;
};

// The palette of one editor: every registered type except the flow contract's (added by its own command),
// grouped by a fixed table of categories; a category outside the table forms a group of its own after the
// known ones. Choosing an entry runs the editor's add command with the entry's descriptor.
//
// Announces "SearchText". Owned by its editor; UI thread only.
class NodePaletteViewModel final : public ObservableObject {
  Q_OBJECT

public:
  using CategoryPtr = std::shared_ptr<const PaletteCategoryViewModel>;
  using CategoryList = ObservableList<CategoryPtr>;

  // The entries are read from `definitions` once, here. `addNode` is the editor's command and outlives the
  // palette. UI thread only.
  NodePaletteViewModel(const INodeDefinitionProvider& definitions, AsyncCommand<NodeDescriptor>& addNode);

  // The group of a category: the table's entry (ordinal, case-sensitive), else the category itself as the
  // label with the last group rank. Thread-safe.
  static PaletteGroup GroupOf(std::string_view category);

  // The filter; every change rebuilds Categories. UI thread only.
  const QString& SearchText() const noexcept { return searchText_; }
  void SetSearchText(const QString& text);

  // The visible groups in display order. UI thread only.
  CategoryList& Categories() noexcept { return categories_; }

  // Every entry the palette can show, in registry order. UI thread only.
  const std::vector<NodeDescriptor>& AllEntries() const noexcept { return entries_; }

  AsyncCommand<NodeDescriptor>& AddNodeCommand() noexcept { return addNode_; }

  // Refills Categories with the entries whose display name or description contains the trimmed text
  // (ignoring case; everything for an empty text), grouped and ordered by the group table. UI thread only.
  void Rebuild(const QString& text);

private:
  std::vector<NodeDescriptor> entries_;
  AsyncCommand<NodeDescriptor>& addNode_;
  QString searchText_;
  CategoryList categories_;
};

}  // namespace quorb::editor
