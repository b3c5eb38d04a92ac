// The build's update settings.
#include "infrastructure/update/UpdateSettings.h"

namespace quorb::update {

UpdateSettings BuiltInUpdateSettings() {
  return UpdateSettings{QUORB_UPDATE_FEED_URL, QUORB_UPDATE_PUBLIC_KEY, QUORB_UPDATE_VERSION};
}

}  // namespace quorb::update
