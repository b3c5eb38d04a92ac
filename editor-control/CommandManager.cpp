// Class command bindings and the bubbling walk of routed commands.
#include "editor-control/CommandManager.h"

#include <unordered_map>

namespace quorb::canvas {
namespace {

using BindingMap = std::unordered_map<std::type_index, std::vector<std::shared_ptr<CommandBinding>>>;

// Finds the binding that answers a routed command and hands the command's args to it.
// RaiseCanExecute and RaiseExecuted share Walk, which climbs the visual parents and asks
// FindBinding at each element. The class bindings live in one function-local map that registration
// fills and FindBinding reads.
BindingMap& ClassBindings() {
  static BindingMap bindings;
  return bindings;
}

std::shared_ptr<CommandBinding> FirstFor(const std::vector<std::shared_ptr<CommandBinding>>& bindings,
                                         const RoutedCommand& command) {
  for (const auto& binding : bindings) {
    // Commands are matched by address, and of several bindings for one command the earliest in the
    // list wins.
    if (binding && binding->Command() == &command) {
      return binding;
    }
  }
  return nullptr;
}

// Walks from `element` up the tree and lets the first binding found act; `act` receives the element and
// the binding.
template <class Args, class Act>
void Walk(Element* element, Args& args, Act act) {
  for (Element* e = element; e && !args.Handled(); e = e->VisualParent()) {
    // The shared pointer keeps the binding alive while its handlers run, even if one of them
    // removes it from the element.
    if (auto binding = CommandManager::FindBinding(*e, args.Command())) {
      act(e, *binding);
      // The walk ends here even when the binding refused: a no at a child is not overruled by a
      // binding on its parent.
      return;
    }
  }
}

}  // namespace

void CommandManager::RegisterClassCommandBinding(std::type_index type, std::shared_ptr<CommandBinding> binding) {
  ClassBindings()[type].push_back(std::move(binding));
}

std::vector<std::shared_ptr<CommandBinding>> CommandManager::ClassCommandBindings(std::type_index type) {
  const auto& map = ClassBindings();
  const auto it = map.find(type);
  return it == map.end() ? std::vector<std::shared_ptr<CommandBinding>>{} : it->second;
}

Signal<>& CommandManager::RequerySuggested() {
  static Signal<> signal;
  return signal;
}

std::shared_ptr<CommandBinding> CommandManager::FindBinding(const Element& element, const RoutedCommand& command) {
  if (auto own = FirstFor(element.CommandBindings(), command)) {
    return own;
  }
  const auto& map = ClassBindings();
  // The lookup uses the dynamic type alone, so a binding registered for a base class does not
  // answer for a derived element.
  const auto it = map.find(std::type_index(typeid(element)));
  return it == map.end() ? nullptr : FirstFor(it->second, command);
}

void CommandManager::RaiseCanExecute(Element* element, CanExecuteRoutedEventArgs& args) {
  Walk(element, args, [&args](Element* e, const CommandBinding& binding) { binding.DoCanExecute(e, args); });
}

void CommandManager::RaiseExecuted(Element* element, ExecutedRoutedEventArgs& args) {
  Walk(element, args, [&args](Element* e, const CommandBinding& binding) { binding.DoExecuted(e, args); });
}

}  // namespace quorb::canvas
