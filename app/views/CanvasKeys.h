// CanvasKeys: which editor action a key press on the node canvas stands for, and the plain-text clipboard the
// canvas copies graph selections through.
#pragma once

#include <QString>
#include <Qt>

#include <optional>

namespace quorb::views {

// What a key press on the canvas asks of the active editor.
enum class CanvasKeyAction { None, Undo, Redo, Copy, Cut, Paste, SelectAll, Delete };

// The canvas's key table. "Ctrl" is Control or Meta, either one; keys are matched by key code, so Shift does
// not change the letter. Checked in this order: Ctrl+Shift+Z redoes; without Ctrl only Backspace or Delete
// with no modifier at all deletes; with Ctrl the letter decides (Z undo, Y redo, C copy, X cut, V paste,
// A select all) and Alt is not looked at. The keypad flag is not a modifier. Anything else is None and the
// key stays unhandled. Thread-safe.
CanvasKeyAction CanvasKeyActionFor(int key, Qt::KeyboardModifiers modifiers);

// The system clipboard as the canvas uses it: plain text only. Tests replace it with a clipboard that refuses.
class IPlainTextClipboard {
public:
  virtual ~IPlainTextClipboard() = default;
  // Places `text` on the clipboard; true once the clipboard holds it. UI thread only.
  virtual bool Place(const QString& text) = 0;
  // The clipboard's plain text, or none when it holds no text. UI thread only.
  virtual std::optional<QString> Text() const = 0;
};

// The application's clipboard (QGuiApplication::clipboard()). UI thread only.
class SystemPlainTextClipboard final : public IPlainTextClipboard {
public:
  bool Place(const QString& text) override;
  std::optional<QString> Text() const override;
};

}  // namespace quorb::views
