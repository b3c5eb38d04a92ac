// The canvas's key table and the system plain-text clipboard.
#include "app/views/CanvasKeys.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace quorb::views {

CanvasKeyAction CanvasKeyActionFor(int key, Qt::KeyboardModifiers modifiers) {
  // Keypad keys carry a flag of their own; it says where the key is, not what is held.
  modifiers &= ~Qt::KeyboardModifiers(Qt::KeypadModifier | Qt::GroupSwitchModifier);
  const bool ctrl = modifiers & (Qt::ControlModifier | Qt::MetaModifier);
  const bool shift = modifiers & Qt::ShiftModifier;
  if (ctrl && shift && key == Qt::Key_Z) return CanvasKeyAction::Redo;
  if (!ctrl) {
    const bool erase = key == Qt::Key_Delete || key == Qt::Key_Backspace;
    return erase && modifiers == Qt::NoModifier ? CanvasKeyAction::Delete : CanvasKeyAction::None;
  }
  switch (key) {
    case Qt::Key_Z: return CanvasKeyAction::Undo;
    case Qt::Key_Y: return CanvasKeyAction::Redo;
    case Qt::Key_C: return CanvasKeyAction::Copy;
    case Qt::Key_X: return CanvasKeyAction::Cut;
    case Qt::Key_V: return CanvasKeyAction::Paste;
    case Qt::Key_A: return CanvasKeyAction::SelectAll;
    default: return CanvasKeyAction::None;
  }
}

bool SystemPlainTextClipboard::Place(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  clipboard->setText(text, QClipboard::Clipboard);
  // Setting cannot fail visibly; reading back tells whether the platform took it.
  return clipboard->text(QClipboard::Clipboard) == text;
}

std::optional<QString> SystemPlainTextClipboard::Text() const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
  if (!data || !data->hasText()) return std::nullopt;
  return data->text();
}

}  // namespace quorb::views
