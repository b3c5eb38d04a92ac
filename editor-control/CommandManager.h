// Class command bindings, the routing walk of routed commands and the requery event.
#pragma once

#include "editor-control/CommandBinding.h"

#include <memory>
#include <typeindex>
#include <vector>

namespace quorb::canvas {

class CommandManager {
public:
  // Appends a binding for every element whose exact run-time type is `type`. UI thread only.
  static void RegisterClassCommandBinding(std::type_index type, std::shared_ptr<CommandBinding> binding);
  template <class T>
  static void RegisterClassCommandBinding(std::shared_ptr<CommandBinding> binding) {
    RegisterClassCommandBinding(std::type_index(typeid(T)), std::move(binding));
  }

  // The bindings registered for exactly `type`. UI thread only.
  static std::vector<std::shared_ptr<CommandBinding>> ClassCommandBindings(std::type_index type);

  // Raised whenever can-execute answers may have changed. UI thread only.
  static Signal<>& RequerySuggested();
  static void InvalidateRequerySuggested() { RequerySuggested()(); }

  // Routes a can-execute query from `element`: at each element its own binding for the command, else its
  // class's, else the walk goes on at the visual parent; the first binding found answers. UI thread only.
  static void RaiseCanExecute(Element* element, CanExecuteRoutedEventArgs& args);

  // Routes an execution the same way. UI thread only.
  static void RaiseExecuted(Element* element, ExecutedRoutedEventArgs& args);

  // The binding for `command` that answers at `element` (its own first, then its class's), or nullptr.
  // UI thread only.
  static std::shared_ptr<CommandBinding> FindBinding(const Element& element, const RoutedCommand& command);
};

}  // namespace quorb::canvas
