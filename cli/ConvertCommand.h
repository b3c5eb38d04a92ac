// `quorb convert FILE --to json|yaml [--output PATH]`: a flow file rewritten in a canonical syntax.
#pragma once

#include "core/serialization/FlowDocument.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quorb {

struct ConvertArguments {
  // The line printed on standard error, after the reason, for a command line the command does not accept.
  static constexpr const char* kUsage = "usage: quorb convert FILE --to json|yaml [--output PATH]";

  // The flow file to read, as given.
  std::string FlowPath;
  // The syntax to write.
  FlowFormat To = FlowFormat::Yaml;
  // The file to write, as given; none: standard output.
  std::optional<std::string> OutputPath;

  // The arguments after "convert": the flow file, "--to json" or "--to yaml" and at most one "--output PATH",
  // in any order, each option also as "--to=…" and "--output=…". Nothing for any other command line, with
  // `error` saying why. Thread-safe.
  static std::optional<ConvertArguments> Parse(const std::vector<std::string>& arguments, std::string& error);

  friend bool operator==(const ConvertArguments&, const ConvertArguments&) = default;
};

class ConvertCommand {
public:
  ConvertCommand() = delete;

  // Reads the flow file with the flow serializer, as `run` does (either syntax, the same refusals), and
  // writes the document in the syntax asked for: the text on `out`, or the file at OutputPath, which is
  // created, or replaced through a temporary file beside it renamed over it, so that a failed write leaves it
  // as it was. No other file is written. Returns 0 when done, 1 when the flow could not be read, converted or
  // written ("quorb: " and the reason, one line on `err`). Blocking; call it on the main thread.
  static int Run(const ConvertArguments& arguments, std::ostream& out, std::ostream& err);

  // The command for the arguments after "convert": Run, or for a command line it refuses "quorb convert: "
  // and the reason, then the usage line, on `err`, and exit code 2. Blocking; call it on the main thread.
  static int Main(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);
};

}  // namespace quorb
