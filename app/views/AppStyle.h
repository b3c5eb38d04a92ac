// The application's control look: the toolkit's standard style in the dark palette, with check marks and radio
// dots in the accent colour, and the one call that puts the whole look in place at start.
#pragma once

#include <QProxyStyle>

class QApplication;

namespace quorb::views {

// The standard style with the accent colour where it draws a check box or radio button in its on state.
class AppStyle : public QProxyStyle {
  Q_OBJECT
public:
  AppStyle();

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

// Puts the look in place, once, before the first window: the style, the dark palette, the default font ("Inter"
// at 12 pixels) and the application-wide style sheet. UI thread only.
void ApplyApplicationLook(QApplication& application);

}  // namespace quorb::views
