// What travels along a connection: a payload and its metadata.
#pragma once

#include "core/abstractions/MessageMetadata.h"
#include "core/abstractions/Value.h"

namespace quorb {

// An immutable record; members in this order. Copies are cheap (shared payload and metadata).
struct Message {
  Value Payload;
  MessageMetadata Metadata;

  // Equal when the payloads are equal and the metadata is the same object (metadata has no value equality).
  // Thread-safe.
  friend bool operator==(const Message& a, const Message& b) {
    return a.Payload == b.Payload && a.Metadata.SameAs(b.Metadata);
  }
};

}  // namespace quorb
