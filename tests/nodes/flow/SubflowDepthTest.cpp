// The nesting rule: depths and caps read from a given environment, the child's variables and the refusals.
#include "nodes/flow/SubflowDepth.h"

#include "core/common/Error.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quorb {
namespace {

using Variables = std::map<std::string, std::string>;

// The lambda captures the map by value, so the lookup stays valid after the braced temporary a
// test passed is gone. A missing name gives nullopt, while a name set to blank text gives that
// text; what blank means is left to the reading functions.
EnvironmentLookup LookupIn(const Variables& variables) {
  return [variables](std::string_view name) -> std::optional<std::string> {
    const auto it = variables.find(std::string(name));
    return it == variables.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
}

TEST(SubflowDepth, TryEnter) {
  // A refusal is expected to carry an error and an empty overlay; an allowed entry carries the
  // child's variables and an empty error.
  const struct {
    const char* name;
    const char* kind;
    std::int32_t maxDepth;
    Variables environment;
    bool allowed;
    Variables overlay;
    std::string error;
  } cases[] = {
      {"nothing set", "flow", 3, {}, true, {{"QUORB_FLOW_DEPTH", "1"}, {"QUORB_FLOW_MAX_DEPTH", "3"}}, ""},
      {"one level down", "flow", 3, {{"QUORB_FLOW_DEPTH", "1"}, {"QUORB_FLOW_MAX_DEPTH", "3"}}, true,
       {{"QUORB_FLOW_DEPTH", "2"}, {"QUORB_FLOW_MAX_DEPTH", "3"}}, ""},
      {"the last level allowed", "flow", 3, {{"QUORB_FLOW_DEPTH", "2"}}, true,
       {{"QUORB_FLOW_DEPTH", "3"}, {"QUORB_FLOW_MAX_DEPTH", "3"}}, ""},
      {"the cap reached", "flow", 3, {{"QUORB_FLOW_DEPTH", "3"}, {"QUORB_FLOW_MAX_DEPTH", "3"}}, false, {},
       "flow depth 3 reached the cap of 3 (raise maxDepth on the outermost flow or break the nesting)"},
      {"an inherited cap below maxDepth", "flow", 5, {{"QUORB_FLOW_DEPTH", "2"}, {"QUORB_FLOW_MAX_DEPTH", "2"}}, false,
       {}, "flow depth 2 reached the cap of 2 (raise maxDepth on the outermost flow or break the nesting)"},
      {"an inherited cap above maxDepth is not taken", "flow", 2,
       {{"QUORB_FLOW_DEPTH", "1"}, {"QUORB_FLOW_MAX_DEPTH", "9"}}, true,
       {{"QUORB_FLOW_DEPTH", "2"}, {"QUORB_FLOW_MAX_DEPTH", "2"}}, ""},
      {"a lower cap is passed on", "flow", 3, {{"QUORB_FLOW_MAX_DEPTH", "2"}}, true,
       {{"QUORB_FLOW_DEPTH", "1"}, {"QUORB_FLOW_MAX_DEPTH", "2"}}, ""},
      {"the other kind's depth counts and travels", "flow", 3, {{"QUORB_CONTAINER_DEPTH", "2"}}, true,
       {{"QUORB_FLOW_DEPTH", "1"}, {"QUORB_FLOW_MAX_DEPTH", "3"}, {"QUORB_CONTAINER_DEPTH", "2"}}, ""},
      {"the deeper chain meets the cap", "flow", 3, {{"QUORB_FLOW_DEPTH", "1"}, {"QUORB_CONTAINER_DEPTH", "3"}}, false,
       {}, "flow depth 3 reached the cap of 3 (raise maxDepth on the outermost flow or break the nesting)"},
      {"the other kind's cap takes no part", "flow", 3,
       {{"QUORB_FLOW_DEPTH", "2"}, {"QUORB_CONTAINER_MAX_DEPTH", "1"}}, true,
       {{"QUORB_FLOW_DEPTH", "3"}, {"QUORB_FLOW_MAX_DEPTH", "3"}, {"QUORB_CONTAINER_MAX_DEPTH", "1"}}, ""},
      {"container kind", "container", 3, {{"QUORB_FLOW_DEPTH", "2"}, {"QUORB_FLOW_MAX_DEPTH", "3"}}, true,
       {{"QUORB_CONTAINER_DEPTH", "1"}, {"QUORB_CONTAINER_MAX_DEPTH", "3"}, {"QUORB_FLOW_DEPTH", "2"},
        {"QUORB_FLOW_MAX_DEPTH", "3"}},
       ""},
      {"container cap", "container", 1, {{"QUORB_CONTAINER_DEPTH", "1"}}, false, {},
       "container depth 1 reached the cap of 1 (raise maxDepth on the outermost container or break the nesting)"},
      {"blanks and a leading zero", "flow", 3, {{"QUORB_FLOW_DEPTH", " 01 "}, {"QUORB_CONTAINER_DEPTH", "  "}}, true,
       {{"QUORB_FLOW_DEPTH", "2"}, {"QUORB_FLOW_MAX_DEPTH", "3"}}, ""},
      {"not a number", "flow", 3, {{"QUORB_FLOW_DEPTH", "x"}}, false, {},
       "ambient QUORB_FLOW_DEPTH is not a non-negative integer: 'x'"},
      {"negative, quoted trimmed", "flow", 3, {{"QUORB_FLOW_DEPTH", " -1\t"}}, false, {},
       "ambient QUORB_FLOW_DEPTH is not a non-negative integer: '-1'"},
      {"beyond 32 bits", "flow", 3, {{"QUORB_FLOW_MAX_DEPTH", "4294967296"}}, false, {},
       "ambient QUORB_FLOW_MAX_DEPTH is not a non-negative integer: '4294967296'"},
      // Read in order own depth, own cap, other depth, other cap: the first bad one is named.
      {"the first bad variable wins", "flow", 3, {{"QUORB_FLOW_MAX_DEPTH", "y"}, {"QUORB_CONTAINER_DEPTH", "z"}},
       false, {}, "ambient QUORB_FLOW_MAX_DEPTH is not a non-negative integer: 'y'"},
      {"a bad other cap", "flow", 3, {{"QUORB_CONTAINER_MAX_DEPTH", "1.5"}}, false, {},
       "ambient QUORB_CONTAINER_MAX_DEPTH is not a non-negative integer: '1.5'"},
      {"a cap of zero", "flow", 3, {{"QUORB_FLOW_MAX_DEPTH", "0"}}, false, {},
       "flow depth 0 reached the cap of 0 (raise maxDepth on the outermost flow or break the nesting)"},
  };
  for (const auto& c : cases) {
    // Traced for flow with maxDepth 3, own depth 1 and container depth 3: the larger depth counts,
    // and 3 has reached 3, so entry is refused. With no own depth and container depth 2, 2 is
    // below 3, so the child may start, yet its own depth becomes 0 + 1 = 1 and the container's 2
    // is passed on unchanged.
    const auto entry = SubflowDepth::TryEnter(c.kind, c.maxDepth, LookupIn(c.environment));
    EXPECT_EQ(entry.Ok, c.allowed) << c.name;
    // The cap written for the child is the smaller of maxDepth and the inherited one, so a chain
    // can lower it but not raise it: maxDepth 2 with an inherited 9 passes on 2, and maxDepth 3
    // with an inherited 2 also passes on 2.
    EXPECT_EQ(entry.Value, c.overlay) << c.name;
    EXPECT_EQ(entry.Error, c.error) << c.name;
  }
}

TEST(SubflowDepth, ReadsOneVariable) {
  const EnvironmentLookup lookup = LookupIn({{"A", " 7 "}, {"BLANK", " \t"}, {"BAD", "+-1"}});
  const auto seven = SubflowDepth::TryReadDepth(lookup, "A");
  EXPECT_TRUE(seven.Ok);
  EXPECT_EQ(seven.Value, 7);
  // Blank and unset read alike. The plain read turns both into 0, while the optional one keeps
  // them as no value, which a cap needs: a cap of 0 refuses even at depth 0, but a missing cap
  // leaves maxDepth in force.
  for (const char* name : {"BLANK", "UNSET"}) {
    const auto depth = SubflowDepth::TryReadDepth(lookup, name);
    EXPECT_TRUE(depth.Ok) << name;
    EXPECT_EQ(depth.Value, 0) << name;
    const auto optional = SubflowDepth::TryReadOptionalDepth(lookup, name);
    EXPECT_TRUE(optional.Ok) << name;
    EXPECT_EQ(optional.Value, std::nullopt) << name;
    EXPECT_EQ(optional.Error, "") << name;
  }
  const auto bad = SubflowDepth::TryReadOptionalDepth(lookup, "BAD");
  EXPECT_FALSE(bad.Ok);
  EXPECT_EQ(bad.Error, "ambient BAD is not a non-negative integer: '+-1'");
}

// A wrong kind throws, unlike a bad environment value, which comes back as a refusal. The match is
// case-sensitive, so 'Flow' is not 'flow'.
TEST(SubflowDepth, AnUnknownKindIsAProgrammingError) {
  try {
    SubflowDepth::TryEnter("Flow", 3, LookupIn({}));
    // Reached only when nothing was thrown; without it the test would pass in that case.
    FAIL() << "no error";
  } catch (const InvalidArgumentError& e) {
    EXPECT_STREQ(e.what(), "ownKind must be 'flow' or 'container', got 'Flow'.");
  }
}

TEST(SubflowDepth, ProcessEnvironmentReadsOurOwn) {
  ::setenv("QUORB_SUBFLOW_DEPTH_TEST", " 2", 1);
  // The blank before the 2 must survive: this lookup returns the raw value, and trimming belongs
  // to the functions that read a number from it.
  EXPECT_EQ(SubflowDepth::ProcessEnvironment("QUORB_SUBFLOW_DEPTH_TEST"), " 2");
  ::unsetenv("QUORB_SUBFLOW_DEPTH_TEST");
  EXPECT_EQ(SubflowDepth::ProcessEnvironment("QUORB_SUBFLOW_DEPTH_TEST"), std::nullopt);
}

}  // namespace
}  // namespace quorb
