// The source text of a flow tab: modified against the baseline, edits versus loads, read-only status lines,
// errors, and the announcements the source view re-reads.
#include "app/shell/FlowCodeViewModel.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace quorb {
namespace {

// Records what a view model announces from the moment the recorder is built, so a test creates it
// after any setup it does not want counted. The subscriptions capture this, so a recorder must
// stay where it was constructed. The counters are declared before the subscriptions, which makes
// them ready first and destroyed last.
struct Recorder {
  explicit Recorder(FlowCodeViewModel& code)
      : changes(code.WhenAnyChanged([this](const QString& name) { names << name; })),
        edits(code.TextEdited().Subscribe([this](const Unit&) { ++editCount; })) {}
  QStringList names;
  int editCount = 0;
  Disposable changes;
  Disposable edits;
};

TEST(FlowCodeViewModel, IsModifiedFollowsTheTextAgainstTheBaseline) {
  FlowCodeViewModel code(FlowFormat::Yaml);
  Recorder recorder(code);
  code.Load("a: 1\n");
  EXPECT_FALSE(code.IsModified());
  EXPECT_EQ(recorder.editCount, 0);

  code.SetText("a: 2\n");
  EXPECT_TRUE(code.IsModified());
  code.SetText("a: 1\n");
  EXPECT_FALSE(code.IsModified());
  // Every set is an edit, also one that does not change the text.
  code.SetText("a: 1\n");
  // The three SetText calls count, including the one that repeated "a: 1"; the Load before them
  // does not.
  EXPECT_EQ(recorder.editCount, 3);

  code.SetText("a: 3\n");
  code.SetError(QString("bad"));
  // Applying makes the current text the baseline and also drops the error set just before.
  code.MarkApplied();
  EXPECT_FALSE(code.IsModified());
  EXPECT_EQ(code.Baseline(), "a: 3\n");
  EXPECT_FALSE(code.HasError());
}

TEST(FlowCodeViewModel, LoadReplacesTextAndBaselineClearsTheErrorAndAnnounces) {
  FlowCodeViewModel code(FlowFormat::Json);
  code.SetError(QString("Flow format error: x"));
  EXPECT_TRUE(code.HasError());
  // Created after SetError, so the Error and HasError announcements checked below can only come
  // from Load.
  Recorder recorder(code);
  code.Load("{}");
  EXPECT_EQ(code.Text(), "{}");
  EXPECT_EQ(code.Baseline(), "{}");
  EXPECT_FALSE(code.Error().has_value());
  EXPECT_FALSE(code.HasError());
  EXPECT_EQ(recorder.editCount, 0);
  for (const char* name : {"Text", "IsModified", "Baseline", "Error", "HasError"}) {
    EXPECT_TRUE(recorder.names.contains(name)) << name;
  }
  // A null string counts as no error, even though a value is passed.
  code.SetError(QString());
  EXPECT_FALSE(code.HasError());
}

TEST(FlowCodeViewModel, TheStatusLineNamesTheSyntaxAndTheReadOnlyState) {
  struct Case {
    FlowFormat format;
    bool readOnly;
    const char* status;
  };
  const Case cases[] = {
      {FlowFormat::Yaml, false, "YAML · canonical (formatting and comments are normalized on apply)"},
      {FlowFormat::Yaml, true, "YAML · read-only while the flow is running"},
      {FlowFormat::Json, false, "JSON · canonical (formatting and comments are normalized on apply)"},
      {FlowFormat::Json, true, "JSON · read-only while the flow is running"},
  };
  for (const Case& c : cases) {
    FlowCodeViewModel code(c.format);
    Recorder recorder(code);
    code.SetIsReadOnly(c.readOnly);
    EXPECT_EQ(code.StatusText(), QString::fromUtf8(c.status));
    // Expected for the false cases too, so setting the flag on a fresh view model announces the
    // status line either way.
    EXPECT_TRUE(recorder.names.contains("StatusText"));
  }
}

TEST(FlowCodeViewModel, DisposeCompletesTheEditStream) {
  FlowCodeViewModel code(FlowFormat::Yaml);
  bool completed = false;
  // The second callback runs on completion. The handle is kept in a variable so that the
  // subscription is still active when Dispose is called.
  Disposable watch = code.TextEdited().Subscribe([](const Unit&) {}, [&] { completed = true; });
  code.Dispose();
  EXPECT_TRUE(completed);
  code.SetText("x");  // no subscriber is called any more
  EXPECT_EQ(code.Text(), "x");
}

}  // namespace
}  // namespace quorb
