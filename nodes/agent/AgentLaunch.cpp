// The agent launch plan and the quoting of the Windows command-shell line.
#include "nodes/agent/AgentLaunch.h"

#include "core/common/UnicodeText.h"

namespace quorb {
namespace {

// Digits are left out here and allowed in IsNamePart, so a name may hold a digit but not begin
// with one: %A1% counts as a reference, %1% does not.
bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNamePart(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// Whether `text` holds %NAME% with NAME an identifier anywhere, where the shell would expand it.
bool HoldsVariableReference(std::string_view text) {
  // A percent sign that fails to open a reference is passed over alone, so a later one can still
  // open its own. In "100%%PATH%" the first sign is followed by another sign and skipped, and the
  // second one opens %PATH%. "50% off" holds no reference.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%' || i + 1 >= text.size() || !IsNameStart(text[i + 1])) {
      continue;
    }
    std::size_t j = i + 2;
    while (j < text.size() && IsNamePart(text[j])) {
      ++j;
    }
    if (j < text.size() && text[j] == '%') {
      return true;
    }
  }
  return false;
}

bool HasExecutablePath(const std::optional<std::string>& executablePath) {
  return executablePath && !IsBlank(*executablePath);
}

void AppendList(std::string& out, const std::vector<std::string>& items) {
  out += "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += (i == 0 ? "" : ", ") + items[i];
  }
  out += "]";
}

}  // namespace

std::string LaunchPlan::ToString() const {
  std::string out = "LaunchPlan { FileName = " + FileName + ", Argv = ";
  AppendList(out, Argv);
  out += ", RawArgumentLine = " + RawArgumentLine.value_or("") + " }";
  return out;
}

LaunchPlan AgentLaunch::Resolve(std::string_view command, const std::optional<std::string>& executablePath,
                                std::span<const std::string> args, bool hostIsWindows) {
  if (HasExecutablePath(executablePath)) {
    // The arguments stay separate elements here, so no shell quoting is applied to them.
    return LaunchPlan{*executablePath, {args.begin(), args.end()}, std::nullopt};
  }
  if (hostIsWindows) {
    // /D skips the shell's AutoRun commands, /V:OFF keeps !NAME! from being expanded, and /S makes
    // the shell strip just the outer pair of quotes, which is opened here and closed after the
    // last argument.
    std::string line = "/D /S /V:OFF /c \"" + CmdName(command);
    for (const std::string& arg : args) {
      line += ' ';
      // The two layers are undone in reverse order: the shell removes the carets, then the started
      // program parses the quotes. Swapping the calls would leave carets in the argument. The
      // argument a b becomes ^"a b^". Forcing the quotes also gives an empty argument a visible
      // place on the line.
      line += CmdEscape(CrtQuote(arg, true));
    }
    line += '"';
    return LaunchPlan{"cmd.exe", {}, std::move(line)};
  }
  return LaunchPlan{std::string(command), {args.begin(), args.end()}, std::nullopt};
}

std::optional<std::string> AgentLaunch::CmdUnsafeReason(std::string_view command, std::span<const std::string> args,
                                                        bool hostIsWindows,
                                                        const std::optional<std::string>& executablePath) {
  if (!hostIsWindows || HasExecutablePath(executablePath)) {
    return std::nullopt;
  }
  // CmdName wraps the name in quotes without escaping anything inside, so a quote in the name
  // would end that wrapping early. This is tested first and wins over a newline or a reference in
  // the same name.
  if (command.find('"') != std::string_view::npos) {
    return "a quote character in the command name";
  }
  const auto reason = [](std::string_view value) -> std::optional<std::string> {
    if (value.find_first_of("\r\n") != std::string_view::npos) {
      return "a newline";
    }
    if (HoldsVariableReference(value)) {
      return "a %VAR% reference";
    }
    return std::nullopt;
  };
  if (auto r = reason(command)) {
    return r;
  }
  for (const std::string& arg : args) {
    if (auto r = reason(arg)) {
      return r;
    }
  }
  return std::nullopt;
}

std::string AgentLaunch::CmdName(std::string_view command) {
  if (command.find_first_of(" \t&|<>()^!") == std::string_view::npos) {
    return std::string(command);
  }
  return "\"" + std::string(command) + "\"";
}

std::string AgentLaunch::CrtQuote(std::string_view argument, bool force) {
  // An empty argument gets quotes even when not forced, since otherwise it would vanish from the
  // line and shift the arguments after it.
  if (!force && !argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string out = "\"";
  // Length of the run of backslashes read but not yet written. How many to write depends on the
  // character that ends the run.
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // The run is doubled and one more backslash escapes the quote itself: one backslash before a
      // quote becomes three.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string AgentLaunch::CmdEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // The double quote is in the set as well, so the shell does not enter quoted mode, where a
    // caret would be an ordinary character and not an escape.
    if (std::string_view("!\"%&()<>^|").find(c) != std::string_view::npos) {
      out += '^';
    }
    out += c;
  }
  return out;
}

}  // namespace quorb
