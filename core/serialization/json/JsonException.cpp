// Anchors JsonException's vtable.
#include "core/serialization/json/JsonException.h"
