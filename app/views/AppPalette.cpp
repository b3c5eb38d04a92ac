// The toolkit palette of the dark look.
#include "app/views/AppPalette.h"

namespace quorb::views {

// Builds the palette in layers, where a later layer overrides an earlier one. A constructor call
// seeds the roles, a loop then gives the active, inactive and disabled groups the same colours,
// and the last lines tone down the disabled group. Losing window focus therefore changes none of
// the colours set here.
QPalette DarkPalette() {
  // fromRgba keeps the alpha byte of the constant, which QColor's constructor from a QRgb ignores.
  const QColor background = QColor::fromRgba(kQuorbBackgroundColor);
  const QColor surface = QColor::fromRgba(kQuorbSurfaceColor);
  const QColor raised = QColor::fromRgba(kQuorbSurfaceRaisedColor);
  const QColor border = QColor::fromRgba(kQuorbBorderColor);
  const QColor accent = QColor::fromRgba(kQuorbAccentColor);
  const QColor text = QColor::fromRgba(kQuorbTextColor);
  const QColor muted = QColor::fromRgba(kQuorbMutedTextColor);

  // Some of these seeds do not last: Light starts as the border colour and BrightText as the text
  // colour, and the loop replaces both.
  QPalette palette(text, raised, border, background, border, text, text, surface, background);
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Window, background);
    palette.setColor(group, QPalette::WindowText, text);
    palette.setColor(group, QPalette::Base, surface);
    palette.setColor(group, QPalette::AlternateBase, raised);
    palette.setColor(group, QPalette::Text, text);
    palette.setColor(group, QPalette::Button, raised);
    palette.setColor(group, QPalette::ButtonText, text);
    palette.setColor(group, QPalette::BrightText, QColor(Qt::white));
    // Read as alpha, red, green, blue: FF is opaque, then 53, 64, 90.
    palette.setColor(group, QPalette::Light, QColor::fromRgba(0xFF35405A));
    palette.setColor(group, QPalette::Midlight, border);
    palette.setColor(group, QPalette::Mid, border);
    palette.setColor(group, QPalette::Dark, background);
    palette.setColor(group, QPalette::Shadow, QColor(Qt::black));
    palette.setColor(group, QPalette::Highlight, accent);
    palette.setColor(group, QPalette::HighlightedText, QColor(Qt::white));
    palette.setColor(group, QPalette::Link, QColor::fromRgba(kSystemAccentColorLight2));
    palette.setColor(group, QPalette::LinkVisited, QColor::fromRgba(kSystemAccentColorLight3));
    palette.setColor(group, QPalette::ToolTipBase, raised);
    palette.setColor(group, QPalette::ToolTipText, text);
    palette.setColor(group, QPalette::PlaceholderText, muted);
  }
  // Has to follow the loop, which also writes the disabled group and would turn these roles back
  // to the normal text colour.
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, muted);
  }
  palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor::fromRgba(kSystemAccentColorDark3));
  return palette;
}

}  // namespace quorb::views
