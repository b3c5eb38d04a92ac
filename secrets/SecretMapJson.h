// The secret map's JSON form: one compact object whose members map secret names to secret values.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorb {

// Secret names to values; names compare ordinally, so names differing in letter case are two secrets.
using SecretMap = std::map<std::string, std::string, std::less<>>;

// Reads and writes the secret map. Errors never quote the text they read: it holds secrets.
class SecretMapJson {
public:
  // The map as compact JSON (no white space), strings escaped by the shared JSON escaping. Throws JsonException
  // when a name or value is not valid UTF-8. Thread-safe.
  static std::string Serialize(const SecretMap& map);

  // The map in `text`, read strictly; nothing for the literal `null`. A later duplicate name wins. Throws
  // JsonException when the text is not JSON, not an object, or holds a value that is not a string; its message
  // gives only what was wrong and where (line and column), never the text itself. Thread-safe.
  static std::optional<SecretMap> Deserialize(std::string_view text);
};

}  // namespace quorb
