// MenuItemViewModel: one context-menu entry, with its command and the object the command acts on.
#pragma once

#include "mvvm/Command.h"

#include <QString>

#include <any>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quorb::editor {

// Immutable. An entry refers to its command and to its target weakly: the nodes and connections own their menus,
// and a menu entry that owned its node (or the editor's command) would keep both alive for good. A view runs
// an entry as Command()->ExecuteWith(CommandParameter()); once the editor is gone Command() is null, and once
// the target is gone the parameter holds a null pointer of the target's type, which the editor's commands
// ignore. UI thread only.
class MenuItemViewModel {
public:
  using Entries = std::vector<std::shared_ptr<MenuItemViewModel>>;

  // An entry that runs `command` on `target`.
  template <class T>
  static std::shared_ptr<MenuItemViewModel> For(QString header, const std::shared_ptr<ICommand>& command,
                                                const std::shared_ptr<T>& target) {
    std::weak_ptr<T> weak = target;
    return std::make_shared<MenuItemViewModel>(std::move(header), command,
                                               [weak] { return std::any(weak.lock()); }, Entries{});
  }

  // An entry without a command that opens `items` as its submenu.
  static std::shared_ptr<MenuItemViewModel> Submenu(QString header, Entries items) {
    return std::make_shared<MenuItemViewModel>(std::move(header), nullptr, nullptr, std::move(items));
  }

  MenuItemViewModel(QString header, const std::shared_ptr<ICommand>& command, std::function<std::any()> parameter,
                    Entries items)
      : header_(std::move(header)), command_(command), parameter_(std::move(parameter)), items_(std::move(items)) {}

  const QString& Header() const noexcept { return header_; }
  // The command, or null for a submenu entry or once the editor is gone.
  std::shared_ptr<ICommand> Command() const { return command_.lock(); }
  // The command's parameter as it stands now; empty for a submenu entry.
  std::any CommandParameter() const { return parameter_ ? parameter_() : std::any(); }
  // The submenu's entries; empty for an entry that runs a command.
  const Entries& Items() const noexcept { return items_; }

private:
  QString header_;
  std::weak_ptr<ICommand> command_;
  std::function<std::any()> parameter_;
  Entries items_;
};

}  // namespace quorb::editor
