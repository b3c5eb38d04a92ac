// The style sheets of the application and of its main window, the style classes widgets carry, and the look of
// a node card's glow border.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

class QWidget;

namespace quorb::views {

// The application-wide sheet: every scroll bar 7 thick with no arrows and no track, its thumb at rest, under the
// pointer and pressed. Set on the application once, after the palette. Thread-safe.
QString ApplicationStyleSheet();

// The main window's sheet: its buttons, text boxes, menus, tab strips, expanders, side tabs, project tree,
// separators and scroll bars, and the style classes "primary", "ghost", "compact", "mode-tab", "active",
// "palette-card", "title-button", "close", "sidebar-tabs" and "project-tree". A rule that names a class or a
// state outranks one that names only the widget type; among equals the later rule wins. Buttons are
// QPushButtons; text boxes QLineEdit, QTextEdit and QPlainTextEdit. Thread-safe.
QString MainWindowStyleSheet();

// The style classes of a widget: the words of its "class" property, which the sheets match with
// [class~="name"]. Empty when it has none. UI thread only.
QStringList StyleClasses(const QWidget& widget);

// Replaces the widget's style classes and re-polishes it so the sheets apply at once. A widget that carries
// "title-button" is made not focusable, as caption buttons are. UI thread only.
void SetStyleClasses(QWidget& widget, const QStringList& classes);

// Adds or removes one style class (re-polishing only when the set changes). UI thread only.
void SetStyleClass(QWidget& widget, const QString& name, bool on);

// How a node card's glow border looks for the classes its template sets on it ("node-glow" always, "running"
// while the node runs, "bright" in alternate beats while it runs, "paused" while a debug run holds at it).
struct NodeGlowLook {
  bool Visible = false;
  QColor Colour;
  double Opacity = 1.0;
  bool operator==(const NodeGlowLook&) const = default;
};

// The glow's look: hidden amber when idle; shown at 0.35 while running, 0.85 in a bright beat; shown blue at
// 0.8 while paused (paused wins over running, as it is declared last). Thread-safe.
NodeGlowLook GlowLookFor(bool running, bool bright, bool paused);

}  // namespace quorb::views
