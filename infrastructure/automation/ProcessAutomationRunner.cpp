// The plug-in runner: the platform refusal, the plug-in's location and the reading of its reply.
#include "infrastructure/automation/ProcessAutomationRunner.h"

#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "core/automation/AutomationProtocol.h"
#include "core/common/UnicodeText.h"
#include "core/serialization/json/JsonException.h"

namespace quorb::automation {
namespace {

// Carries out a UI automation request by running a separate plug-in process and turning the
// outcome into an AutomationResponse. RunAsync refuses unsupported platforms; RunPlugin then
// locates the plug-in, writes the request to its standard input and waits for the result.
// InterpretResult checks for a timeout, a readable reply and a matching schema version, in that
// order. The failures recognised along the way come back as a response built by Fail, so callers
// read them like a plug-in's own reply.
constexpr std::size_t kMaxExcerptUnits = 400;

std::filesystem::path ExecutableDirectory() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::current_path(error);
  return executable.parent_path();
}

// The error-code overload makes a missing or inaccessible path answer false instead of throwing.
// Directories are refused as well.
bool IsFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

ProcessAutomationRunner::ProcessAutomationRunner(std::shared_ptr<IProcessRunner> processRunner)
    : processRunner_(std::move(processRunner)), resolvePluginPath_(&DefaultResolvePluginPath) {}

AutomationResponse ProcessAutomationRunner::RunAsync(const AutomationRequest& request, std::stop_token cancellation) {
  // Decided at compile time, but since this is not a template, the discarded branch must still
  // compile on every platform.
  if constexpr (!kPluginPlatform) {
    return Fail("UI automation is only supported on Windows and macOS");
  } else {
    return RunPlugin(request, std::move(cancellation));
  }
}

AutomationResponse ProcessAutomationRunner::RunPlugin(const AutomationRequest& request,
                                                      std::stop_token cancellation) const {
  // Looked up again for each run, so a plug-in installed later is found without making a new
  // runner.
  const std::optional<std::string> plugin = resolvePluginPath_();
  if (!plugin) return Fail("UI automation plugin not found");
  ProcessRequest process;
  process.FileName = *plugin;
  process.StandardInput = AutomationProtocol::Context().Write(request);
  process.TimeoutMilliseconds = request.TimeoutMs;
  process.StripCredentialEnvironment = true;
  ProcessResult result;
  try {
    // Only a failure to start becomes a response; other exceptions from the runner pass through to
    // the caller.
    result = processRunner_->RunAsync(process, std::move(cancellation));
  } catch (const ProcessStartException& e) {
    return Fail("UI automation plugin failed to start: " + e.FileName());
  }
  return InterpretResult(result, request.TimeoutMs);
}

AutomationResponse ProcessAutomationRunner::InterpretResult(const ProcessResult& result, std::int32_t timeoutMs) {
  // Comes first so that output left by a process that ran out of time is never taken for its
  // answer.
  if (result.TimedOut) return Fail("UI automation plugin timed out after " + std::to_string(timeoutMs) + "ms");
  std::optional<AutomationResponse> response;
  // Blank output skips parsing and leaves response empty, the same state as unreadable output, so
  // both end in one message.
  if (!IsBlank(result.StdOut)) {
    try {
      response = AutomationProtocol::Context().Read<AutomationResponse>(result.StdOut);
    } catch (const json::JsonException&) {
      // An unreadable reply is reported below with the exit code and standard error.
    }
  }
  // A reply in another schema version is refused even though it parsed, because its fields may not
  // mean the same.
  if (response && response->SchemaVersion != AutomationProtocol::kSchemaVersion) {
    return Fail("UI automation plugin returned unsupported schemaVersion " + std::to_string(response->SchemaVersion) +
                " (expected " + std::to_string(AutomationProtocol::kSchemaVersion) + ")");
  }
  if (!response) {
    return Fail("UI automation plugin returned no valid response (exit " + std::to_string(result.ExitCode) +
                "): " + Trim(std::string_view(result.StdErr)));
  }
  // Reached whatever the exit code was: a valid reply outweighs a non-zero exit, which is reported
  // only when no reply could be read.
  return std::move(*response);
}

std::optional<std::string> ProcessAutomationRunner::DefaultResolvePluginPath() {
  const char* variable = std::getenv("QUORB_UIAUTOMATION_PLUGIN");
  return ResolvePluginPath(variable != nullptr ? std::optional<std::string>(variable) : std::nullopt,
                           ExecutableDirectory());
}

std::optional<std::string> ProcessAutomationRunner::ResolvePluginPath(const std::optional<std::string>& variable,
                                                                      const std::filesystem::path& baseDirectory) {
  if (variable && !IsBlank(*variable)) {
    // A non-blank variable is final: if it names no file, the result is none, and the bundled
    // plug-in is not tried. A blank one counts as unset.
    return IsFile(*variable) ? variable : std::nullopt;
  }
  // On arm64 this gives "plugins/osx-arm64/Quorb.UiAutomation.Mac" under baseDirectory.
  const std::filesystem::path path = baseDirectory / "plugins" / PlatformRid() / PluginFileName();
  if (IsFile(path)) return path.string();
  return std::nullopt;
}

std::string ProcessAutomationRunner::PlatformRid() {
#if defined(__x86_64__) || defined(_M_X64)
  constexpr const char* kArchitecture = "x64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  constexpr const char* kArchitecture = "arm64";
#elif defined(__i386__) || defined(_M_IX86)
  constexpr const char* kArchitecture = "x86";
#elif defined(__arm__) || defined(_M_ARM)
  constexpr const char* kArchitecture = "arm";
#else
  constexpr const char* kArchitecture = "unknown";
#endif
  return std::string("osx-") + kArchitecture;
}

std::string ProcessAutomationRunner::PluginFileName() { return "Quorb.UiAutomation.Mac"; }

// Shortens text to 400 UTF-16 units plus an ellipsis, counting two units for a code point above
// 0xFFFF and one for anything else, invalid bytes included. Text of exactly 400 units is returned
// whole.
std::string ProcessAutomationRunner::Trim(const std::optional<std::string_view>& text) {
  const std::string_view trimmed = quorb::Trim(text.value_or(std::string_view()));
  std::size_t units = 0;
  for (std::size_t offset = 0; offset < trimmed.size();) {
    const Utf8Sequence sequence = DecodeUtf8(trimmed, offset);
    const std::size_t width = sequence.valid && sequence.codePoint > 0xFFFF ? 2 : 1;
    // The cut falls at the start of a sequence, so no character is split: after 399 units, a
    // two-unit character would make 401 and is dropped entirely.
    if (units + width > kMaxExcerptUnits) return std::string(trimmed.substr(0, offset)) + "\xE2\x80\xA6";
    units += width;
    // The loop relies on a length of at least one even for invalid bytes; zero would never end it.
    offset += sequence.length;
  }
  return std::string(trimmed);
}

AutomationResponse ProcessAutomationRunner::Fail(std::string message) {
  AutomationResponse response;
  response.Status = AutomationStatus::Failed;
  response.Error = std::move(message);
  // Set to an empty list rather than left absent, which tells readers that no steps were recorded.
  response.Steps = std::vector<AutomationStepTrace>{};
  response.SchemaVersion = AutomationProtocol::kSchemaVersion;
  return response;
}

}  // namespace quorb::automation
