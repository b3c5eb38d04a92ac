// The canvas's context menus from the editor's menu entries.
#include "app/views/ContextMenus.h"

#include <QAction>
#include <QMenu>

namespace quorb::views {

// Turns a tree of menu entries into a QMenu by recursion, skipping null entries; an entry with
// items becomes a submenu and its own command is not used. PopUpContextMenu builds through
// BuildContextMenu, which calls this, then hands the menu to its parent.
void FillContextMenu(QMenu& menu, const editor::MenuItemViewModel::Entries& entries) {
  for (const auto& entry : entries) {
    if (!entry) continue;
    if (!entry->Items().empty()) {
      FillContextMenu(*menu.addMenu(entry->Header()), entry->Items());
      continue;
    }
    QAction* action = menu.addAction(entry->Header());
    const std::shared_ptr<ICommand> command = entry->Command();
    action->setEnabled(command && command->CanExecute());
    // A weak pointer keeps the action from extending its entry's life; once the entry is gone, a
    // click does nothing. CanExecute is asked again because the answer may have changed since
    // filling.
    std::weak_ptr<editor::MenuItemViewModel> weak = entry;
    QObject::connect(action, &QAction::triggered, action, [weak] {
      const auto item = weak.lock();
      const auto run = item ? item->Command() : nullptr;
      if (run && run->CanExecute()) run->ExecuteWith(item->CommandParameter());
    });
  }
}

std::unique_ptr<QMenu> BuildContextMenu(const editor::MenuItemViewModel::Entries& entries, QWidget* parent) {
  if (entries.empty()) return nullptr;
  auto menu = std::make_unique<QMenu>(parent);
  FillContextMenu(*menu, entries);
  return menu;
}

QMenu* PopUpContextMenu(const editor::MenuItemViewModel::Entries& entries, QWidget& parent, const QPoint& at) {
  std::unique_ptr<QMenu> menu = BuildContextMenu(entries, &parent);
  if (!menu) return nullptr;
  QMenu* open = menu.release();  // the parent owns it until it closes
  open->setAttribute(Qt::WA_DeleteOnClose);
  open->popup(at);
  return open;
}

}  // namespace quorb::views
