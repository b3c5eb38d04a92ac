// ObservableObject: the base of view models, announcing each property whose value changes by name.
#pragma once

#include "mvvm/Disposable.h"

#include <QObject>
#include <QString>

#include <functional>
#include <utility>

namespace quorb {

// A view model's change notifications: one signal carrying the name of the property that changed, so a view
// re-reads that property. Setters store through SetProperty, which stays silent for an equal value; computed
// properties are announced by the setters they depend on. Lives and is used on the UI thread only.
class ObservableObject : public QObject {
  Q_OBJECT

public:
  explicit ObservableObject(QObject* parent = nullptr) : QObject(parent) {}

  // Calls `onChange` with the name of every property announced from now on, until the handle is dropped.
  // UI thread only.
  [[nodiscard]] Disposable WhenAnyChanged(std::function<void(const QString&)> onChange);

  // Calls `onChange` whenever the property `name` is announced, until the handle is dropped. UI thread only.
  [[nodiscard]] Disposable WhenChanged(const QString& name, std::function<void()> onChange);

signals:
  // `name` is the property's name as the view model spells it ("Status", "StatusTip").
  void PropertyChanged(const QString& name);

protected:
  // Stores `value` in `field` and announces `name` when they differ. Returns whether it changed.
  template <class T, class U>
  bool SetProperty(T& field, U&& value, const char* name) {
    if (field == value) return false;
    field = std::forward<U>(value);
    Announce(name);
    return true;
  }

  // Announces the property `name`.
  void Announce(const char* name) { emit PropertyChanged(QString::fromLatin1(name)); }
};

}  // namespace quorb
