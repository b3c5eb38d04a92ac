// The application's and the main window's style sheets, style classes, and the node glow's look.
#include "app/views/StyleSheet.h"

#include "app/views/AppPalette.h"

#include <QStyle>
#include <QVariant>
#include <QWidget>

#include <utility>

namespace quorb::views {
namespace {

// Sheet colours: "#RRGGBB" when opaque, "transparent" when fully transparent, rgba() otherwise.
QString Css(QRgb colour) {
  // QColor::fromRgba keeps the alpha byte that the QColor(QRgb) constructor would drop, and the
  // three forms below depend on it. 0xFF30384A becomes #30384a. 0x80FFFFFF becomes rgba(255, 255,
  // 255, 128): Qt's sheets read this alpha on a scale of 0 to 255, not as CSS's fraction of 1.
  const QColor c = QColor::fromRgba(colour);
  if (c.alpha() == 255) {
    return c.name(QColor::HexRgb);
  }
  if (c.alpha() == 0) {
    return QStringLiteral("transparent");
  }
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Replaces each @token@ of the template by its colour.
QString Fill(QString sheet) {
  // The closing @ is part of each token, so @thumb@ cannot match inside @thumb-over@ and the order
  // of the entries does not matter. A token used in a sheet but absent here stays in the text as
  // it is, and Qt then cannot read the value of that rule.
  const std::pair<const char*, QRgb> tokens[] = {
      {"@background@", kQuorbBackgroundColor},
      {"@surface@", kQuorbSurfaceColor},
      {"@raised@", kQuorbSurfaceRaisedColor},
      {"@border@", kQuorbBorderColor},
      {"@accent@", kQuorbAccentColor},
      {"@text@", kQuorbTextColor},
      {"@muted@", kQuorbMutedTextColor},
      {"@thumb@", kScrollBarThumbRest},
      {"@thumb-over@", kScrollBarThumbPointerOver},
      {"@thumb-pressed@", kScrollBarThumbPressed},
  };
  for (const auto& [token, colour] : tokens) {
    sheet.replace(QLatin1String(token), Css(colour));
  }
  return sheet;
}

// Sizes in the sheets: Qt's min-height and min-width measure the content box, so a total height h with vertical
// padding p and border b is written as h - p - b.
constexpr const char* kScrollBars = R"(
QScrollBar:vertical { width: 7px; min-width: 7px; margin: 0px; border: none; background: transparent; }
QScrollBar:horizontal { height: 7px; min-height: 7px; margin: 0px; border: none; background: transparent; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: transparent; }
QScrollBar::add-page, QScrollBar::sub-page { border: none; background: transparent; }
QScrollBar::up-arrow, QScrollBar::down-arrow, QScrollBar::left-arrow, QScrollBar::right-arrow {
  width: 0px; height: 0px; background: transparent; }
QScrollBar::handle { background: @thumb@; border: none; border-radius: 3px; }
QScrollBar::handle:vertical { min-height: 24px; }
QScrollBar::handle:horizontal { min-width: 24px; }
QScrollBar::handle:hover { background: @thumb-over@; }
QScrollBar::handle:pressed { background: @thumb-pressed@; }
)";

// The main window's rules in their order. The node-glow rules have no widget to match (the glow is a canvas
// item); GlowLookFor holds them. A sheet that colours a button's text also colours it while disabled, so the
// disabled rules dim it again: a button whose command cannot run must not look as if it could.
constexpr const char* kMainWindow = R"(
QPushButton { min-height: 16px; padding: 5px 11px 5px 11px; border-radius: 4px; background: @raised@;
  border: 1px solid @border@; color: @text@; font-size: 11px; }
QPushButton:hover { background: #1A2131; border-color: #35405A; }
QPushButton[class~="primary"] { background: @accent@; border-color: @accent@; color: #FFFFFF; font-weight: 600; }
QPushButton[class~="primary"]:hover { background: #5572FF; border-color: #5572FF; }
QPushButton[class~="ghost"] { background: transparent; border-color: transparent; }
QPushButton[class~="compact"] { min-height: 16px; padding: 3px 8px 3px 8px; }
QPushButton:disabled { color: #5C6578; }
QPushButton[class~="primary"]:disabled { background: #213073; border-color: #213073; color: #8A93AD; }
QPushButton[class~="mode-tab"] { min-height: 18px; min-width: 38px; padding: 2px 10px 2px 10px; border-radius: 3px;
  background: transparent; border: none; color: @muted@; text-align: center; }
QPushButton[class~="mode-tab"][class~="active"] { background: @accent@; color: #FFFFFF; font-weight: 600; }
QPushButton[class~="palette-card"] { min-width: 56px; max-width: 56px; min-height: 52px; max-height: 52px;
  margin: 3px; padding: 2px; background: #10141D; border-color: #262E3F; }
QPushButton[class~="palette-card"]:hover { background: #171D2A; border-color: @accent@; }
QPushButton[class~="title-button"] { min-width: 46px; max-width: 46px; min-height: 32px; max-height: 32px;
  padding: 0px; border-radius: 0px; background: transparent; border: none; text-align: center; }
QPushButton[class~="title-button"]:hover { background: #1B2130; }
QPushButton[class~="title-button"][class~="close"]:hover { background: #C42B3A; color: #FFFFFF; }
QLineEdit, QTextEdit, QPlainTextEdit { min-height: 18px; padding: 5px 9px 5px 9px; background: #0A0D14;
  border: 1px solid @border@; border-radius: 4px; font-size: 11px; }
QMenuBar { background: transparent; color: @muted@; font-size: 11px; }
QMenuBar::item, QMenu::item { padding: 4px 9px 4px 9px; }
QTabBar { background: transparent; }
QTabBar::tab { height: 24px; min-height: 24px; padding: 4px 11px 4px 11px; background: transparent; border: none;
  color: @muted@; font-size: 11px; }
QTabBar::tab:selected { color: @text@; }
quorb--views--Expander, quorb--views--DisclosureToggle { color: @text@; font-size: 11px; }
QTabWidget[class~="sidebar-tabs"] { background: @surface@; border: none; padding: 0px; }
QTabWidget[class~="sidebar-tabs"]::pane { background: @surface@; border: none; padding: 0px; }
QTabWidget[class~="sidebar-tabs"] QTabBar::tab { height: 21px; min-height: 21px; padding: 6px 12px 6px 12px;
  border-radius: 0px; background: transparent; border-style: solid; border-color: transparent;
  border-width: 0px 0px 1px 0px; color: @muted@; font-size: 9px; font-weight: 600; }
QTabWidget[class~="sidebar-tabs"] QTabBar::tab:hover { background: #111621; color: @text@; }
QTabWidget[class~="sidebar-tabs"] QTabBar::tab:selected { background: transparent; border-color: @accent@;
  color: @text@; }
QTreeView[class~="project-tree"] { background: transparent; border: none; padding: 0px; color: @text@;
  font-size: 11px; }
QTreeView[class~="project-tree"]::item { min-height: 22px; padding: 0px 1px 0px 1px; background: transparent;
  color: @text@; }
QTreeView[class~="project-tree"]::item:hover { background: #151A25; }
QTreeView[class~="project-tree"]::item:selected { background: #202941; }
QMenu::separator { height: 1px; background: @border@; }
QFrame[frameShape="HLine"], QFrame[frameShape="VLine"] { background: @border@; border: none; }
QScrollBar:vertical { width: 7px; min-width: 7px; background: transparent; border: none; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; border: none; background: transparent; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { border: none; background: transparent; }
)";

// The reverse of the split in StyleClasses. A space is the separator, so a name with a space in
// it, such as "mode tab", would be read back as two classes.
QString JoinClasses(const QStringList& classes) { return classes.join(QLatin1Char(' ')); }

}  // namespace

// fromLatin1 maps each byte to one character, so the template has to stay within Latin-1; a
// character written as several UTF-8 bytes would arrive as several wrong ones.
QString ApplicationStyleSheet() { return Fill(QString::fromLatin1(kScrollBars)); }

// Repeats the scroll bar widths but has no rule for the handle: its colours come from the
// application's sheet, which Qt combines with this one for widgets in the window.
QString MainWindowStyleSheet() { return Fill(QString::fromLatin1(kMainWindow)); }

QStringList StyleClasses(const QWidget& widget) {
  // A property that was never set reads as an invalid QVariant, whose string is empty, and
  // SkipEmptyParts turns that into an empty list rather than a list with one empty name. It also
  // absorbs doubled spaces in a property set by hand.
  return widget.property("class").toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

void SetStyleClasses(QWidget& widget, const QStringList& classes) {
  // Keeps the first of each repeated name and drops empty ones, in the given order: compact, "",
  // ghost, compact gives "compact ghost".
  QStringList unique;
  for (const QString& name : classes) {
    if (!name.isEmpty() && !unique.contains(name)) {
      unique.append(name);
    }
  }
  widget.setProperty("class", JoinClasses(unique));
  if (unique.contains(QStringLiteral("title-button"))) {
    widget.setFocusPolicy(Qt::NoFocus);
  }
  // The sheet's selectors are matched when a widget is polished; a changed property needs a fresh polish.
  QStyle* style = widget.style();
  // unpolish first takes back what the earlier polish applied; polish then matches the selectors
  // against the property, which is why setProperty has to come before both. The update asks for a
  // repaint with the new rules.
  style->unpolish(&widget);
  style->polish(&widget);
  widget.update();
}

void SetStyleClass(QWidget& widget, const QString& name, bool on) {
  QStringList classes = StyleClasses(widget);
  // Already in the wanted state: leaving here avoids a needless polish, so callers may call this
  // on each state change.
  if (classes.contains(name) == on) {
    return;
  }
  if (on) {
    classes.append(name);
  } else {
    // removeAll, since a property set elsewhere may hold the name twice; one left over would keep
    // the sheet's rule matching.
    classes.removeAll(name);
  }
  SetStyleClasses(widget, classes);
}

NodeGlowLook GlowLookFor(bool running, bool bright, bool paused) {
  // Amber and, below, blue are the same values NodeStatusBrush gives Running and Paused, so the
  // glow matches the card's border; change them together. The start value is hidden, and bright
  // alone does not show it, as it is read only while running.
  NodeGlowLook look{false, QColor::fromRgba(0xFFFFB300), 1.0};
  if (running) {
    look.Visible = true;
    look.Opacity = bright ? 0.85 : 0.35;
  }
  // Comes after the running case so that it overwrites it: running, bright and paused together
  // give blue at 0.8, not amber at 0.85. Moved above, it would leave blue at the running opacity.
  if (paused) {
    look.Visible = true;
    look.Colour = QColor::fromRgba(0xFF2196F3);
    look.Opacity = 0.8;
  }
  return look;
}

}  // namespace quorb::views
