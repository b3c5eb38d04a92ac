// The kit's fake node types: small, configurable by parameters, reporting to a shared KitProbe.
//
// Every fake type is in the "Test" category and has a parameter `key` (no default). Each activation first
// records "<type id>:<key>" in the probe (the key empty when absent), so tests can see and await it.
//
//   test.source            no inputs; `out` (exactly one): the text of `value`, absent when it has none.
//   test.pass              `in` → `out` (exactly one): the payload of `in`.
//   test.fail              `in` → `out`: the first `failures` (default "1") activations per key fail with the
//                          text of `error` (default "fake failure"), later ones pass `in` on. Counter name
//                          "fail:<key>". Variants differ only in the type's retry and error policy:
//   test.fail.retry          RetryCount 2;
//   test.fail.continue       OnError Continue;
//   test.fail.error          OnError Error, with a further output `error`.
//   test.throw             `in` → `out`: throws std::runtime_error with the text of `message` (default
//                          "fake exception").
//   test.wait              `in` → `out`: waits until the activation is cancelled, records "<type id>:<key>:
//                          canceled" and throws OperationCanceledError; after `timeoutMs` (default "30000")
//                          it fails with "wait-for-cancel timed out" instead, so a run that never cancels
//                          cannot hang a test.
//   test.router            `in` → `a`, `b` (routing outputs): the payload on the output named by `route`
//                          (default "a"); any other route emits nothing.
//   test.scatter           `in` → `parts` (scatter output, MaxBurst 16): `count` (default "3", 0..16) messages
//                          whose payloads are the 32-bit indexes 0, 1, ….
//   test.nonReplayable     `in` → `out` like test.pass, marked INonReplayable.
//   test.scope.open        `in` → `out` like test.pass, opening scope `scopeId` with a RecordingProcessHandle
//                          (`killStrategy` default "graceful", `graceSeconds` default "5", `killFails`
//                          "true" makes the kill throw).
//   test.scope.close       `in` → `out` like test.pass, closing scope `closesScope`.
#pragma once

#include "core/abstractions/INode.h"
#include "core/abstractions/INonReplayable.h"
#include "tests/kit/KitProbe.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quorb::testkit {

inline constexpr std::string_view kSource = "test.source";
inline constexpr std::string_view kPass = "test.pass";
inline constexpr std::string_view kFail = "test.fail";
inline constexpr std::string_view kFailRetry = "test.fail.retry";
inline constexpr std::string_view kFailContinue = "test.fail.continue";
inline constexpr std::string_view kFailToErrorPort = "test.fail.error";
inline constexpr std::string_view kThrow = "test.throw";
inline constexpr std::string_view kWaitForCancel = "test.wait";
inline constexpr std::string_view kRouter = "test.router";
inline constexpr std::string_view kScatter = "test.scatter";
inline constexpr std::string_view kNonReplayable = "test.nonReplayable";
inline constexpr std::string_view kScopeOpen = "test.scope.open";
inline constexpr std::string_view kScopeClose = "test.scope.close";

// What the fake types share: the type id, the probe, the `key` parameter and the record of each activation.
class FakeNode : public INode {
public:
  NodeDescriptor Descriptor() const override;

protected:
  FakeNode(std::string_view typeId, std::shared_ptr<KitProbe> probe);

  // Records "<type id>:<key>" and returns the key. Pool threads only.
  std::string RecordActivation(const NodeExecutionInput& input) const;

  // The `key` parameter descriptor every fake type lists first.
  static ParameterDescriptor KeyParameter();

  std::string typeId_;
  std::shared_ptr<KitProbe> probe_;
};

class SourceNode final : public FakeNode {
public:
  explicit SourceNode(std::shared_ptr<KitProbe> probe) : FakeNode(kSource, std::move(probe)) {}
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;
};

// test.pass, and the base of the pass-through types below.
class PassNode : public FakeNode {
public:
  explicit PassNode(std::shared_ptr<KitProbe> probe) : FakeNode(kPass, std::move(probe)) {}
  std::vector<PortDescriptor> Inputs() const override;
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;

protected:
  PassNode(std::string_view typeId, std::shared_ptr<KitProbe> probe) : FakeNode(typeId, std::move(probe)) {}
};

class FailNode final : public PassNode {
public:
  // `typeId` is one of the four fail variants; the retry and error policy follow from it.
  FailNode(std::string_view typeId, std::shared_ptr<KitProbe> probe);
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;
  quorb::OnError OnError() const override;
  std::int32_t RetryCount() const override;
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;
};

class ThrowNode final : public PassNode {
public:
  explicit ThrowNode(std::shared_ptr<KitProbe> probe) : PassNode(kThrow, std::move(probe)) {}
  std::vector<ParameterDescriptor> Parameters() const override;
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;
};

class WaitForCancelNode final : public PassNode {
public:
  explicit WaitForCancelNode(std::shared_ptr<KitProbe> probe) : PassNode(kWaitForCancel, std::move(probe)) {}
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;
};

class RouterNode final : public PassNode {
public:
  explicit RouterNode(std::shared_ptr<KitProbe> probe) : PassNode(kRouter, std::move(probe)) {}
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;
  std::vector<std::string> RoutingOutputs() const override;
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;
};

class ScatterNode final : public PassNode {
public:
  static constexpr std::int32_t kMaxParts = 16;
  explicit ScatterNode(std::shared_ptr<KitProbe> probe) : PassNode(kScatter, std::move(probe)) {}
  std::vector<PortDescriptor> Outputs() const override;
  std::vector<ParameterDescriptor> Parameters() const override;
  std::vector<std::string> ScatterOutputs() const override;
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;
};

class NonReplayableNode final : public PassNode, public INonReplayable {
public:
  explicit NonReplayableNode(std::shared_ptr<KitProbe> probe) : PassNode(kNonReplayable, std::move(probe)) {}
};

class ScopeOpenNode final : public PassNode {
public:
  explicit ScopeOpenNode(std::shared_ptr<KitProbe> probe) : PassNode(kScopeOpen, std::move(probe)) {}
  std::vector<ParameterDescriptor> Parameters() const override;
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;
};

class ScopeCloseNode final : public PassNode {
public:
  explicit ScopeCloseNode(std::shared_ptr<KitProbe> probe) : PassNode(kScopeClose, std::move(probe)) {}
  std::vector<ParameterDescriptor> Parameters() const override;
  NodeResult ExecuteAsync(const NodeExecutionInput& input, std::stop_token cancellation) override;
};

}  // namespace quorb::testkit
