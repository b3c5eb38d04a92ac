// SecretsSettingsViewModel: the secrets page, listing the stored secret names and adding, overwriting and
// deleting secrets in the desktop secret store; SettingsViewModel: the settings dialog that hosts it.
//
// A new one is made for each opening of the settings dialog and lives as long as the dialog. Its properties,
// Names and commands belong to the UI thread. Every store call runs on the worker pool, and everything that
// follows from one is posted back to the UI thread, never made on the pool thread; the pool's part holds the
// store and the dispatcher but nothing of the view model, so a dialog closed while a call runs simply finds
// nothing to update. The store serializes its own writes; the page adds no lock.
//
// Secret values are write-only: a value exists only in NewValue while the user types it, goes to the store
// once and is emptied when the store has taken it. Names are read from the store's list, never a value; no
// text the page shows, no error and no log line holds a value.
#pragma once

#include "core/abstractions/IPlatformSecretStore.h"
#include "mvvm/Command.h"
#include "mvvm/Interaction.h"
#include "mvvm/ObservableList.h"
#include "mvvm/ObservableObject.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quorb {

class IUiDispatcher;
class WorkerPool;

// Announces "ShowValue", "IsLoaded", "NewName", "NewValue", "ErrorMessage" and "EnvVarPreview"; Names
// announces itself.
class SecretsSettingsViewModel final : public ObservableObject {
public:
  // Called on a pool thread when a refresh has posted its outcome, with null, or with an error the page does
  // not expect of a store.
  using RefreshDone = std::function<void(std::exception_ptr error)>;

  // Over `store`; `canManageSecrets` lets the page add and delete (the application always passes true). The
  // dispatcher and the pool must outlive the view model. UI thread only.
  SecretsSettingsViewModel(std::shared_ptr<IPlatformSecretStore> store, bool canManageSecrets, IUiDispatcher& ui,
                           WorkerPool& pool);
  // Cancels the first list if it still runs and every pending save and delete refresh. UI thread only.
  ~SecretsSettingsViewModel() override;

  // True when the name is not empty and holds at least one ASCII letter or digit. Thread-safe.
  static bool IsValidName(const QString& name);
  // The text the page shows for a failure: "Secret storage isn’t available on this platform." for the
  // platform's unsupported-operation error, the store error's own message for SecretStoreException, and
  // "Could not complete the operation." for anything else (derived kinds included) and for null.
  // Thread-safe.
  static QString Describe(std::exception_ptr error);

  bool CanManageSecrets() const noexcept { return canManageSecrets_; }
  bool ShowValue() const noexcept { return showValue_; }
  // UI thread only.
  void SetShowValue(bool show) { SetProperty(showValue_, show, "ShowValue"); }
  // True once the first list after activation was applied, with names or with an error. UI thread only.
  bool IsLoaded() const noexcept { return isLoaded_; }
  // The stored names in the store's order. UI thread only.
  const ObservableList<QString>& Names() const noexcept { return names_; }

  const QString& NewName() const noexcept { return newName_; }
  // Stores the name as typed (not trimmed) and derives EnvVarPreview. UI thread only.
  void SetNewName(const QString& name);
  const QString& NewValue() const noexcept { return newValue_; }
  // UI thread only.
  void SetNewValue(const QString& value);
  // The last failure's text; none hides it. UI thread only.
  const std::optional<QString>& ErrorMessage() const noexcept { return errorMessage_; }
  // The environment variable that overrides a secret named NewName, or empty for an invalid name.
  // UI thread only.
  const QString& EnvVarPreview() const noexcept { return envVarPreview_; }

  // Stores NewName = NewValue, asking ConfirmOverwrite first when the name is listed (exact case). Enabled
  // once loaded, for a valid name and a value that is not blank. UI thread only.
  AsyncCommand<Unit>& SaveCommand() noexcept { return saveCommand_; }
  // Deletes the named secret, without asking. UI thread only.
  AsyncCommand<QString>& DeleteCommand() noexcept { return deleteCommand_; }
  // Asks whether the named secret may be overwritten; true overwrites. Answered by the settings window.
  Interaction<QString, bool>& ConfirmOverwrite() noexcept { return confirmOverwrite_; }

  // The view became active: starts the first list under a new cancellation that Deactivate cancels. Does
  // nothing while already active. UI thread only.
  void Activate();
  // The view left the screen: cancels the list started by Activate; what it finds is not applied. UI thread only.
  void Deactivate();

  // Lists the names on the pool and posts them (or the list's error) to the UI thread, then calls `done` on the
  // pool thread. Nothing is posted when `cancellation` is stopped before, and nothing applied when it is
  // stopped before the posted work runs. `markLoaded` sets IsLoaded with the result. UI thread only.
  void RefreshNamesAsync(std::stop_token cancellation, bool markLoaded, RefreshDone done = {});

private:
  struct Shared;

  // The pool's part of a refresh: lists and posts the outcome. Throws what the page does not expect.
  static void ListAndPost(const std::shared_ptr<Shared>& shared, std::stop_token cancellation, bool markLoaded);
  void ApplyNames(const std::vector<std::string>& names, std::exception_ptr error, bool markLoaded);
  void ApplySaved();
  void SetErrorMessage(std::optional<QString> message) { SetProperty(errorMessage_, std::move(message), "ErrorMessage"); }
  void RefreshCanSave();
  void StartSave(Completion completion);
  void StartDelete(const QString& name, Completion completion);

  std::shared_ptr<Shared> shared_;  // what the pool's part uses: store, dispatcher, the page's liveness
  WorkerPool& pool_;
  bool canManageSecrets_;
  bool showValue_ = false;
  bool isLoaded_ = false;
  ObservableList<QString> names_;
  QString newName_;
  QString newValue_;
  std::optional<QString> errorMessage_;
  QString envVarPreview_;
  std::optional<std::stop_source> activation_;
  std::stop_source lifetime_;  // the commands' cancellation: stopped when the page goes
  ObservableValue<bool> canSave_{false};
  Interaction<QString, bool> confirmOverwrite_;
  AsyncCommand<Unit> saveCommand_;
  AsyncCommand<QString> deleteCommand_;
};

// The settings dialog's data context: the secrets page. UI thread only.
class SettingsViewModel final : public ObservableObject {
public:
  explicit SettingsViewModel(std::shared_ptr<SecretsSettingsViewModel> secrets) : secrets_(std::move(secrets)) {}

  SecretsSettingsViewModel& Secrets() const noexcept { return *secrets_; }

private:
  std::shared_ptr<SecretsSettingsViewModel> secrets_;
};

}  // namespace quorb
