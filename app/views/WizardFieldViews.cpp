// WizardFieldViews: the header, the eleven field templates, the declaration rows and the switch.
#include "app/views/WizardFieldViews.h"

#include "editor/WizardFieldLists.h"
#include "editor/WizardFieldNumbers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace quorb::views {

using editor::WizardFieldViewModel;

namespace {

const QString kMinus = QStringLiteral("\u2212");

QString Colour(QRgb rgb) { return QColor(rgb).name(); }

// Calls `apply` now and whenever `source` announces `name`, for as long as `context` lives.
void Follow(ObservableObject* source, const char* name, QObject* context, const std::function<void()>& apply) {
  // The first call comes before the connection, so the widget shows the present value without
  // waiting for a change. What apply captures must live as long as context, since the connection
  // stays until context or source is destroyed.
  apply();
  const QString property = QString::fromLatin1(name);
  QObject::connect(source, &ObservableObject::PropertyChanged, context, [property, apply](const QString& changed) {
    if (changed == property) apply();
  });
}

QLabel* GreyLabel(const QString& text, QWidget* parent, int pixelSize) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(Colour(kWizardHintColor)));
  return label;
}

// The shared header: the label, and below it the help in grey (only when there is help).
QWidget* Header(const std::shared_ptr<WizardFieldViewModel>& field, QWidget* parent) {
  auto* header = new QWidget(parent);
  header->setObjectName(QStringLiteral("LabelHeader"));
  auto* stack = new QVBoxLayout(header);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  auto* label = new QLabel(field->Label(), header);
  label->setObjectName(QStringLiteral("Label"));
  stack->addWidget(label);
  // Description is optional: with none, no label is made, so no empty line takes up room. It and
  // the label text are read once, here; of the header only the label's colour follows the field.
  if (field->Description()) {
    auto* description = GreyLabel(*field->Description(), header, 11);
    description->setObjectName(QStringLiteral("Description"));
    description->setWordWrap(true);
    stack->addWidget(description);
  }
  WizardFieldViewModel* source = field.get();
  Follow(source, "IsValid", label, [source, label] {
    label->setStyleSheet(source->IsValid() ? QString()
                                           : QStringLiteral("color: %1;").arg(Colour(kWizardInvalidColor)));
  });
  return header;
}

// A line edit bound both ways to the field's value.
QLineEdit* ValueLine(const std::shared_ptr<WizardFieldViewModel>& field, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QStringLiteral("Value"));
  WizardFieldViewModel* source = field.get();
  // A missing value shows as empty text. The comparison matters while the user types: if SetValue
  // announces Value, this runs again, and setText on an equal text would move the cursor to the
  // end.
  Follow(source, "Value", edit, [source, edit] {
    const QString text = source->Value().value_or(QString());
    if (edit->text() != text) edit->setText(text);
  });
  // textEdited comes from the user's edits and not from setText, so showing a value does not write
  // it back.
  QObject::connect(edit, &QLineEdit::textEdited, edit, [field](const QString& text) { field->SetValue(text); });
  return edit;
}

QPushButton* SmallButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setMinimumWidth(32);
  // In a dialog, Enter can press an auto-default button; without this, Enter in a text box could
  // remove or add a row.
  button->setAutoDefault(false);
  return button;
}

// Runs `command` on click and follows its enabling condition.
void BindCommand(QAbstractButton* button, Command<Unit>& command) {
  // The command is captured by reference and so must outlive the button. The views see to this by
  // holding the field or row that gave the command in a connection of the surrounding widget.
  QObject::connect(button, &QAbstractButton::clicked, button, [&command] { command.Execute(); });
  // The subscription calls into the button from the command's side, so it has to end when the
  // button goes: a later change would otherwise reach a deleted widget. The handle is shared so
  // that the destroyed handler below can hold it.
  auto watch = std::make_shared<Disposable>(
      command.CanExecuteChanges().Subscribe([button](bool enabled) { button->setEnabled(enabled); }));
  // The subscription ends with the button.
  QObject::connect(button, &QObject::destroyed, [watch] { watch->Dispose(); });
}

QComboBox* KindBox(editor::DeclarationRowViewModel* row, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QStringLiteral("Kind"));
  for (const PortKind kind : editor::DeclarationRowViewModel::Kinds()) {
    // The kind itself is stored as the item's data, so the code below finds and reads items by
    // kind and does not depend on the order of Kinds().
    box->addItem(QString::fromLatin1(PortKindName(kind).data()), static_cast<int>(kind));
  }
  Follow(row, "Kind", box, [row, box] {
    const int index = box->findData(static_cast<int>(row->Kind()));
    if (box->currentIndex() != index) box->setCurrentIndex(index);
  });
  // activated is sent for a choice the user makes, not for setCurrentIndex, so the Follow above
  // cannot write back into the row.
  QObject::connect(box, &QComboBox::activated, box,
                   [row, box](int index) { row->SetKind(static_cast<PortKind>(box->itemData(index).toInt())); });
  return box;
}

// The name box of a declaration row: red text while the row does not read.
QLineEdit* RowNameBox(editor::DeclarationRowViewModel* row, QWidget* parent) {
  auto* name = new QLineEdit(parent);
  name->setObjectName(QStringLiteral("Name"));
  name->setPlaceholderText(QStringLiteral("variable_name"));
  // Runs on each property change, not on one name as with Follow, because it shows both Name and
  // IsValid.
  auto refresh = [row, name] {
    if (name->text() != row->Name()) name->setText(row->Name());
    name->setStyleSheet(row->IsValid() ? QString() : QStringLiteral("color: %1;").arg(Colour(kWizardInvalidColor)));
  };
  QObject::connect(row, &ObservableObject::PropertyChanged, name, [refresh](const QString&) { refresh(); });
  refresh();
  QObject::connect(name, &QLineEdit::textEdited, name, [row](const QString& text) { row->SetName(text); });
  return name;
}

QWidget* VariableRow(const std::shared_ptr<editor::VariableRowViewModel>& row, QWidget* parent) {
  auto* widget = new QWidget(parent);
  auto* grid = new QGridLayout(widget);
  grid->setContentsMargins(0, 2, 0, 2);
  grid->setHorizontalSpacing(0);
  editor::VariableRowViewModel* source = row.get();
  grid->addWidget(RowNameBox(source, widget), 0, 0);
  grid->setColumnStretch(0, 1);
  auto* kindCell = new QHBoxLayout();
  kindCell->setContentsMargins(6, 0, 0, 0);
  auto* kind = KindBox(source, widget);
  // The 104 here and the 6 to its left make the 110 of the Type header in CreateWizardFieldView;
  // change them together.
  kind->setFixedWidth(104);
  kindCell->addWidget(kind);
  grid->addLayout(kindCell, 0, 1);
  auto* optional = new QCheckBox(widget);
  optional->setObjectName(QStringLiteral("Optional"));
  // The check box is always made but is placed in the grid only if the list allows it. Hiding it
  // matters otherwise: a child in no layout would be drawn in the row's top left corner, over the
  // name.
  optional->setVisible(source->AllowOptional());
  if (source->AllowOptional()) {
    auto* optionalCell = new QHBoxLayout();
    optionalCell->setContentsMargins(12, 0, 12, 0);
    optionalCell->addWidget(optional, 0, Qt::AlignCenter);
    grid->addLayout(optionalCell, 0, 2);
  }
  Follow(source, "IsOptional", optional, [source, optional] { optional->setChecked(source->IsOptional()); });
  QObject::connect(optional, &QCheckBox::clicked, optional, [source](bool on) { source->SetIsOptional(on); });
  auto* remove = SmallButton(kMinus, widget);
  remove->setObjectName(QStringLiteral("Remove"));
  remove->setToolTip(QStringLiteral("Remove variable"));
  BindCommand(remove, row->Remove());
  grid->addWidget(remove, 0, 3);
  // The row's widgets keep the row alive while they show it.
  QObject::connect(widget, &QObject::destroyed, [row] {});
  return widget;
}

QWidget* JsonPathRow(const std::shared_ptr<editor::JsonPathRowViewModel>& row, QWidget* parent) {
  auto* widget = new QWidget(parent);
  auto* grid = new QGridLayout(widget);
  grid->setContentsMargins(0, 2, 0, 2);
  grid->setHorizontalSpacing(0);
  editor::JsonPathRowViewModel* source = row.get();
  auto* name = RowNameBox(source, widget);
  // These widths repeat in the header that CreateWizardFieldView builds: 120 for the name, 6 + 94
  // = 100 for the kind, and 6 + 32 = 38 for the remove button.
  name->setFixedWidth(120);
  grid->addWidget(name, 0, 0);
  auto* pathCell = new QHBoxLayout();
  pathCell->setContentsMargins(6, 0, 0, 0);
  auto* path = new QLineEdit(widget);
  path->setObjectName(QStringLiteral("Path"));
  path->setPlaceholderText(QStringLiteral("$.field"));
  Follow(source, "Path", path, [source, path] {
    if (path->text() != source->Path()) path->setText(source->Path());
  });
  QObject::connect(path, &QLineEdit::textEdited, path, [source](const QString& text) { source->SetPath(text); });
  pathCell->addWidget(path);
  grid->addLayout(pathCell, 0, 1);
  grid->setColumnStretch(1, 1);
  auto* kindCell = new QHBoxLayout();
  kindCell->setContentsMargins(6, 0, 0, 0);
  auto* kind = KindBox(source, widget);
  kind->setFixedWidth(94);
  kindCell->addWidget(kind);
  grid->addLayout(kindCell, 0, 2);
  auto* removeCell = new QHBoxLayout();
  removeCell->setContentsMargins(6, 0, 0, 0);
  auto* remove = SmallButton(kMinus, widget);
  remove->setObjectName(QStringLiteral("Remove"));
  remove->setToolTip(QStringLiteral("Remove output"));
  BindCommand(remove, row->Remove());
  removeCell->addWidget(remove);
  grid->addLayout(removeCell, 0, 3);
  // The lambda does nothing when called; its copy of the shared pointer is the point. Qt keeps it
  // until the widget is destroyed, and QWidget's destructor deletes its children first, so the raw
  // pointers captured by the child widgets' handlers stay valid up to then.
  QObject::connect(widget, &QObject::destroyed, [row] {});
  return widget;
}

// The rows of a declaration list, rebuilt whenever the list changes (old rows go later: one of them may be
// the one whose button removed it).
template <class List, class MakeRow>
QWidget* RowsHost(List& rows, QWidget* parent, MakeRow makeRow) {
  auto* host = new QWidget(parent);
  host->setObjectName(QStringLiteral("Rows"));
  auto* stack = new QVBoxLayout(host);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  // rows is captured by reference, so the list has to outlive the host. In the field views it
  // comes from a field that the enclosing view holds.
  auto rebuild = [&rows, host, stack, makeRow] {
    // takeAt hands the layout item over but leaves the widget a child of the host, so both are
    // dealt with here. hide comes first because deleteLater waits for the event loop and the old
    // row would stay on screen beside the new ones until then. Deleting it at once would destroy a
    // remove button still inside its own clicked signal.
    while (QLayoutItem* item = stack->takeAt(0)) {
      if (QWidget* old = item->widget()) {
        old->hide();
        old->deleteLater();
      }
      delete item;
    }
    for (const auto& row : rows) stack->addWidget(makeRow(row, host));
  };
  rebuild();
  QObject::connect(&rows, &QAbstractItemModel::rowsInserted, host, rebuild);
  QObject::connect(&rows, &QAbstractItemModel::rowsRemoved, host, rebuild);
  QObject::connect(&rows, &QAbstractItemModel::modelReset, host, rebuild);
  return host;
}

// The grid of a list's column headers, below the field's header.
QGridLayout* ColumnHeader(QVBoxLayout* into) {
  auto* grid = new QGridLayout();
  grid->setContentsMargins(0, 0, 0, 4);
  grid->setHorizontalSpacing(0);
  into->addLayout(grid);
  return grid;
}

QPushButton* AddButton(const QString& text, Command<Unit>& command, QWidget* parent, QVBoxLayout* into) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QStringLiteral("Add"));
  button->setAutoDefault(false);
  BindCommand(button, command);
  auto* cell = new QHBoxLayout();
  cell->setContentsMargins(0, 6, 0, 0);
  cell->addWidget(button, 0, Qt::AlignLeft);
  cell->addStretch(1);
  into->addLayout(cell);
  return button;
}

QWidget* BoolTemplate(const std::shared_ptr<editor::BoolFieldViewModel>& field, QWidget* parent) {
  auto* widget = new QWidget(parent);
  auto* row = new QHBoxLayout(widget);
  row->setContentsMargins(0, 0, 0, 10);
  row->setSpacing(8);
  auto* toggle = new ToggleSwitch(widget);
  toggle->setObjectName(QStringLiteral("Flag"));
  editor::BoolFieldViewModel* source = field.get();
  // Showing the flag uses setChecked, which does not send clicked; the handler below therefore
  // runs for the user's clicks and gets the state after the click.
  Follow(source, "Flag", toggle, [source, toggle] { toggle->setChecked(source->Flag()); });
  QObject::connect(toggle, &QAbstractButton::clicked, toggle, [field](bool on) { field->SetFlag(on); });
  row->addWidget(toggle, 0, Qt::AlignVCenter);
  auto* label = new QLabel(field->Label(), widget);
  label->setObjectName(QStringLiteral("Label"));
  row->addWidget(label, 0, Qt::AlignVCenter);
  row->addStretch(1);
  return widget;
}

// Masks every character of a secret as a bullet, whatever the platform's own mask is.
class MaskCharacterStyle final : public QProxyStyle {
public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* answer) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return 0x2022;
    return QProxyStyle::styleHint(hint, option, widget, answer);
  }
};

}  // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
  // Checkable makes QAbstractButton flip the state on a click and repaint; paintEvent has only to
  // read isChecked. The fixed policy keeps layouts from stretching the switch.
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The track is drawn one unit inside the widget so the border's pen is not cut off at the edges.
  // For a widget of 40 by 20 it runs from 1 to 39 across and is 18 high, which gives a radius of 9
  // and round ends.
  const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
  const qreal radius = track.height() / 2;
  const QPalette& colours = palette();
  painter.setPen(QPen(colours.color(QPalette::Mid), 1));
  painter.setBrush(isChecked() ? colours.color(QPalette::Highlight) : colours.color(QPalette::Base));
  painter.drawRoundedRect(track, radius, radius);
  // The knob keeps 3 units of space inside the track. In the same 40 by 20 widget it is 18 - 6 =
  // 12 wide and starts at 1 + 3 = 4 when off and at 39 - 3 - 12 = 24 when on.
  const qreal knob = track.height() - 6;
  const qreal x = isChecked() ? track.right() - 3 - knob : track.left() + 3;
  painter.setPen(Qt::NoPen);
  painter.setBrush(isChecked() ? colours.color(QPalette::HighlightedText) : colours.color(QPalette::Text));
  painter.drawEllipse(QRectF(x, track.top() + 3, knob, knob));
}

QWidget* CreateWizardFieldView(const std::shared_ptr<WizardFieldViewModel>& field, QWidget* parent) {
  QWidget* view = nullptr;
  // The casts are tried in order and the first match wins, so a field class derived from another
  // one listed here has to be tested before its base. The switch field skips Header, as
  // BoolTemplate puts the label beside the switch.
  if (auto flag = std::dynamic_pointer_cast<editor::BoolFieldViewModel>(field)) {
    view = BoolTemplate(flag, parent);
  } else {
    view = new QWidget(parent);
    auto* stack = new QVBoxLayout(view);
    stack->setContentsMargins(0, 0, 0, 10);
    stack->setSpacing(0);
    stack->addWidget(Header(field, view));

    if (auto multiline = std::dynamic_pointer_cast<editor::MultilineFieldViewModel>(field)) {
      auto* edit = new QPlainTextEdit(view);
      edit->setObjectName(QStringLiteral("Value"));
      edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
      edit->setMinimumHeight(80);
      edit->setTabChangesFocus(true);
      WizardFieldViewModel* source = field.get();
      Follow(source, "Value", edit, [source, edit] {
        const QString text = source->Value().value_or(QString());
        if (edit->toPlainText() != text) edit->setPlainText(text);
      });
      // textChanged, unlike textEdited on a line edit, is also sent for setPlainText. The
      // comparison stops that echo, and it treats a missing value as empty text, so merely showing
      // a field with no value does not set it to an empty string.
      QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [field, edit] {
        const QString text = edit->toPlainText();
        if (field->Value().value_or(QString()) != text) field->SetValue(text);
      });
      stack->addWidget(edit);
    } else if (auto choice = std::dynamic_pointer_cast<editor::ChoiceFieldViewModel>(field)) {
      auto* box = new QComboBox(view);
      box->setObjectName(QStringLiteral("Value"));
      box->addItems(choice->Choices());
      box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      WizardFieldViewModel* source = field.get();
      Follow(source, "Value", box, [source, box] {
        // Adding the first item makes it current, so this sets -1 when the field has no value or
        // one not among the choices: the box then looks empty instead of showing a choice that the
        // field does not hold.
        const int index = source->Value() ? box->findText(*source->Value(), Qt::MatchExactly | Qt::MatchCaseSensitive)
                                          : -1;
        if (box->currentIndex() != index) box->setCurrentIndex(index);
      });
      QObject::connect(box, &QComboBox::activated, box, [field, box](int index) { field->SetValue(box->itemText(index)); });
      stack->addWidget(box);
    } else if (auto path = std::dynamic_pointer_cast<editor::PathFieldViewModel>(field)) {
      auto* row = new QHBoxLayout();
      row->setSpacing(0);
      row->addWidget(ValueLine(field, view), 1);
      auto* browse = new QPushButton(QStringLiteral("Browse\u2026"), view);
      browse->setObjectName(QStringLiteral("Browse"));
      browse->setAutoDefault(false);
      BindCommand(browse, path->Browse());
      row->addSpacing(6);
      row->addWidget(browse);
      stack->addLayout(row);
    } else if (auto secret = std::dynamic_pointer_cast<editor::SecretFieldViewModel>(field)) {
      QLineEdit* edit = ValueLine(field, view);
      // setStyle does not take ownership, so the parent is what frees the style together with the
      // edit.
      auto* mask = new MaskCharacterStyle();
      mask->setParent(edit);
      edit->setStyle(mask);
      edit->setEchoMode(QLineEdit::Password);
      stack->addWidget(edit);
    } else if (auto slider = std::dynamic_pointer_cast<editor::SliderFieldViewModel>(field)) {
      auto* row = new QHBoxLayout();
      row->setSpacing(0);
      auto* bar = new QSlider(Qt::Horizontal, view);
      bar->setObjectName(QStringLiteral("Slider"));
      // The slider moves in whole ticks of Step from Min to Max.
      const double step = slider->Step() > 0 ? slider->Step() : 0.1;
      // A step of zero or less was replaced by 0.1 above, so the division holds. From 0 to 2 in
      // steps of 0.1 there are 20 ticks; at least 1 is kept so that the bar has a range when Max
      // equals Min.
      const int ticks = std::max(1, static_cast<int>(std::lround((slider->Max() - slider->Min()) / step)));
      bar->setRange(0, ticks);
      bar->setSingleStep(1);
      bar->setPageStep(1);
      bar->setTickInterval(1);
      editor::SliderFieldViewModel* source = slider.get();
      auto* value = new QLabel(view);
      value->setObjectName(QStringLiteral("ValueText"));
      value->setMinimumWidth(36);
      value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      Follow(source, "Value", value, [source, value] { value->setText(source->Value().value_or(QString())); });
      Follow(source, "Number", bar, [source, bar, step] {
        // The reverse of the handler below: with Min 0 and step 0.1 a Number of 0.73 shows at tick
        // 7. setValue does not send actionTriggered, so the 0.73 stays in the field.
        const int tick = static_cast<int>(std::lround((source->Number() - source->Min()) / step));
        if (bar->value() != tick) bar->setValue(tick);
      });
      // Only the user's moves write the value: showing a value the ticks do not hit must not round it.
      QObject::connect(bar, &QSlider::actionTriggered, bar, [bar, slider, step](int) {
        // Twelve significant digits drop the noise of adding steps (0.30000000000000004 becomes 0.3).
        const double number = QString::number(slider->Min() + bar->sliderPosition() * step, 'g', 12).toDouble();
        // The number above is read from sliderPosition because that already holds the new place
        // when actionTriggered is sent, while value() is still the old one.
        slider->SetNumber(number);
      });
      row->addWidget(bar, 1);
      row->addSpacing(8);
      row->addWidget(value);
      stack->addLayout(row);
    } else if (auto ports = std::dynamic_pointer_cast<editor::PortListFieldViewModel>(field)) {
      auto* grid = new QGridLayout();
      grid->setHorizontalSpacing(0);
      auto* names = new QWidget(view);
      names->setObjectName(QStringLiteral("Rows"));
      auto* namesStack = new QVBoxLayout(names);
      namesStack->setContentsMargins(0, 0, 0, 0);
      namesStack->setSpacing(0);
      editor::PortListFieldViewModel* source = ports.get();
      Follow(source, "Rows", names, [source, names, namesStack] {
        // The labels start no signals of this list, so they are deleted at once, unlike the rows
        // in RowsHost. The layout does not delete widgets it gives up.
        while (QLayoutItem* item = namesStack->takeAt(0)) {
          delete item->widget();
          delete item;
        }
        for (const QString& port : source->Rows()) {
          auto* label = new QLabel(port, names);
          label->setContentsMargins(0, 1, 0, 1);
          namesStack->addWidget(label);
        }
      });
      grid->addWidget(names, 0, 0, Qt::AlignTop);
      grid->setColumnStretch(0, 1);
      auto* remove = SmallButton(kMinus, view);
      remove->setObjectName(QStringLiteral("Remove"));
      BindCommand(remove, ports->Remove());
      auto* add = SmallButton(QStringLiteral("+"), view);
      add->setObjectName(QStringLiteral("Add"));
      BindCommand(add, ports->Add());
      auto* removeCell = new QHBoxLayout();
      removeCell->setContentsMargins(6, 0, 0, 0);
      removeCell->addWidget(remove);
      auto* addCell = new QHBoxLayout();
      addCell->setContentsMargins(6, 0, 0, 0);
      addCell->addWidget(add);
      grid->addLayout(removeCell, 0, 1, Qt::AlignTop);
      grid->addLayout(addCell, 0, 2, Qt::AlignTop);
      stack->addLayout(grid);
    } else if (auto variables = std::dynamic_pointer_cast<editor::VariableListFieldViewModel>(field)) {
      QGridLayout* header = ColumnHeader(stack);
      header->addWidget(GreyLabel(QStringLiteral("Name"), view, 11), 0, 0);
      header->setColumnStretch(0, 1);
      auto* type = GreyLabel(QStringLiteral("Type"), view, 11);
      type->setFixedWidth(110);
      type->setContentsMargins(6, 0, 0, 0);
      header->addWidget(type, 0, 1);
      if (variables->AllowOptional()) {
        auto* optional = GreyLabel(QStringLiteral("Optional"), view, 11);
        optional->setObjectName(QStringLiteral("OptionalHeader"));
        optional->setContentsMargins(8, 0, 8, 0);
        header->addWidget(optional, 0, 2);
      }
      // Stands in for the remove button, which is at least 32 wide in the rows, so that the
      // stretching Name column leaves room for it in the header as well.
      header->addItem(new QSpacerItem(32, 0), 0, 3);
      stack->addWidget(RowsHost(variables->Rows(), view, [](const auto& row, QWidget* host) {
        return VariableRow(row, host);
      }));
      AddButton(QStringLiteral("+ Add variable"), variables->Add(), view, stack);
    } else if (auto outputs = std::dynamic_pointer_cast<editor::JsonPathListFieldViewModel>(field)) {
      QGridLayout* header = ColumnHeader(stack);
      auto* name = GreyLabel(QStringLiteral("Name"), view, 11);
      name->setFixedWidth(120);
      header->addWidget(name, 0, 0);
      auto* path = GreyLabel(QStringLiteral("JSONPath"), view, 11);
      path->setContentsMargins(6, 0, 0, 0);
      header->addWidget(path, 0, 1);
      header->setColumnStretch(1, 1);
      auto* type = GreyLabel(QStringLiteral("Type"), view, 11);
      type->setFixedWidth(100);
      type->setContentsMargins(6, 0, 0, 0);
      header->addWidget(type, 0, 2);
      header->addItem(new QSpacerItem(38, 0), 0, 3);
      stack->addWidget(RowsHost(outputs->Rows(), view, [](const auto& row, QWidget* host) {
        return JsonPathRow(row, host);
      }));
      AddButton(QStringLiteral("+ Add output"), outputs->Add(), view, stack);
    } else {
      // Text, number, and any kind without a template of its own: one line.
      QLineEdit* edit = ValueLine(field, view);
      // Only the text template shows the read-only state (the scope ids the wizard keeps).
      if (std::dynamic_pointer_cast<editor::TextFieldViewModel>(field)) {
        WizardFieldViewModel* source = field.get();
        Follow(source, "IsReadOnly", edit, [source, edit] { edit->setReadOnly(source->IsReadOnly()); });
      }
      stack->addWidget(edit);
    }
  }
  WizardFieldViewModel* source = field.get();
  // setVisible(true) on a widget without a parent would open it as a window of its own, so a
  // visible field needs a parent here. The raw pointer is enough, since the connection below holds
  // the field until the view is destroyed.
  Follow(source, "IsVisible", view, [source, view] { view->setVisible(source->IsVisible()); });
  // The widget keeps its field alive while it shows it.
  QObject::connect(view, &QObject::destroyed, [field] {});
  return view;
}

}  // namespace quorb::views
