// Converting a flow file between the YAML and JSON syntaxes.
#include "cli/ConvertCommand.h"

#include "cli/FlowFile.h"
#include "cli/FlowRunner.h"
#include "cli/RunnerDocuments.h"
#include "core/abstractions/IFileSystem.h"
#include "core/serialization/GraphSerializer.h"
#include "infrastructure/filesystem/SystemFileSystem.h"
#include "infrastructure/process/SystemProcessRunner.h"
#include "nodes/files/FileReplacement.h"

#include <filesystem>
#include <new>
#include <string_view>
#include <system_error>

namespace quorb {
namespace {

// The value of option `name` at `arguments[i]`, given as "name value" (i then moves past the value) or as
// "name=value"; none when arguments[i] is not that option, or is but has no value (then `missing` says so).
std::optional<std::string> OptionValue(const std::vector<std::string>& arguments, std::size_t& i,
                                       std::string_view name, std::string& missing) {
  const std::string& argument = arguments[i];
  if (argument == name) {
    if (i + 1 >= arguments.size()) {
      missing = std::string(name) + " needs a value";
      return std::nullopt;
    }
    // The next word is taken whatever it looks like: in `--to --output` the value is "--output",
    // which Parse then refuses as neither json nor yaml.
    return arguments[++i];
  }
  // The size test guards the index after it, and the '=' test keeps a longer word such as `--tofu`
  // from matching `--to`. `--to=` passes with an empty value, which is not the same as a missing
  // one.
  if (argument.size() > name.size() && argument.starts_with(name) && argument[name.size()] == '=') {
    return argument.substr(name.size() + 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ConvertArguments> ConvertArguments::Parse(const std::vector<std::string>& arguments,
                                                       std::string& error) {
  // Stores the reason and returns nullopt, so that a refusal is a single return statement wherever
  // it happens.
  const auto refuse = [&error](std::string why) {
    error = std::move(why);
    return std::nullopt;
  };
  std::optional<std::string> flow;
  std::optional<std::string> to;
  std::optional<std::string> output;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Fresh for each word, so a reason cannot carry over to the next one. A call that does not
    // match its option leaves it untouched, so what the `--to` call wrote survives the `--output`
    // call.
    std::string missing;
    if (std::optional<std::string> value = OptionValue(arguments, i, "--to", missing)) {
      if (to) return refuse("--to is given twice");
      to = std::move(value);
    } else if (std::optional<std::string> path = OptionValue(arguments, i, "--output", missing)) {
      if (output) return refuse("--output is given twice");
      // An empty `--output=` is refused here, while an empty `--to=` is kept and fails the format
      // check after the loop.
      if (path->empty()) return refuse("--output needs a path");
      output = std::move(path);
    } else if (!missing.empty()) {
      // Has to stand before the test for a leading dash, or a trailing `--to` without a value
      // would be reported as an unknown option.
      return refuse(std::move(missing));
    } else if (argument.starts_with("-")) {
      // A flow file whose name starts with a dash ends up here too; it can be given as `./-name`.
      return refuse("unknown option '" + argument + "'");
    } else if (argument.empty()) {
      return refuse("the flow file is an empty path");
    } else if (flow) {
      return refuse("one flow file at a time (also got '" + argument + "')");
    } else {
      flow = argument;
    }
  }
  // What is required can be checked only after the loop, because the words may come in any order.
  if (!flow) return refuse("no flow file given");
  if (!to) return refuse("--to json or --to yaml is required");
  // Yaml is the starting value, so only "json" has to change it and any word other than these two
  // is refused.
  ConvertArguments parsed{*flow, FlowFormat::Yaml, std::move(output)};
  if (*to == "json") {
    parsed.To = FlowFormat::Json;
  } else if (*to != "yaml") {
    return refuse("--to takes json or yaml, not '" + *to + "'");
  }
  return parsed;
}

int ConvertCommand::Run(const ConvertArguments& arguments, std::ostream& out, std::ostream& err) {
  try {
    // The registry only describes the node types here: no node runs and no program starts.
    const GraphSerializer serializer;
    FlowDocument document = serializer.Deserialize(
        FlowFile::Read(arguments.FlowPath), FlowRunner::BuiltinRegistry(std::make_shared<SystemProcessRunner>()));
    // The format recorded in the document selects the syntax Serialize writes; nothing else in the
    // document is changed.
    document.Format = arguments.To;
    // The whole text is built before any output is touched, so a flow that cannot be read or
    // serialized leaves standard output empty and the target file as it was.
    const std::string text = serializer.Serialize(document);

    if (!arguments.OutputPath) {
      out << text;
      out.flush();
      // Tested after the flush, because a failed write of buffered text may show only then.
      if (!out) {
        err << "quorb: cannot write the converted flow to standard output\n";
        return 1;
      }
      return 0;
    }
    const std::string& target = *arguments.OutputPath;
    try {
      // A relative target is resolved against the current directory first. That step can throw
      // filesystem_error, which is why there are two handlers; both name the path as the user gave
      // it.
      FileReplacement::Replace(SystemFileSystem(), std::filesystem::absolute(target).string(), AsBytes(text), {});
    } catch (const FileAccessException& e) {
      err << "quorb: cannot write '" << target << "': " << e.Cause().message() << '\n';
      return 1;
    } catch (const std::filesystem::filesystem_error& e) {
      err << "quorb: cannot write '" << target << "': " << e.code().message() << '\n';
      return 1;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, so that the fixed text is printed instead of
    // what().
    err << "quorb: " << RunnerDocuments::kOutOfMemory << '\n';
  } catch (const std::exception& e) {
    err << "quorb: " << e.what() << '\n';
  }
  return 1;
}

int ConvertCommand::Main(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  std::string error;
  const std::optional<ConvertArguments> parsed = ConvertArguments::Parse(arguments, error);
  if (!parsed) {
    err << "quorb convert: " << error << '\n' << ConvertArguments::kUsage << '\n';
    return 2;
  }
  return Run(*parsed, out, err);
}

}  // namespace quorb
