// The secrets page: store calls on the pool, their outcomes posted to the UI thread.
#include "app/shell/SecretsSettingsViewModel.h"

#include "core/abstractions/IProcessHost.h"
#include "core/concurrency/WorkerPool.h"
#include "mvvm/Detached.h"
#include "mvvm/UiDispatcher.h"
#include "secrets/CredentialStore.h"

#include <algorithm>
#include <typeinfo>
#include <utility>

namespace quorb {

// Shared with the pool's part of every store call. `page` is cleared when the page goes; it is read and
// cleared on the UI thread only.
struct SecretsSettingsViewModel::Shared {
  // Shared ownership: a call still running on the pool keeps the store alive after the page has
  // gone.
  std::shared_ptr<IPlatformSecretStore> store;
  IUiDispatcher& ui;
  SecretsSettingsViewModel* page = nullptr;
};

namespace {

// The failures a store is expected to give, by their exact kind: the page shows them and goes on.
bool IsStoreFailure(const std::exception_ptr& error) {
  // The type is compared through typeid on the polymorphic base, so a class derived from
  // SecretStoreException does not match and counts as unexpected.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return typeid(e) == typeid(SecretStoreException) || typeid(e) == typeid(PlatformNotSupportedError);
  } catch (...) {
    return false;
  }
}

// Runs `call`; an expected store failure is returned, any other error propagates.
template <class F>
std::exception_ptr Expecting(F&& call) {
  try {
    call();
  } catch (...) {
    std::exception_ptr error = std::current_exception();
    // The handler inside IsStoreFailure has ended by now, so this bare throw passes on the error
    // of `call` itself.
    if (!IsStoreFailure(error)) throw;
    return error;
  }
  return nullptr;
}

// Spelled out as ranges because QChar's own letter test accepts other scripts too: é (U+00E9) is a
// letter there but not here.
bool IsAsciiLetterOrDigit(QChar c) {
  const char16_t u = c.unicode();
  return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9');
}

}  // namespace

SecretsSettingsViewModel::SecretsSettingsViewModel(std::shared_ptr<IPlatformSecretStore> store, bool canManageSecrets,
                                                   IUiDispatcher& ui, WorkerPool& pool)
    : shared_(std::make_shared<Shared>(Shared{std::move(store), ui, this})),
      pool_(pool),
      canManageSecrets_(canManageSecrets),
      saveCommand_(ui, [this](const Unit&, Completion completion) { StartSave(std::move(completion)); }, &canSave_),
      deleteCommand_(ui, [this](const QString& name, Completion completion) { StartDelete(name, std::move(completion)); }) {
  // Reached by errors handed to Completion::Fail, the kinds Expecting lets through. Expected store
  // failures are posted as a message, and their command ends with Succeed.
  auto showFailure = [this](std::exception_ptr error) { SetErrorMessage(Describe(error)); };
  saveCommand_.SetFailureHandler(showFailure);
  deleteCommand_.SetFailureHandler(showFailure);
}

// Clears `page` first, so outcomes already posted find no page when they run. The first list has
// its own stop source and is cancelled by Deactivate; saves and deletes hold tokens of
// `lifetime_`.
SecretsSettingsViewModel::~SecretsSettingsViewModel() {
  shared_->page = nullptr;
  Deactivate();
  lifetime_.request_stop();
}

// One matching character is enough: "-a-" passes, while "", "--" and "é" do not.
bool SecretsSettingsViewModel::IsValidName(const QString& name) {
  for (QChar c : name) {
    if (IsAsciiLetterOrDigit(c)) return true;
  }
  return false;
}

QString SecretsSettingsViewModel::Describe(std::exception_ptr error) {
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      if (typeid(e) == typeid(PlatformNotSupportedError)) {
        return QStringLiteral("Secret storage isn\u2019t available on this platform.");
      }
      if (typeid(e) == typeid(SecretStoreException)) return QString::fromStdString(e.what());
    } catch (...) {
    }
  }
  return QStringLiteral("Could not complete the operation.");
}

// An unchanged name returns early. Otherwise the preview is derived again, with EnvVarName asked
// just for valid names, and the save command's state follows.
void SecretsSettingsViewModel::SetNewName(const QString& name) {
  if (!SetProperty(newName_, name, "NewName")) return;
  const QString preview =
      IsValidName(newName_) ? QString::fromStdString(CredentialStore::EnvVarName(newName_.toStdString())) : QString();
  SetProperty(envVarPreview_, preview, "EnvVarPreview");
  RefreshCanSave();
}

void SecretsSettingsViewModel::SetNewValue(const QString& value) {
  if (SetProperty(newValue_, value, "NewValue")) RefreshCanSave();
}

void SecretsSettingsViewModel::RefreshCanSave() {
  // Blankness is judged on a trimmed copy, so three spaces keep saving disabled, but the value
  // goes to the store as typed, outer spaces included.
  canSave_.Set(isLoaded_ && IsValidName(newName_) && !newValue_.trimmed().isEmpty());
}

void SecretsSettingsViewModel::Activate() {
  if (activation_) return;
  activation_.emplace();
  RefreshNamesAsync(activation_->get_token(), true);
}

void SecretsSettingsViewModel::Deactivate() {
  if (!activation_) return;
  // Stop is requested before the reset, because destroying a stop_source does not cancel the
  // tokens taken from it. The empty optional lets Activate start again.
  activation_->request_stop();
  activation_.reset();
}

void SecretsSettingsViewModel::RefreshNamesAsync(std::stop_token cancellation, bool markLoaded, RefreshDone done) {
  RunDetached(pool_, "Listing the stored secrets",
              [shared = shared_, cancellation = std::move(cancellation), markLoaded, done = std::move(done)] {
                // With a `done`, the error goes to it and is not thrown again; without one it is
                // rethrown for the detached wrapper. One failure is thus reported in one place.
                std::exception_ptr failure;
                try {
                  ListAndPost(shared, cancellation, markLoaded);
                } catch (...) {
                  failure = std::current_exception();
                }
                if (done) {
                  done(failure);
                } else if (failure) {
                  std::rethrow_exception(failure);  // logged by the detached wrapper
                }
              });
}

// Cancellation is tested twice: before posting, and again on the UI thread, since Deactivate may
// run between the two. `page` is read there too, the thread on which the destructor clears it.
void SecretsSettingsViewModel::ListAndPost(const std::shared_ptr<Shared>& shared, std::stop_token cancellation,
                                           bool markLoaded) {
  std::vector<std::string> names;
  std::exception_ptr error = Expecting([&] { names = shared->store->ListCheckedAsync(cancellation); });
  if (cancellation.stop_requested()) return;
  shared->ui.Post([shared, cancellation, markLoaded, names = std::move(names), error] {
    if (shared->page == nullptr || cancellation.stop_requested()) return;
    shared->page->ApplyNames(names, error, markLoaded);
  });
}

// The old names go in both cases, so a failed list leaves the page empty with a message. IsLoaded
// is set after an error as well, which lets the user save although the names could not be read. A
// successful list leaves an earlier message standing.
void SecretsSettingsViewModel::ApplyNames(const std::vector<std::string>& names, std::exception_ptr error,
                                          bool markLoaded) {
  names_.Clear();
  if (error) {
    SetErrorMessage(Describe(error));
  } else {
    std::vector<QString> listed;
    listed.reserve(names.size());
    for (const std::string& name : names) listed.push_back(QString::fromStdString(name));
    names_.AppendRange(std::move(listed));
  }
  if (markLoaded && SetProperty(isLoaded_, true, "IsLoaded")) RefreshCanSave();
}

// Emptying the name also empties the preview, and both setters refresh the save command, which
// ends up disabled until something is typed again.
void SecretsSettingsViewModel::ApplySaved() {
  SetErrorMessage(std::nullopt);
  SetNewName(QString());
  SetNewValue(QString());
  SetShowValue(false);
}

void SecretsSettingsViewModel::StartSave(Completion completion) {
  const QString name = newName_;
  // Refusing the overwrite counts as success for the command: nothing is stored, no message
  // appears and the typed fields stay for another try.
  if (std::find(names_.begin(), names_.end(), name) != names_.end() && !confirmOverwrite_.Handle(name)) {
    completion.Succeed();
    return;
  }
  RunDetached(pool_, "Saving a secret",
              [shared = shared_, token = lifetime_.get_token(), name = name.toStdString(), value = newValue_.toStdString(),
               completion]() mutable {
                try {
                  const std::exception_ptr error = Expecting([&] { shared->store->StoreAsync(name, value, token); });
                  // The value has served its one purpose; this copy goes now, not with the task.
                  value.assign(value.size(), '\0');
                  value.clear();
                  if (error) {
                    shared->ui.Post([shared, error] {
                      if (shared->page) shared->page->SetErrorMessage(Describe(error));
                    });
                  } else {
                    shared->ui.Post([shared] {
                      if (shared->page) shared->page->ApplySaved();
                    });
                    // Posted after ApplySaved, which clears the message; in the other order an
                    // error from this list would be wiped away.
                    ListAndPost(shared, token, false);
                  }
                  completion.Succeed();
                } catch (...) {
                  completion.Fail(std::current_exception());
                }
              });
}

// One posted step covers both outcomes: a failure sets the message and success clears the previous
// one. The names are listed again after success only, since a failed delete has nothing new to
// show.
void SecretsSettingsViewModel::StartDelete(const QString& name, Completion completion) {
  RunDetached(pool_, "Deleting a secret",
              [shared = shared_, token = lifetime_.get_token(), name = name.toStdString(), completion] {
                try {
                  const std::exception_ptr error = Expecting([&] { shared->store->DeleteAsync(name, token); });
                  shared->ui.Post([shared, error] {
                    if (shared->page == nullptr) return;
                    std::optional<QString> message;
                    if (error) message = Describe(error);
                    shared->page->SetErrorMessage(std::move(message));
                  });
                  if (!error) ListAndPost(shared, token, false);
                  completion.Succeed();
                } catch (...) {
                  completion.Fail(std::current_exception());
                }
              });
}

}  // namespace quorb
