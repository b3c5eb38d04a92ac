// NodeViewModel and its companions: run-state texts, notifications, badges, parameter, port and scope rows.
#include "editor/NodeViewModel.h"
#include "editor/ParameterViewModel.h"
#include "editor/PortRowViewModel.h"
#include "editor/ScopeBadgeViewModel.h"

#include "core/abstractions/Value.h"

#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorb::editor {
namespace {

// A tick is 100 ns, so 59,900 ms become 599,000,000 ticks.
constexpr std::int64_t kTicksPerMs = 10'000;

// Offsets count from one fixed instant, negative ones lying before it, so no result depends on the
// real clock.
DateTimeOffset At(std::int64_t milliseconds) {
  return DateTimeOffset::FromUnixMilliseconds(1'700'000'000'000 + milliseconds);
}

// The names a view model announces, in order.
struct Announcements {
  // The subscription's callback captures this, so an Announcements object must stay where it was
  // built. The names are declared before the watch, so they exist before the first callback can
  // arrive and outlive the subscription. Changes made before construction are not recorded.
  std::vector<QString> names;
  Disposable watch;
  explicit Announcements(ObservableObject& vm)
      : watch(vm.WhenAnyChanged([this](const QString& name) { names.push_back(name); })) {}
};

// The tip is chosen in order: an error that is set, even an empty one, then the duration of a
// success, otherwise nothing. A running node with a duration therefore has no tip.
TEST(NodeViewModel, StatusTipFollowsErrorStatusAndDuration) {
  struct Case {
    const char* name;
    NodeExecutionState status;
    std::optional<QString> error;
    std::optional<std::int64_t> elapsedMs;
    std::optional<QString> tip;
  };
  // Durations are shown in seconds with one decimal, halves going up: 50 ms is 0.05 s and reads
  // 0.1, and 1250 ms is 1.25 s and reads 1.3, where rounding half to even would give 1.2.
  const std::vector<Case> cases = {
      {"failed with an error", NodeExecutionState::Failed, "boom", std::nullopt, "boom"},
      {"an empty error is still the tip", NodeExecutionState::Success, "", 5, ""},
      {"success rounds to one decimal", NodeExecutionState::Success, std::nullopt, 1234, "Completed in 1.2 s"},
      {"a half rounds up", NodeExecutionState::Success, std::nullopt, 50, "Completed in 0.1 s"},
      {"zero", NodeExecutionState::Success, std::nullopt, 0, "Completed in 0.0 s"},
      {"1250 ms", NodeExecutionState::Success, std::nullopt, 1250, "Completed in 1.3 s"},
      {"success without duration", NodeExecutionState::Success, std::nullopt, std::nullopt, std::nullopt},
      {"running with a duration", NodeExecutionState::Running, std::nullopt, 1000, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NodeViewModel node("n1", "Node", 0, 0);
    node.SetStatus(c.status);
    node.SetError(c.error);
    node.SetLastElapsedMs(c.elapsedMs);
    EXPECT_EQ(node.StatusTip(), c.tip);
  }
}

TEST(NodeViewModel, SettersAnnounceChangesAndTheirComputedPropertiesButNothingForEqualValues) {
  NodeViewModel node("n1", "Node", 10, 20);
  EXPECT_EQ(node.Location(), QPointF(10, 20));
  Announcements seen(node);
  // These are the values a new node already has, so the four calls also pin down its starting
  // state: Idle, no error and no duration.
  node.SetStatus(NodeExecutionState::Idle);
  node.SetTitle("Node");
  node.SetError(std::nullopt);
  node.SetLastElapsedMs(std::nullopt);
  EXPECT_TRUE(seen.names.empty());

  // Going to Running announces Status and IsRunning. The error then turns an absent tip into "x",
  // so StatusTip follows Error, while the duration after it is announced alone.
  node.SetStatus(NodeExecutionState::Running);
  node.SetError("x");
  node.SetLastElapsedMs(5);
  node.SetLocation({1, 2});
  // Idle → Running leaves IsPausedState and StatusTip as they were; with an error shown, a duration does not
  // change the tip.
  EXPECT_EQ(seen.names, (std::vector<QString>{"Status", "IsRunning", "Error", "StatusTip", "LastElapsedMs",
                                              "Location"}));
  EXPECT_TRUE(node.IsRunning());
  EXPECT_FALSE(node.IsPausedState());
}

TEST(NodeViewModel, GlowGoesOutWhenTheNodeStopsRunning) {
  NodeViewModel node("n1", "Node", 0, 0);
  node.SetStatus(NodeExecutionState::Running);
  node.SetGlowBright(true);
  // Setting Running again is an equal value and must not count as leaving the state, so the glow
  // set just before stays on.
  node.SetStatus(NodeExecutionState::Running);
  EXPECT_TRUE(node.GlowBright());
  Announcements seen(node);
  // The setter itself switches the glow off on leaving Running, so callers need not do it.
  // GlowBright is announced after Status and before the computed properties. StatusTip is missing
  // from the list because there was no tip before or after.
  node.SetStatus(NodeExecutionState::Paused);
  EXPECT_FALSE(node.GlowBright());
  EXPECT_TRUE(node.IsPausedState());
  EXPECT_EQ(seen.names, (std::vector<QString>{"Status", "GlowBright", "IsRunning", "IsPausedState"}));
}

// A computed property is announced when its result differs from before the change, not whenever
// one of its inputs was set. The cases change inputs both with and without a visible effect.
TEST(NodeViewModel, ComputedPropertiesAreAnnouncedOnceForEachRealChange) {
  // Each step starts from a node that ran 1.5 s and succeeded.
  struct Case {
    const char* name;
    std::function<void(NodeViewModel&)> steps;
    std::vector<QString> announced;
  };
  // Two cases change an input without changing the tip: 1501 ms still reads 1.5 s, and an error
  // worded like the current tip replaces it with the same text. Pausing after a success drops the
  // tip, but IsRunning was already false and stays silent; resuming then flips both IsRunning and
  // IsPausedState.
  const std::vector<Case> cases = {
      {"a refresh that changes the state twice announces twice",
       [](NodeViewModel& n) {
         n.SetStatus(NodeExecutionState::Running);
         n.SetStatus(NodeExecutionState::Success);
       },
       {"Status", "IsRunning", "StatusTip", "Status", "IsRunning", "StatusTip"}},
      {"equal values announce nothing",
       [](NodeViewModel& n) {
         n.SetStatus(NodeExecutionState::Success);
         n.SetLastElapsedMs(1500);
         n.SetError(std::nullopt);
       },
       {}},
      {"a new duration of a success changes the tip",
       [](NodeViewModel& n) { n.SetLastElapsedMs(2500); },
       {"LastElapsedMs", "StatusTip"}},
      {"a duration that rounds to the same text leaves the tip",
       [](NodeViewModel& n) { n.SetLastElapsedMs(1501); },
       {"LastElapsedMs"}},
      {"an error reading like the tip leaves it",
       [](NodeViewModel& n) { n.SetError("Completed in 1.5 s"); },
       {"Error"}},
      {"an empty error is still a tip",
       [](NodeViewModel& n) { n.SetError(""); },
       {"Error", "StatusTip"}},
      {"pausing and resuming",
       [](NodeViewModel& n) {
         n.SetStatus(NodeExecutionState::Paused);
         n.SetStatus(NodeExecutionState::Running);
       },
       {"Status", "IsPausedState", "StatusTip", "Status", "IsRunning", "IsPausedState"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NodeViewModel node("n1", "Node", 0, 0);
    node.SetStatus(NodeExecutionState::Success);
    node.SetLastElapsedMs(1500);
    // The cases rely on this starting tip, so the test stops here if the setup did not produce it.
    ASSERT_EQ(node.StatusTip(), QString("Completed in 1.5 s"));
    // Watching begins after the setup, so its own announcements do not appear in the lists.
    Announcements seen(node);
    c.steps(node);
    EXPECT_EQ(seen.names, c.announced);
  }
}

// Seconds are cut off, not rounded: 59.9 s reads 59s. From a minute on, seconds get two digits,
// and minutes are not carried into hours: 3,725 s is 62 times 60 plus 5, so 62m 05s. Negative
// spans read 0s.
TEST(NodeViewModel, FormatElapsed) {
  struct Case {
    std::int64_t ticks;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0, "0s"},
      {-5 * kTicksPerMs, "0s"},
      {59'900 * kTicksPerMs, "59s"},
      {60'000 * kTicksPerMs, "1m 00s"},
      {65'000 * kTicksPerMs, "1m 05s"},
      {3'725'000 * kTicksPerMs, "62m 05s"},
  };
  for (const auto& c : cases) EXPECT_EQ(NodeViewModel::FormatElapsed(c.ticks), c.text) << c.ticks;
}

// The text needs the Running state. With a start time it is the time since then, with a multiplier
// from two open activations on. Without a start time it is the retry notice if a retry is pending,
// otherwise nothing.
TEST(NodeViewModel, UpdateElapsed) {
  struct Case {
    const char* name;
    NodeExecutionState status;
    std::optional<std::int64_t> sinceMs;  // relative to now
    std::int32_t open;
    bool retryPending;
    std::optional<QString> text;
  };
  // Zero and one open activations give the same plain text; two append ×2. A start 4 s ahead of
  // now gives a negative span and so 0s. The last case has both a start and a pending retry, yet
  // shows nothing because the node has succeeded.
  const std::vector<Case> cases = {
      {"59.9 s", NodeExecutionState::Running, -59'900, 1, false, "59s"},
      {"a minute", NodeExecutionState::Running, -60'000, 1, false, "1m 00s"},
      {"62 minutes", NodeExecutionState::Running, -3'725'000, 0, false, "62m 05s"},
      {"started in the future", NodeExecutionState::Running, 4'000, 1, false, "0s"},
      {"two open activations", NodeExecutionState::Running, -5'000, 2, false, u"5s \u00D72"_qs},
      {"waiting for a retry", NodeExecutionState::Running, std::nullopt, 0, true, u"retry\u2026"_qs},
      {"running without a start", NodeExecutionState::Running, std::nullopt, 0, false, std::nullopt},
      {"not running", NodeExecutionState::Success, -5'000, 1, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NodeViewModel node("n1", "Node", 0, 0);
    // The node first gets the text 1s, one second having passed since its start. A case that
    // expects no text thus proves that UpdateElapsed clears the old one.
    node.SetStatus(NodeExecutionState::Running);
    node.SetRunningSince(At(-1000));
    node.UpdateElapsed(At(0));  // something to replace
    node.SetStatus(c.status);
    // A case without a start has to remove the one left by the setup, or the node would still show
    // a running time.
    node.SetRunningSince(c.sinceMs ? std::optional(At(*c.sinceMs)) : std::nullopt);
    node.SetOpenActivations(c.open);
    node.SetRetryPending(c.retryPending);
    node.UpdateElapsed(At(0));
    EXPECT_EQ(node.ElapsedText(), c.text);
  }
}

TEST(NodeViewModel, ResetActivityReturnsEveryRunPropertyToRest) {
  NodeViewModel node("n1", "Node", 0, 0);
  // Each run property is first moved away from its resting value, since a reset that forgot one
  // would otherwise go unnoticed. Running is set before the glow, which belongs to that state.
  node.SetStatus(NodeExecutionState::Running);
  node.SetGlowBright(true);
  node.SetError("boom");
  node.SetLiveStatus("working");
  node.SetRunningSince(At(0));
  node.SetOpenActivations(2);
  node.SetRetryPending(true);
  node.SetLastElapsedMs(10);
  node.SetLastOutcome(ActivationOutcome::Failed);
  node.UpdateElapsed(At(3000));
  // ElapsedText is computed by UpdateElapsed rather than set, so the test makes sure there is a
  // text to clear.
  ASSERT_TRUE(node.ElapsedText());
  node.SetHasBreakpoint(true);

  node.ResetActivity();
  EXPECT_EQ(node.Status(), NodeExecutionState::Idle);
  EXPECT_FALSE(node.GlowBright());
  // The tip vanishes only if both of its sources are cleared: the error, and the status with its
  // duration.
  EXPECT_EQ(node.StatusTip(), std::nullopt);
  EXPECT_EQ(node.Error(), std::nullopt);
  EXPECT_EQ(node.LiveStatus(), std::nullopt);
  EXPECT_EQ(node.RunningSince(), std::nullopt);
  EXPECT_EQ(node.OpenActivations(), 0);
  EXPECT_FALSE(node.RetryPending());
  EXPECT_EQ(node.LastElapsedMs(), std::nullopt);
  EXPECT_EQ(node.LastOutcome(), std::nullopt);
  EXPECT_EQ(node.ElapsedText(), std::nullopt);
  EXPECT_TRUE(node.HasBreakpoint());  // not run state
}

// Overflow counts the badges beyond the third: 3 badges give 0 and 4 give 1. The teardown text is
// not cut at three and names the fourth as well.
TEST(NodeViewModel, SetBadgesSummarisesAllBadges) {
  struct Case {
    int count;
    bool hasBadges;
    std::int32_t overflow;
    QString order;
  };
  const QString arrow = u" \u2192 "_qs;
  const std::vector<Case> cases = {
      {0, false, 0, ""},
      {1, true, 0, u"\u27E6s0"_qs},
      {3, true, 0, u"\u27E6s0"_qs + arrow + u"\u27E7s1"_qs + arrow + u"\u25CFs2"_qs},
      {4, true, 1, u"\u27E6s0"_qs + arrow + u"\u27E7s1"_qs + arrow + u"\u25CFs2"_qs + arrow + u"\u27E6s3"_qs},
  };
  // One node serves all cases, so each SetBadges call must replace the badges of the case before,
  // not add to them.
  NodeViewModel node("n1", "Node", 0, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    std::vector<ScopeBadgeViewModel> badges;
    for (int i = 0; i < c.count; ++i) {
      // The roles repeat after three, Opens, Closes, Inside, so s3 gets the opening glyph of s0
      // again. The ids lose their scope_ prefix in the teardown text.
      badges.emplace_back(QStringLiteral("scope_s%1").arg(i), static_cast<ScopeBadgeRole>(i % 3));
    }
    node.SetBadges(badges);
    EXPECT_EQ(node.Badges().Items(), badges);
    EXPECT_EQ(node.HasBadges(), c.hasBadges);
    EXPECT_EQ(node.OverflowCount(), c.overflow);
    EXPECT_EQ(node.HasOverflow(), c.overflow > 0);
    EXPECT_EQ(node.TeardownOrder(), c.order);
  }
}

// The display is the role's glyph followed by the id without its scope_ prefix. The prefix match
// is case-sensitive, so Scope_ab12 stays whole, and an id that is only the prefix leaves the bare
// glyph. A role outside the enum falls back to the glyph of Inside.
TEST(ScopeBadgeViewModel, GlyphShortIdAndDisplay) {
  struct Case {
    QString scopeId;
    ScopeBadgeRole role;
    QString display;
  };
  const std::vector<Case> cases = {
      {"scope_ab12", ScopeBadgeRole::Opens, u"\u27E6ab12"_qs},
      {"scope_ab12", ScopeBadgeRole::Closes, u"\u27E7ab12"_qs},
      {"scope_ab12", ScopeBadgeRole::Inside, u"\u25CFab12"_qs},
      {"scope_", ScopeBadgeRole::Opens, u"\u27E6"_qs},
      {"Scope_ab12", ScopeBadgeRole::Opens, u"\u27E6Scope_ab12"_qs},
      {"x", static_cast<ScopeBadgeRole>(7), u"\u25CFx"_qs},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScopeBadgeViewModel(c.scopeId, c.role).Display(), c.display) << c.scopeId.toStdString();
  }
}

// A secret always shows six bullets, so the display does not give away its length. An empty or
// absent value shows the dash even for a secret, which lets the user see that nothing is stored.
TEST(ParameterViewModel, DisplayValueMasksSecretsAndShowsADashForNothing) {
  struct Case {
    bool secret;
    std::optional<QString> value;
    QString display;
  };
  const QString bullets = u"\u2022\u2022\u2022\u2022\u2022\u2022"_qs;
  const std::vector<Case> cases = {
      {true, "x", bullets},
      {true, "a much longer secret value", bullets},
      {true, "", u"\u2014"_qs},
      {true, std::nullopt, u"\u2014"_qs},
      {false, std::nullopt, u"\u2014"_qs},
      {false, "", u"\u2014"_qs},
      {false, "plain", "plain"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParameterViewModel("p", "P", c.value, c.secret).DisplayValue(), c.display)
        << c.secret << " " << c.value.value_or("<null>").toStdString();
  }
}

TEST(ParameterViewModel, SettingTheValueAnnouncesTheDisplayValue) {
  ParameterViewModel parameter("apiKey", "API key", std::nullopt, true);
  Announcements seen(parameter);
  // The display goes from the dash to the bullets here, and the second, equal value announces
  // nothing.
  parameter.SetValue("k");
  parameter.SetValue("k");
  EXPECT_EQ(seen.names, (std::vector<QString>{"Value", "DisplayValue"}));
}

TEST(PortRows, DisplayTextsAndPausedInputs) {
  EXPECT_EQ((PortRowViewModel{"prompt", PortDirection::Input, PortKind::Text}.Display()), "in: prompt (Text)");
  EXPECT_EQ((PortRowViewModel{"result", PortDirection::Output, PortKind::Json}.Display()), "out: result (Json)");
  EXPECT_EQ((PortRowViewModel{"file", PortDirection::Input, PortKind::Path}.Display()), "in: file (Path)");

  // The names are added in reverse alphabetical order, yet the rows are expected sorted by name.
  // An input holding an empty Value keeps its row, with no text rather than an empty one.
  DebugInputs inputs;
  inputs.emplace("text", Value(std::string("hello")));
  inputs.emplace("missing", Value());
  EXPECT_EQ(PausedInputRows(inputs),
            (std::vector<PortValueRow>{{"in: missing", std::nullopt}, {"in: text", QString("hello")}}));
}

}  // namespace
}  // namespace quorb::editor
