// NodeRunInputsWindow: the node's input rows inside the shared run-inputs dialog frame.
#include "app/views/NodeRunInputsWindow.h"

#include <QGridLayout>
#include <QLabel>

namespace quorb::views {

// Builds one row per input when the dialog is constructed, then keeps each text box and its row's
// value in step both ways: typing writes to the row, and a change to the row's value writes back
// to the box. With null inputs the frame stays without rows.
NodeRunInputsWindow::NodeRunInputsWindow(std::shared_ptr<editor::NodeRunInputsViewModel> inputs, QWidget* owner)
    : RunInputsDialog(owner, QStringLiteral("Run this node"),
                      QStringLiteral("Edit the inputs and run just this node. Values are text."), kMinimumWidth),
      inputs_(std::move(inputs)) {
  if (inputs_ == nullptr) return;
  Heading().setText(inputs_->Title());
  for (const auto& row : inputs_->Rows()) AddRow(MakeRow(row));
}

// The row handlers hold bare pointers to the text boxes, so they are dropped before the base
// destructor deletes those boxes.
NodeRunInputsWindow::~NodeRunInputsWindow() { bindings_.Dispose(); }

QWidget* NodeRunInputsWindow::MakeRow(const std::shared_ptr<editor::NodeRunInputRow>& row) {
  auto* widget = new QWidget(&RowsHost());
  auto* grid = new QGridLayout(widget);
  grid->setContentsMargins(0, 2, 0, 2);
  grid->setHorizontalSpacing(0);

  auto* name = new QLabel(row->Name(), widget);
  name->setObjectName("Name");
  name->setFixedWidth(120);
  grid->addWidget(name, 0, 0, Qt::AlignVCenter);

  auto* value = new RunInputTextBox(widget);
  value->setObjectName("Value");
  value->setPlainText(row->Value());
  grid->addWidget(value, 0, 1);
  grid->setColumnStretch(1, 1);

  editor::NodeRunInputRow* source = row.get();
  connect(value, &QTextEdit::textChanged, widget, [source, value] { source->SetValue(value->toPlainText()); });
  bindings_.Add(row->WhenChanged("Value", [source, value] {
    // Typing sets the row's value, and the resulting notification finds equal text and stops here;
    // an unconditional setPlainText would reset the cursor and the undo history.
    if (value->toPlainText() != source->Value()) value->setPlainText(source->Value());
  }));
  return widget;
}

}  // namespace quorb::views
