// ObservableObject: property announcements, subscriptions to them as disposable handles, and watchers of one
// property.
#include "mvvm/ObservableObject.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quorb {

namespace {

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
};

// The names as strings, made once per thread: a run refresh announces thousands of properties, and building
// each name anew costs an allocation per announcement.
const QString& NameOf(const char* name) {
  thread_local std::unordered_map<std::string, QString, NameHash, std::equal_to<>> names;
  const std::string_view key(name);
  auto found = names.find(key);
  if (found == names.end()) found = names.emplace(std::string(key), QString::fromLatin1(key)).first;
  return found->second;
}

bool SameName(const QString& a, const QString& b) {
  if (a.size() != b.size()) return false;
  return a.constData() == b.constData() || a == b;
}

}  // namespace

void ObservableObject::Announce(const char* name) {
  const QString& property = NameOf(name);
  emit PropertyChanged(property);
  if (!watchers_.empty()) NotifyWatchers(property);
}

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

void ObservableObject::WhenChanged(const QString& name, QObject* context, std::function<void()> onChange) {
  const std::uint64_t id = nextWatcher_++;
  // Kept as the name Announce sends, so a match is usually the same string and found without comparing text.
  const QString& interned = NameOf(name.toLatin1().constData());
  watchers_.push_back({id, interned, context, std::make_shared<const std::function<void()>>(std::move(onChange))});
  connect(context, &QObject::destroyed, this, [this, id] { RemoveWatcher(id); });
}

void ObservableObject::RemoveWatcher(std::uint64_t id) {
  std::erase_if(watchers_, [id](const Watcher& watcher) { return watcher.id == id; });
}

void ObservableObject::NotifyWatchers(const QString& name) {
  // A watcher may add or drop watchers (its own included) while it runs: the ones due are taken first, and
  // each is called only while it is still watching.
  std::vector<std::pair<std::uint64_t, std::shared_ptr<const std::function<void()>>>> due;
  for (const Watcher& watcher : watchers_) {
    if (!SameName(watcher.name, name) || !watcher.context) continue;
    due.emplace_back(watcher.id, watcher.onChange);
  }
  for (const auto& [id, onChange] : due) {
    const auto still = std::find_if(watchers_.begin(), watchers_.end(),
                                    [id = id](const Watcher& watcher) { return watcher.id == id; });
    if (still != watchers_.end() && still->context) (*onChange)();
  }
}

}  // namespace quorb
