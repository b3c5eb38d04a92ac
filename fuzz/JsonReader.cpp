// Fuzz target: the strict JSON reader, the node model and the writer on arbitrary bytes.
// fuzz-deps: quorb_json
// fuzz-seeds: json-test-suite/test_parsing
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonEscape.h"
#include "core/serialization/json/JsonException.h"
#include "core/serialization/json/JsonNode.h"
#include "core/serialization/json/JsonWriter.h"

using namespace quorb::json;

namespace {

// Aborts (a finding for the fuzzer) when an invariant of the module does not hold.
void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Any byte string: escaping either refuses it as invalid UTF-8 or yields a JSON string that reads back.
  try {
    const std::string quoted = QuoteJsonString(text);
    Check(JsonDocument::Parse(quoted)->Root().StringView() == text);
  } catch (const JsonException&) {
  }

  std::shared_ptr<const JsonDocument> doc;
  try {
    doc = JsonDocument::Parse(text, JsonReaderOptions{256});
  } catch (const JsonException&) {
    return 0;
  }
  const JsonElement root = doc->Root();

  // What was read is written back compact and indented; both read as an equal value, and the node model
  // writes the same text as the document.
  JsonWriter compact;
  WriteElement(compact, root);
  JsonWriter indented(JsonWriterOptions{true});
  WriteElement(indented, root);
  Check(JsonDocument::Parse(compact.Text(), JsonReaderOptions{256})->Root() == root);
  Check(JsonDocument::Parse(indented.Text(), JsonReaderOptions{256})->Root() == root);

  const JsonNode node = JsonNode::FromElement(root);
  Check(node.ToJsonString() == compact.Text());
  const JsonNode copy = node;
  Check(copy == node);
  return 0;
}
