// The container.service.start and container.service.stop nodes.
#include "nodes/container/ContainerServiceNodes.h"

#include "core/abstractions/ScopeOp.h"
#include "core/abstractions/Ulid.h"
#include "core/common/NumberText.h"
#include "core/common/UnicodeText.h"
#include "nodes/common/CredentialSupport.h"
#include "nodes/common/EnvironmentOverlay.h"
#include "nodes/common/NodeParameters.h"
#include "nodes/common/ProcessCapture.h"
#include "nodes/container/ContainerHandle.h"
#include "nodes/container/ContainerReadiness.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quorb {
namespace {

// Feeds the choices shown in the editor, the check in ExecuteAsync and its error message, so the
// three cannot drift apart. A new name also has to be handled by ContainerReadiness, and needs a
// readyTarget unless it is exempted like "healthcheck".
constexpr std::array<std::string_view, 5> kProbes = {"none", "healthcheck", "tcp", "http", "command"};
// Options that would clash with those BuildArgv sets itself, or that change how long the container
// lives. With "--rm" the runtime would remove the container on its own as soon as it exits.
constexpr std::array<std::string_view, 8> kReservedArgs = {"--cidfile", "--name", "-d",    "--detach",
                                                           "--rm",      "-e",     "--env", "--env-file"};

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The files and container one start owns until the scope takes the container over.
class StartCleanup {
public:
  // The runner is held by reference and must outlive this object. That holds for a local in
  // ExecuteAsync, while the handle that lives on after the call gets a shared pointer instead.
  StartCleanup(std::string runtime, std::string containerName, IProcessRunner& runner)
      : runtime_(std::move(runtime)), containerName_(std::move(containerName)), runner_(runner) {}
  // A copy would have its own handedOver flag, and could reap a container that the scope already
  // owns.
  StartCleanup(const StartCleanup&) = delete;
  StartCleanup& operator=(const StartCleanup&) = delete;

  // Runs on every path out of the start, also when an error is on its way up.
  ~StartCleanup() {
    // Deleted on success as well: the runtime has read it by the time "run -d" returns, and it
    // holds resolved secret values.
    if (envFile) ContainerSupport::TryDelete(*envFile);
    if (!handedOver) {
      // By name when no id was read: a created container is never left behind.
      ContainerSupport::ReapAsync(runtime_, containerId, containerName_, runner_, std::stop_token{});
    }
    if (idFile) ContainerSupport::TryDelete(*idFile);
  }

  // The optional fields are filled in one by one as the start proceeds, so the destructor sees
  // exactly how far it got.
  std::optional<std::string> envFile;
  std::optional<std::string> idFile;
  // Set only after the id has passed IsContainerId. Until then the reap has just the name to go
  // by.
  std::optional<std::string> containerId;
  // While this is false, any return or exception removes the container. Set it only when a scope
  // operation that owns the handle exists.
  bool handedOver = false;

private:
  std::string runtime_;
  std::string containerName_;
  IProcessRunner& runner_;
};

// Shared by "run" and "inspect", so both get empty standard input, the same capture limit and the
// same treatment of credentials in the environment. The timeout is in milliseconds, while the
// node's parameters are in seconds.
ProcessRequest RuntimeRequest(const std::string& runtime, std::vector<std::string> arguments,
                              std::int32_t timeoutMilliseconds) {
  ProcessRequest request;
  request.FileName = runtime;
  request.Arguments = std::move(arguments);
  request.StandardInput = "";
  request.TimeoutMilliseconds = timeoutMilliseconds;
  request.MaxCaptureBytes = ContainerSupport::kMaxCaptureBytes;
  // Applies to the runtime program's own environment. Variables meant for the service travel in
  // the environment file instead.
  request.StripCredentialEnvironment = true;
  return request;
}

}  // namespace

// The container name and the run label come from separate sources, so a caller can fix either one.
// An empty source is replaced by new ULIDs, since calling an empty std::function would throw.
ContainerServiceStartNode::ContainerServiceStartNode(std::shared_ptr<IProcessRunner> runner,
                                                     std::shared_ptr<ICredentialStore> credentials,
                                                     std::shared_ptr<IHttpClient> http, NameSource containerNames,
                                                     NameSource runLabels)
    : runner_(std::move(runner)),
      credentials_(std::move(credentials)),
      http_(std::move(http)),
      containerNames_(containerNames ? std::move(containerNames) : NameSource(&Ulid::NewId)),
      runLabels_(runLabels ? std::move(runLabels) : NameSource(&Ulid::NewId)) {}

NodeDescriptor ContainerServiceStartNode::Descriptor() const {
  return NodeDescriptor{
      "container.service.start", "Start Service Container (scope)",
      "Starts a docker/podman service container whose teardown is guaranteed by the paired container.service.stop "
      "node.",
      "Containers", "container-service-start"};
}

std::vector<PortDescriptor> ContainerServiceStartNode::Inputs() const {
  return {PortDescriptor{"in", PortKind::Text, false, 1, false, 0}};
}

std::vector<PortDescriptor> ContainerServiceStartNode::Outputs() const {
  return {PortDescriptor{"out", PortKind::Text, true, 1, false, 1}};
}

// ExecuteAsync repeats "graceful" and "none" as its own fallbacks for killStrategy and readyProbe,
// so a changed default must be changed there too.
std::vector<ParameterDescriptor> ContainerServiceStartNode::Parameters() const {
  using E = ParameterEditor;
  return {
      NodeParameters::Text("scopeId", true, std::nullopt, "Scope id", E::Auto),
      NodeParameters::Text("runtime", false, "docker", "Runtime", E::Choice, std::nullopt,
                           std::vector<std::string>{"docker", "podman"}),
      NodeParameters::Text("image", true, std::nullopt, "Image", E::Auto),
      NodeParameters::Text("command", false, "", "Command", E::Auto),
      NodeParameters::Text("args", false, "", "Arguments (one per line)", E::Multiline),
      NodeParameters::Text("ports", false, "", "Ports (hostPort:containerPort[/proto] per line)", E::Multiline),
      NodeParameters::Text("volumes", false, "", "Volumes (host:container[:ro] per line)", E::Multiline),
      NodeParameters::Text("env", false, "", "Environment (NAME=value per line)", E::Multiline),
      NodeParameters::Text("secretEnv", false, "", "Secret env (NAME=secretRef per line)", E::Multiline),
      NodeParameters::Text("network", false, "", "Network", E::Auto),
      NodeParameters::Text("workingDirectory", false, "", "Working directory (in-container)", E::Path),
      NodeParameters::Text("extraArgs", false, "", "Extra docker/podman run args", E::Multiline),
      NodeParameters::Text("readyProbe", false, "none", "Ready probe", E::Choice, std::nullopt,
                           std::vector<std::string>(kProbes.begin(), kProbes.end())),
      NodeParameters::Text("readyTarget", false, "", "Ready target", E::Auto),
      NodeParameters::Text("readyTimeoutSeconds", false, "60", "Ready timeout (s)", E::Number),
      NodeParameters::Text("readyIntervalSeconds", false, "1", "Ready interval (s)", E::Number),
      NodeParameters::Text("killStrategy", false, "graceful", "Kill strategy", E::Choice, std::nullopt,
                           std::vector<std::string>{"graceful", "force"}),
      NodeParameters::Text("graceSeconds", false, "5", "Grace (s)", E::Number),
      NodeParameters::Text("startTimeoutSeconds", false, "30", "Start timeout (s)", E::Number),
  };
}

// The order matters: options first, then the image, then the command and its arguments. The values
// are joined without checks, so ExecuteAsync has to validate them beforehand.
std::vector<std::string> ContainerServiceStartNode::BuildArgv(
    const std::string& containerName, const std::string& idFilePath, const std::string& envFilePath,
    const std::string& scopeId, const std::string& runLabel, const std::vector<std::string>& portSpecs,
    const std::vector<ContainerMount>& mounts, const std::string& network, const std::string& workingDirectory,
    const std::vector<std::string>& extraArgs, const std::string& image, const std::string& command,
    const std::vector<std::string>& args) {
  // No "--rm" is given, so a service that exits at once still exists and can be inspected by name
  // until it is removed. The three "quorb." labels record that Quorb manages the container, and
  // its scope and run.
  std::vector<std::string> argv = {"run",    "-d",        "--name", containerName, "--cidfile", idFilePath,
                                   "--env-file", envFilePath, "--label", "quorb.managed=1", "--label",
                                   "quorb.scope=" + scopeId, "--label", "quorb.run=" + runLabel};
  for (const std::string& spec : portSpecs) {
    argv.insert(argv.end(), {"-p", spec});
  }
  for (const ContainerMount& mount : mounts) {
    argv.insert(argv.end(), {"-v", mount.HostPath + ":" + mount.ContainerPath + (mount.ReadOnly ? ":ro" : "")});
  }
  if (!network.empty()) argv.insert(argv.end(), {"--network", network});
  if (!workingDirectory.empty()) argv.insert(argv.end(), {"-w", workingDirectory});
  // Each element stays one argument, so an option with a separate value takes two lines in
  // extraArgs: "--memory" and then "512m". "--memory=512m" fits on one.
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  argv.push_back(image);
  // Without a command the arguments are left out, because the runtime would take the first of them
  // as the command. ExecuteAsync refuses that combination before it gets here.
  if (!command.empty()) {
    argv.push_back(command);
    argv.insert(argv.end(), args.begin(), args.end());
  }
  return argv;
}

ContainerServiceStartNode::PortsResult ContainerServiceStartNode::TryParsePorts(
    const std::optional<std::string>& text) {
  PortsResult result;
  for (const std::string& line : ContainerSupport::SplitNonBlankLines(text.value_or(""))) {
    const auto fail = [&](std::string_view why) {
      return PortsResult{false, {}, "invalid port mapping '" + line + "': " + std::string(why)};
    };
    std::string_view t = Trim(line);
    std::string proto;
    // The protocol is cut off first so that the port checks see only "host:container". Matching is
    // exact: "80:80/TCP" is refused, and so is "80:80/", whose protocol is empty. Without a slash,
    // proto stays empty and the runtime's default applies.
    if (const std::size_t slash = t.rfind('/'); slash != std::string_view::npos) {
      proto = std::string(t.substr(slash + 1));
      t = t.substr(0, slash);
      if (proto != "tcp" && proto != "udp") {
        return fail("proto must be 'tcp' or 'udp'");
      }
    }
    const std::size_t colon = t.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == t.size() ||
        t.find(':', colon + 1) != std::string_view::npos) {
      return fail("expected hostPort:containerPort[/proto]");
    }
    const std::optional<std::int32_t> host = TryParseInt32(t.substr(0, colon));
    // Both ends of the range are valid, so 1 and 65535 pass while 0 and 65536 are refused. Text
    // that is not an integer gives no value and gets the same message.
    if (!host || *host < 1 || *host > 65535) {
      return fail("hostPort must be an integer 1..65535");
    }
    const std::optional<std::int32_t> container = TryParseInt32(t.substr(colon + 1));
    if (!container || *container < 1 || *container > 65535) {
      return fail("containerPort must be an integer 1..65535");
    }
    // Loopback only: a local service is not exposed to the network.
    std::string spec = "127.0.0.1:" + std::to_string(*host) + ":" + std::to_string(*container);
    // The spec is rebuilt from the parsed numbers rather than copied from the line, and the
    // protocol is put back only if one was given.
    if (!proto.empty()) spec += "/" + proto;
    result.Specs.push_back(std::move(spec));
  }
  result.Success = true;
  return result;
}

// Returns the reason for refusal, or nothing when the list is acceptable. Every element is tested
// as if it were an option, including one that is really the value of the option before it. Callers
// must pass trimmed text, since a leading space would defeat the prefix tests.
std::optional<std::string> ContainerServiceStartNode::RejectReservedExtraArgs(
    const std::vector<std::string>& arguments) {
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& a = arguments[index];
    for (const std::string_view r : kReservedArgs) {
      // Left to the prefix test after this loop, which also catches the attached form
      // "-eNAME=value".
      if (r == "-e") continue;
      // Matches the bare option and its "=" form only. "--name" and "--name=web" are refused,
      // while "--network" passes.
      if (a == r || StartsWith(a, std::string(r) + "=")) {
        return "extraArgs may not contain '" + std::string(r) + "' (reserved by Quorb)";
      }
    }
    if (StartsWith(a, "-e")) {
      return "extraArgs may not contain '-e/--env/--env-file' (reserved by Quorb)";
    }
    // Stays empty when the argument is not a label option, which keeps that case apart from a
    // label whose value is empty.
    std::optional<std::string> label;
    // Looks ahead without moving the index, so the value is also examined as an argument in the
    // next round. At the end of the list it gives an empty string, which is not a reserved label.
    const auto next = [&] { return index + 1 < arguments.size() ? arguments[index + 1] : std::string(); };
    if (StartsWith(a, "--label=")) {
      // Skips the 8 characters of "--label=", so "--label=quorb.run=x" leaves "quorb.run=x", which
      // is refused below.
      label = a.substr(8);
    } else if (a == "--label") {
      label = next();
    } else if (StartsWith(a, "--label")) {
      // --labelsomething carries no value of its own.
    } else if (StartsWith(a, "-l=")) {
      // Must be tried before the general "-l" prefix. Otherwise "-l=quorb.run=x" would leave
      // "=quorb.run=x", which does not begin with "quorb." and would slip through.
      label = a.substr(3);
    } else if (a == "-l") {
      label = next();
    } else if (StartsWith(a, "-l")) {
      // The attached form: "-lquorb.scope=a" leaves "quorb.scope=a".
      label = a.substr(2);
    }
    // Protects the labels BuildArgv writes from a second, conflicting value. The dot is part of
    // the test, so a user label such as "quorbital=1" is allowed.
    if (label && StartsWith(*label, "quorb.")) {
      return std::string("extraArgs may not contain '--label quorb.*' (reserved by Quorb)");
    }
  }
  return std::nullopt;
}

ContainerServiceStartNode::IntResult ContainerServiceStartNode::TryParseNonNegativeInt(
    const std::optional<std::string>& raw, std::string_view name) {
  NodeParameters::Reading<std::int32_t> reading = NodeParameters::NonNegativeInt(raw, name);
  return {reading.Ok, reading.Value, std::move(reading.Error)};
}

// Runs in three stages: check the parameters, start the container and learn its id, then wait for
// readiness and hand the container to the scope. A failure in the later stages simply returns, and
// StartCleanup does the removal.
NodeResult ContainerServiceStartNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) {
  const ParameterMap& parameters = input.Parameters;

  // Validation: nothing is created before every parameter has passed.
  const std::string scopeId = NodeParameters::Trimmed(parameters, "scopeId", "");
  if (scopeId.empty()) return NodeResult::Failure("scopeId is required");
  std::string runtime;
  if (auto error = ContainerSupport::CheckRuntime(NodeParameters::Find(parameters, "runtime"), runtime)) {
    return NodeResult::Failure(*error);
  }
  const std::string image = NodeParameters::Trimmed(parameters, "image", "");
  if (image.empty()) return NodeResult::Failure("image is required");
  const std::string killStrategy = NodeParameters::Trimmed(parameters, "killStrategy", "graceful");
  if (killStrategy != "graceful" && killStrategy != "force") {
    return NodeResult::Failure("killStrategy must be 'graceful' or 'force', got '" + killStrategy + "'");
  }
  // Filled in the order of kSecondNames and unpacked in the same order below. All four are plain
  // integers, so a change to one order alone would compile and silently swap settings.
  std::int32_t seconds[4] = {};
  constexpr std::array<std::string_view, 4> kSecondNames = {"graceSeconds", "readyTimeoutSeconds",
                                                            "readyIntervalSeconds", "startTimeoutSeconds"};
  for (std::size_t i = 0; i < kSecondNames.size(); ++i) {
    const IntResult parsed = TryParseNonNegativeInt(NodeParameters::Find(parameters, kSecondNames[i]), kSecondNames[i]);
    if (!parsed.Success) return NodeResult::Failure(parsed.Error);
    // Besides limiting waits, this bound keeps the later conversion to milliseconds within 32
    // bits.
    if (parsed.Value > kMaxSeconds) {
      return NodeResult::Failure(std::string(kSecondNames[i]) + " too large (max " + std::to_string(kMaxSeconds) +
                                 ")");
    }
    seconds[i] = parsed.Value;
  }
  const auto [graceSeconds, readyTimeoutSeconds, readyIntervalSeconds, startTimeoutSeconds] = seconds;
  const std::string probe = NodeParameters::Trimmed(parameters, "readyProbe", "none");
  if (std::find(kProbes.begin(), kProbes.end(), probe) == kProbes.end()) {
    std::string choices;
    for (const std::string_view choice : kProbes) {
      if (!choices.empty()) choices += ", ";
      choices += "'" + std::string(choice) + "'";
    }
    return NodeResult::Failure("readyProbe must be one of " + choices + ", got '" + probe + "'");
  }
  const std::string target = NodeParameters::Trimmed(parameters, "readyTarget", "");
  // With "none" the readiness wait is never started, so a zero interval, a zero timeout or a
  // missing target is accepted and has no effect.
  if (probe != "none") {
    if (readyIntervalSeconds == 0) {
      return NodeResult::Failure("readyIntervalSeconds must be > 0 when readyProbe is not 'none'");
    }
    if (readyTimeoutSeconds == 0) {
      return NodeResult::Failure("readyTimeoutSeconds must be > 0 when readyProbe is not 'none'");
    }
    // A health check is defined by the container itself, whereas "tcp", "http" and "command" must
    // be told what to try.
    if (probe != "healthcheck" && target.empty()) {
      return NodeResult::Failure("readyTarget is required when readyProbe is '" + probe + "'");
    }
  }
  std::vector<std::string> extraArgs;
  for (const std::string& line :
       ContainerSupport::SplitNonBlankLines(NodeParameters::Find(parameters, "extraArgs").value_or(""))) {
    // Trimmed before the check for reserved options, because " --name" with its leading space
    // would match none of them.
    extraArgs.emplace_back(Trim(line));
  }
  if (auto refused = RejectReservedExtraArgs(extraArgs)) return NodeResult::Failure(*refused);
  const std::string command = NodeParameters::Trimmed(parameters, "command", "");
  const std::vector<std::string> args =
      ContainerSupport::SplitNonBlankLines(NodeParameters::Find(parameters, "args").value_or(""));
  // Refused rather than ignored: BuildArgv adds the arguments only after a command, so they would
  // vanish without notice.
  if (!args.empty() && command.empty()) return NodeResult::Failure("command args provided without a command");
  // Also returns the resolved secret values, which are needed later to redact the runtime's error
  // output.
  EnvironmentOverlay::BuildResult overlay = EnvironmentOverlay::TryBuild(
      NodeParameters::Find(parameters, "env"), NodeParameters::Find(parameters, "secretEnv"), *credentials_);
  if (!overlay.Success) return NodeResult::Failure(overlay.Error.value_or(""));
  const std::map<std::string, std::string> environment = overlay.Overlay.value_or(std::map<std::string, std::string>{});
  if (auto refused = ContainerSupport::FindEnvFileControlChar(environment)) return NodeResult::Failure(*refused);
  // The name is chosen here rather than by the runtime, so the container can be found and removed
  // even if its id is never learned. Drawing it creates nothing, so the checks that follow can
  // still fail freely.
  const std::string containerName = "quorb-svc-" + containerNames_();
  const std::string runLabel = runLabels_();
  const PortsResult ports = TryParsePorts(NodeParameters::Find(parameters, "ports"));
  if (!ports.Success) return NodeResult::Failure(ports.Error);
  const ContainerSupport::VolumesResult volumes =
      ContainerSupport::ParseVolumes(NodeParameters::Find(parameters, "volumes"));
  if (!volumes.Success) return NodeResult::Failure(volumes.Error);
  const std::string network = NodeParameters::Trimmed(parameters, "network", "");
  const std::string workingDirectory = NodeParameters::Trimmed(parameters, "workingDirectory", "");

  // Start: from here on the cleanup removes the files and any container the scope does not take over.
  StartCleanup cleanup(runtime, containerName, *runner_);
  // Each path is stored in the cleanup as soon as it is known. If writing the environment file
  // throws, the reserved id file is still deleted.
  cleanup.idFile = ContainerSupport::ReserveTempPath("svc-cid");
  cleanup.envFile = ContainerSupport::WriteEnvFile(environment);
  // Multiplied in 64 bits and then narrowed: 30 seconds become 30000. The result fits only while
  // kMaxSeconds is no more than 2147483, so check this line before raising that limit.
  const std::int32_t startTimeout = static_cast<std::int32_t>(std::int64_t{startTimeoutSeconds} * 1000);
  const ProcessRequest start = RuntimeRequest(
      runtime,
      BuildArgv(containerName, *cleanup.idFile, *cleanup.envFile, scopeId, runLabel, ports.Specs, volumes.Mounts,
                network, workingDirectory, extraArgs, image, command, args),
      startTimeout);
  ProcessResult started;
  try {
    // The token is copied, not moved, because the inspect call and the readiness wait below still
    // need it.
    started = runner_->RunAsync(start, cancellation);
  } catch (const ProcessStartException&) {
    return NodeResult::Failure(ContainerSupport::NotFoundMessage(runtime));
  }
  // A container may exist even now, for instance when it was created but its port was taken, and
  // the cleanup removes it by name. A timed-out start is reported as -1 whatever ExitCode holds.
  if (started.TimedOut || started.ExitCode != 0) {
    const std::string message =
        ProcessCapture::FailureMessage("container", started.TimedOut ? -1 : started.ExitCode, started.StdErr);
    return NodeResult::Failure(CredentialSupport::Redact(message, overlay.Secrets));
  }
  std::string containerId = ContainerSupport::ReadIdFile(*cleanup.idFile);
  // If the id file gives no usable id, the runtime is asked by name, which is known in any case.
  if (!ContainerSupport::IsContainerId(containerId)) {
    ProcessResult inspected;
    try {
      // The start timeout applies to each command separately. With the default of 30 seconds, the
      // start and this query together may take about 60 before any probe begins.
      inspected = runner_->RunAsync(RuntimeRequest(runtime, {"inspect", "-f", "{{.Id}}", containerName}, startTimeout),
                                    cancellation);
    } catch (const ProcessStartException&) {
      return NodeResult::Failure(ContainerSupport::NotFoundMessage(runtime));
    }
    // The runtime ends the id with a line break, hence the trim. A failed query gives an empty
    // string, so output from it is never taken for an id.
    containerId = (!inspected.TimedOut && inspected.ExitCode == 0) ? std::string(Trim(inspected.StdOut)) : "";
  }
  // One check for both sources: no later step runs with text that does not look like an id.
  if (!ContainerSupport::IsContainerId(containerId)) return NodeResult::Failure("container id not recorded");
  cleanup.containerId = containerId;

  if (probe != "none") {
    ContainerReadiness readiness(runner_, http_);
    // The timeout comes before the interval. Both are integers, so swapping them would compile
    // and, by default, poll every 60 seconds within a 1-second limit.
    const ReadinessResult ready = readiness.WaitAsync(
        {runtime, containerId, probe, target, readyTimeoutSeconds, readyIntervalSeconds}, cancellation);
    // Returning here also removes the running container, because it has not been handed over.
    if (!ready.Ready) return NodeResult::Failure(ready.Error.value_or("container did not become ready"));
  }

  // Outlives this call, so it takes a shared pointer to the runner and copies of the names,
  // together with the strategy and grace period for a later stop.
  auto handle = std::make_shared<ContainerHandle>(runtime, containerId, containerName, runner_, killStrategy,
                                                  graceSeconds);
  // The marker carries the first 12 characters of the id, the short form that docker itself
  // displays. The full id goes to the handle and to the output.
  auto open = std::make_shared<ScopeOp::Open>(ScopeMarker{scopeId, 0, containerId.substr(0, 12)}, std::move(handle),
                                              killStrategy, graceSeconds);
  // Must follow the creation of both objects: if either allocation throws, the cleanup still owns
  // the container and removes it. Without this line the destructor would remove the service just
  // started.
  cleanup.handedOver = true;
  return NodeResult{NodeStatus::Success, NodeResult::One("out", Value(containerId)), std::nullopt, std::move(open),
                    std::nullopt};
}

NodeDescriptor ContainerServiceStopNode::Descriptor() const {
  return NodeDescriptor{"container.service.stop", "End Service Container (scope)",
                        "Closes the scope opened by the paired container.service.start, guaranteeing teardown of the "
                        "service container.",
                        "Containers", "container-service-stop"};
}

std::vector<PortDescriptor> ContainerServiceStopNode::Inputs() const {
  return {PortDescriptor{"in", PortKind::Text, true, 1, false, 0}};
}

std::vector<PortDescriptor> ContainerServiceStopNode::Outputs() const {
  return {PortDescriptor{"out", PortKind::Text, true, 1, false, 1}};
}

std::vector<ParameterDescriptor> ContainerServiceStopNode::Parameters() const {
  return {NodeParameters::Text("closesScope", true, std::nullopt, "Closes scope id", ParameterEditor::Auto)};
}

// Does not call the runtime itself. It returns a request to close the named scope, and the
// container is reached through the handle the start node placed in that scope. closesScope must
// therefore equal the start node's scopeId; both are trimmed before use.
NodeResult ContainerServiceStopNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token) {
  const std::string scopeId = NodeParameters::Trimmed(input.Parameters, "closesScope", "");
  if (scopeId.empty()) return NodeResult::Failure("closesScope is required");
  // The output is the scope id, unlike the start node, whose output is the container id.
  return NodeResult{NodeStatus::Success, NodeResult::One("out", Value(scopeId)), std::nullopt,
                    std::make_shared<ScopeOp::Close>(scopeId), std::nullopt};
}

}  // namespace quorb
