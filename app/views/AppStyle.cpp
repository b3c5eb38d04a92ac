// The application's control look and its installation.
#include "app/views/AppStyle.h"

#include "app/views/AppPalette.h"
#include "app/views/StyleSheet.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

namespace quorb::views {

// Paints marked check boxes and radio buttons itself and leaves every other primitive to the
// Fusion style, which the proxy base class owns. ApplyApplicationLook installs this style on the
// application together with the palette, font and style sheet, after which Qt calls drawPrimitive
// whenever a control needs an indicator.
AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
  const bool checkBox = element == PE_IndicatorCheckBox || element == PE_IndicatorItemViewItemCheck;
  const bool radio = element == PE_IndicatorRadioButton;
  // State_NoChange is the partly checked state; it counts as marked and gets a dash instead of a
  // tick.
  const bool marked = option->state & (State_On | State_NoChange);
  if (!(checkBox || radio) || !marked) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  const bool enabled = option->state & State_Enabled;
  const bool sunken = option->state & State_Sunken;
  // Disabled is tested before pressed, so a disabled control never shows the pressed shade.
  const QColor fill = QColor::fromRgba(!enabled ? kSystemAccentColorDark3
                                       : sunken ? kSystemAccentColorDark1
                                                : kSystemAccentColor);
  const QColor mark = enabled ? QColor(Qt::white) : QColor::fromRgba(kQuorbMutedTextColor);
  // The half-pixel inset keeps the 1-pixel outline sharp and inside the rectangle: a 14-wide
  // indicator gives a 13-wide box whose left stroke covers 0 to 1.
  const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(QPen(fill, 1));
  painter->setBrush(fill);
  if (radio) {
    painter->drawEllipse(box);
    const double dot = box.width() * 0.4;
    painter->setPen(Qt::NoPen);
    painter->setBrush(mark);
    painter->drawEllipse(box.center(), dot / 2, dot / 2);
  } else {
    painter->drawRoundedRect(box, 2, 2);
    // The stroke grows with the box but stays at least 1.5: 13 wide gives 1.625, 10 wide gives
    // 1.5.
    QPen pen(mark, qMax(1.5, box.width() / 8));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(pen);
    // With the fill brush still set, drawPath would fill the open tick as a triangle.
    painter->setBrush(Qt::NoBrush);
    const double w = box.width();
    const double h = box.height();
    if (option->state & State_NoChange) {
      painter->drawLine(QPointF(box.left() + w * 0.25, box.center().y()),
                        QPointF(box.right() - w * 0.25, box.center().y()));
    } else {
      QPainterPath tick;
      tick.moveTo(box.left() + w * 0.22, box.top() + h * 0.52);
      tick.lineTo(box.left() + w * 0.42, box.top() + h * 0.72);
      tick.lineTo(box.left() + w * 0.78, box.top() + h * 0.30);
      painter->drawPath(tick);
    }
  }
  painter->restore();
}

void ApplyApplicationLook(QApplication& application) {
  application.setStyle(new AppStyle);  // the application takes ownership
  application.setPalette(DarkPalette());
  QFont font(QString::fromLatin1(kAppFontFamily));
  font.setPixelSize(kAppFontPixelSize);
  application.setFont(font);
  application.setStyleSheet(ApplicationStyleSheet());
}

}  // namespace quorb::views
