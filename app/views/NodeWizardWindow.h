// NodeWizardWindow: the modal dialog in which a node's parameters are filled in when it is added or edited.
#pragma once

// The meta-object compiler reads only the class below; the engine's headers use language features it
// does not parse.
#ifndef Q_MOC_RUN
#include "editor/NodeWizardViewModel.h"
#include "mvvm/Disposable.h"
#endif

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quorb::views {

// Lays out its wizard: title, description, one widget per field (a hidden field takes no room), the
// inner-flow button on the left and "Cancel" and the primary button on the right. It closes itself when one
// of the wizard's three commands has run — true for the primary and the inner-flow buttons, false for
// "Cancel" — and closing it by the frame gives false too. Escape does nothing: a half-filled node is not
// thrown away by a stray key. The primary button is enabled only while the wizard is valid, and fields whose
// value is not acceptable are marked, so a value outside its rules never reaches the graph.
// It answers the wizard's file requests with a one-file open picker titled "Choose file".
//
// Made anew for each add or edit, shown once modally; holds its wizard while it is set. UI thread only.
class NodeWizardWindow final : public QDialog {
  Q_OBJECT

public:
  static constexpr int kWidth = 600;
  static constexpr int kHeight = 600;

  // Asks for one file with the dialog as owner; the chosen path, or none.
  using FilePicker = std::function<std::optional<QString>(QWidget& owner)>;

  explicit NodeWizardWindow(QWidget* owner = nullptr);
  ~NodeWizardWindow() override;

  // Shows `wizard` (null: nothing) and wires its commands and file requests, after dropping the wiring of
  // the wizard shown before. UI thread only.
  void SetDataContext(std::shared_ptr<editor::NodeWizardViewModel> wizard);
  const std::shared_ptr<editor::NodeWizardViewModel>& DataContext() const noexcept { return wizard_; }

  // Replaces the file picker (the platform's, titled "Choose file", by default). UI thread only.
  void SetFilePicker(FilePicker picker) { picker_ = std::move(picker); }

  // The standard picker: a one-file open dialog titled "Choose file" over `owner`. UI thread only.
  static std::optional<QString> PickOneFile(QWidget& owner);

  // The answer after exec(): true only when the primary or the inner-flow button ended it. UI thread only.
  bool Result() const { return result() == QDialog::Accepted; }

  // The parts, for tests. UI thread only.
  QLabel& TitleText() const { return *title_; }
  QLabel& DescriptionText() const { return *description_; }
  QWidget& FieldsHost() const { return *fieldsHost_; }
  QScrollArea& FieldsScroller() const { return *scroller_; }
  QPushButton& InnerFlowButton() const { return *innerFlowButton_; }
  QPushButton& CancelButton() const { return *cancelButton_; }
  QPushButton& PrimaryButton() const { return *primaryButton_; }

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  void ClearFields();
  void CloseWith(bool result);

  std::shared_ptr<editor::NodeWizardViewModel> wizard_;
  DisposableBag wiring_;
  FilePicker picker_ = &NodeWizardWindow::PickOneFile;
  QLabel* title_;
  QLabel* description_;
  QScrollArea* scroller_;
  QWidget* fieldsHost_;
  QVBoxLayout* fields_;
  QPushButton* innerFlowButton_;
  QPushButton* cancelButton_;
  QPushButton* primaryButton_;
};

}  // namespace quorb::views
