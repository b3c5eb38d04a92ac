// The JSON form of the automation protocol's messages: one set of settings and one reader and writer.
//
// Writing is compact, members in declaration order under their camel-case names, absent members left out,
// numbers and booleans always written, the status as its number, texts escaped strictly (JsonEscape.h); map
// keys are written as they are. Reading is strict JSON (no comments, no trailing commas, nesting at most 64,
// exactly one value): member names match exactly, unknown members are skipped, a later duplicate wins, an
// absent member keeps its default; numbers must be JSON integers in the 32-bit range; null is accepted for
// optional members and for texts (a required text reads as empty, a map value as empty) and refused for
// numbers, booleans, the status and list elements. The literal null reads as no record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/automation/AutomationInspect.h"
#include "core/automation/AutomationRequest.h"
#include "core/automation/AutomationResponse.h"
#include "core/automation/TextMap.h"
#include "core/serialization/json/JsonReader.h"
#include "core/serialization/json/JsonWriter.h"

namespace quorb::automation {

// The protocol's JSON settings.
struct AutomationJsonOptions {
  json::JsonReaderOptions Reader;  // nesting at most 64
  json::JsonWriterOptions Writer;  // compact

  bool operator==(const AutomationJsonOptions&) const = default;
};

class AutomationProtocol {
public:
  AutomationProtocol() = delete;

  // The protocol version this program speaks: stamped on every request, the only one accepted in a reply.
  static constexpr std::int32_t kSchemaVersion = 2;

  // The reader and writer of the protocol's records, over its own copy of the settings; immutable.
  class ProtocolContext {
  public:
    explicit ProtocolContext(AutomationJsonOptions options) : options_(options) {}

    // The settings in use. Thread-safe.
    const AutomationJsonOptions& Options() const noexcept { return options_; }

    // The compact JSON text of a record or map. Throws json::JsonException for a text that is not valid
    // UTF-8. Thread-safe.
    std::string Write(const AutomationRequest& value) const;
    std::string Write(const AutomationStepTrace& value) const;
    std::string Write(const AutomationResponse& value) const;
    std::string Write(const AutomationInspectRequest& value) const;
    std::string Write(const ElementSummary& value) const;
    std::string Write(const AutomationInspectResponse& value) const;
    std::string Write(const TextMap& value) const;

    // Reads one record or map (T is one of the types Write takes); nothing for the literal null. Throws
    // json::JsonException for a text that breaks the reading rules. Thread-safe.
    template <class T>
    std::optional<T> Read(std::string_view text) const;

  private:
    AutomationJsonOptions options_;
  };

  // The shared settings, built once. Thread-safe.
  static const AutomationJsonOptions& Options();

  // The one context, built once over a copy of Options(). Thread-safe.
  static const ProtocolContext& Context();
};

}  // namespace quorb::automation
