// NewProjectWindow: the dialog that asks for a new project's name and parent folder.
//
// It only collects and checks the two inputs; the shell creates the project from its answer. A new window is
// built for every use and keeps nothing after it closes. UI thread only.
#pragma once

#include "app/shell/NewProjectRequest.h"

#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorb::views {

class NewProjectWindow final : public QDialog {
  Q_OBJECT

public:
  // Shows the platform's folder picker with the given title over the given window; the chosen folder's local
  // path, or none when the picker was dismissed.
  using FolderPicker = std::function<std::optional<QString>(QWidget* owner, const QString& title)>;

  // Builds the window with the focus in the name box and the destination line filled. UI thread only.
  explicit NewProjectWindow(QWidget* owner = nullptr);
  ~NewProjectWindow() override;

  // Shows a new window modally over `owner` and returns its answer: the request, or none when the user
  // cancelled or closed it. UI thread only.
  static std::optional<NewProjectRequest> Ask(QWidget* owner);

  // The answer: set by a successful "Create Project", none otherwise. UI thread only.
  const std::optional<NewProjectRequest>& Result() const noexcept { return result_; }

  // Replaces the folder picker "Browse…" opens (the platform's by default). UI thread only.
  void SetFolderPicker(FolderPicker picker) { picker_ = std::move(picker); }

  // The destination line's whole text; the label shows it cut with an ellipsis when it is too long. UI thread
  // only.
  const QString& DestinationText() const noexcept { return destination_; }

  // The error of the inputs, first match wins: an empty location, an empty name, then the scaffold's name
  // check ("Project format error: project name …"); none when both are acceptable. Thread-safe.
  static std::optional<QString> Validate(const QString& location, const QString& name);

  // "Project folder: " and the location and name joined as a path when both are set, else
  // "Choose a location and enter a project name.". Thread-safe.
  static QString DestinationFor(const QString& location, const QString& name);

  QLineEdit& ProjectNameBox() const { return *nameBox_; }
  QLineEdit& LocationBox() const { return *locationBox_; }
  QLabel& DestinationLabel() const { return *destinationLabel_; }
  QLabel& ErrorText() const { return *errorText_; }
  QPushButton& CreateButton() const { return *createButton_; }
  QPushButton& CancelButton() const { return *cancelButton_; }
  QPushButton& BrowseButton() const { return *browseButton_; }

private:
  void OnInputChanged();
  void OnBrowse();
  void OnCreate();
  void OnCancel();
  void UpdateDestination();
  void ShowDestination();

  QLineEdit* nameBox_ = nullptr;
  QLineEdit* locationBox_ = nullptr;
  QLabel* destinationLabel_ = nullptr;
  QLabel* errorText_ = nullptr;
  QPushButton* createButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QPushButton* browseButton_ = nullptr;
  QString destination_;
  std::optional<NewProjectRequest> result_;
  FolderPicker picker_;
};

}  // namespace quorb::views
