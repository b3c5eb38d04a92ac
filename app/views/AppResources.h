// The application's resources by key: its own colours, brushes and scroll-bar values first, then the merged
// dictionaries (the canvas control's generic theme, then its dark one), the last merged answering first.
#pragma once

#include <QBrush>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

namespace quorb::views {

// A merged dictionary: the value under a key, or an invalid QVariant when it has none.
using ResourceLookup = std::function<QVariant(const QString& key)>;

// Built once when the application starts, before the first window, and only read afterwards.
class AppResources {
public:
  // Appends a dictionary; a later one is searched before an earlier one. Merge the canvas control's generic
  // dictionary first and its dark dictionary second, so the dark values win. UI thread only.
  void Merge(ResourceLookup dictionary);

  // The value under `key`: a QColor for the palette, accent-ramp and scroll-bar colour keys, a QBrush for the
  // brush keys, an int for "ScrollBarSize"; else the value of the last merged dictionary that has the key; an
  // invalid QVariant when none has it. UI thread only.
  QVariant Find(const QString& key) const;

  // The application's own value under `key` alone (what Find answers before the merged dictionaries).
  // Thread-safe.
  static QVariant Own(const QString& key);

  // The shared solid brush under an application brush key ("QuorbAccentBrush", "HoverBrush", …), created on
  // first use and the same object afterwards; nullptr for any other key. Thread-safe.
  static const QBrush* SharedBrush(const QString& key);

private:
  std::vector<ResourceLookup> merged_;
};

}  // namespace quorb::views
