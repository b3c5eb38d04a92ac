// ConnectorViewModel and ConnectionViewModel: construction.
#include "editor/ConnectorViewModel.h"

#include "editor/NodeViewModel.h"

namespace quorb::editor {

// Builds the view models for a node's ports and the connections between them, and tracks which
// connections a port's menu was built for. SetMenu records that list and HasMenuFor compares
// against it, so a caller can skip rebuilding an unchanged menu. The title starts as a copy of the
// member portName_, since the parameter has already been moved from.
ConnectorViewModel::ConnectorViewModel(const std::shared_ptr<NodeViewModel>& owner, QString portName,
                                       PortDirection direction)
    : owner_(owner), portName_(std::move(portName)), direction_(direction), title_(portName_) {}

ConnectorViewModel::~ConnectorViewModel() = default;

bool ConnectorViewModel::HasMenuFor(const std::vector<std::shared_ptr<ConnectionViewModel>>& connections) const {
  // Equal sizes keep the index below within menuConnections_; two empty lists match.
  if (connections.size() != menuConnections_.size()) return false;
  for (std::size_t i = 0; i < connections.size(); ++i) {
    // Order counts: a menu set for A, B fails at index 0 when asked about B, A.
    if (menuConnections_[i].lock() != connections[i]) return false;
  }
  return true;
}

void ConnectorViewModel::SetMenu(MenuItemViewModel::Entries entries,
                                 const std::vector<std::shared_ptr<ConnectionViewModel>>& connections) {
  // Recorded before the reset, so a listener notified by it already sees HasMenuFor answer for the
  // new list.
  menuConnections_.assign(connections.begin(), connections.end());
  contextMenuItems_.ResetTo(std::move(entries));
}

std::shared_ptr<ConnectionViewModel> ConnectionViewModel::Create(QString id, std::shared_ptr<ConnectorViewModel> source,
                                                                 std::shared_ptr<ConnectorViewModel> target,
                                                                 const std::shared_ptr<ICommand>& deleteCommand) {
  auto connection = std::make_shared<ConnectionViewModel>(Token{}, std::move(id), std::move(source), std::move(target));
  // Added after construction because the entry takes the shared pointer that make_shared has only
  // just returned.
  connection->contextMenuItems_.push_back(
      MenuItemViewModel::For(QStringLiteral("Delete connection"), deleteCommand, connection));
  return connection;
}

}  // namespace quorb::editor
