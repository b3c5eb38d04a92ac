// Run options, variables, invocations, run errors, ids and kill strategies.
#include "core/concurrency/SystemClock.h"
#include "core/dataflow/ExecutionErrors.h"
#include "core/execution/ExecutionEvent.h"
#include "core/execution/ExecutionOptions.h"
#include "core/execution/FlowInvocation.h"
#include "core/execution/KillStrategyParser.h"
#include "core/execution/RunIds.h"
#include "core/execution/SchedulerEvent.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorb {
namespace {

TEST(RunVocabulary, DefaultOptions) {
  const ExecutionOptions& options = ExecutionOptions::Default();
  // Compares raw pointers: the defaults share the one empty variable source, and further down the
  // one system clock, instead of making their own.
  EXPECT_EQ(options.Variables.get(), DictionaryVariableSource::Empty().get());
  EXPECT_EQ(options.Debug, nullptr);
  EXPECT_EQ(options.MaxDegreeOfParallelism, 8);
  EXPECT_EQ(options.EdgeCapacity, 64);
  EXPECT_EQ(options.StepCap, 100000);
  EXPECT_EQ(options.Clock.get(), SystemClock::Instance().get());
  EXPECT_FALSE(options.EmitNodeStatus);
  EXPECT_FALSE(options.EmitNodeActivity);
  EXPECT_EQ(options.SettleTimeout, std::chrono::seconds(30));

  ExecutionOptions copy = options;
  EXPECT_EQ(copy, options);
  copy.EmitNodeActivity = true;
  EXPECT_NE(copy, options);
  ExecutionOptions otherVariables = options;
  // This source is as empty as the default one, so the pointer is the sole difference between the
  // two options.
  otherVariables.Variables = std::make_shared<DictionaryVariableSource>(DictionaryVariableSource::Map{});
  EXPECT_NE(otherVariables, options);  // services compare by identity
}

TEST(RunVocabulary, VariablesAreACaseSensitiveCopy) {
  DictionaryVariableSource::Map map{{"Name", "upper"}, {"empty", ""}};
  DictionaryVariableSource variables(map);
  // Changes the caller's map after construction, under a key that differs from an existing one
  // just in case. A source that kept a reference would find the new value, and one that ignored
  // case would find "upper".
  map["name"] = "changed later";
  EXPECT_EQ(variables.TryGet("Name"), "upper");
  EXPECT_EQ(variables.TryGet("name"), std::nullopt);
  // A variable set to the empty string is present, so callers can tell it from a missing one,
  // which gives nullopt.
  EXPECT_EQ(variables.TryGet("empty"), "");
  EXPECT_EQ(DictionaryVariableSource::Empty()->TryGet("Name"), std::nullopt);
}

TEST(RunVocabulary, FlowInvocationFromValues) {
  EXPECT_TRUE(FlowInvocation::FromValues({}).Artifacts.empty());
  EXPECT_TRUE(FlowInvocation::Empty().Artifacts.empty());
  const auto invocation = FlowInvocation::FromValues({{"a", Value("x")}, {"B", Value(std::int32_t{2})}});
  ASSERT_EQ(invocation.Artifacts.size(), 2u);
  EXPECT_EQ(invocation.Artifacts.at("a").Payload, Value("x"));
  // Values passed in this way become messages with empty metadata.
  EXPECT_TRUE(invocation.Artifacts.at("a").Metadata.SameAs(MessageMetadata::Empty()));
  EXPECT_EQ(invocation.Artifacts.at("B").Payload, Value(std::int32_t{2}));
}

TEST(RunVocabulary, ErrorTexts) {
  EXPECT_STREQ(GraphCycleException().what(), "The graph contains a cycle and cannot be executed.");
  const StepCapExceededException cap(1);
  // The three escaped bytes are the UTF-8 form of a dash, and the text is compared byte for byte,
  // so changing the punctuation in the message breaks this test.
  EXPECT_STREQ(cap.what(), "Step cap 1 exceeded \xE2\x80\x94 possible runaway loop.");
  EXPECT_EQ(cap.Cap(), 1);
  EXPECT_STREQ(FlowInvocationException("Unknown flow artifact 'x'.").what(), "Unknown flow artifact 'x'.");
  EXPECT_STREQ(InvalidGraphException("bad").what(), "bad");
  const TemplateResolutionException resolution("message", "a.b");
  EXPECT_EQ(resolution.Reference(), "a.b");
  EXPECT_STREQ(ExecutionResult::kNoOfficialResult, "flow.result did not resolve \xE2\x80\x94 no official result");
}

TEST(RunVocabulary, IdsHaveRecordTextAndValueEquality) {
  // The text names the id's type, so an activation and a timer with the same number stay
  // distinguishable in output.
  EXPECT_EQ(ActivationId{3}.ToString(), "ActivationId { Value = 3 }");
  EXPECT_EQ(EdgeId{0}.ToString(), "EdgeId { Value = 0 }");
  EXPECT_EQ(TimerId{12}.ToString(), "TimerId { Value = 12 }");
  EXPECT_EQ(ActivationId{4}, ActivationId{4});
  // Distinct values may collide under a hash in general; this pins that the specialization depends
  // on the value for these two.
  EXPECT_NE(std::hash<TimerId>{}(TimerId{1}), std::hash<TimerId>{}(TimerId{2}));
}

TEST(RunVocabulary, EventsCompareByKindAndMembers) {
  const ExecutionEvent a = NodeStarted{"n"};
  const ExecutionEvent b = NodeStarted{"n"};
  // Holds the same string as the events above, so the inequality comes from the event kind alone.
  const ExecutionEvent c = ScopeTeardownCompleted{"n"};
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  const ExecutionEvent ended = ActivationEnded{"n", 1, ActivationOutcome::Failed, 5, std::string("boom")};
  // The extra parentheses keep the commas inside the braces from being read as separate macro
  // arguments.
  EXPECT_NE(ended, (ExecutionEvent{ActivationEnded{"n", 1, ActivationOutcome::Failed, 5, std::nullopt}}));
  const SchedulerEvent faulted = ActivationFaulted{ActivationId{1}, "e", true};
  EXPECT_EQ(faulted, (SchedulerEvent{ActivationFaulted{ActivationId{1}, "e", true}}));
  EXPECT_NE(faulted, (SchedulerEvent{ActivationFaulted{ActivationId{1}, "e", false}}));
}

// Matching is exact, with no trimming and no case folding. Whatever is not recognized, including
// empty and absent text, falls back to Graceful instead of raising an error.
TEST(RunVocabulary, KillStrategyTexts) {
  struct Case {
    std::optional<std::string_view> text;
    KillStrategy expected;
  };
  const Case cases[] = {
      {"force", KillStrategy::Force},
      {"terminate-only", KillStrategy::TerminateOnly},
      {"graceful", KillStrategy::Graceful},
      {"FORCE", KillStrategy::Graceful},
      {" force", KillStrategy::Graceful},
      {"force ", KillStrategy::Graceful},
      {"", KillStrategy::Graceful},
      {std::nullopt, KillStrategy::Graceful},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KillStrategyParser::Parse(c.text), c.expected) << (c.text ? std::string(*c.text) : "none");
  }
  // An owned string is accepted as well as a view and parses the same way.
  const std::string owned = "terminate-only";
  EXPECT_EQ(KillStrategyParser::Parse(owned), KillStrategy::TerminateOnly);
}

}  // namespace
}  // namespace quorb
