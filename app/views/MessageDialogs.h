// MessageDialogs: the small modal questions the main window builds in code — unsaved changes, a message, a
// confirmation.
#pragma once

#ifndef Q_MOC_RUN
#include "app/shell/ShellViewModel.h"
#endif

#include <QString>

class QWidget;

namespace quorb::views {

// "Unsaved changes": Save, Discard, Cancel from left to right, none of them a default; closing the window
// answers Cancel. Returns once answered. UI thread only.
SaveDiscardCancel PromptUnsaved(QWidget* owner);

// A message window titled `title` with the wrapped `message` (at most 480 wide) and one "OK" button on the
// right, the default button: Enter and Escape both close it. Returns when the window has closed. UI thread only.
void ShowMessage(QWidget* owner, const QString& title, const QString& message);

// A confirmation titled `title`: the wrapped `message`, then "Cancel" (Escape) and `confirmText` (Enter) on
// the right. True only for the confirm button; closing the window answers false. UI thread only.
bool Confirm(QWidget* owner, const QString& title, const QString& message, const QString& confirmText);

}  // namespace quorb::views
