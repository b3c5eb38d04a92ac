// The canvas's context menus built from the editor's menu entries: one item per entry, a submenu for an
// entry with entries of its own.
#pragma once

#include "editor/MenuItemViewModel.h"

#include <memory>

class QMenu;
class QPoint;
class QWidget;

namespace quorb::views {

// Fills `menu` with `entries` in order: each item shows its entry's header and runs its command with its
// parameter when the command allows it (an item whose command cannot run is disabled); an entry with items
// becomes a submenu of the same kind. UI thread only.
void FillContextMenu(QMenu& menu, const editor::MenuItemViewModel::Entries& entries);

// A new menu over `entries`, or null when there are none (a connector without connections opens nothing).
// UI thread only.
std::unique_ptr<QMenu> BuildContextMenu(const editor::MenuItemViewModel::Entries& entries, QWidget* parent = nullptr);

// Pops a menu over `entries` up at the screen point `at`, owned by `parent` and deleted once it closes; nothing
// when there are no entries. The open menu, or null. UI thread only.
QMenu* PopUpContextMenu(const editor::MenuItemViewModel::Entries& entries, QWidget& parent, const QPoint& at);

}  // namespace quorb::views
