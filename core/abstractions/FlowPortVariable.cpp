// Parsing and writing flow port variable declarations.
#include "core/abstractions/FlowPortVariable.h"

#include "core/common/NumberText.h"
#include "core/common/UnicodeText.h"

#include <array>

namespace quorb {
namespace {

// Turns a declaration line into a name, a kind and a required flag, and back. TryParse trims the
// line, splits it at the colon and takes a question mark off the name, then checks name and kind
// separately and assigns the result once both pass. Serialize always writes the kind, so "a" comes
// back as "a:Json".
constexpr bool IsAsciiLetter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsAsciiDigit(char c) noexcept { return c >= '0' && c <= '9'; }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    // Folds A to Z only, whatever the locale; other bytes must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

constexpr std::array kKinds{PortKind::Text, PortKind::Json, PortKind::Binary, PortKind::Path};

// A member name in any letter case or the member's number, blanks around it ignored; none for anything that
// is not a member.
std::optional<PortKind> TryParsePortKind(std::string_view text) {
  const std::string_view trimmed = Trim(text);
  if (trimmed.empty()) return std::nullopt;
  const char first = trimmed.front();
  // A leading digit or sign commits the text to being a number; a failed parse is not retried as a
  // name.
  if (IsAsciiDigit(first) || first == '+' || first == '-') {
    const std::optional<std::int32_t> number = TryParseInt32(trimmed);
    if (!number) return std::nullopt;
    for (PortKind kind : kKinds) {
      if (static_cast<std::int32_t>(kind) == *number) return kind;
    }
    return std::nullopt;
  }
  for (PortKind kind : kKinds) {
    if (EqualsIgnoringAsciiCase(trimmed, PortKindName(kind))) return kind;
  }
  return std::nullopt;
}

}  // namespace

bool FlowPortVariable::IsValidName(std::string_view name) noexcept {
  // The empty test must come before front(). A digit may follow but not lead: "_1" passes, "1a"
  // does not.
  if (name.empty() || !(IsAsciiLetter(name.front()) || name.front() == '_')) return false;
  for (char c : name) {
    if (!(IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_')) return false;
  }
  return true;
}

bool FlowPortVariable::TryParse(std::string_view text, std::optional<FlowPortVariable>& variable) {
  // Cleared first, so every early return leaves none.
  variable.reset();
  const std::string_view trimmed = Trim(text);
  if (trimmed.empty()) return false;

  std::string_view name = trimmed;
  std::string_view kindText = "Json";
  if (const std::size_t colon = trimmed.find(':'); colon != std::string_view::npos) {
    name = trimmed.substr(0, colon);
    kindText = trimmed.substr(colon + 1);
    // A second colon refuses the line, as in "a:Text:x".
    if (kindText.find(':') != std::string_view::npos) return false;
  }

  bool optional = false;
  if (!name.empty() && name.back() == '?') {
    name.remove_suffix(1);
    optional = true;
  }
  // The name is not trimmed again: "topic :Text" keeps its blank and is refused.
  if (!IsValidName(name)) return false;

  // "a:" arrives here with an empty kind and is refused; the Json default needs the colon to be
  // absent.
  const std::optional<PortKind> kind = TryParsePortKind(kindText);
  if (!kind) return false;

  variable = FlowPortVariable{std::string(name), *kind, !optional};
  return true;
}

std::string FlowPortVariable::Serialize() const {
  std::string text = Name;
  if (!Required) text += '?';
  text += ':';
  text += PortKindName(Kind);
  return text;
}

}  // namespace quorb
