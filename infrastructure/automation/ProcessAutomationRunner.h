// The automation runner over the plug-in process; on platforms without the plug-in it reports that UI
// automation is unsupported and starts nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/abstractions/IProcessRunner.h"
#include "core/automation/IAutomationRunner.h"

namespace quorb::automation {

// Holds the process runner and a plug-in path resolver (DefaultResolvePluginPath). No state per call: any
// number of RunAsync calls may run at once.
class ProcessAutomationRunner final : public IAutomationRunner {
public:
  // The plug-in runs only on these platforms; everywhere else every request fails at once.
#if defined(_WIN32) || defined(__APPLE__)
  static constexpr bool kPluginPlatform = true;
#else
  static constexpr bool kPluginPlatform = false;
#endif

  // Thread-safe.
  explicit ProcessAutomationRunner(std::shared_ptr<IProcessRunner> processRunner);

  // Here (neither Windows nor macOS): Fail("UI automation is only supported on Windows and macOS"), without
  // looking at the request or starting anything. Where the plug-in runs: starts it with the request as JSON on
  // its standard input and turns its result into a response (InterpretResult); a plug-in that cannot start
  // gives "UI automation plugin failed to start: <file>". Cancellation and other process-runner errors are
  // raised. Thread-safe.
  AutomationResponse RunAsync(const AutomationRequest& request, std::stop_token cancellation) override;

  // How a finished plug-in run becomes a response: a time-out wins ("UI automation plugin timed out after
  // <timeoutMs>ms"); otherwise standard output read as a response (blank, unreadable or null: "UI automation
  // plugin returned no valid response (exit <code>): <Trim(stderr)>"); a schema version other than 2 gives
  // "UI automation plugin returned unsupported schemaVersion <v> (expected 2)"; any other reply is returned
  // as read, whatever its status and the exit code. Thread-safe.
  static AutomationResponse InterpretResult(const ProcessResult& result, std::int32_t timeoutMs);

  // The plug-in file: QUORB_UIAUTOMATION_PLUGIN when set and not blank (none when no such file exists),
  // otherwise <directory of the executable>/plugins/<PlatformRid>/<PluginFileName> when it exists. Thread-safe.
  static std::optional<std::string> DefaultResolvePluginPath();

  // DefaultResolvePluginPath with the variable's value and the base directory given. Thread-safe.
  static std::optional<std::string> ResolvePluginPath(const std::optional<std::string>& variable,
                                                      const std::filesystem::path& baseDirectory);

  // "osx-" and the process architecture in lower case (x64, arm64, x86, arm). Thread-safe.
  static std::string PlatformRid();

  // "Quorb.UiAutomation.Mac". Thread-safe.
  static std::string PluginFileName();

  // The text without surrounding white space, cut to 400 UTF-16 code units plus "…" when longer (a character
  // is never split). Thread-safe.
  static std::string Trim(const std::optional<std::string_view>& text);

  // Status Failed with `message` as Error, an empty Steps list, schema version 2 and nothing else.
  // Thread-safe.
  static AutomationResponse Fail(std::string message);

private:
  AutomationResponse RunPlugin(const AutomationRequest& request, std::stop_token cancellation) const;

  std::shared_ptr<IProcessRunner> processRunner_;
  std::function<std::optional<std::string>()> resolvePluginPath_;
};

}  // namespace quorb::automation
