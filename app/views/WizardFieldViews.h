// WizardFieldViews: the widgets that show the node wizard's fields, one template per field kind.
#pragma once

// The meta-object compiler reads only the classes below; the engine's headers use language features it
// does not parse.
#ifndef Q_MOC_RUN
#include "editor/WizardFieldViewModel.h"
#endif

#include <QAbstractButton>
#include <QColor>

#include <memory>

namespace quorb::views {

// The grey of hints and column headers, and the mark of a field or row whose value is not acceptable.
inline constexpr QRgb kWizardHintColor = 0xFF888888;
inline constexpr QRgb kWizardInvalidColor = 0xFFE53935;

// An on/off switch: a rounded track with a knob that sits right when on. UI thread only.
class ToggleSwitch final : public QAbstractButton {
  Q_OBJECT

public:
  explicit ToggleSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {40, 20}; }

protected:
  void paintEvent(QPaintEvent* event) override;
};

// The widget of one field: its label and help above the kind's editor (a flag shows its switch with the label
// beside it), every value bound both ways to the field, hidden while the field is not visible. The field's
// label turns red while its value is not acceptable; a declaration row that does not read shows its name in
// red. The bindings are connections owned by the widgets: they end with whichever side goes first, and the
// widgets keep their field alive. UI thread only.
QWidget* CreateWizardFieldView(const std::shared_ptr<editor::WizardFieldViewModel>& field, QWidget* parent);

}  // namespace quorb::views
