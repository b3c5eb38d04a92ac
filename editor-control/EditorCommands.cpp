// The editor's routed commands, their class bindings and the alignment of item containers.
#include "editor-control/EditorCommands.h"

#include "editor-control/ApplicationCommands.h"
#include "editor-control/CommandManager.h"
#include "editor-control/EditorGestures.h"
#include "editor-control/Errors.h"
#include "editor-control/MeshlyEditor.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <optional>
#include <string>

namespace quorb::canvas {
namespace {

using Alignment = EditorCommands::Alignment;

// Handlers here turn routed commands into calls on the MeshlyEditor that sent them, and two
// parsers read the loosely typed parameters those commands carry. Register ties each shared
// command to its pair of handlers for a type: the can-execute handler answers whether the editor
// allows the action now, and the executed handler carries it out. Text parameters go through
// TextOf, which copies four string types into one form and yields nothing for a null pointer or
// another type. The alignment arithmetic works on IItemContainer alone and needs no editor.
std::optional<std::string> TextOf(const std::any& parameter) {
  if (const auto* s = std::any_cast<std::string>(&parameter)) {
    return *s;
  }
  if (const auto* s = std::any_cast<std::string_view>(&parameter)) {
    return std::string(*s);
  }
  if (const auto* s = std::any_cast<const char*>(&parameter)) {
    return *s ? std::optional<std::string>(*s) : std::nullopt;
  }
  if (const auto* s = std::any_cast<QString>(&parameter)) {
    return s->toStdString();
  }
  return std::nullopt;
}

// The cast matters because std::isspace is undefined for a negative value other than EOF, which a
// plain char can hold for non-ASCII bytes.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Returns a view into the same characters, so the caller's text must outlive the result. Text that
// is all white space gives an empty view.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The whole token must be a number: "12" and "+12" give 12, while "12px" and an empty token give
// nothing. The plus sign is removed by hand because std::from_chars does not accept one; it also
// ignores the locale, so the decimal separator is always a point.
std::optional<double> ParseNumber(std::string_view token) {
  if (!token.empty() && token.front() == '+') {
    token.remove_prefix(1);
  }
  double value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error != std::errc() || end != token.data() + token.size() || token.empty()) {
    return std::nullopt;
  }
  return value;
}

// Null when the sender is null or of another type; the handlers then return without touching the
// editor or CanExecute.
MeshlyEditor* EditorOf(Element* sender) { return dynamic_cast<MeshlyEditor*>(sender); }

// The handlers are made once and shared by every registration.
struct Handlers {
  // The comparison is strict, so the command is off once the zoom has reached its maximum;
  // zoomOutCan does the same at the minimum.
  CommandBinding::CanExecuteHandler zoomInCan = [](Element* sender, CanExecuteRoutedEventArgs& args) {
    if (auto* editor = EditorOf(sender)) args.CanExecute = editor->ViewportZoom() < editor->MaxViewportZoom();
  };
  CommandBinding::ExecutedHandler zoomIn = [](Element* sender, ExecutedRoutedEventArgs&) {
    if (auto* editor = EditorOf(sender)) editor->ZoomIn();
  };
  CommandBinding::CanExecuteHandler zoomOutCan = [](Element* sender, CanExecuteRoutedEventArgs& args) {
    if (auto* editor = EditorOf(sender)) args.CanExecute = editor->ViewportZoom() > editor->MinViewportZoom();
  };
  CommandBinding::ExecutedHandler zoomOut = [](Element* sender, ExecutedRoutedEventArgs&) {
    if (auto* editor = EditorOf(sender)) editor->ZoomOut();
  };
  // Refused while a selection is in progress, and for an editor that cannot select more than one
  // item.
  CommandBinding::CanExecuteHandler selectAllCan = [](Element* sender, CanExecuteRoutedEventArgs& args) {
    if (auto* editor = EditorOf(sender)) args.CanExecute = !editor->IsSelecting() && editor->CanSelectMultipleItems();
  };
  CommandBinding::ExecutedHandler selectAll = [](Element* sender, ExecutedRoutedEventArgs&) {
    if (auto* editor = EditorOf(sender)) editor->SetSelection(editor->Items());
  };
  CommandBinding::CanExecuteHandler bringIntoViewCan = [](Element* sender, CanExecuteRoutedEventArgs& args) {
    if (auto* editor = EditorOf(sender)) args.CanExecute = !editor->DisablePanning();
  };
  // A Point is taken as it is and a text is parsed, with ParsePoint throwing when the text is
  // malformed. With no parameter, or one of another type, the default-constructed point is shown.
  CommandBinding::ExecutedHandler bringIntoView = [](Element* sender, ExecutedRoutedEventArgs& args) {
    auto* editor = EditorOf(sender);
    if (!editor) return;
    Point point;
    if (const auto* p = std::any_cast<Point>(&args.Parameter())) {
      point = *p;
    } else if (const auto text = TextOf(args.Parameter())) {
      point = EditorCommands::ParsePoint(*text);
    }
    editor->BringIntoView(point, true);
  };
  CommandBinding::CanExecuteHandler fitToScreenCan = [](Element* sender, CanExecuteRoutedEventArgs& args) {
    if (auto* editor = EditorOf(sender)) args.CanExecute = editor->ItemCount() > 0;
  };
  CommandBinding::ExecutedHandler fitToScreen = [](Element* sender, ExecutedRoutedEventArgs&) {
    if (auto* editor = EditorOf(sender)) editor->FitToScreen();
  };
  CommandBinding::CanExecuteHandler alignCan = [](Element* sender, CanExecuteRoutedEventArgs& args) {
    if (auto* editor = EditorOf(sender)) args.CanExecute = editor->HasManyItemsSelected();
  };
  // The change of locations is bracketed by the drag started and completed commands, as a drag by
  // pointer would be. An empty selection returns before the first of them, so neither is raised
  // when there is nothing to align.
  CommandBinding::ExecutedHandler align = [](Element* sender, ExecutedRoutedEventArgs& args) {
    auto* editor = EditorOf(sender);
    if (!editor || editor->Selection().empty()) return;
    ExecuteIfAllowed(editor->ItemsDragStartedCommand.get(), std::any());
    std::vector<IItemContainer*> containers;
    for (QGraphicsItem* container : editor->SelectedContainers()) {
      // A selected container that is not an IItemContainer becomes a null entry here, which
      // AlignContainers skips.
      containers.push_back(dynamic_cast<IItemContainer*>(container));
    }
    const Alignment alignment = EditorCommands::AlignmentOf(args.Parameter());
    // When the command came from an item container, that container is the one the others line up
    // with. From any other source this is null, and the target is worked out from the selection.
    const auto* reference = dynamic_cast<const IItemContainer*>(args.Source);
    EditorCommands::AlignContainers(containers, alignment, reference);
    ExecuteIfAllowed(editor->ItemsDragCompletedCommand.get(), std::any());
  };
};

const Handlers& SharedHandlers() {
  static const Handlers handlers;
  return handlers;
}

}  // namespace

RoutedUICommand& EditorCommands::ZoomIn() {
  static RoutedUICommand command("Zoom in", "ZoomIn", typeid(EditorCommands),
                                 {EditorGestures::Instance().Editor.ZoomIn});
  return command;
}

RoutedUICommand& EditorCommands::ZoomOut() {
  static RoutedUICommand command("Zoom out", "ZoomOut", typeid(EditorCommands),
                                 {EditorGestures::Instance().Editor.ZoomOut});
  return command;
}

RoutedUICommand& EditorCommands::SelectAll() { return ApplicationCommands::SelectAll(); }

RoutedUICommand& EditorCommands::BringIntoView() {
  static RoutedUICommand command("Bring location into view", "BringIntoView", typeid(EditorCommands),
                                 {EditorGestures::Instance().Editor.ResetLocation});
  return command;
}

RoutedUICommand& EditorCommands::FitToScreen() {
  static RoutedUICommand command("Fit to screen", "FitToScreen", typeid(EditorCommands),
                                 {EditorGestures::Instance().Editor.FitToScreen});
  return command;
}

// Has no gesture, so it runs only when something invokes it, with the alignment as its parameter.
RoutedUICommand& EditorCommands::Align() {
  static RoutedUICommand command("Align", "Align", typeid(EditorCommands));
  return command;
}

void EditorCommands::Register(std::type_index type) {
  const Handlers& h = SharedHandlers();
  const auto bind = [type](RoutedCommand& command, const CommandBinding::ExecutedHandler& executed,
                           const CommandBinding::CanExecuteHandler& canExecute) {
    // The binding holds the command's address, which stays valid because every command bound below
    // is a long-lived shared object returned by reference.
    CommandManager::RegisterClassCommandBinding(type, std::make_shared<CommandBinding>(&command, executed, canExecute));
  };
  bind(ZoomIn(), h.zoomIn, h.zoomInCan);
  bind(ZoomOut(), h.zoomOut, h.zoomOutCan);
  bind(SelectAll(), h.selectAll, h.selectAllCan);
  bind(BringIntoView(), h.bringIntoView, h.bringIntoViewCan);
  bind(FitToScreen(), h.fitToScreen, h.fitToScreenCan);
  bind(Align(), h.align, h.alignCan);
}

void EditorCommands::AlignContainers(std::span<IItemContainer* const> containers, Alignment alignment,
                                     const IItemContainer* reference) {
  const int value = static_cast<int>(alignment);
  // This check is needed because AlignmentOf casts any number it reads to Alignment: the text "7"
  // gets this far and is refused here, before a container is moved.
  if (value < 0 || value > 5) {
    throw ArgumentOutOfRangeError("alignment", std::to_string(value));
  }
  // The edge or centre line of one container along the alignment's axis.
  const auto lineOf = [alignment](const IItemContainer& c) {
    const Point p = c.Location();
    const Size s = c.RenderedSize();
    switch (alignment) {
      case Alignment::Top: return p.Y;
      case Alignment::Left: return p.X;
      case Alignment::Bottom: return p.Y + s.Height;
      case Alignment::Right: return p.X + s.Width;
      case Alignment::Middle: return p.Y + s.Height / 2;
      case Alignment::Center: return p.X + s.Width / 2;
    }
    // Not reached, since the range check leaves only the six values handled above.
    return 0.0;
  };
  double target = 0;
  // The reference need not be among the containers. If it is, it keeps its place, because its own
  // line is the target.
  if (reference) {
    target = lineOf(*reference);
  } else {
    double least = std::numeric_limits<double>::infinity();
    double greatest = -std::numeric_limits<double>::infinity();
    double sum = 0;
    int count = 0;
    // The target is settled from all the lines before anything moves, so the order of the
    // containers has no effect on the result.
    for (const IItemContainer* c : containers) {
      if (!c) continue;
      const double line = lineOf(*c);
      least = std::min(least, line);
      greatest = std::max(greatest, line);
      sum += line;
      ++count;
    }
    // Covers an empty span and one with only null entries, and keeps the average below from
    // dividing by zero.
    if (count == 0) {
      return;
    }
    switch (alignment) {
      case Alignment::Top:
      case Alignment::Left: target = least; break;
      case Alignment::Bottom:
      case Alignment::Right: target = greatest; break;
      case Alignment::Middle:
      case Alignment::Center: target = sum / count; break;
    }
  }
  for (IItemContainer* c : containers) {
    if (!c) continue;
    const Point p = c->Location();
    const Size s = c->RenderedSize();
    switch (alignment) {
      case Alignment::Top: c->SetLocation({p.X, target}); break;
      case Alignment::Left: c->SetLocation({target, p.Y}); break;
      case Alignment::Bottom: c->SetLocation({p.X, target - s.Height}); break;
      case Alignment::Right: c->SetLocation({target - s.Width, p.Y}); break;
      case Alignment::Middle: c->SetLocation({p.X, target - s.Height / 2}); break;
      case Alignment::Center: c->SetLocation({target - s.Width / 2, p.Y}); break;
    }
  }
}

// Tries the typed value first, then a member name, then a number. Top is the answer only when the
// parameter holds no text; an empty text throws.
EditorCommands::Alignment EditorCommands::AlignmentOf(const std::any& parameter) {
  if (const auto* alignment = std::any_cast<Alignment>(&parameter)) {
    return *alignment;
  }
  const auto text = TextOf(parameter);
  if (!text) {
    return Alignment::Top;
  }
  const std::string_view name = Trim(*text);
  static constexpr std::pair<std::string_view, Alignment> kNames[] = {
      {"Top", Alignment::Top},       {"Left", Alignment::Left},     {"Bottom", Alignment::Bottom},
      {"Right", Alignment::Right},   {"Middle", Alignment::Middle}, {"Center", Alignment::Center}};
  for (const auto& [member, value] : kNames) {
    if (EqualsIgnoringCase(name, member)) {
      return value;
    }
  }
  std::string_view digits = name;
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
  }
  int number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Both the error and the end position are checked: the first catches a number too large for int,
  // the second trailing characters such as "3x". So "3" and "+3" give Right.
  if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size()) {
    return static_cast<Alignment>(number);
  }
  throw ArgumentError("Requested value '" + *text + "' was not found.", "value");
}

// Splits into tokens first and judges them at the end, so "3,4", "3 4" and " 3 , 4 " all give (3,
// 4).
Point EditorCommands::ParsePoint(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  const auto skipSpace = [&] {
    while (i < text.size() && IsSpace(text[i])) ++i;
  };
  skipSpace();
  while (i < text.size()) {
    // The token is empty when a comma stands here, as in "3,,4", which yields three tokens and is
    // refused below. The comma is consumed further down, so the loop still advances.
    const std::size_t start = i;
    while (i < text.size() && text[i] != ',' && !IsSpace(text[i])) ++i;
    tokens.push_back(text.substr(start, i - start));
    skipSpace();
    // A comma and the white space around it count as one separator.
    if (i < text.size() && text[i] == ',') {
      ++i;
      skipSpace();
      if (i == text.size()) {
        tokens.emplace_back();  // a trailing separator leaves an empty value
      }
    }
  }
  if (tokens.size() == 2) {
    const auto x = ParseNumber(tokens[0]);
    const auto y = ParseNumber(tokens[1]);
    if (x && y) {
      return {*x, *y};
    }
  }
  throw FormatError("Invalid Point.");
}

}  // namespace quorb::canvas
