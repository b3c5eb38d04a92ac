// The monospace font of the run log and of output windows.
#pragma once

#include <QFont>
#include <QStringList>

namespace quorb::views {

// The families tried in order for log and output text, the last being the generic monospace family.
inline const QStringList& RunTextFontFamilies() {
  static const QStringList families{"Cascadia Mono", "Consolas", "Menlo", "monospace"};
  return families;
}

// A fixed-pitch font of `pixelSize` pixels: the first installed family of RunTextFontFamilies, else the
// system's monospace font. Thread-safe.
QFont RunTextFont(int pixelSize);

}  // namespace quorb::views
