// The container.run node.
#include "nodes/container/ContainerRunNode.h"

#include "core/abstractions/NodeDefinition.h"
#include "core/abstractions/Ulid.h"
#include "core/common/UnicodeText.h"
#include "nodes/common/CapturedProcess.h"
#include "nodes/common/CredentialSupport.h"
#include "nodes/common/EnvironmentOverlay.h"
#include "nodes/common/NodeOutputBridge.h"
#include "nodes/common/NodeParameters.h"
#include "nodes/common/PayloadText.h"
#include "nodes/common/ProcessNodeParameters.h"
#include "nodes/flow/InnerFlowPath.h"
#include "nodes/flow/InnerRunResult.h"

#include <utility>

namespace quorb {
namespace {

// The files and container one run owns; released on every path out of the run, errors included.
class RunCleanup {
public:
  // Keeps only a reference to the runner, so the runner must outlive this object. ExecuteAsync
  // passes the one the node shares ownership of, and the object dies when that call returns.
  RunCleanup(std::string runtime, std::string containerName, IProcessRunner& runner)
      : runtime_(std::move(runtime)), containerName_(std::move(containerName)), runner_(runner) {}
  // Copying is off because each copy would delete the same files and reap the same container when
  // it is destroyed.
  RunCleanup(const RunCleanup&) = delete;
  RunCleanup& operator=(const RunCleanup&) = delete;
  // Each step depends on how far the run got: a path is set only once its helper has returned one,
  // so an error half way through the set-up touches just what was made before it.
  ~RunCleanup() {
    // This file holds the resolved secret values, so it is removed first, before the work on the
    // container.
    if (envFile) ContainerSupport::TryDelete(*envFile);
    if (idFile) {
      // By id when the runtime recorded one, else by the known name, so a container whose id file was never
      // written is not left running after a time-out or cancellation.
      const std::string id = ContainerSupport::ReadIdFile(*idFile);
      if (ContainerSupport::IsContainerId(id)) {
        // A default stop token can never be stopped. The run's own token may already be cancelled
        // when this executes, and the reap must not be cancelled along with it.
        ContainerSupport::ReapAsync(runtime_, id, std::nullopt, runner_, std::stop_token{});
      } else if (started) {
        ContainerSupport::ReapAsync(runtime_, std::nullopt, containerName_, runner_, std::stop_token{});
      }
      // Goes last because the id above is read from this file.
      ContainerSupport::TryDelete(*idFile);
    }
  }

  std::optional<std::string> envFile;
  std::optional<std::string> idFile;
  // The runtime program was started, so a container by that name may exist.
  bool started = false;

private:
  std::string runtime_;
  std::string containerName_;
  IProcessRunner& runner_;
};

}  // namespace

// An empty std::function throws when called, so each missing source is replaced here and
// ExecuteAsync can call both without a test.
ContainerRunNode::ContainerRunNode(std::shared_ptr<IProcessRunner> runner,
                                   std::shared_ptr<ICredentialStore> credentials, NameSource names,
                                   EnvironmentLookup environment)
    : runner_(std::move(runner)),
      credentials_(std::move(credentials)),
      names_(names ? std::move(names) : NameSource(&Ulid::NewId)),
      environment_(environment ? std::move(environment) : EnvironmentLookup(&SubflowDepth::ProcessEnvironment)) {}

NodeDescriptor ContainerRunNode::Descriptor() const {
  return NodeDescriptor{"container.run", "Run Container Flow",
                        "Runs an entire .quorbflow inside an ephemeral, isolated container (docker/podman) as a "
                        "separate quorb process and parses the inner run's JSON result.",
                        "Subflows", "container"};
}

std::vector<PortDescriptor> ContainerRunNode::Inputs() const {
  return {PortDescriptor{"in", PortKind::Text, false, 1, false, 0}};
}

std::vector<PortDescriptor> ContainerRunNode::Outputs() const { return InnerRunResult::OutputPorts(); }

// The maxDepth default of "3" is repeated as the fallback in ExecuteAsync, so the two must be
// changed together.
std::vector<ParameterDescriptor> ContainerRunNode::Parameters() const {
  using E = ParameterEditor;
  return {
      NodeParameters::FlowReference(NodeParameters::Text("flow", true, std::nullopt, "Inner flow", E::Path)),
      NodeParameters::Text("image", true, std::nullopt, "Image", E::Auto),
      NodeParameters::Text("runtime", false, "docker", "Runtime", E::Choice, std::nullopt,
                           std::vector<std::string>{"docker", "podman"}),
      NodeParameters::Text("mounts", false, "", "Mounts (host:container[:ro] per line)", E::Multiline),
      NodeParameters::Text("workingDirectory", false, "", "Working directory (in-container)", E::Path),
      NodeParameters::Text("env", false, "", "Environment (NAME=value per line)", E::Multiline),
      NodeParameters::Text("secretEnv", false, "", "Secret env (NAME=secretRef per line)", E::Multiline),
      NodeParameters::Text("timeoutSeconds", false, "0", "Timeout (s, 0 = none)", E::Number),
      NodeParameters::Text("failOnNonZeroExit", false, "true", "Fail on non-zero exit", E::Bool),
      NodeParameters::Text("maxDepth", false, "3", "Max container depth", E::Number),
  };
}

// Puts every runtime option before the image and the inner command after it. Each value is its own
// list element, so a path with spaces needs no quoting. The caller must have checked the host
// paths for stray colons, because they are joined into "-v" values here unexamined.
std::vector<std::string> ContainerRunNode::BuildArgv(const std::string& containerName, const std::string& idFilePath,
                                                     const std::string& envFilePath, const std::string& flowPath,
                                                     const std::vector<ContainerMount>& mounts,
                                                     const std::string& workingDirectory, const std::string& image) {
  // "-i" keeps the container's standard input open, which is how the node's input reaches the
  // inner run. "--cidfile" makes the runtime write the id that RunCleanup later reads.
  std::vector<std::string> argv = {"run",        "--rm",      "-i", "--name", containerName, "--cidfile",
                                   idFilePath,   "--env-file", envFilePath, "-v",
                                   flowPath + ":" + std::string(kFlowMountPath) + ":ro"};
  for (const ContainerMount& mount : mounts) {
    // A mount of /data on /in gives "-v", "/data:/in:ro" when it is read-only and "-v",
    // "/data:/in" when it is not.
    argv.insert(argv.end(), {"-v", mount.HostPath + ":" + mount.ContainerPath + (mount.ReadOnly ? ":ro" : "")});
  }
  if (!workingDirectory.empty()) argv.insert(argv.end(), {"-w", workingDirectory});
  // The runtime takes the first plain argument as the image and hands everything after it to the
  // container, so an option added below this line would go to the inner command instead.
  argv.push_back(image);
  // The path is the mount point inside the container, not the host path. JSON output is asked for
  // because InnerRunResult::Parse reads the result from the captured text.
  argv.insert(argv.end(), {"quorb", "run", std::string(kFlowMountPath), "--output-format", "json"});
  return argv;
}

NodeResult ContainerRunNode::ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) {
  const ParameterMap& parameters = input.Parameters;
  std::string runtime;
  if (auto error = ContainerSupport::CheckRuntime(NodeParameters::Find(parameters, "runtime"), runtime)) {
    return NodeResult::Failure(*error);
  }
  const std::string image(Trim(NodeParameters::Find(parameters, "image").value_or("")));
  if (image.empty()) return NodeResult::Failure("image is required");
  const auto flowPath = InnerFlowPath::Read(parameters);
  if (!flowPath.Ok) return NodeResult::Failure(flowPath.Error);
  // The path becomes the first field of a "host:container:ro" value. With "/a:b/x.quorbflow" the
  // runtime would split at the colon after "/a" and see the wrong fields.
  if (ContainerSupport::HostHasUnsupportedColon(flowPath.Value)) {
    return NodeResult::Failure("flow path must not contain ':' (except a Windows drive letter), it is bind-mounted: " +
                               flowPath.Value);
  }
  const auto limits = ProcessNodeParameters::ReadLimits(parameters);
  if (!limits.Ok) return NodeResult::Failure(limits.Error);
  const auto maxDepth = NodeParameters::PositiveInt(NodeParameters::Get(parameters, "maxDepth", "3"), "maxDepth");
  if (!maxDepth.Ok) return NodeResult::Failure(maxDepth.Error);
  // The depth check comes before credentials are looked up, so a run nested too deeply ends here.
  // On success it yields variables that must travel into the container.
  auto nesting = SubflowDepth::TryEnter("container", maxDepth.Value, environment_);
  if (!nesting.Ok) return NodeResult::Failure(nesting.Error);
  const ContainerSupport::VolumesResult mounts =
      ContainerSupport::ParseVolumes(NodeParameters::Find(parameters, "mounts"));
  if (!mounts.Success) return NodeResult::Failure(mounts.Error);
  EnvironmentOverlay::BuildResult overlay = EnvironmentOverlay::TryBuild(
      NodeParameters::Find(parameters, "env"), NodeParameters::Find(parameters, "secretEnv"), *credentials_);
  if (!overlay.Success) return NodeResult::Failure(overlay.Error.value_or(""));
  std::map<std::string, std::string> environment = overlay.Overlay.value_or(std::map<std::string, std::string>{});
  // Written after the user's variables, so an env or secretEnv line with the same name cannot
  // replace a nesting value and upset the depth count of the inner run.
  for (auto& [name, value] : nesting.Value) environment[name] = value;
  // Checked after the merge so that the nesting values are covered too. The file has one
  // NAME=value per line, and a line break inside a value would start another entry.
  if (auto refused = ContainerSupport::FindEnvFileControlChar(environment)) return NodeResult::Failure(*refused);
  const std::string workingDirectory(Trim(NodeParameters::Find(parameters, "workingDirectory").value_or("")));
  const std::string standardInput = PayloadText(input.Payload("in")).value_or("");
  const std::string containerName = "quorb-" + names_();
  const std::vector<std::string> secrets = overlay.Secrets;
  // Captures its own copy of the secrets, so the copy stored in the output callback does not refer
  // to this stack frame.
  const auto redact = [secrets](const std::string& text) { return CredentialSupport::Redact(text, secrets); };

  // Must exist before the files do: if writing the environment file throws, the destructor still
  // deletes the reserved id file.
  RunCleanup cleanup(runtime, containerName, *runner_);
  cleanup.idFile = ContainerSupport::ReserveTempPath("cid");
  cleanup.envFile = ContainerSupport::WriteEnvFile(environment);
  ProcessRequest request = CapturedProcess::NodeRequest(limits.Value.TimeoutSeconds);
  request.FileName = runtime;
  request.Arguments = BuildArgv(containerName, *cleanup.idFile, *cleanup.envFile, flowPath.Value, mounts.Mounts,
                                workingDirectory, image);
  request.StandardInput = standardInput;
  request.OnOutputLine = NodeOutputBridge::ForProcess(input.Output, secrets.empty() ? NodeOutputBridge::Transform{}
                                                                                    : NodeOutputBridge::Transform(redact));
  ProcessResult run;
  // Set before the call, because cancellation can leave RunAsync as an exception when the
  // container already exists. Setting it afterwards would skip the reap by name in that case.
  cleanup.started = true;
  try {
    run = runner_->RunAsync(request, std::move(cancellation));
  } catch (const ProcessStartException&) {
    // This exception means the runtime program never ran, so there is no container of that name to
    // look for.
    cleanup.started = false;
    return NodeResult::Failure(ContainerSupport::NotFoundMessage(runtime));
  }
  // Done before parsing, so the error text that Parse draws from the captured output starts out
  // redacted.
  if (!secrets.empty()) {
    run.StdOut = redact(run.StdOut);
    run.StdErr = redact(run.StdErr);
  }
  // Exit codes 125 to 127 are the ones docker and podman use when the container or its command
  // could not be run, so they are passed apart from the inner flow's own exit codes.
  NodeResult result = InnerRunResult::Parse(run, limits.Value.FailOnNonZeroExit, {125, 126, 127}, "container",
                                            runtime + " failed to run the container", limits.Value.TimeoutSeconds);
  // The first pass saw raw JSON, where a secret containing a quote or backslash appears in escaped
  // form. The error and warnings are therefore redacted again after parsing.
  if (!secrets.empty()) {
    if (result.Error) result.Error = redact(*result.Error);
    if (result.Warnings) {
      for (std::string& warning : *result.Warnings) warning = redact(warning);
    }
  }
  return result;
}

}  // namespace quorb
