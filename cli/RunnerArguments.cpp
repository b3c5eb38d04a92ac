// Reading the runner's command line.
#include "cli/RunnerArguments.h"

namespace quorb {

std::optional<RunnerArguments> RunnerArguments::Parse(const std::vector<std::string>& arguments) {
  // The empty test comes first because front() needs an element.
  if (arguments.empty() || arguments.front() != "run") return std::nullopt;
  std::optional<std::string> flow;
  bool formatSeen = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--output-format" || argument == "--output-format=json") {
      if (formatSeen) return std::nullopt;
      formatSeen = true;
      if (argument == "--output-format") {
        // Refuses the option as the last word and before any word but "json".
        if (i + 1 >= arguments.size() || arguments[i + 1] != "json") return std::nullopt;
        // Steps past "json", which would otherwise be read as a flow file.
        ++i;
      }
    } else if (argument.starts_with("-")) {
      // Also catches `--output-format=yaml`, since only the json form matched above.
      return std::nullopt;
    } else if (flow || argument.empty()) {
      // A second flow file or an empty word.
      return std::nullopt;
    } else {
      flow = argument;
    }
  }
  if (!flow) return std::nullopt;
  return RunnerArguments{*flow};
}

}  // namespace quorb
