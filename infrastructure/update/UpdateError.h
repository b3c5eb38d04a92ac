// The one error of the update mechanism: a feed, download, package or install step that did not succeed.
#pragma once

#include "core/common/Error.h"

namespace quorb::update {

// Raised by every step of checking, downloading, verifying, unpacking and switching versions; the message says
// which step refused and why (never a secret: feeds and packages are public).
class UpdateError : public Error {
public:
  using Error::Error;
};

}  // namespace quorb::update
