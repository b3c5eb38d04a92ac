// NodeWizardWindow and its field widgets: layout and texts, how the dialog ends, hidden fields, the file
// picker, each field template, validity marks, rewiring, and a picture of an HTTP request's wizard.
#include "app/views/NodeWizardWindow.h"

#include "app/views/StyleSheet.h"
#include "app/views/WizardFieldViews.h"
#include "core/registry/NodeRegistry.h"
#include "editor/WizardFieldLists.h"
#include "infrastructure/filesystem/SystemFileSystem.h"
#include "infrastructure/http/SystemHttpClient.h"
#include "infrastructure/llm/SystemLlmClient.h"
#include "infrastructure/process/SystemProcessRunner.h"
#include "nodes/registration/BuiltinNodes.h"
#include "secrets/CredentialStore.h"
#include "secrets/NoSecretStore.h"
#include "tests/app/views/Pixels.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace quorb::views {
namespace {

using editor::NodeWizardViewModel;
using editor::WizardFieldViewModel;

// The built-in types' definitions; the wizard reads nothing else of them.
const NodeRegistry& Registry() {
  // Registering every built-in type is done once, at the first call, and the result is shared by
  // all tests. The static pointer keeps the registry alive, which the returned reference relies
  // on.
  static const auto registry = [] {
    auto made = std::make_shared<NodeRegistry>();
    RegisterBuiltinNodes(*made, BuiltinNodeServices{
                                    .ProcessRunner = std::make_shared<SystemProcessRunner>(),
                                    .Credentials = std::make_shared<CredentialStore>(std::make_shared<NoSecretStore>()),
                                    .HttpClient = std::make_shared<SystemHttpClient>(),
                                    .FileSystem = std::make_shared<SystemFileSystem>(),
                                    .LlmClient = std::make_shared<SystemLlmClient>(),
                                });
    return made;
  }();
  return *registry;
}

// The definition comes from the real registry, so field names in the tests must match those of the
// built-in types. `isNew` chooses between adding and editing, which shows in the primary button as
// "Add" or "Save".
std::shared_ptr<NodeWizardViewModel> Wizard(const char* typeId, ParameterValues values = {}, bool isNew = true,
                                             std::vector<std::string> connected = {}) {
  return std::make_shared<NodeWizardViewModel>(Registry().Factory(typeId).Definition(), values, std::move(connected),
                                               isNew);
}

// Runs the dialog modally and does `whileOpen` once it shows; returns what exec gave (-1: nothing ended it).
int RunModal(QDialog& dialog, const std::function<void()>& whileOpen) {
  // exec blocks, so the action is queued beforehand and runs in the dialog's own event loop. The
  // result is returned as it is, not as a yes or no, so that a dialog ended by the time limit (-1)
  // differs from both Accepted (1) and Rejected (0).
  QTimer::singleShot(0, &dialog, whileOpen);
  // Bounded: a dialog nothing answers is ended after a few seconds.
  QTimer::singleShot(5000, &dialog, [&dialog] { dialog.done(-1); });
  return dialog.exec();
}

// The widget of the field named `name` (the host's children are the field widgets, in order).
QWidget* FieldView(NodeWizardWindow& window, const NodeWizardViewModel& wizard, const QString& name) {
  // Relies on the layout having one item for each field, at the field's own index. Hidden fields
  // keep their item, so they can be found as well. An unknown name gives null.
  for (std::size_t i = 0; i < wizard.Fields().Count(); ++i) {
    if (wizard.Fields()[i]->Name() == name) {
      return window.FieldsHost().layout()->itemAt(static_cast<int>(i))->widget();
    }
  }
  return nullptr;
}

// Finds a descendant by its object name. A null parent gives null, so an unknown field name passes
// through to the test's own null check instead of crashing here.
template <class W>
W* Child(QWidget* parent, const char* name) {
  return parent ? parent->findChild<W*>(QString::fromLatin1(name)) : nullptr;
}

TEST(NodeWizardWindow, LayoutTextsAndButtons) {
  NodeWizardWindow window;
  auto wizard = Wizard("http.request", {{"url", "https://example.test"}});
  window.SetDataContext(wizard);
  window.show();
  EXPECT_EQ(window.size(), QSize(600, 600));
  EXPECT_EQ(window.windowTitle(), wizard->Title());
  EXPECT_EQ(window.TitleText().text(), wizard->Title());
  EXPECT_EQ(window.TitleText().font().weight(), QFont::Bold);
  EXPECT_EQ(window.TitleText().font().pixelSize(), 16);
  EXPECT_EQ(window.DescriptionText().text(), wizard->Description());
  EXPECT_TRUE(window.DescriptionText().wordWrap());
  EXPECT_EQ(window.DescriptionText().palette().color(QPalette::WindowText), QColor(0xFF888888));
  EXPECT_EQ(window.CancelButton().text(), "Cancel");
  EXPECT_EQ(window.PrimaryButton().text(), "Add");
  EXPECT_TRUE(window.PrimaryButton().isDefault());
  EXPECT_GE(window.CancelButton().minimumWidth(), 90);
  EXPECT_GE(window.PrimaryButton().minimumWidth(), 90);
  // An HTTP request runs no inner flow, so the button is hidden; for "flow.run" below it is there.
  EXPECT_TRUE(window.InnerFlowButton().isHidden());

  NodeWizardWindow edit;
  auto subflow = Wizard("flow.run", {}, false);
  edit.SetDataContext(subflow);
  EXPECT_EQ(edit.PrimaryButton().text(), "Save");
  // This window is never shown, so isVisible would be false for every part of it. isHidden tells
  // whether the button itself was hidden.
  EXPECT_FALSE(edit.InnerFlowButton().isHidden());
  EXPECT_EQ(edit.InnerFlowButton().text(), "Create inner flow");
  EXPECT_EQ(edit.InnerFlowButton().toolTip(), "Open or create the inner flow this node runs (in a new tab)");
  // The button's text follows the field while the dialog is open: "Create" as long as no flow is
  // named, "Open" once one is.
  subflow->FindField("flow")->SetValue(QStringLiteral("inner.yaml"));
  EXPECT_EQ(edit.InnerFlowButton().text(), "Open inner flow");
}

// Each case ends the dialog in one way, from the window or from the view model, and three results
// must agree: what exec returns, the window's Result and the wizard's own flag.
TEST(NodeWizardWindow, HowTheDialogEnds) {
  struct Case {
    const char* name;
    std::function<void(NodeWizardWindow&, NodeWizardViewModel&)> act;
    int result;
  };
  const Case cases[] = {
      {"primary button", [](NodeWizardWindow& w, NodeWizardViewModel&) { w.PrimaryButton().click(); },
       QDialog::Accepted},
      {"cancel button", [](NodeWizardWindow& w, NodeWizardViewModel&) { w.CancelButton().click(); },
       QDialog::Rejected},
      {"inner-flow button", [](NodeWizardWindow& w, NodeWizardViewModel&) { w.InnerFlowButton().click(); },
       QDialog::Accepted},
      {"save run from code", [](NodeWizardWindow&, NodeWizardViewModel& m) { m.Save().Execute(); },
       QDialog::Accepted},
      {"frame close", [](NodeWizardWindow& w, NodeWizardViewModel&) { w.close(); }, QDialog::Rejected},
      // Escape leaves the dialog open; the cancel button after it ends it.
      {"escape, then cancel", [](NodeWizardWindow& w, NodeWizardViewModel&) {
         // QDialog normally rejects on Escape, so the window has to keep the key from ending it
         // and losing what was typed.
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(&w, &escape);
         EXPECT_TRUE(w.isVisible());
         // Rejected is 0, which is also the result of a dialog that nothing has ended, so it is
         // the visibility check above that shows the dialog is still open.
         EXPECT_EQ(w.result(), QDialog::Rejected);
         w.CancelButton().click();
       }, QDialog::Rejected},
  };
  for (const Case& c : cases) {
    // A new window and wizard for each case, so no result or flag is left over from the case
    // before.
    NodeWizardWindow window;
    auto wizard = Wizard("flow.run", {{"flow", "inner.yaml"}});
    window.SetDataContext(wizard);
    EXPECT_EQ(RunModal(window, [&] { c.act(window, *wizard); }), c.result) << c.name;
    EXPECT_EQ(window.Result(), c.result == QDialog::Accepted) << c.name;
    // The inner-flow button ends the dialog as accepted, just as the primary button does, so this
    // flag is what tells the two apart afterwards.
    EXPECT_EQ(wizard->OpenInnerFlowChosen(), std::string(c.name) == "inner-flow button") << c.name;
  }
}

TEST(NodeWizardWindow, TheLastWizardSetIsTheOnlyOneWired) {
  NodeWizardWindow window;
  auto first = Wizard("http.request", {{"url", "x"}});
  auto second = Wizard("flow.run", {{"flow", "inner.yaml"}});
  window.SetDataContext(first);
  window.SetDataContext(second);
  // Setting another wizard must also take the file picker away from the old one, or the old one
  // could still open dialogs over this window.
  EXPECT_FALSE(first->PickFileInteraction().HasHandler());
  EXPECT_TRUE(second->PickFileInteraction().HasHandler());
  bool openAfterFirst = false;
  EXPECT_EQ(RunModal(window,
                     [&] {
                       // A save in the wizard that was replaced must not close the window. The
                       // visibility is stored at once, because by the time exec returns the dialog
                       // is closed anyway.
                       first->Save().Execute();
                       openAfterFirst = window.isVisible();
                       // Cancelling the current wizard ends the dialog, which shows that the
                       // second one is really wired and gives exec its result.
                       second->Cancel().Execute();
                     }),
            QDialog::Rejected);
  EXPECT_TRUE(openAfterFirst);
}

TEST(NodeWizardWindow, HiddenFieldsLeaveNoGapAndComeBackInPlace) {
  NodeWizardWindow window;
  auto wizard = Wizard("text.format");
  window.SetDataContext(wizard);
  window.show();
  // The widgets are fetched once and kept: the fields are shown and hidden in place, so the
  // pointers stay good through all the changes below.
  QWidget* optional = FieldView(window, *wizard, "optionalInputs");
  QWidget* placeholder = FieldView(window, *wizard, "placeholder");
  ASSERT_NE(placeholder, nullptr);
  EXPECT_TRUE(placeholder->isHidden());
  QApplication::processEvents();
  // Measured while the placeholder field is hidden; after it has been shown and hidden again the
  // height must be exactly this, with no spacing left behind.
  const int contentHeight = window.FieldsHost().sizeHint().height();
  wizard->FindField("optionalInputs")->SetValue(QStringLiteral("true"));
  QApplication::processEvents();
  EXPECT_FALSE(placeholder->isHidden());
  EXPECT_GT(window.FieldsHost().sizeHint().height(), contentHeight);
  // The field comes back below the switch that controls it, not at the end of the list.
  EXPECT_GT(placeholder->y(), optional->y());
  wizard->FindField("optionalInputs")->SetValue(QStringLiteral("false"));
  QApplication::processEvents();
  EXPECT_EQ(window.FieldsHost().sizeHint().height(), contentHeight);
}

TEST(NodeWizardWindow, BrowseOpensTheChooseFilePicker) {
  QTemporaryDir folder;
  const QString chosen = folder.filePath("inner.yaml");
  QFile file(chosen);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();

  NodeWizardWindow window;
  auto wizard = Wizard("flow.run", {{"workingDirectory", "/old"}});
  window.SetDataContext(wizard);
  window.show();
  // The button is looked up inside the field's own widget, since every path field may have one
  // with the same object name.
  auto* browse = Child<QPushButton>(FieldView(window, *wizard, "workingDirectory"), "Browse");
  ASSERT_NE(browse, nullptr);
  EXPECT_EQ(browse->text(), QStringLiteral("Browse\u2026"));

  // The platform's picker, dismissed: the path stays.
  QString title;
  // The click below does not return while the picker is open, so the code that answers it must be
  // queued first. If no picker is found, `title` stays empty and the comparison below fails.
  QTimer::singleShot(100, &window, [&] {
    if (auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      title = picker->windowTitle();
      picker->reject();
    }
  });
  // A fallback for a dialog that the first timer did not answer: it closes whatever is modal, so
  // the test cannot hang. With the window as context it is dropped when the test ends sooner.
  QTimer::singleShot(5000, &window, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  browse->click();
  EXPECT_EQ(title, "Choose file");
  // Dismissing the picker must not be taken as choosing an empty path.
  EXPECT_EQ(wizard->FindField("workingDirectory")->Value(), QStringLiteral("/old"));

  // A picker that chooses a file fills the field with its path.
  window.SetFilePicker([&chosen](QWidget&) -> std::optional<QString> { return chosen; });
  // The function set above answers at once and opens no dialog, so no timer is needed this time.
  browse->click();
  EXPECT_EQ(wizard->FindField("workingDirectory")->Value(), chosen);
}

// Uses a definition made by hand, with one parameter for each field template, so that no built-in
// type needs to have them all. Each block below works on one field through its widgets and then
// reads the value back from the view model.
TEST(NodeWizardWindow, TemplatesPerFieldKind) {
  ParameterDescriptor secret{.Name = "token", .Label = "Token", .Editor = ParameterEditor::Secret};
  // No editor is given here: the Json kind alone must lead to the box with several lines.
  ParameterDescriptor notes{.Name = "notes", .Kind = PortKind::Json, .Description = "Some help"};
  ParameterDescriptor flag{.Name = "on", .Label = "Enabled", .Description = "never shown", .Editor = ParameterEditor::Bool};
  // Values are stored as text. The slider is expected to run from 0 to 10 in steps of a tenth, so
  // "0.5" is position 5.
  ParameterDescriptor level{.Name = "level", .Default = "0.5", .Editor = ParameterEditor::Slider};
  ParameterDescriptor ports{.Name = "inputCount", .Default = "2", .Editor = ParameterEditor::PortList};
  ParameterDescriptor vars{.Name = "variables", .Default = "a:Text", .Editor = ParameterEditor::VariableList,
                           .AllowOptional = false};
  ParameterDescriptor outs{.Name = "mappings", .Default = "x:Json = $.x", .Editor = ParameterEditor::JsonPathList};
  // This field sets no editor, and its box is expected to be read-only at the end of the test.
  ParameterDescriptor scope{.Name = "scopeId", .Default = "s1"};
  ParameterDescriptor method{.Name = "method", .Default = "GET", .Editor = ParameterEditor::Choice,
                             .Choices = std::vector<std::string>{"GET", "POST"}};
  NodeDefinition definition{.Descriptor = {"t.kinds", "Kinds", "Every field kind.", "Logic", "x"},
                            .Parameters = {secret, notes, flag, level, ports, vars, outs, scope, method}};
  auto wizard = std::make_shared<NodeWizardViewModel>(definition, ParameterValues{}, std::vector<std::string>{}, true);
  NodeWizardWindow window;
  window.SetDataContext(wizard);
  window.show();
  QApplication::processEvents();
  auto view = [&](const char* name) { return FieldView(window, *wizard, QString::fromLatin1(name)); };

  auto* token = Child<QLineEdit>(view("token"), "Value");
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(token->echoMode(), QLineEdit::Password);
  // displayText is what the box draws, so "abc" must come out as three bullets.
  token->setText("abc");
  EXPECT_EQ(token->displayText(), QStringLiteral("\u2022\u2022\u2022"));

  auto* multiline = Child<QPlainTextEdit>(view("notes"), "Value");
  ASSERT_NE(multiline, nullptr);
  EXPECT_EQ(multiline->minimumHeight(), 80);
  EXPECT_EQ(Child<QLabel>(view("notes"), "Description")->text(), "Some help");
  EXPECT_EQ(Child<QLabel>(view("token"), "Description"), nullptr);  // no help, label alone

  // A flag: the switch with its label to the right, no help.
  auto* toggle = Child<ToggleSwitch>(view("on"), "Flag");
  auto* flagLabel = Child<QLabel>(view("on"), "Label");
  ASSERT_TRUE(toggle && flagLabel);
  EXPECT_EQ(flagLabel->text(), "Enabled");
  EXPECT_GT(flagLabel->x(), toggle->x());
  // Counting the labels shows that the description is not there at all, rather than placed
  // somewhere else.
  EXPECT_EQ(view("on")->findChildren<QLabel*>().size(), 1);
  toggle->click();
  EXPECT_EQ(wizard->FindField("on")->Value(), QStringLiteral("true"));

  // A slider shows the stored text beside it and writes whole steps.
  auto* slider = Child<QSlider>(view("level"), "Slider");
  auto* sliderText = Child<QLabel>(view("level"), "ValueText");
  ASSERT_TRUE(slider && sliderText);
  EXPECT_EQ(slider->maximum(), 10);
  EXPECT_EQ(slider->value(), 5);
  EXPECT_EQ(sliderText->text(), "0.5");
  EXPECT_GE(sliderText->minimumWidth(), 36);
  // triggerAction moves the slider as a key press would, with the signals that go with it. Two
  // single steps lead from position 5 to 7, and the stored text must be a clean "0.7" without
  // rounding digits.
  slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(wizard->FindField("level")->Value(), QStringLiteral("0.7"));
  EXPECT_EQ(sliderText->text(), "0.7");

  // The port list: "−" disabled at two ports, "+" always enabled.
  auto* minus = Child<QPushButton>(view("inputCount"), "Remove");
  auto* plus = Child<QPushButton>(view("inputCount"), "Add");
  ASSERT_TRUE(minus && plus);
  EXPECT_EQ(minus->text(), QStringLiteral("\u2212"));
  EXPECT_EQ(plus->text(), "+");
  EXPECT_FALSE(minus->isEnabled());
  plus->click();
  EXPECT_TRUE(minus->isEnabled());
  // One label for each port: the count went from 2 to 3, which is also why the minus is now
  // enabled.
  EXPECT_EQ(Child<QWidget>(view("inputCount"), "Rows")->findChildren<QLabel*>().size(), 3);

  // The variable list without optional variables: no "Optional" header, no row check boxes.
  QWidget* variables = view("variables");
  QStringList headers;
  // findChildren returns hidden labels too, so the check below also rules out an "Optional" header
  // that exists but is hidden.
  for (QLabel* label : variables->findChildren<QLabel*>()) headers.append(label->text());
  EXPECT_TRUE(headers.contains("Name") && headers.contains("Type"));
  EXPECT_FALSE(headers.contains("Optional"));
  // In the rows it is different: the check box exists and is only hidden.
  EXPECT_TRUE(Child<QCheckBox>(variables, "Optional")->isHidden());
  EXPECT_EQ(Child<QLineEdit>(variables, "Name")->placeholderText(), "variable_name");
  EXPECT_EQ(Child<QPushButton>(variables, "Remove")->toolTip(), "Remove variable");
  auto* addVariable = Child<QPushButton>(variables, "Add");
  EXPECT_EQ(addVariable->text(), "+ Add variable");
  addVariable->click();
  // Widgets given to deleteLater remain children until their delete event is delivered, so these
  // events are sent now; otherwise rows already replaced could still be counted.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The row from the default "a:Text" and the new one.
  EXPECT_EQ(Child<QWidget>(variables, "Rows")->findChildren<QLineEdit*>(QStringLiteral("Name")).size(), 2);

  QWidget* outputs = view("mappings");
  headers.clear();
  for (QLabel* label : outputs->findChildren<QLabel*>()) headers.append(label->text());
  EXPECT_TRUE(headers.contains("Name") && headers.contains("JSONPath") && headers.contains("Type"));
  EXPECT_EQ(Child<QLineEdit>(outputs, "Path")->placeholderText(), "$.field");
  EXPECT_EQ(Child<QLineEdit>(outputs, "Path")->text(), "$.x");
  EXPECT_EQ(Child<QPushButton>(outputs, "Remove")->toolTip(), "Remove output");
  EXPECT_EQ(Child<QPushButton>(outputs, "Add")->text(), "+ Add output");
  // Removing a row through its own button.
  Child<QPushButton>(outputs, "Remove")->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The only row is gone, so the stored text is empty.
  EXPECT_EQ(wizard->FindField("mappings")->Value(), QString());

  EXPECT_TRUE(Child<QLineEdit>(view("scopeId"), "Value")->isReadOnly());
  auto* choice = Child<QComboBox>(view("method"), "Value");
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(choice->currentText(), "GET");
  choice->setCurrentIndex(1);
  // setCurrentIndex does not emit `activated`, which Qt keeps for a choice made by the user, so
  // the test emits it to stand for one.
  emit choice->activated(1);
  EXPECT_EQ(wizard->FindField("method")->Value(), QStringLiteral("POST"));
}

TEST(NodeWizardWindow, InvalidValuesDisableThePrimaryButtonAndAreMarked) {
  NodeWizardWindow window;
  auto wizard = Wizard("http.request", {{"url", "https://example.test"}});
  window.SetDataContext(wizard);
  EXPECT_TRUE(window.PrimaryButton().isEnabled());
  QLabel* label = Child<QLabel>(FieldView(window, *wizard, "timeoutSeconds"), "Label");
  ASSERT_NE(label, nullptr);
  // Remembered while the value is valid, so that the label can be checked to get its own colour
  // back and not just some other one.
  const QColor normal = label->palette().color(QPalette::WindowText);
  // Timeouts are whole seconds, so a fraction is refused; the button and the label must change at
  // once, without an event loop.
  wizard->FindField("timeoutSeconds")->SetValue(QStringLiteral("1.5"));
  EXPECT_FALSE(window.PrimaryButton().isEnabled());
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0xFFE53935));
  wizard->FindField("timeoutSeconds")->SetValue(QStringLiteral("30"));
  EXPECT_TRUE(window.PrimaryButton().isEnabled());
  EXPECT_EQ(label->palette().color(QPalette::WindowText), normal);
  // A template reference is resolved by the run: typed into the number box, it is taken as it stands.
  auto* timeout = Child<QLineEdit>(FieldView(window, *wizard, "timeoutSeconds"), "Value");
  ASSERT_NE(timeout, nullptr);
  // Emptied first, since the keys would otherwise be added to the "30" already in the box.
  timeout->clear();
  // Typed key by key because setText skips a line edit's validator: the point is that the number
  // box lets these characters in.
  QTest::keyClicks(timeout, QStringLiteral("{{var.timeout}}"));
  EXPECT_EQ(wizard->FindField("timeoutSeconds")->Value(), QStringLiteral("{{var.timeout}}"));
  EXPECT_TRUE(window.PrimaryButton().isEnabled());
  EXPECT_EQ(label->palette().color(QPalette::WindowText), normal);

  // An unreadable declaration line shows as a row whose name is red.
  auto split = Wizard("flow.split", {{"mappings", "ok:Json = $.a\nnot a line"}});
  // The same window takes a new wizard and builds its fields anew, so the label and box fetched
  // above are not used after this.
  window.SetDataContext(split);
  const auto names = FieldView(window, *split, "mappings")->findChildren<QLineEdit*>(QStringLiteral("Name"));
  ASSERT_EQ(names.size(), 2);
  EXPECT_EQ(names[1]->text(), "not a line");
  EXPECT_EQ(names[1]->palette().color(QPalette::Text), QColor(0xFFE53935));
  // One unreadable row is enough to block saving.
  EXPECT_FALSE(window.PrimaryButton().isEnabled());
}

TEST(NodeWizardWindow, PortListMinusLooksDisabledAtItsMinimumUnderTheWindowsSheet) {
  // The wizard opens over the main window and takes its sheet.
  QWidget owner;
  // A style sheet also applies to child widgets, including dialogs, so it is set on the owner only
  // and has to reach the buttons from there.
  owner.setStyleSheet(MainWindowStyleSheet());
  NodeWizardWindow window(&owner);
  auto wizard = Wizard("logic.coalesce");
  window.SetDataContext(wizard);
  window.show();
  QApplication::processEvents();
  QWidget* ports = FieldView(window, *wizard, "inputCount");
  auto* minus = Child<QPushButton>(ports, "Remove");
  auto* plus = Child<QPushButton>(ports, "Add");
  ASSERT_TRUE(minus && plus);
  // Brightness of the sign on a button: the sum of the three channels of its brightest pixel, from
  // 0 to 765. The sign is the lightest thing on a dark button, so its brightness tells a dimmed
  // one from a normal one.
  const auto glyph = [](QPushButton* button) {
    const QRgb p = testing::Brightest(testing::Grab(*button));
    return qRed(p) + qGreen(p) + qBlue(p);
  };
  ASSERT_FALSE(minus->isEnabled());
  // Drawn and kept before the click, because the same button is enabled afterwards and compared
  // with this.
  const int atTwo = glyph(minus);
  // The plus must be brighter by more than 150 of the 765, a gap that small differences in
  // smoothing do not reach.
  EXPECT_LT(atTwo + 150, glyph(plus)) << "at two ports the minus is drawn dimmed";
  plus->click();
  QApplication::processEvents();
  ASSERT_TRUE(minus->isEnabled());
  EXPECT_LT(atTwo + 150, glyph(minus)) << "at three it is drawn like any button";
}

TEST(NodeWizardWindow, PictureOfAnHttpRequestWizard) {
  NodeWizardWindow window;
  auto wizard = Wizard("http.request", {{"url", "https://example.test/items"}});
  window.SetDataContext(wizard);
  window.show();
  QApplication::processEvents();
  const QImage picture = testing::Grab(window);
  // An assertion, because the coordinates below are written for a picture of this size.
  ASSERT_EQ(picture.size(), QSize(600, 600));
  // Taken from the corner, inside the margin where nothing is drawn, as the reference for what
  // counts as ink.
  const QRgb background = picture.pixel(2, 2);

  // The bold title and the grey description are drawn at the top, inside the 16-pixel margin.
  const QRect titleArea(16, 16, 568, window.TitleText().height());
  EXPECT_GT(testing::Ink(picture, background, titleArea), 0);
  // The top 15 rows of pixels lie within the margin and must be empty over the full width.
  EXPECT_EQ(testing::Ink(picture, background, QRect(0, 0, 600, 15)), 0);
  // Every field row sits inside the scroller, and the buttons sit in the bottom bar.
  const QRect primary(window.PrimaryButton().mapTo(&window, QPoint(0, 0)), window.PrimaryButton().size());
  const QRect cancel(window.CancelButton().mapTo(&window, QPoint(0, 0)), window.CancelButton().size());
  EXPECT_GT(primary.left(), cancel.right());
  EXPECT_LE(primary.right(), 600 - 16);
  EXPECT_LE(primary.bottom(), 600 - 16);
  EXPECT_NE(testing::Brightest(picture, primary), background);
  // The URL is shown in its box.
  QLineEdit* url = Child<QLineEdit>(FieldView(window, *wizard, "url"), "Value");
  ASSERT_NE(url, nullptr);
  // Converted in the same way, since this box lies deeper still, in the scroller.
  const QRect urlArea(url->mapTo(&window, QPoint(0, 0)), url->size());
  EXPECT_TRUE(window.FieldsScroller().geometry().contains(urlArea.topLeft()));
  // The box's own background is read three pixels in from its left edge, and the search leaves out
  // a four-pixel rim, so neither the window's colour nor the frame is counted as text.
  EXPECT_GT(testing::Ink(picture, picture.pixel(urlArea.left() + 3, urlArea.center().y()), urlArea.adjusted(4, 4, -4, -4)),
            0);
  // Kept in the build folder for looking at. The macro is a string literal that the compiler joins
  // to the file name.
  picture.save(QStringLiteral(QUORB_BINARY_DIR "/NodeWizardWindow-http.request.png"));
}

}  // namespace
}  // namespace quorb::views
