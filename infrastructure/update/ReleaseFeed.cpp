// Reading the release feed and ordering versions.
#include "infrastructure/update/ReleaseFeed.h"

#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonException.h"
#include "infrastructure/update/UpdateError.h"

#include <algorithm>
#include <charconv>

namespace quorb::update {
namespace {

// Version components beyond this many digits are refused rather than compared as huge numbers.
constexpr std::size_t kMaxComponentDigits = 9;
// With the ".partial" that the download step appends, the longest accepted name has 208
// characters, within the usual Linux limit of 255 bytes for one name.
constexpr std::size_t kMaxFileName = 200;

// Upper case is refused because the digest is later compared as text with lower-case output.
bool IsHex(std::string_view text, std::size_t length) {
  return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The name is appended to a URL and to the downloads folder, so it has to stay a single path
// component. Without '/' and without a leading dot, neither "../x" nor ".." can get through.
bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name.size() > kMaxFileName || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

// Splits at the dots and converts each part, throwing when a part is empty, too long or not all
// digits; so "", "1..2" and "1." are refused. Trailing zeros are dropped at the end, which makes
// "1.2.0" and "1.2" the same list {1, 2}, while "0.0" keeps one part, {0}.
std::vector<std::uint32_t> Components(std::string_view text) {
  std::vector<std::uint32_t> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    std::uint32_t value = 0;
    if (part.empty() || part.size() > kMaxComponentDigits ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      throw UpdateError("'" + std::string(text) + "' is not a version.");
    }
    // The result needs no check: the part holds only digits, and at most nine of them, so
    // 999,999,999 is the largest value and fits in 32 bits.
    std::from_chars(part.data(), part.data() + part.size(), value);
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  while (parts.size() > 1 && parts.back() == 0) parts.pop_back();
  return parts;
}

// A missing member and one of another JSON type give the same empty result, so Parse skips the
// entry in both cases.
std::optional<std::string> StringMember(const json::JsonElement& object, std::string_view name) {
  const std::optional<json::JsonElement> value = object.FindMember(name);
  if (!value || value->Kind() != json::JsonValueKind::String) return std::nullopt;
  return value->GetString();
}

}  // namespace

bool ReleaseFeed::IsVersion(std::string_view text) noexcept {
  try {
    Components(text);
    return true;
  } catch (const UpdateError&) {
    return false;
  }
}

// Compares part by part as numbers, so 10 ranks above 9, and a list that is a prefix of the other
// ranks lower: {1, 2} comes before {1, 2, 1}.
int ReleaseFeed::CompareVersions(std::string_view a, std::string_view b) {
  const std::vector<std::uint32_t> left = Components(a);
  const std::vector<std::uint32_t> right = Components(b);
  const auto order = std::lexicographical_compare_three_way(left.begin(), left.end(), right.begin(), right.end());
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

std::vector<ReleaseEntry> ReleaseFeed::Parse(std::string_view text) {
  std::shared_ptr<const json::JsonDocument> document;
  try {
    document = json::JsonDocument::Parse(text);
  } catch (const json::JsonException& e) {
    throw UpdateError(std::string("The release feed is not JSON: ") + e.what());
  }
  const json::JsonElement root = document->Root();
  const std::optional<json::JsonElement> releases =
      root.Kind() == json::JsonValueKind::Object ? root.FindMember("releases") : std::nullopt;
  if (!releases || releases->Kind() != json::JsonValueKind::Array) {
    throw UpdateError("The release feed has no \"releases\" list.");
  }
  std::vector<ReleaseEntry> entries;
  for (const json::JsonElement item : releases->Elements()) {
    if (item.Kind() != json::JsonValueKind::Object) continue;
    ReleaseEntry entry;
    const auto version = StringMember(item, "version");
    const auto file = StringMember(item, "file");
    const auto sha256 = StringMember(item, "sha256");
    const auto signature = StringMember(item, "signature");
    const std::optional<json::JsonElement> size = item.FindMember("size");
    // TryGetUInt64 writes straight into entry.Size; when it refuses the value, the whole entry is
    // dropped.
    if (!version || !file || !sha256 || !signature || !size || !size->TryGetUInt64(entry.Size)) continue;
    if (!IsVersion(*version) || !IsPlainFileName(*file) || !IsHex(*sha256, 64) || !IsHex(*signature, 128)) continue;
    entry.Version = *version;
    entry.File = *file;
    entry.Sha256 = *sha256;
    entry.Signature = *signature;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<ReleaseEntry> ReleaseFeed::Newest(const std::vector<ReleaseEntry>& entries,
                                                std::string_view currentVersion) {
  std::optional<ReleaseEntry> newest;
  for (const ReleaseEntry& entry : entries) {
    // `currentVersion` is parsed again for each entry, so a malformed one throws here, but only if
    // the list has entries.
    if (CompareVersions(entry.Version, currentVersion) <= 0) continue;
    // Strictly greater, so of two entries with equal versions the earlier one in the feed wins.
    if (!newest || CompareVersions(entry.Version, newest->Version) > 0) newest = entry;
  }
  return newest;
}

// The signer has to produce this text byte for byte, including the decimal size and the final
// newline; changing anything here invalidates existing signatures. Parse admits no newline in a
// version, file name or digest, so one field cannot pose as another line.
std::string ReleaseFeed::SignedStatement(const ReleaseEntry& entry) {
  return "quorb-release 1\nversion " + entry.Version + "\nfile " + entry.File + "\nsize " +
         std::to_string(entry.Size) + "\nsha256 " + entry.Sha256 + "\n";
}

}  // namespace quorb::update
