// The application's fixed colours: the seven-colour dark palette, the accent ramp, the connection, hover and
// scroll-bar colours, and the toolkit palette built from them.
#pragma once

#include <QBrush>
#include <QColor>
#include <QPalette>

namespace quorb::views {

// Colours are written 0xAARRGGBB, alpha first, as QRgb takes them.

// The seven palette colours; the brush of the same name (…Brush instead of …Color) takes the same value.
inline constexpr QRgb kQuorbBackgroundColor = 0xFF080A10;
inline constexpr QRgb kQuorbSurfaceColor = 0xFF0D1018;
inline constexpr QRgb kQuorbSurfaceRaisedColor = 0xFF131824;
inline constexpr QRgb kQuorbBorderColor = 0xFF242B3A;
inline constexpr QRgb kQuorbAccentColor = 0xFF4263FF;
inline constexpr QRgb kQuorbTextColor = 0xFFE6E9F2;
inline constexpr QRgb kQuorbMutedTextColor = 0xFF7E879B;

// The accent ramp: every control the toolkit draws in its accent colour uses one of these.
inline constexpr QRgb kSystemAccentColor = 0xFF4263FF;
inline constexpr QRgb kSystemAccentColorLight1 = 0xFF5572FF;
inline constexpr QRgb kSystemAccentColorLight2 = 0xFF728AFF;
inline constexpr QRgb kSystemAccentColorLight3 = 0xFF96A6FF;
inline constexpr QRgb kSystemAccentColorDark1 = 0xFF3553E8;
inline constexpr QRgb kSystemAccentColorDark2 = 0xFF2945CD;
inline constexpr QRgb kSystemAccentColorDark3 = 0xFF2038AD;

// Brushes that name no palette colour.
inline constexpr QRgb kQuorbIncomingConnectionColor = 0xFF2DD4BF;  // connections arriving at a selected node
inline constexpr QRgb kQuorbOutgoingConnectionColor = 0xFFFB923C;  // connections leaving a selected node
inline constexpr QRgb kHoverColor = 0xFF1A2130;

// Scroll bars: thin, no track, no arrows; the thumb lights up under the pointer and turns accent when pressed.
inline constexpr int kScrollBarSize = 7;
inline constexpr QRgb kTransparent = 0x00FFFFFF;
inline constexpr QRgb kScrollBarThumbRest = 0xFF3A4357;
inline constexpr QRgb kScrollBarThumbPointerOver = 0xFF56617A;
inline constexpr QRgb kScrollBarThumbPressed = 0xFF4263FF;

// The font every window shows unless it sets its own: the family registered at start, 12 pixels.
inline constexpr const char* kAppFontFamily = "Inter";
inline constexpr int kAppFontPixelSize = 12;

// The toolkit palette of the dark look: window and text colours from the seven palette colours, selection and
// focus in the accent colour, disabled text muted. Thread-safe.
QPalette DarkPalette();

}  // namespace quorb::views
