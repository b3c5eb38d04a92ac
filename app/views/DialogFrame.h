// DialogFrame: the frame the settings and flow-variables dialogs share — title, icon, size, and a Close footer.
#pragma once

#include <QString>

class QDialog;
class QPushButton;
class QVBoxLayout;

namespace quorb::views {

// Gives `dialog` the shared frame: `objectName`, the window title `title`, the application icon, a size grip
// and a first size of 560 × 460. Returns the dialog's top-to-bottom layout, without margins or spacing, for
// its content. UI thread only.
QVBoxLayout* BuildDialogFrame(QDialog& dialog, const QString& objectName, const QString& title);

// Adds to `dock` a footer under a thin line holding a right-aligned "Close" button, at least 90 wide and never
// the default, that closes `dialog`. Returns the button. UI thread only.
QPushButton* AddCloseFooter(QDialog& dialog, QVBoxLayout& dock);

}  // namespace quorb::views
