// The frame the settings and flow-variables dialogs share.
#include "app/views/DialogFrame.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorb::views {

// Prepares a dialog's name, title, icon and first size and gives it an edge-to-edge vertical
// layout for the caller to fill. AddCloseFooter appends to the layout it is given, so call it
// after adding the content if the footer is to sit at the bottom.
QVBoxLayout* BuildDialogFrame(QDialog& dialog, const QString& objectName, const QString& title) {
  dialog.setObjectName(objectName);
  dialog.setWindowTitle(title);
  dialog.setWindowIcon(QIcon(QStringLiteral(":/Assets/quorb.png")));
  dialog.setSizeGripEnabled(true);
  dialog.resize(560, 460);
  auto* dock = new QVBoxLayout(&dialog);
  dock->setContentsMargins(0, 0, 0, 0);
  dock->setSpacing(0);
  return dock;
}

QPushButton* AddCloseFooter(QDialog& dialog, QVBoxLayout& dock) {
  auto* footer = new QFrame(&dialog);
  footer->setObjectName(QStringLiteral("Footer"));
  footer->setStyleSheet(QStringLiteral("QFrame#Footer { border: none; border-top: 1px solid #33000000; }"));
  auto* row = new QHBoxLayout(footer);
  row->setContentsMargins(12, 8, 12, 8);
  row->addStretch(1);
  auto* close = new QPushButton(QStringLiteral("Close"), footer);
  close->setMinimumWidth(90);
  // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
  // Close.
  close->setAutoDefault(false);
  row->addWidget(close);
  dock.addWidget(footer);
  QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::close);
  return close;
}

}  // namespace quorb::views
