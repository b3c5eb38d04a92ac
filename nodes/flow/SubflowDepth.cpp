// The nesting limit of sub-flows.
#include "nodes/flow/SubflowDepth.h"

#include "core/common/Error.h"
#include "core/common/NumberText.h"
#include "core/common/UnicodeText.h"

#include <algorithm>
#include <cstdlib>

namespace quorb {
namespace {

// Limits how deeply flows can start other flows by passing counters from process to process in
// environment variables. TryEnter reads the depth and cap of both kinds through the given lookup,
// compares the greater depth with the cap in force, and returns the variables for the child. The
// state lives only in those variables, so a caller must put the returned map into the child's
// environment, or the count stops growing.
std::string DepthVariable(std::string_view kind) {
  return kind == "flow" ? "QUORB_FLOW_DEPTH" : "QUORB_CONTAINER_DEPTH";
}

// Any kind other than "flow" maps to the container names, as in DepthVariable; TryEnter rejects
// unknown kinds before it calls either.
std::string CapVariable(std::string_view kind) {
  return kind == "flow" ? "QUORB_FLOW_MAX_DEPTH" : "QUORB_CONTAINER_MAX_DEPTH";
}

}  // namespace

std::optional<std::string> SubflowDepth::ProcessEnvironment(std::string_view name) {
  // A string_view need not end in a NUL, which getenv requires, so the name is copied into a
  // string first.
  const char* value = std::getenv(std::string(name).c_str());
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

SubflowDepth::Reading<std::optional<std::int32_t>> SubflowDepth::TryReadOptionalDepth(
    const EnvironmentLookup& lookup, std::string_view name) {
  const std::optional<std::string> raw = lookup(name);
  // The view points into `raw`, which must outlive it.
  const std::string_view trimmed = raw ? Trim(*raw) : std::string_view();
  if (trimmed.empty()) {
    return {true, std::nullopt, {}};
  }
  const std::optional<std::int32_t> depth = TryParseInt32(trimmed);
  // Both "abc" and "-1" fail. A malformed variable is not taken as 0, because that would quietly
  // restart the count.
  if (!depth || *depth < 0) {
    return {false, std::nullopt,
            "ambient " + std::string(name) + " is not a non-negative integer: '" + std::string(trimmed) + "'"};
  }
  return {true, depth, {}};
}

SubflowDepth::Reading<std::int32_t> SubflowDepth::TryReadDepth(const EnvironmentLookup& lookup,
                                                               std::string_view name) {
  Reading<std::optional<std::int32_t>> reading = TryReadOptionalDepth(lookup, name);
  // On failure the value is empty and becomes 0, so callers must look at Ok before using it.
  return {reading.Ok, reading.Value.value_or(0), std::move(reading.Error)};
}

SubflowDepth::Reading<std::map<std::string, std::string>> SubflowDepth::TryEnter(std::string_view ownKind,
                                                                                 std::int32_t maxDepth,
                                                                                 const EnvironmentLookup& lookup) {
  if (ownKind != "flow" && ownKind != "container") {
    throw InvalidArgumentError("ownKind must be 'flow' or 'container', got '" + std::string(ownKind) + "'.");
  }
  const std::string_view otherKind = ownKind == "flow" ? "container" : "flow";
  const std::string ownDepthName = DepthVariable(ownKind);
  const std::string ownCapName = CapVariable(ownKind);
  const std::string otherDepthName = DepthVariable(otherKind);
  const std::string otherCapName = CapVariable(otherKind);

  const auto ownDepth = TryReadDepth(lookup, ownDepthName);
  if (!ownDepth.Ok) return {false, {}, ownDepth.Error};
  const auto ownCap = TryReadOptionalDepth(lookup, ownCapName);
  if (!ownCap.Ok) return {false, {}, ownCap.Error};
  // Read as optional so that an unset other depth stays unset in the child.
  const auto otherDepth = TryReadOptionalDepth(lookup, otherDepthName);
  if (!otherDepth.Ok) return {false, {}, otherDepth.Error};
  const auto otherCap = TryReadOptionalDepth(lookup, otherCapName);
  if (!otherCap.Ok) return {false, {}, otherCap.Error};

  // A nested run may lower its kind's cap but never raise it; the other kind's cap plays no part here.
  const std::int32_t current = std::max(ownDepth.Value, otherDepth.Value.value_or(0));
  // With maxDepth 5 and an inherited cap of 3 the result is 3; with maxDepth 2 and the same
  // inherited cap it is 2.
  const std::int32_t cap = ownCap.Value ? std::min(maxDepth, *ownCap.Value) : maxDepth;
  // With a cap of 3, depth 2 may still start a child, which then runs at depth 3 and is refused a
  // further level. A flow at flow depth 1 but container depth 3 is refused as well, since the
  // greater depth counts.
  if (current >= cap) {
    return {false,
            {},
            std::string(ownKind) + " depth " + std::to_string(current) + " reached the cap of " + std::to_string(cap) +
                " (raise maxDepth on the outermost " + std::string(ownKind) + " or break the nesting)"};
  }
  // current < cap <= INT32_MAX, so the own depth + 1 cannot overflow.
  std::map<std::string, std::string> overlay;
  overlay[ownDepthName] = std::to_string(ownDepth.Value + 1);
  // Written even when no cap was inherited, so that the limit chosen at the outermost level binds
  // the levels below it.
  overlay[ownCapName] = std::to_string(cap);
  // Passed on unchanged in value: entering a flow does not count as a container level, and the
  // reverse.
  if (otherDepth.Value) overlay[otherDepthName] = std::to_string(*otherDepth.Value);
  if (otherCap.Value) overlay[otherCapName] = std::to_string(*otherCap.Value);
  return {true, std::move(overlay), {}};
}

}  // namespace quorb
