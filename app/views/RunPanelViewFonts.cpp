// The monospace font of the run log and of output windows.
#include "app/views/RunPanelViewFonts.h"

namespace quorb::views {

QFont RunTextFont(int pixelSize) {
  QFont font;
  font.setFamilies(RunTextFontFamilies());
  // When none of the named families is installed the style hint picks the system's fixed-pitch font.
  font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
  font.setFixedPitch(true);
  font.setPixelSize(pixelSize);
  return font;
}

}  // namespace quorb::views
