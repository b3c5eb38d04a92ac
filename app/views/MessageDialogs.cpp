// MessageDialogs: small code-built modal questions, sized to their content and centred on their owner.
#include "app/views/MessageDialogs.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace quorb::views {
namespace {

constexpr int kMargin = 16;
constexpr int kSpacing = 12;
constexpr int kMaxContentWidth = 480;
constexpr int kButtonWidth = 90;

// A dialog whose layout fixes its size to the content, so it cannot be resized.
std::unique_ptr<QDialog> NewQuestion(QWidget* owner, const QString& title, QVBoxLayout*& stack) {
  auto dialog = std::make_unique<QDialog>(owner);
  dialog->setWindowTitle(title);
  dialog->setModal(true);
  stack = new QVBoxLayout(dialog.get());
  stack->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  stack->setSpacing(kSpacing);
  stack->setSizeConstraint(QLayout::SetFixedSize);
  return dialog;
}

QLabel* WrappedMessage(QDialog& dialog, const QString& message) {
  auto* text = new QLabel(message, &dialog);
  text->setObjectName(QStringLiteral("Message"));
  text->setWordWrap(true);
  text->setMaximumWidth(kMaxContentWidth - 2 * kMargin);
  return text;
}

QPushButton* NewButton(QDialog& dialog, const QString& text, int minimumWidth) {
  auto* button = new QPushButton(text, &dialog);
  button->setMinimumWidth(minimumWidth);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

SaveDiscardCancel PromptUnsaved(QWidget* owner) {
  QVBoxLayout* stack = nullptr;
  auto dialog = NewQuestion(owner, QStringLiteral("Unsaved changes"), stack);
  auto* text = new QLabel(QStringLiteral("Save changes to the current flow before continuing?"), dialog.get());
  text->setObjectName(QStringLiteral("Message"));
  stack->addWidget(text);
  auto* row = new QHBoxLayout();
  row->setSpacing(0);
  // Closing by the frame leaves the answer at Cancel.
  SaveDiscardCancel answer = SaveDiscardCancel::Cancel;
  for (const auto& [label, value] : {std::pair{QStringLiteral("Save"), SaveDiscardCancel::Save},
                                     std::pair{QStringLiteral("Discard"), SaveDiscardCancel::Discard},
                                     std::pair{QStringLiteral("Cancel"), SaveDiscardCancel::Cancel}}) {
    auto* button = NewButton(*dialog, label, kButtonWidth);
    auto* cell = new QHBoxLayout();
    cell->setContentsMargins(4, 4, 4, 4);
    cell->addWidget(button);
    row->addLayout(cell);
    QObject::connect(button, &QPushButton::clicked, dialog.get(), [&answer, value = value, d = dialog.get()] {
      answer = value;
      d->accept();
    });
  }
  stack->addLayout(row);
  dialog->exec();
  return answer;
}

void ShowMessage(QWidget* owner, const QString& title, const QString& message) {
  QVBoxLayout* stack = nullptr;
  auto dialog = NewQuestion(owner, title, stack);
  stack->addWidget(WrappedMessage(*dialog, message));
  auto* ok = NewButton(*dialog, QStringLiteral("OK"), kButtonWidth);
  // Enter closes it as Escape does: OK is the only answer.
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, dialog.get(), &QDialog::accept);
  stack->addWidget(ok, 0, Qt::AlignRight);
  dialog->exec();
}

bool Confirm(QWidget* owner, const QString& title, const QString& message, const QString& confirmText) {
  QVBoxLayout* stack = nullptr;
  auto dialog = NewQuestion(owner, title, stack);
  // The fixed-size layout overrides a minimum on the dialog itself, so the text carries the 360.
  QLabel* text = WrappedMessage(*dialog, message);
  text->setMinimumWidth(360 - 2 * kMargin);
  stack->addWidget(text);
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  row->addStretch(1);
  // QDialog's own Escape handling rejects, which answers false like "Cancel".
  auto* cancel = NewButton(*dialog, QStringLiteral("Cancel"), kButtonWidth);
  auto* confirm = NewButton(*dialog, confirmText, 100);
  confirm->setDefault(true);
  QObject::connect(cancel, &QPushButton::clicked, dialog.get(), &QDialog::reject);
  QObject::connect(confirm, &QPushButton::clicked, dialog.get(), &QDialog::accept);
  row->addWidget(cancel);
  row->addWidget(confirm);
  stack->addLayout(row);
  return dialog->exec() == QDialog::Accepted;
}

}  // namespace quorb::views
