// ObservableObject: the base of view models, announcing each property whose value changes by name.
#pragma once

#include "mvvm/Disposable.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quorb {

// A view model's change notifications: one signal carrying the name of the property that changed, so a view
// re-reads that property. Setters store through SetProperty, which stays silent for an equal value; computed
// properties are announced by the setters they depend on, and only when their value changes. Watchers of one
// property tied to a context object are kept apart from the signal, so an object announcing many properties
// does not visit them for the others. Lives and is used on the UI thread only.
class ObservableObject : public QObject {
  Q_OBJECT

public:
  explicit ObservableObject(QObject* parent = nullptr) : QObject(parent) {}

  // Calls `onChange` with the name of every property announced from now on, until the handle is dropped.
  // UI thread only.
  [[nodiscard]] Disposable WhenAnyChanged(std::function<void(const QString&)> onChange);

  // Calls `onChange` whenever the property `name` is announced, until the handle is dropped. UI thread only.
  [[nodiscard]] Disposable WhenChanged(const QString& name, std::function<void()> onChange);

  // Calls `onChange` whenever the property `name` is announced, after the signal's receivers, until `context`
  // is destroyed. Only announcements of `name` visit it, and only those made through Announce (a bare emit
  // of the signal reaches the signal's receivers alone). UI thread only.
  void WhenChanged(const QString& name, QObject* context, std::function<void()> onChange);

signals:
  // `name` is the property's name as the view model spells it ("Status", "StatusTip").
  void PropertyChanged(const QString& name);

protected:
  // Stores `value` in `field` and announces `name` when they differ. Returns whether it changed. `name` is a
  // string literal.
  template <class T, class U>
  bool SetProperty(T& field, U&& value, const char* name) {
    if (field == value) return false;
    field = std::forward<U>(value);
    Announce(name);
    return true;
  }

  // Announces the property `name` (a string literal) to the signal's receivers and its watchers.
  void Announce(const char* name);

private:
  struct Watcher {
    std::uint64_t id;
    QString name;
    QPointer<QObject> context;
    std::shared_ptr<const std::function<void()>> onChange;
  };

  void RemoveWatcher(std::uint64_t id);
  void NotifyWatchers(const QString& name);

  std::vector<Watcher> watchers_;
  std::uint64_t nextWatcher_ = 1;
};

}  // namespace quorb
