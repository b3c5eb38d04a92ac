// ConnectorViewModel and ConnectionViewModel: one port of a node and one connection on the canvas.
#pragma once

// The meta-object compiler reads only the classes below; the engine's headers use language features it
// does not parse.
#ifndef Q_MOC_RUN
#include "editor/MenuItemViewModel.h"
#include "editor/PortDirection.h"
#include "mvvm/ObservableList.h"
#include "mvvm/ObservableObject.h"
#endif

#include <QPointF>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace quorb::editor {

class ConnectionViewModel;
class NodeViewModel;

// One input or output port of a node. The editor builds it with the node and keeps IsConnected and the menu
// current; the canvas writes Anchor, which the connection shapes read. Announces "Title", "Anchor" and
// "IsConnected"; ContextMenuItems announces itself. UI thread only.
class ConnectorViewModel final : public ObservableObject {
  Q_OBJECT

public:
  // `owner` is held weakly: the node owns its connectors.
  ConnectorViewModel(const std::shared_ptr<NodeViewModel>& owner, QString portName, PortDirection direction);
  ~ConnectorViewModel() override;

  // The node the connector belongs to; null once that node is gone.
  std::shared_ptr<NodeViewModel> Owner() const { return owner_.lock(); }
  const QString& PortName() const noexcept { return portName_; }
  PortDirection Direction() const noexcept { return direction_; }

  const QString& Title() const noexcept { return title_; }
  void SetTitle(QString title) { SetProperty(title_, std::move(title), "Title"); }

  QPointF Anchor() const noexcept { return anchor_; }
  void SetAnchor(QPointF anchor) { SetProperty(anchor_, anchor, "Anchor"); }

  bool IsConnected() const noexcept { return isConnected_; }
  void SetIsConnected(bool connected) { SetProperty(isConnected_, connected, "IsConnected"); }

  // The connector's menu: empty without a connection (the view then shows none).
  ObservableList<std::shared_ptr<MenuItemViewModel>>& ContextMenuItems() noexcept { return contextMenuItems_; }
  const ObservableList<std::shared_ptr<MenuItemViewModel>>& ContextMenuItems() const noexcept {
    return contextMenuItems_;
  }

  // Whether the menu was last set for exactly `connections`, in that order: the menu depends on nothing else,
  // so the editor leaves it alone then. UI thread only.
  bool HasMenuFor(const std::vector<std::shared_ptr<ConnectionViewModel>>& connections) const;
  // Replaces the menu by `entries`, built for `connections`. UI thread only.
  void SetMenu(MenuItemViewModel::Entries entries, const std::vector<std::shared_ptr<ConnectionViewModel>>& connections);

private:
  std::weak_ptr<NodeViewModel> owner_;
  QString portName_;
  PortDirection direction_;
  QString title_;
  QPointF anchor_;
  bool isConnected_ = false;
  ObservableList<std::shared_ptr<MenuItemViewModel>> contextMenuItems_;
  // Weak: a connection that went is never equal to one that came, even at the same address.
  std::vector<std::weak_ptr<ConnectionViewModel>> menuConnections_;
};

// One connection of the graph between an output connector and an input connector. Fixed once made; its menu
// is the single entry "Delete connection" running the delete command on the connection itself. UI thread only.
class ConnectionViewModel {
public:
  // Made only through Create, so the menu can refer to the connection.
  struct Token {
    explicit Token() = default;
  };

  // A connection `id` from `source` to `target` whose menu runs `deleteCommand`.
  static std::shared_ptr<ConnectionViewModel> Create(QString id, std::shared_ptr<ConnectorViewModel> source,
                                                     std::shared_ptr<ConnectorViewModel> target,
                                                     const std::shared_ptr<ICommand>& deleteCommand);

  ConnectionViewModel(Token, QString id, std::shared_ptr<ConnectorViewModel> source,
                      std::shared_ptr<ConnectorViewModel> target)
      : id_(std::move(id)), source_(std::move(source)), target_(std::move(target)) {}

  const QString& Id() const noexcept { return id_; }
  const std::shared_ptr<ConnectorViewModel>& Source() const noexcept { return source_; }
  const std::shared_ptr<ConnectorViewModel>& Target() const noexcept { return target_; }
  const MenuItemViewModel::Entries& ContextMenuItems() const noexcept { return contextMenuItems_; }

private:
  QString id_;
  std::shared_ptr<ConnectorViewModel> source_;
  std::shared_ptr<ConnectorViewModel> target_;
  MenuItemViewModel::Entries contextMenuItems_;
};

}  // namespace quorb::editor
