// ObservableObject: subscriptions to a view model's property notifications as disposable handles.
#include "mvvm/ObservableObject.h"

namespace quorb {

Disposable ObservableObject::WhenAnyChanged(std::function<void(const QString&)> onChange) {
  auto connection = connect(this, &ObservableObject::PropertyChanged, this, std::move(onChange));
  return Disposable([connection] { QObject::disconnect(connection); });
}

Disposable ObservableObject::WhenChanged(const QString& name, std::function<void()> onChange) {
  auto connection = connect(this, &ObservableObject::PropertyChanged, this,
                            [name, onChange = std::move(onChange)](const QString& changed) {
                              if (changed == name) onChange();
                            });
  return Disposable([connection] { QObject::disconnect(connection); });
}

}  // namespace quorb
