// The source view: colouring by the bound tab's syntax, the two-way text binding and its loop guard, read-only
// state, the status line, and unbinding.
#include "Pixels.h"
#include "StandInFlowCode.h"
#include "app/views/FlowCodeView.h"

#include <gtest/gtest.h>

#include <Qsci/qscilexerjson.h>
#include <Qsci/qscilexeryaml.h>
#include <Qsci/qsciscintilla.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <functional>
#include <memory>

namespace quorb::views {
namespace {

using testing::StandInFlowCode;

constexpr const char* kJsonFlow = "{\n  \"name\": \"Build\",\n  \"count\": 3,\n  \"on\": true\n}\n";
// The value 3 stands in both texts and its first match is the number itself, so looking it up by
// text finds the right character. The trailing note exists to give YAML a comment to colour.
constexpr const char* kYamlFlow = "name: Build\ncount: 3\n# note\n";

// Counts the insertions and removals the editor is about to make, whoever makes them.
class EditorEdits : public QObject {
public:
  // The editor is the sender and this object the receiver, so the connection ends with whichever
  // dies first. A counter made after binding does not see the insertion that loaded the text.
  explicit EditorEdits(QsciScintilla& editor) {
    connect(&editor, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int, int type, const char*, int, int, int, int, int, int, int) {
              // Scintilla notifies both before and after a modification. Looking at the "before"
              // flags alone counts each change once: typing one character adds 1, while replacing
              // a selection adds at least 2, a deletion and an insertion.
              if (type & (QsciScintillaBase::SC_MOD_BEFOREINSERT | QsciScintillaBase::SC_MOD_BEFOREDELETE)) ++count;
            });
  }
  int count = 0;
};

class FlowCodeViewTest : public ::testing::Test {
protected:
  FlowCodeViewTest() {
    view_.resize(400, 300);
    // A child widget's isVisible() is false while its window is hidden, so the error label checks
    // need the view shown first.
    view_.show();
    QApplication::processEvents();
  }
  QsciScintilla& Editor() { return view_.Editor(); }
  // The style the editor's colouring gives the character at `offset` (bytes from the start).
  int StyleAt(int offset) {
    // Scintilla colours lazily, usually just what it is about to paint. Colouring from 0 to -1,
    // the end of the document, makes the style bytes current before one is read.
    Editor().SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L);
    return static_cast<int>(Editor().SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, offset));
  }
  // Scintilla positions count UTF-8 bytes, not QString characters, hence the conversion before
  // searching. The first match wins, and a text that does not occur gives -1.
  int OffsetOf(const char* needle) { return static_cast<int>(Editor().text().toUtf8().indexOf(needle)); }
  // Needs a bound view, since the editor has no lexer before the first binding or after a
  // teardown.
  QColor ColourAt(int offset) { return Editor().lexer()->color(StyleAt(offset)); }

  FlowCodeView view_;
};

TEST_F(FlowCodeViewTest, ColouringFollowsTheBoundTabsSyntax) {
  StandInFlowCode json(FlowFormat::Json, kJsonFlow);
  StandInFlowCode yaml(FlowFormat::Yaml, kYamlFlow);
  EXPECT_EQ(Editor().objectName(), "Editor");
  EXPECT_EQ(Editor().lexer(), nullptr) << "no colouring before the first binding";

  view_.SetDataContext(&json);
  // An assertion that stops the test, because the colour checks below go through the lexer
  // pointer.
  ASSERT_NE(qobject_cast<QsciLexerJSON*>(Editor().lexer()), nullptr);
  EXPECT_EQ(Editor().text(), kJsonFlow);
  EXPECT_EQ(StyleAt(OffsetOf("\"name\"")), QsciLexerJSON::Property);
  EXPECT_EQ(StyleAt(OffsetOf("\"Build\"")), QsciLexerJSON::String);
  EXPECT_EQ(StyleAt(OffsetOf("3")), QsciLexerJSON::Number);
  EXPECT_EQ(StyleAt(OffsetOf("true")), QsciLexerJSON::Keyword);
  EXPECT_EQ(ColourAt(OffsetOf("\"name\"")).rgba(), 0xFF9CDCFEu);
  EXPECT_EQ(ColourAt(OffsetOf("\"Build\"")).rgba(), 0xFFCE9178u);
  EXPECT_EQ(Editor().lexer()->paper(QsciLexerJSON::Property).rgba(), 0xFF080A10u);

  view_.SetDataContext(&yaml);
  ASSERT_NE(qobject_cast<QsciLexerYAML*>(Editor().lexer()), nullptr);
  EXPECT_EQ(Editor().text(), kYamlFlow);
  EXPECT_EQ(StyleAt(OffsetOf("name")), QsciLexerYAML::Identifier);
  EXPECT_EQ(StyleAt(OffsetOf("# note")), QsciLexerYAML::Comment);
  EXPECT_EQ(StyleAt(OffsetOf("3")), QsciLexerYAML::Number);

  // Returning to a syntax used before must bring back its lexer as well as the text, so a view
  // that merely swapped lexers on first use would fail here.
  view_.SetDataContext(&json);
  EXPECT_NE(qobject_cast<QsciLexerJSON*>(Editor().lexer()), nullptr) << "and back again";
  EXPECT_EQ(Editor().text(), kJsonFlow);
}

TEST_F(FlowCodeViewTest, EditorLook) {
  StandInFlowCode json(FlowFormat::Json, kJsonFlow);
  view_.SetDataContext(&json);
  QApplication::processEvents();
  EXPECT_EQ(Editor().wrapMode(), QsciScintilla::WrapNone);
  EXPECT_TRUE(Editor().marginLineNumbers(0));
  // The result depends on the fonts of the machine, so this passes only where DejaVu Sans Mono is
  // installed.
  EXPECT_EQ(FlowCodeView::MonospaceFamily(), "DejaVu Sans Mono") << "the first installed family of the list";

  const QImage picture = testing::Grab(Editor());
  // The five short lines of the flow do not reach the bottom right corner, so this pixel shows the
  // bare background.
  EXPECT_EQ(testing::At(picture, picture.width() - 20, picture.height() - 20), 0xFF080A10u);
  // The line numbers, in their own colour on the background.
  const QRect margin(0, 0, Editor().marginWidth(0), 60);
  // Makes sure the strip searched next has room for digits; an empty margin would leave nothing to
  // measure.
  EXPECT_GT(margin.width(), 8);
  // Smoothed glyph edges blend into the darker background, so the brightest pixel is the one with
  // the full text colour.
  EXPECT_EQ(testing::Brightest(picture, margin), 0xFF3A4357u);
}

TEST_F(FlowCodeViewTest, TheSameTextFromTheViewModelChangesNothing) {
  StandInFlowCode json(FlowFormat::Json, kJsonFlow);
  view_.SetDataContext(&json);
  EXPECT_EQ(json.setTextCalls, 0) << "binding writes nothing into the view model";
  Editor().setSelection(1, 2, 1, 8);
  EditorEdits edits(Editor());

  // Two routes for an unchanged text: a bare change announcement, then a write of the value the
  // editor already holds.
  json.AnnounceText();
  json.SetText(Editor().text());
  EXPECT_EQ(edits.count, 0);
  int lineFrom = 0, indexFrom = 0, lineTo = 0, indexTo = 0;
  Editor().getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
  // The extra parentheses keep the commas inside the braces from being read as macro arguments.
  EXPECT_EQ((std::array{lineFrom, indexFrom, lineTo, indexTo}), (std::array{1, 2, 1, 8}));
}

TEST_F(FlowCodeViewTest, ANewTextFromTheViewModelReplacesTheEditorsWithoutComingBack) {
  StandInFlowCode json(FlowFormat::Json, kJsonFlow);
  view_.SetDataContext(&json);
  json.SetText("{}");
  EXPECT_EQ(Editor().text(), "{}");
  // If the view sent the replacement back as though the user had typed it, the count would be 2.
  EXPECT_EQ(json.setTextCalls, 1) << "only the test's own write";
}

TEST_F(FlowCodeViewTest, TypingOneCharacterUpdatesTheTextOnceAndWritesNothingBack) {
  StandInFlowCode json(FlowFormat::Json, "{}");
  view_.SetDataContext(&json);
  // The caret goes between the braces, so typing gives {a} and moves it from column 1 to 2. Had
  // the view written the text back into the editor, the caret could have jumped.
  Editor().setCursorPosition(0, 1);
  EditorEdits edits(Editor());
  int announcements = 0;
  const Disposable watch = json.WhenChanged("Text", [&] { ++announcements; });

  QTest::keyClick(&Editor(), Qt::Key_A, Qt::NoModifier);
  // Read without turning the event loop: a typed edit must have arrived by the time the key click
  // returns.
  EXPECT_EQ(json.Text(), "{a}");
  EXPECT_EQ(json.setTextCalls, 1);
  EXPECT_EQ(announcements, 1);
  EXPECT_EQ(edits.count, 1) << "the editor was not written again";
  int line = -1, index = -1;
  Editor().getCursorPosition(&line, &index);
  EXPECT_EQ(index, 2) << "the caret stays after the typed character";
}

TEST_F(FlowCodeViewTest, EveryEditReachesTheViewModelWhateverItsCharacters) {
  StandInFlowCode yaml(FlowFormat::Yaml, "é😀 one\nzwei ü\n{\"ñ\": 1}\n");
  view_.SetDataContext(&yaml);
  // Selects from one text to another, each end shifted by a number of bytes. Equal ends only place
  // the caret.
  const auto select = [&](const char* from, int fromExtra, const char* to, int toExtra) {
    Editor().SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(OffsetOf(from) + fromExtra),
                           static_cast<long>(OffsetOf(to) + toExtra));
  };
  // The edits run in order on one document, each starting from the text the previous one left, so
  // moving or removing an entry changes what the later ones work on.
  const struct {
    const char* edit;
    std::function<void()> make;
  } edits[] = {
      {"typing after a supplementary character",
       [&] {
         // é takes two bytes and the emoji four, so this caret is at byte 6, although only three
         // UTF-16 units precede it. A view that mixed the two counts would put "ab" in the wrong
         // place.
         select(" one", 0, " one", 0);
         QTest::keyClicks(&Editor(), "ab");
       }},
      {"inserting several lines from code", [&] { Editor().insert("🙂 x\n€\n"); }},
      {"removing across lines and multi-byte characters",
       [&] {
         // The end is shifted by 2 to take in both bytes of ü. What remains is é, a line break and
         // the line with the braces.
         select("😀", 0, "ü", 2);
         Editor().removeSelectedText();
       }},
      {"replacing a selection with lines",
       [&] {
         // Only the letter between the quotes is replaced, and the new text splits that line in
         // two.
         select("ñ", 0, "ñ", 2);
         Editor().replaceSelectedText("ß\n𝄞");
       }},
      {"backspace over a surrogate pair",
       [&] {
         select("🙂", 4, "🙂", 4);
         QTest::keyClick(&Editor(), Qt::Key_Backspace);
       }},
      {"undo twice and redo",
       [&] {
         // Two undos and one redo leave the text one step back, so it still differs from the text
         // before this entry.
         Editor().undo();
         Editor().undo();
         Editor().redo();
       }},
      {"a new line by the return key", [&] { QTest::keyClick(&Editor(), Qt::Key_Return); }},
      {"typing over the whole text",
       [&] {
         Editor().selectAll();
         QTest::keyClick(&Editor(), Qt::Key_Z);
       }},
  };
  for (const auto& edit : edits) {
    const QString before = Editor().text();
    edit.make();
    QCoreApplication::sendPostedEvents();  // edits made from code arrive when the event loop turns
    // Without this check an edit that did nothing would pass, as the two texts would still be
    // equal.
    EXPECT_NE(Editor().text(), before) << edit.edit;
    EXPECT_EQ(yaml.Text(), Editor().text()) << edit.edit;
  }
  EXPECT_EQ(yaml.Text(), "z");
}

TEST_F(FlowCodeViewTest, EditsNotYetDeliveredGoToTheirOwnViewModel) {
  StandInFlowCode first(FlowFormat::Json, "{}");
  StandInFlowCode second(FlowFormat::Yaml, "a: 1\n");
  view_.SetDataContext(&first);
  Editor().setCursorPosition(0, 1);
  Editor().insert("x");  // from code: delivered when the event loop turns, or before the view lets go
  // The insertion is still waiting here. Rebinding has to deliver it to the first view model
  // before the second text replaces the editor's; otherwise {x} would be lost or end up in the
  // second one.
  view_.SetDataContext(&second);
  EXPECT_EQ(first.Text(), "{x}");
  // Gives a late delivery the chance to arrive, so that the next two checks would catch it.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(second.Text(), "a: 1\n");
  EXPECT_EQ(second.setTextCalls, 0);

  // A new text from the view model wins over edits it has not had yet.
  Editor().insert("b: 2\n");
  second.SetText("c: 3\n");
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(Editor().text(), "c: 3\n");
  EXPECT_EQ(second.Text(), "c: 3\n");
  EXPECT_EQ(second.setTextCalls, 1) << "only the test's own write";
}

TEST_F(FlowCodeViewTest, TheEditorReportsToAssistiveTechnologyOnlyWhileOneIsActive) {
  StandInFlowCode yaml(FlowFormat::Yaml, "a: 1\n");
  view_.SetDataContext(&yaml);
  QAccessibleInterface* plain = QAccessible::queryAccessibleInterface(&Editor());
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->role(), QAccessible::EditableText);
  EXPECT_EQ(plain->textInterface(), nullptr) << "no text reports while no assistive technology is active";

  // The active flag belongs to the whole process. A destructor resets it even when a failed
  // assertion leaves the test early, so later tests start without it.
  struct Inactive {
    ~Inactive() { QAccessible::setActive(false); }
  } restore;
  QAccessible::setActive(true);
  QAccessibleInterface* full = QAccessible::queryAccessibleInterface(&Editor());
  ASSERT_NE(full, nullptr);
  ASSERT_NE(full->textInterface(), nullptr);
  EXPECT_EQ(full->textInterface()->text(0, 4), "a: 1");

  Editor().setCursorPosition(0, 4);
  QTest::keyClick(&Editor(), Qt::Key_2);
  EXPECT_EQ(yaml.Text(), "a: 12\n");
  // Active text reports must not make one typed character reach the view model twice.
  EXPECT_EQ(yaml.setTextCalls, 1);
}

TEST_F(FlowCodeViewTest, ReadOnlyRefusesTypingButFollowsTheViewModel) {
  StandInFlowCode yaml(FlowFormat::Yaml, "a: 1\n");
  view_.SetDataContext(&yaml);
  yaml.SetIsReadOnly(true);
  EXPECT_TRUE(Editor().isReadOnly());
  EXPECT_EQ(view_.StatusLabel().text(), yaml.StatusText());

  QTest::keyClick(&Editor(), Qt::Key_B, Qt::NoModifier);
  EXPECT_EQ(Editor().text(), "a: 1\n");
  EXPECT_EQ(yaml.setTextCalls, 0);
  // The flag is still set: it stops the user's typing, not updates from the view model.
  yaml.SetText("a: 2\n");
  EXPECT_EQ(Editor().text(), "a: 2\n");

  yaml.SetIsReadOnly(false);
  EXPECT_FALSE(Editor().isReadOnly());
}

TEST_F(FlowCodeViewTest, TheErrorTextShowsOnlyWhileThereIsAnError) {
  StandInFlowCode json(FlowFormat::Json, "{}");
  view_.SetDataContext(&json);
  EXPECT_FALSE(view_.ErrorLabel().isVisible());
  EXPECT_FALSE(view_.StatusLabel().text().isEmpty());

  json.SetError("line 1: unexpected end");
  EXPECT_TRUE(view_.ErrorLabel().isVisible());
  EXPECT_EQ(view_.ErrorLabel().text(), "line 1: unexpected end");

  // Clears the flag alone, which shows that visibility follows it and not whether the error text
  // is empty.
  json.SetHasError(false);
  EXPECT_FALSE(view_.ErrorLabel().isVisible()) << "an old error text stays hidden";
}

TEST_F(FlowCodeViewTest, UnboundTheEditorKeepsItsTextAndEditsGoNowhere) {
  auto json = std::make_unique<StandInFlowCode>(FlowFormat::Json, "{}");
  view_.SetDataContext(json.get());
  view_.SetDataContext(nullptr);
  EXPECT_EQ(Editor().text(), "{}");
  EXPECT_TRUE(view_.StatusLabel().text().isEmpty());
  Editor().setCursorPosition(0, 1);
  QTest::keyClick(&Editor(), Qt::Key_C, Qt::NoModifier);
  EXPECT_EQ(Editor().text(), "{c}");
  EXPECT_EQ(json->Text(), "{}");
  // Unbinding must cut both directions: the edit above did not reach the view model, and this text
  // must not reach the editor.
  json->SetText("[]");
  EXPECT_EQ(Editor().text(), "{c}");

  // A view model that goes away while bound unbinds the view.
  view_.SetDataContext(json.get());
  // Destroyed while bound. A view still holding the pointer would write to freed memory on the
  // next key press.
  json.reset();
  QTest::keyClick(&Editor(), Qt::Key_D, Qt::NoModifier);
  // Rebinding loaded [] over {c} and left the caret at the start, so the typed letter lands in
  // front.
  EXPECT_EQ(Editor().text(), "d[]");
}

TEST_F(FlowCodeViewTest, TearingDownDropsTheColouringUntilTheNextBinding) {
  StandInFlowCode json(FlowFormat::Json, "{}");
  view_.SetDataContext(&json);
  view_.TearDown();
  EXPECT_EQ(Editor().lexer(), nullptr);
  json.SetText("[]");
  EXPECT_EQ(Editor().text(), "{}");
  // The same view model as before the teardown, so binding must not be skipped as already done; it
  // has to fetch the text missed meanwhile.
  view_.SetDataContext(&json);
  EXPECT_NE(Editor().lexer(), nullptr);
  EXPECT_EQ(Editor().text(), "[]");
}

}  // namespace
}  // namespace quorb::views
