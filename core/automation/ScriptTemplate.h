// The syntax check of `${name}` references in script texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorb::automation {

// The outcome of a template check: ok, or the message of the first fault.
struct TemplateCheck {
  bool Ok = true;
  std::optional<std::string> Error;  // present exactly when Ok is false

  friend bool operator==(const TemplateCheck&, const TemplateCheck&) = default;
};

class ScriptTemplate {
public:
  ScriptTemplate() = delete;

  // Checks every reference of `text`: an unescaped one whose name is not a valid name fails with "invalid
  // template '<match>' — a reference must be ${name} (letter/underscore then letters/digits/underscore)" (the
  // first such one only); otherwise an unescaped "${" without any "}" after it fails with "unclosed '${' in
  // template". A backslash right before "${" makes the reference literal text. Thread-safe.
  static TemplateCheck ValidateSyntax(std::string_view text);

  // True when some "${" not preceded by a backslash has no "}" anywhere after it. Thread-safe.
  static bool HasUnclosedReference(std::string_view text) noexcept;

  // True when the text holds "${" anywhere, escaped or not. Thread-safe.
  static bool IsTemplated(std::string_view text) noexcept { return text.find("${") != std::string_view::npos; }
};

}  // namespace quorb::automation
