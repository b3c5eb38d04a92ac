// A flow tab: its header and title, what makes it dirty, source mode entry and reload, editor replacement and
// the source view's read-only state following the editor's run.
#include "app/shell/FlowDocumentViewModel.h"

#include "ShellTestEditors.h"
#include "kit/KitRegistry.h"

#include <gtest/gtest.h>

#include <memory>

namespace quorb {
namespace {

using testing::StandInEditor;

class FlowDocumentTest : public ::testing::Test {
protected:
  std::shared_ptr<NodeRegistry> registry_ = testkit::MakeKitRegistry();

  std::shared_ptr<StandInEditor> NewEditor() {
    return std::make_shared<StandInEditor>(std::make_shared<GraphModel>(registry_));
  }

  static FlowMetadata Metadata(std::optional<std::string> name) {
    return FlowMetadata{.Id = "f_1", .Name = std::move(name), .Description = "", .CreatedAt = {}, .ModifiedAt = {}};
  }
};

TEST_F(FlowDocumentTest, TheHeaderIsTheNameOrTheFileNameOrUntitledThenDirtyThenStopping) {
  struct Case {
    std::optional<std::string> name;
    std::optional<QString> path;
    bool dirty;
    bool stopping;
    const char* header;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, false, false, "Untitled"},
      {std::nullopt, std::nullopt, true, false, "Untitled*"},
      {"  ", QString("/a/b/main.quorbflow"), false, false, "main.quorbflow"},
      {"Build", QString("/a/b/main.quorbflow"), false, false, "Build"},
      {"Build", std::nullopt, false, true, "Build — Stopping…"},
      {std::nullopt, std::nullopt, true, true, "Untitled* — Stopping…"},
  };
  // The parts build on each other: a name of blanks counts as none and falls back to the file name
  // without its folder, then comes the asterisk, then the stopping suffix. With no name or path,
  // dirty and stopping give "Untitled* — Stopping…".
  for (const Case& c : cases) {
    auto editor = NewEditor();
    FlowDocumentViewModel document(editor, Metadata(c.name), c.path, FlowFormat::Yaml);
    // A new document is clean, so the dirty cases are reached through the editor's change stream.
    if (c.dirty) editor->Changed().Publish(Unit{});
    document.SetIsStopping(c.stopping);
    EXPECT_EQ(document.TabHeader(), QString::fromUtf8(c.header));
    EXPECT_EQ(document.Title(), QString::fromUtf8(c.header) + QString::fromUtf8(" — Quorb"));
  }
}

TEST_F(FlowDocumentTest, NameAndDescriptionMarkDirtyOnlyWhenTheyChange) {
  FlowDocumentViewModel document(NewEditor(), Metadata("Build"), std::nullopt, FlowFormat::Yaml);
  // Setting the values the metadata already holds must leave the document clean.
  document.SetName(QString("Build"));
  document.SetDescription(QString(""));
  EXPECT_FALSE(document.IsDirty());
  document.SetDescription(QString("Builds it"));
  EXPECT_TRUE(document.IsDirty());
  document.MarkSaved("/tmp/x.quorbflow", DateTimeOffset::UtcNow());
  EXPECT_FALSE(document.IsDirty());
  document.SetName(QString("Deploy"));
  EXPECT_TRUE(document.IsDirty());
  // The document now has a path as well, but the name still takes precedence over the file name.
  EXPECT_EQ(document.TabHeader(), "Deploy*");
}

TEST_F(FlowDocumentTest, SourceEditsAndEditorChangesMarkDirtyAndLoadsDoNot) {
  auto editor = NewEditor();
  FlowDocumentViewModel document(editor, Metadata(std::nullopt), std::nullopt, FlowFormat::Yaml);
  // Entering source mode loads the text without counting as an edit; the SetText below goes
  // through the edit stream and does count.
  document.EnterCodeMode("a");
  EXPECT_TRUE(document.IsCodeMode());
  EXPECT_FALSE(document.IsDirty());
  document.Code().SetText("b");
  EXPECT_TRUE(document.IsDirty());
}

TEST_F(FlowDocumentTest, ReloadRestoresTheDirtyStateOfEntryUnlessAnApplyOrASaveCameBetween) {
  // Clean on entry, edited, reverted: clean again.
  FlowDocumentViewModel document(NewEditor(), Metadata(std::nullopt), std::nullopt, FlowFormat::Yaml);
  document.EnterCodeMode("a");
  document.Code().SetText("b");
  // Reloading makes "a" both text and baseline, and brings back the clean state remembered on
  // entry.
  document.ReloadCode("a");
  EXPECT_FALSE(document.IsDirty());
  EXPECT_FALSE(document.Code().IsModified());

  // Applied (a new editor) and reverted: stays dirty.
  document.ReplaceEditor(NewEditor(), Metadata("Applied"));
  document.ReloadCode("a");
  EXPECT_TRUE(document.IsDirty());

  // Saved in between: the revert leaves it clean.
  document.MarkSaved("/tmp/f.quorbflow", DateTimeOffset::UtcNow());
  document.Code().SetText("c");
  EXPECT_TRUE(document.IsDirty());
  document.ReloadCode("a");
  EXPECT_FALSE(document.IsDirty());

  // Dirty on entry stays dirty after a revert.
  auto editor = NewEditor();
  FlowDocumentViewModel dirty(editor, Metadata(std::nullopt), std::nullopt, FlowFormat::Yaml);
  // Published before entering source mode, so the state remembered on entry is dirty.
  editor->Changed().Publish(Unit{});
  dirty.EnterCodeMode("x");
  dirty.ReloadCode("x");
  EXPECT_TRUE(dirty.IsDirty());
}

TEST_F(FlowDocumentTest, ReplacingTheEditorKeepsTheViewportAdoptsTheMetadataAndDisposesTheOldEditor) {
  auto old = NewEditor();
  // Set to values that are easy to tell apart from defaults, so finding them on the replacement
  // shows they were carried over.
  old->SetViewportLocation(QPointF(120, -40));
  old->SetViewportZoom(1.75);
  FlowDocumentViewModel document(old, Metadata("Old"), std::nullopt, FlowFormat::Json);
  QStringList announced;
  Disposable watch = document.WhenAnyChanged([&](const QString& name) { announced << name; });

  auto replacement = NewEditor();
  FlowMetadata metadata = Metadata("New");
  // A different id shows that the whole metadata is adopted, not just the name.
  metadata.Id = "f_2";
  document.ReplaceEditor(replacement, metadata);
  EXPECT_EQ(&document.Editor(), replacement.get());
  EXPECT_EQ(replacement->ViewportLocation(), QPointF(120, -40));
  EXPECT_EQ(replacement->ViewportZoom(), 1.75);
  EXPECT_EQ(document.FlowId(), "f_2");
  EXPECT_EQ(document.Name(), QString("New"));
  EXPECT_TRUE(document.IsDirty());
  // The test still holds the old editor, so the count can be read after the document has let go of
  // it; one means disposed exactly once.
  EXPECT_EQ(old->disposed, 1);
  for (const char* name : {"Name", "Description", "Editor", "IsDirty", "TabHeader", "Title"}) {
    EXPECT_TRUE(announced.contains(name)) << name;
  }

  // Only the new editor's changes count now.
  document.MarkSaved("/tmp/f.quorbflow", DateTimeOffset::UtcNow());
  // The replaced editor turning busy must not make the source read-only, as the document no longer
  // follows it.
  old->SetBusy(true);
  EXPECT_FALSE(document.Code().IsReadOnly());
  replacement->SetBusy(true);
  EXPECT_TRUE(document.Code().IsReadOnly());
  EXPECT_EQ(document.Code().StatusText(), QString::fromUtf8("JSON · read-only while the flow is running"));
  replacement->Changed().Publish(Unit{});
  EXPECT_TRUE(document.IsDirty());
}

TEST_F(FlowDocumentTest, DisposeDisposesTheEditorOnce) {
  auto editor = NewEditor();
  {
    FlowDocumentViewModel document(editor, Metadata(std::nullopt), std::nullopt, FlowFormat::Yaml);
    // The explicit call is followed by the destructor at the end of the block, and the editor's
    // count must still be one.
    document.Dispose();
  }
  EXPECT_EQ(editor->disposed, 1);
}

}  // namespace
}  // namespace quorb
