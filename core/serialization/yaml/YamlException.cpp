// Message layout of the YAML syntax error.
#include "core/serialization/yaml/YamlException.h"

namespace quorb::yaml {
namespace {

// Builds the whole message once, at construction, from the fault, its position and the optional
// context.
std::string At(YamlMark mark) {
  return "at line " + std::to_string(mark.line) + ", column " + std::to_string(mark.column);
}

std::string Compose(const std::string& problem, YamlMark mark, const std::string& context,
                    const std::optional<YamlMark>& contextMark) {
  std::string text = problem + " " + At(mark);
  if (!context.empty()) {
    text += " (" + context;
    if (contextMark) text += " " + At(*contextMark);
    text += ")";
  }
  return text;
}

}  // namespace

YamlException::YamlException(const std::string& problem, YamlMark mark, const std::string& context,
                             std::optional<YamlMark> contextMark)
    : Error(Compose(problem, mark, context, contextMark)), problem_(problem), mark_(mark) {}

}  // namespace quorb::yaml
