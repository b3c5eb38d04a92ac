// Wizard fields: validity per kind, typed views of the text, port counts, declaration lists, browsing, numbers
// under a comma-decimal locale.
#include "editor/WizardFieldFactory.h"
#include "editor/WizardFieldLists.h"
#include "editor/WizardFieldNumbers.h"
#include "editor/WizardFieldViewModel.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorb::editor {
namespace {

using Text = WizardFieldViewModel::Text;

// Builds the smallest descriptor the tests need, named "p". Whatever is not passed keeps the
// descriptor's own default, so Editor is what steers the factory here. Tests that need a Kind,
// choices, bounds or a label set them on the result or build a descriptor themselves.
ParameterDescriptor Param(ParameterEditor editor, bool required = false, std::optional<std::string> def = std::nullopt) {
  return ParameterDescriptor{.Name = "p", .Required = required, .Default = std::move(def), .Editor = editor};
}

// Creates fields through the factory rather than by constructor, so each use also checks which
// class the factory picked. A different class makes the cast return null. EXPECT_NE only records
// that failure and the null pointer is still returned, so a caller that dereferences it crashes
// instead of failing neatly.
template <class Field>
std::shared_ptr<Field> Make(const ParameterDescriptor& parameter, Text value,
                            const std::vector<std::string>& connected = {}, FileRequest request = nullptr) {
  // The factory takes the file request before the connected ports, the reverse of this helper's
  // order. Both value and request are moved because the helper owns its copies.
  auto field = std::dynamic_pointer_cast<Field>(WizardFieldFactory::Create(parameter, std::move(value),
                                                                             std::move(request), connected));
  EXPECT_NE(field, nullptr);
  return field;
}

// Switches the process locale for one test and back.
class LocaleScope {
public:
  // The member initialiser runs before the body, so saved_ holds the old default locale by the
  // time setDefault replaces it.
  explicit LocaleScope(const QLocale& locale) : saved_(QLocale()) { QLocale::setDefault(locale); }
  // Restoring in the destructor also covers a test that returns early on a failed ASSERT, so later
  // tests in the process do not inherit the locale.
  ~LocaleScope() { QLocale::setDefault(saved_); }

private:
  QLocale saved_;
};

TEST(WizardFields, BaseRuleLabelAndDescription) {
  struct Case {
    bool required;
    Text value;
    bool valid;
  };
  // A single space counts as a value even for a required field, so the text is not trimmed for
  // this rule. An empty string and no value at all are treated alike: invalid when required, valid
  // when optional.
  const Case cases[] = {{true, QStringLiteral(" "), true}, {true, QString(), false}, {true, std::nullopt, false},
                        {false, std::nullopt, true},       {false, QString(), true}};
  for (const Case& c : cases) {
    auto field = Make<TextFieldViewModel>(Param(ParameterEditor::Text, c.required), c.value);
    EXPECT_EQ(field->IsValid(), c.valid) << c.required << " " << c.value.value_or("<none>").toStdString();
  }

  ParameterDescriptor labelled = Param(ParameterEditor::Auto);
  // A label of nothing but blanks counts as no label, so the field shows the parameter's name "p"
  // instead of an empty caption.
  labelled.Label = "  ";
  auto blank = Make<TextFieldViewModel>(labelled, std::nullopt);
  EXPECT_EQ(blank->Label(), "p");
  EXPECT_FALSE(blank->Description().has_value());
  labelled.Label = "Pretty";
  labelled.Description = "Help";
  auto pretty = Make<TextFieldViewModel>(labelled, std::nullopt);
  EXPECT_EQ(pretty->Label(), "Pretty");
  EXPECT_EQ(pretty->Description(), QStringLiteral("Help"));
}

TEST(WizardFields, SettingTheValueAnnouncesValueThenIsValid) {
  auto field = Make<TextFieldViewModel>(Param(ParameterEditor::Text, true), std::nullopt);
  // Collects the property names in the order they are announced, so the final comparison checks
  // order and count together.
  QStringList announced;
  auto watch = field->WhenAnyChanged([&](const QString& name) { announced.append(name); });
  field->SetValue(QStringLiteral("x"));
  // Setting the same text again must announce nothing. A second round would make the list four
  // entries long and fail the comparison.
  field->SetValue(QStringLiteral("x"));
  EXPECT_EQ(announced, (QStringList{"Value", "IsValid"}));
}

TEST(WizardFields, FactoryPicksTheClassByEditorKind) {
  // Editor is left at its default in these three lines, so the class follows from Kind: Json gives
  // the multiline field, Path the path field, and Binary falls to plain text.
  EXPECT_NE(Make<MultilineFieldViewModel>(ParameterDescriptor{.Name = "j", .Kind = PortKind::Json}, std::nullopt), nullptr);
  EXPECT_NE(Make<PathFieldViewModel>(ParameterDescriptor{.Name = "f", .Kind = PortKind::Path}, std::nullopt), nullptr);
  EXPECT_NE(Make<TextFieldViewModel>(ParameterDescriptor{.Name = "b", .Kind = PortKind::Binary}, std::nullopt), nullptr);
  EXPECT_NE(Make<SecretFieldViewModel>(Param(ParameterEditor::Secret), std::nullopt), nullptr);
  // An editor number the factory has no case for ends in the plain text field, not in a null
  // pointer or an exception.
  EXPECT_NE(Make<TextFieldViewModel>(Param(static_cast<ParameterEditor>(42)), std::nullopt), nullptr);
}

TEST(WizardFields, NumberAcceptsNonNegative32BitIntegersOnly) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Outer blanks and a sign are accepted as long as the result is not negative, so "-0" passes and
  // "-1" does not. 2147483647 is the largest signed 32-bit value and the next number up is
  // refused, as is one with far too many digits. A blank between sign and digit, a fraction or a
  // group separator also makes the text invalid.
  const Case cases[] = {{"5", true},     {" 7 ", true},   {"-0", true},          {"+3", true},
                        {"2147483647", true}, {"-1", false}, {"1.5", false},     {"1,000", false},
                        {"2147483648", false}, {"abc", false}, {"- 1", false},    {"99999999999999999999", false}};
  for (const Case& c : cases) {
    auto field = Make<NumberFieldViewModel>(Param(ParameterEditor::Number), QString::fromLatin1(c.text));
    EXPECT_EQ(field->IsValid(), c.valid) << c.text;
  }
  // Empty: acceptable exactly when optional; no value at all falls back to the default.
  EXPECT_TRUE(Make<NumberFieldViewModel>(Param(ParameterEditor::Number), QString())->IsValid());
  EXPECT_FALSE(Make<NumberFieldViewModel>(Param(ParameterEditor::Number, true), QString())->IsValid());
  // Here the value is absent, not empty, which is what lets the default "30" in. The empty strings
  // above count as given values and stay empty.
  EXPECT_EQ(Make<NumberFieldViewModel>(Param(ParameterEditor::Number, true, "30"), std::nullopt)->Value(),
            QStringLiteral("30"));
}

TEST(WizardFields, NumbersAndSlidersTakeATemplateReferenceAsItStands) {
  // The run resolves references before the node reads the number, so the wizard cannot judge the text.
  struct Case {
    const char* text;
    bool valid;
  };
  // A reference may have blanks inside the braces and more text after it, as in "{{var.base}}0".
  // Single braces, empty braces and a missing closing pair are not references, so such text is
  // judged as a number and fails.
  const Case cases[] = {{"{{var.timeout}}", true}, {"{{ var.timeout }}", true}, {"{{var.base}}0", true},
                        {"{{fetch.count}}", true}, {"{var.timeout}", false},    {"{{}}", false},
                        {"{{var.timeout", false}};
  for (const Case& c : cases) {
    const QString text = QString::fromLatin1(c.text);
    auto number = Make<NumberFieldViewModel>(Param(ParameterEditor::Number, true), text);
    EXPECT_EQ(number->IsValid(), c.valid) << "number " << c.text;
    // The slider shares the rule with the number field, but it also has to offer a number for its
    // handle. For a reference it reports its minimum, and that reading must not overwrite the
    // text, or the reference would be lost as soon as the slider is shown.
    auto slider = Make<SliderFieldViewModel>(Param(ParameterEditor::Slider, true), text);
    EXPECT_EQ(slider->IsValid(), c.valid) << "slider " << c.text;
    // Reading the slider's number leaves the text alone.
    EXPECT_EQ(slider->Number(), slider->Min()) << c.text;
    EXPECT_EQ(slider->Value(), text) << c.text;
  }
}

TEST(WizardFields, FlagReadsTrueInAnyCaseAndWritesLowerCase) {
  auto upper = Make<BoolFieldViewModel>(Param(ParameterEditor::Bool), QStringLiteral("TRUE"));
  EXPECT_TRUE(upper->Flag());
  QStringList announced;
  auto watch = upper->WhenAnyChanged([&](const QString& name) { announced.append(name); });
  // The flag is a view of the text: writing it stores "false" in Value, and the change is
  // announced under the name Flag as well, so a bound checkbox follows.
  upper->SetFlag(false);
  EXPECT_EQ(upper->Value(), QStringLiteral("false"));
  EXPECT_TRUE(announced.contains("Flag"));

  // Apart from "true" in some letter case, text reads as false. "yes" is not a synonym.
  EXPECT_FALSE(Make<BoolFieldViewModel>(Param(ParameterEditor::Bool), QStringLiteral("yes"))->Flag());
  EXPECT_EQ(Make<BoolFieldViewModel>(Param(ParameterEditor::Bool, false, "true"), std::nullopt)->Value(),
            QStringLiteral("true"));
  // With neither a value nor a default, the field starts as the text "false". That is a real
  // value, so even a required flag is valid before anyone touches it.
  auto none = Make<BoolFieldViewModel>(Param(ParameterEditor::Bool, true), std::nullopt);
  EXPECT_EQ(none->Value(), QStringLiteral("false"));
  EXPECT_TRUE(none->IsValid());
}

TEST(WizardFields, ChoiceIsValidOnlyWithOneOfItsChoices) {
  ParameterDescriptor parameter = Param(ParameterEditor::Choice, false, "GET");
  // Choices are given separately from the default. The field takes "GET" as its value because no
  // value is passed, and it is valid because "GET" is also in the list.
  parameter.Choices = std::vector<std::string>{"GET", "POST"};
  auto field = Make<ChoiceFieldViewModel>(parameter, std::nullopt);
  EXPECT_EQ(field->Value(), QStringLiteral("GET"));
  EXPECT_EQ(field->Choices(), (QStringList{"GET", "POST"}));
  EXPECT_TRUE(field->IsValid());
  // The comparison with the choices is case-sensitive, so "get" does not match "GET". The text is
  // still stored, and only the validity changes.
  field->SetValue(QStringLiteral("get"));
  EXPECT_FALSE(field->IsValid());
  parameter.Default.reset();
  // Optional, but without a value it is still not one of the choices.
  EXPECT_FALSE(Make<ChoiceFieldViewModel>(parameter, std::nullopt)->IsValid());
}

TEST(WizardFields, BrowseTakesAChosenPathAndKeepsTheValueOtherwise) {
  std::optional<QString> answer = QStringLiteral("/tmp/in.txt");
  // The request captures answer by reference, so changing the variable below changes what the next
  // Browse returns without building another field.
  auto field = Make<PathFieldViewModel>(Param(ParameterEditor::Path), QStringLiteral("old"), {},
                                        [&answer] { return answer; });
  field->Browse().Execute();
  EXPECT_EQ(field->Value(), QStringLiteral("/tmp/in.txt"));
  // An empty optional stands for a request that ended without a path. The value from the first
  // Browse must survive it.
  answer.reset();
  field->Browse().Execute();
  EXPECT_EQ(field->Value(), QStringLiteral("/tmp/in.txt"));

  // No request function is passed here. Browse must still be executable and leave the value alone,
  // not call an empty function.
  auto nobody = Make<PathFieldViewModel>(Param(ParameterEditor::Path), QStringLiteral("kept"));
  nobody->Browse().Execute();
  EXPECT_EQ(nobody->Value(), QStringLiteral("kept"));
}

TEST(WizardFields, SliderDefaultsBoundsAndValidity) {
  auto field = Make<SliderFieldViewModel>(Param(ParameterEditor::Slider), std::nullopt);
  EXPECT_EQ(field->Min(), 0.0);
  EXPECT_EQ(field->Max(), 1.0);
  EXPECT_EQ(field->Step(), 0.1);
  // With no value and no default, the slider starts at its minimum, written as text. For the range
  // 0 to 1 that is "0", and for the range starting at 0.5 further down it is "0.5".
  EXPECT_EQ(field->Value(), QStringLiteral("0"));
  EXPECT_TRUE(field->IsValid());
  struct Case {
    const char* text;
    bool valid;
    double number;
  };
  // Reading and judging are separate. "1.5" is outside 0 to 1 and so invalid, yet Number() returns
  // 1.5 unclamped. Text that gives no finite number, such as "abc", "inf" or nothing, reads as the
  // minimum, 0. Empty text is invalid here although the parameter is optional.
  const Case cases[] = {{"1.5", false, 1.5}, {"1", true, 1.0}, {" 0.25 ", true, 0.25}, {"-0.1", false, -0.1},
                        {"1e-1", true, 0.1}, {"", false, 0.0}, {"abc", false, 0.0},    {"inf", false, 0.0}};
  for (const Case& c : cases) {
    field->SetValue(QString::fromLatin1(c.text));
    EXPECT_EQ(field->IsValid(), c.valid) << c.text;
    EXPECT_DOUBLE_EQ(field->Number(), c.number) << c.text;
  }
  field->SetNumber(0.5);
  EXPECT_EQ(field->Value(), QStringLiteral("0.5"));

  ParameterDescriptor bounded = Param(ParameterEditor::Slider);
  bounded.Min = 0.5;
  bounded.Max = 2.0;
  bounded.Step = 0.5;
  auto ranged = Make<SliderFieldViewModel>(bounded, std::nullopt);
  EXPECT_EQ(ranged->Value(), QStringLiteral("0.5"));
  EXPECT_TRUE(ranged->IsValid());
}

TEST(WizardFields, NumbersAreStoredInvariantlyUnderACommaDecimalLocale) {
  // The scope object has to exist before the field reads its text, and it stays alive to the end
  // of the test. German writes a decimal comma and groups digits with a dot.
  LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
  auto field = Make<SliderFieldViewModel>(Param(ParameterEditor::Slider), QStringLiteral("0,5"));
  // What the user types in their own form reads; what is written is the invariant form.
  EXPECT_TRUE(field->IsValid());
  EXPECT_DOUBLE_EQ(field->Number(), 0.5);
  // SetNumber writes with a dot whatever the locale, so the stored value means the same on a
  // machine with other settings.
  field->SetNumber(0.75);
  EXPECT_EQ(field->Value(), QStringLiteral("0.75"));
  // The stored form has to read back under the comma locale too. Taking the dot as a group
  // separator would turn "0.25" into 25.
  field->SetValue(QStringLiteral("0.25"));
  EXPECT_DOUBLE_EQ(field->Number(), 0.25);
  // Group separators stay refused in either form.
  EXPECT_FALSE(ParseWizardNumber(QStringLiteral("1.000,5")).has_value());
  EXPECT_FALSE(ParseWizardNumber(QStringLiteral("1,000.5")).has_value());
  // The formatted text has neither a comma nor a group separator, even for a number above one
  // thousand.
  EXPECT_EQ(FormatWizardNumber(1234.5), QStringLiteral("1234.5"));
  // In German grouping "1.000" means one thousand, and in the invariant form it means one. The
  // integer field refuses it, so neither reading is guessed.
  EXPECT_FALSE(Make<NumberFieldViewModel>(Param(ParameterEditor::Number), QStringLiteral("1.000"))->IsValid());
}

TEST(WizardFields, PortCountReadsAtLeastTwoAndNamesItsPorts) {
  struct Case {
    Text value;
    int count;
  };
  // Two is the floor. Smaller and negative counts, unreadable text, empty text and no value all
  // read as 2, while " 5 " is trimmed and kept as 5.
  const Case cases[] = {{QStringLiteral("1"), 2}, {QString(), 2}, {QStringLiteral("abc"), 2},
                        {QStringLiteral("-3"), 2}, {QStringLiteral(" 5 "), 5}, {std::nullopt, 2}};
  for (const Case& c : cases) {
    auto field = Make<PortListFieldViewModel>(Param(ParameterEditor::PortList), c.value);
    EXPECT_EQ(field->Count(), c.count);
    // The field writes the count it settled on back into Value when it is created, so "1" becomes
    // "2" and " 5 " becomes "5". Later readers then see the same number as Count().
    EXPECT_EQ(field->Value(), QString::number(c.count));
  }
  auto five = Make<PortListFieldViewModel>(Param(ParameterEditor::PortList), QStringLiteral("5"));
  EXPECT_EQ(five->Rows(), (QStringList{"in1", "in2", "in3", "in4", "in5"}));
  // The floor applies to the setter as well: 0 is stored as "2".
  five->SetCount(0);
  EXPECT_EQ(five->Value(), QStringLiteral("2"));
}

TEST(WizardFields, PortCountRemovesOnlyAnUnconnectedHighestPortAboveTwo) {
  // The last argument lists connected ports. With a count of 5 the highest port is "in5", and
  // since it is connected, taking it away would break a connection.
  auto connected = Make<PortListFieldViewModel>(Param(ParameterEditor::PortList), QStringLiteral("5"), {"in5"});
  EXPECT_FALSE(connected->CanRemove());
  EXPECT_FALSE(connected->Remove().CanExecute());
  // Executing a command that reports it cannot execute must have no effect. The count of 5
  // afterwards shows that the guard is not left to the button alone.
  connected->Remove().Execute();
  EXPECT_EQ(connected->Count(), 5);
  QStringList announced;
  auto watch = connected->WhenAnyChanged([&](const QString& name) { announced.append(name); });
  // Adding creates "in6", which has no connection. Removal looks only at the highest port, so it
  // becomes possible again although "in5" is still connected.
  connected->Add().Execute();
  EXPECT_EQ(connected->Count(), 6);
  EXPECT_TRUE(connected->CanRemove());
  // Rows and CanRemove are derived from the count, so they have to be announced with it, or a view
  // would keep the old list and a disabled button.
  EXPECT_TRUE(announced.contains("Count") && announced.contains("Rows") && announced.contains("CanRemove"));
  connected->Remove().Execute();
  EXPECT_EQ(connected->Value(), QStringLiteral("5"));

  // Starts one above the floor: the first removal goes from 3 to 2, and the second is refused
  // although no port is connected.
  auto two = Make<PortListFieldViewModel>(Param(ParameterEditor::PortList), QStringLiteral("3"));
  EXPECT_TRUE(two->CanRemove());
  two->Remove().Execute();
  EXPECT_EQ(two->Count(), 2);
  EXPECT_FALSE(two->CanRemove());
  two->Remove().Execute();
  EXPECT_EQ(two->Count(), 2);
}

TEST(WizardFields, DeclarationLinesSplitTrimAndDropBlanks) {
  // The input mixes "\r\n", a lone "\r" and "\n" as line ends. Each piece is trimmed, and pieces
  // that are empty after trimming are left out, so three names remain.
  EXPECT_EQ(DeclarationLines(QStringLiteral(" a \r\n\r\n b\rc \n  \n")), (QStringList{"a", "b", "c"}));
  EXPECT_TRUE(DeclarationLines(std::nullopt).isEmpty());
}

TEST(WizardFields, VariableListKeepsLinesItCannotReadAsInvalidRows) {
  auto field = Make<VariableListFieldViewModel>(Param(ParameterEditor::VariableList),
                                                QStringLiteral("city:Text\nnot a name!\nlimit?:Json"));
  // An ASSERT is needed because the lines below index the rows. The count of 3 shows that the
  // unreadable middle line has a row of its own and is not dropped.
  ASSERT_EQ(field->Rows().Count(), 3u);
  EXPECT_EQ(field->Rows()[0]->Name(), "city");
  EXPECT_EQ(field->Rows()[0]->Kind(), PortKind::Text);
  EXPECT_TRUE(field->Rows()[2]->IsOptional());
  // One bad row makes the whole field invalid, although the rows on either side are readable.
  EXPECT_FALSE(field->Rows()[1]->IsValid());
  EXPECT_FALSE(field->IsValid());

  // Editing another row writes every row back, the unreadable line included, verbatim.
  field->Rows()[0]->SetKind(PortKind::Path);
  EXPECT_EQ(field->Value(), QStringLiteral("city:Path\nnot a name!\nlimit?:Json"));

  // Fixing the line in place turns it into a proper row.
  field->Rows()[1]->SetName(QStringLiteral("count:Text"));
  // The unreadable row was given "count:Text" as its name. The text was parsed as a whole
  // declaration, so the part after the colon became the kind and not part of the name.
  EXPECT_EQ(field->Rows()[1]->Name(), "count");
  EXPECT_EQ(field->Rows()[1]->Kind(), PortKind::Text);
  EXPECT_TRUE(field->IsValid());
  EXPECT_EQ(field->Value(), QStringLiteral("city:Path\ncount:Text\nlimit?:Json"));
}

TEST(WizardFields, VariableListAddRemoveDuplicatesAndOptional) {
  // The first line has no kind. It is read as Json, which becomes visible once the rows are
  // written back.
  auto field = Make<VariableListFieldViewModel>(Param(ParameterEditor::VariableList, true),
                                                QStringLiteral("var1\nvar3:Text"));
  field->Add().Execute();
  ASSERT_EQ(field->Rows().Count(), 3u);
  // The new row takes the first free name: var1 is in use and var2 is not, so the gap before var3
  // is filled.
  EXPECT_EQ(field->Rows()[2]->Name(), "var2");
  EXPECT_EQ(field->Rows()[2]->Kind(), PortKind::Json);
  EXPECT_FALSE(field->Rows()[2]->IsOptional());
  // Adding one row rewrites the whole list, so the bare "var1" now carries its kind.
  EXPECT_EQ(field->Value(), QStringLiteral("var1:Json\nvar3:Text\nvar2:Json"));

  // Names are compared after trimming, so " var1 " collides with the first row and the field
  // becomes invalid.
  field->Rows()[2]->SetName(QStringLiteral(" var1 "));
  EXPECT_FALSE(field->IsValid());
  // The row removes itself through its own command. With the duplicate gone, the field is valid
  // again and its text has two lines.
  field->Rows()[2]->Remove().Execute();
  EXPECT_EQ(field->Rows().Count(), 2u);
  EXPECT_EQ(field->Value(), QStringLiteral("var1:Json\nvar3:Text"));
  EXPECT_TRUE(field->IsValid());

  // An empty list is valid, also when required; a value set from outside reloads the rows.
  field->SetValue(QString());
  EXPECT_TRUE(field->Rows().Empty());
  EXPECT_TRUE(field->IsValid());

  ParameterDescriptor strict = Param(ParameterEditor::VariableList);
  // With optional declarations switched off, the "?" in "extra?:Text" is read but the row is not
  // optional.
  strict.AllowOptional = false;
  auto noOptional = Make<VariableListFieldViewModel>(strict, QStringLiteral("extra?:Text\nother:Json"));
  EXPECT_FALSE(noOptional->AllowOptional());
  EXPECT_FALSE(noOptional->Rows()[0]->IsOptional());
  EXPECT_FALSE(noOptional->Rows()[0]->AllowOptional());
  // Editing the second row rewrites the first one too, and there the "?" disappears: "extra?:Text"
  // comes back as "extra:Text".
  noOptional->Rows()[1]->SetKind(PortKind::Text);
  EXPECT_EQ(noOptional->Value(), QStringLiteral("extra:Text\nother:Text"));
}

TEST(WizardFields, JsonPathListRowsPathsAndDuplicates) {
  // The second line has no name before the equals sign, so it is kept as an unparsed row, and the
  // field stays invalid until that row is removed.
  auto field = Make<JsonPathListFieldViewModel>(Param(ParameterEditor::JsonPathList),
                                                QStringLiteral("name:Text = $.user.name\n= broken"));
  ASSERT_EQ(field->Rows().Count(), 2u);
  EXPECT_EQ(field->Rows()[0]->Path(), "$.user.name");
  EXPECT_TRUE(field->Rows()[1]->Unparsed().has_value());
  EXPECT_FALSE(field->IsValid());
  field->Rows()[1]->Remove().Execute();
  EXPECT_TRUE(field->IsValid());

  // A new row starts as var1 with kind Json and the path "$", so it is valid at once and can be
  // written out before the user fills it in.
  field->Add().Execute();
  EXPECT_EQ(field->Rows()[1]->Name(), "var1");
  EXPECT_EQ(field->Rows()[1]->Path(), "$");
  EXPECT_EQ(field->Value(), QStringLiteral("name:Text = $.user.name\nvar1:Json = $"));

  // A path has to begin at "$". "user.id" alone makes the field invalid, while " $.user.id " is
  // accepted and stored without its outer blanks.
  field->Rows()[1]->SetPath(QStringLiteral("user.id"));
  EXPECT_FALSE(field->IsValid());
  field->Rows()[1]->SetPath(QStringLiteral(" $.user.id "));
  EXPECT_TRUE(field->IsValid());
  EXPECT_EQ(field->Value(), QStringLiteral("name:Text = $.user.name\nvar1:Json = $.user.id"));
  // Two rows may not share a name, even when their paths differ.
  field->Rows()[1]->SetName(QStringLiteral("name"));
  EXPECT_FALSE(field->IsValid());
}

}  // namespace
}  // namespace quorb::editor
