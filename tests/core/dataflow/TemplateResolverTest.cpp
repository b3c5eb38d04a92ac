// Templates: the reference grammar, resolution with its four failures, the scans, and payload text forms.
#include "core/dataflow/TemplateResolver.h"

#include "core/dataflow/ExecutionErrors.h"
#include "core/dataflow/PayloadText.h"
#include "core/dataflow/PortValueStore.h"
#include "core/dataflow/VariableName.h"
#include "core/serialization/json/JsonDocument.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quorb {
namespace {

// Checks how text with double-brace references is filled in from recorded port values and from
// variables, and which exact message comes with a refused reference. The fixture fills one store
// and one variable map, and its tests resolve against that shared context or a changed copy of it.
// Resolve returns the finished text, while Failure turns the thrown error into its message for
// comparison. The tests outside the fixture need no run state: they cover the scan that classifies
// references, the rule for variable names and the text form of payload values.
class TemplateResolverTest : public ::testing::Test {
protected:
  TemplateResolverTest() {
    store_.Record("a", "b", Correlation::Root(), Message{Value("AB")});
    store_.Record("a", "b.c", Correlation::Root(), Message{Value("ABC")});
    // Names with blanks are recorded beside the plain ones to show that blanks around the dot
    // belong to the names. For "{{a . b}}" the lookup must use node "a " and port " b"; trimming
    // just the node would give "spaced port", trimming both would give "AB".
    store_.Record("a", " b", Correlation::Root(), Message{Value("spaced port")});
    store_.Record("a ", " b", Correlation::Root(), Message{Value("spaced both")});
    // The value itself looks like a reference, so a second pass over inserted text would show up
    // as "AB" in the result.
    store_.Record("n", "inner", Correlation::Root(), Message{Value("{{a.b}}")});
    store_.Record("n", "none", Correlation::Root(), Message{Value()});
    store_.Record("n", "int", Correlation::Root(), Message{Value(std::int32_t{42})});
    // This value is stored under iteration 0 of loop instance L#0 and not under the root, so a
    // lookup at the root must not find it.
    store_.Record("loop", "out", Correlation::Of({{"L", LoopFrame{"L#0", 0}}}, std::nullopt), Message{Value("x")});
    context_.Store = &store_;
    context_.Variables =
        std::make_shared<DictionaryVariableSource>(DictionaryVariableSource::Map{{"X", ""}, {"name", "Ada"}});
  }

  std::string Resolve(std::string_view text) const { return TemplateResolver::Resolve(text, context_); }

  // The failure's message, checking that the error names the reference.
  std::string Failure(std::string_view text, std::string_view reference) const {
    // Another exception type is not caught here and fails the calling test by itself.
    try {
      Resolve(text);
    } catch (const TemplateResolutionException& e) {
      EXPECT_EQ(e.Reference(), reference);
      return e.what();
    }
    // Reached when nothing was thrown. The empty return value then makes the caller's text
    // comparison fail too, so the output shows both the input and the expected message.
    ADD_FAILURE() << "no failure for " << text;
    return {};
  }

  PortValueStore store_;
  ResolutionContext context_;
};

TEST_F(TemplateResolverTest, Resolves) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  // The literal with the no-break space is split before "a.b" because a hex escape takes in all
  // hex digits that follow it, and "a" is one. With three opening braces the outer one stays as
  // text, so "{{{a.b}}}" gives "{AB}". Empty or unclosed braces are no reference and come back
  // unchanged.
  const Case cases[] = {
      {"no braces at all", "no braces at all"},
      {"{ {a.b} }", "{ {a.b} }"},
      {"{{ a.b }}", "AB"},
      {"{{\t\xC2\xA0" "a.b\xE2\x80\x83}}", "AB"},  // Unicode white space around the reference
      {"{{a . b}}", "spaced both"},
      {"{{a.b.c}}", "ABC"},
      {"[{{a.b}}|{{a.b}}]", "[AB|AB]"},
      {"{{{a.b}}}", "{AB}"},
      {"{{a.b}}}}", "AB}}"},
      {"{{n.inner}}", "{{a.b}}"},  // inserted text is not scanned again
      {"<{{n.none}}>", "<>"},
      {"{{n.int}}", "42"},
      {"{{var.X}}", ""},
      {"hi {{var.name}}!", "hi Ada!"},
      {"{{}}", "{{}}"},
      {"{{a.b}", "{{a.b}"},
  };
  for (const auto& c : cases) EXPECT_EQ(Resolve(c.text), c.expected) << c.text;
}

TEST_F(TemplateResolverTest, FailsWithTheFourTexts) {
  EXPECT_EQ(Failure("x {{.b}} y", ".b"),
            "Malformed template reference '{{.b}}': expected '{{nodeId.portName}}' or '{{var.NAME}}'.");
  EXPECT_EQ(Failure("{{a.}}", "a."),
            "Malformed template reference '{{a.}}': expected '{{nodeId.portName}}' or '{{var.NAME}}'.");
  // Without a dot, "secret" and "var" are plain malformed references; the secret and variable
  // rules need the prefix with its dot.
  EXPECT_EQ(Failure("{{secret}}", "secret"),
            "Malformed template reference '{{secret}}': expected '{{nodeId.portName}}' or '{{var.NAME}}'.");
  EXPECT_EQ(Failure("{{var}}", "var"),
            "Malformed template reference '{{var}}': expected '{{nodeId.portName}}' or '{{var.NAME}}'.");
  // Unlike "{{}}", braces holding blanks do count as a reference. Its three blanks are reported as
  // one, both in the message and in Reference().
  EXPECT_EQ(Failure("{{   }}", " "),
            "Malformed template reference '{{ }}': expected '{{nodeId.portName}}' or '{{var.NAME}}'.");
  // The blanks inside the braces are gone from the reported reference, as they are for an accepted
  // one.
  EXPECT_EQ(Failure("{{ secret.api_key }}", "secret.api_key"),
            "Forbidden template reference '{{secret.api_key}}': secrets cannot be substituted into parameters. "
            "Reference a secret from inside a node via its credentialRef, never via {{secret.\xE2\x80\xA6}}.");
  // The map holds "name", so this also shows that variable names are compared with case.
  EXPECT_EQ(Failure("{{var.Name}}", "var.Name"),
            "Unresolved template reference '{{var.Name}}': no variable named 'Name' is defined.");
  EXPECT_EQ(Failure("{{a.zz}}", "a.zz"),
            "Unresolved template reference '{{a.zz}}': no value produced for node 'a' port 'zz'.");
  // Values of a loop iteration are not under the root correlation.
  EXPECT_EQ(Failure("{{loop.out}}", "loop.out"),
            "Unresolved template reference '{{loop.out}}': no value produced for node 'loop' port 'out'.");
  // The first failure ends the whole resolution.
  EXPECT_EQ(Failure("{{a.zz}} {{.b}}", "a.zz"),
            "Unresolved template reference '{{a.zz}}': no value produced for node 'a' port 'zz'.");
}

TEST_F(TemplateResolverTest, ReaderReplacesTheStore) {
  // The copy keeps the store pointer. "{{a.b}}" has a value in that store and still fails below,
  // so a reader that returns nothing is not backed up by the store.
  ResolutionContext context = context_;
  std::vector<std::string> asked;
  context.Reader = [&asked](std::string_view node, std::string_view port) -> std::optional<Value> {
    asked.push_back(std::string(node) + "|" + std::string(port));
    if (node == "loop") return Value("from reader");
    return std::nullopt;
  };
  EXPECT_EQ(TemplateResolver::Resolve("{{loop.out}}", context), "from reader");
  EXPECT_THROW(TemplateResolver::Resolve("{{a.b}}", context), TemplateResolutionException);
  // One call for each reference, in order, with node and port already split.
  EXPECT_EQ(asked, (std::vector<std::string>{"loop|out", "a|b"}));

  ResolutionContext empty;  // no store, no reader, no variables: every reference is unresolved
  EXPECT_THROW(TemplateResolver::Resolve("{{a.b}}", empty), TemplateResolutionException);
  EXPECT_THROW(TemplateResolver::Resolve("{{var.x}}", empty), TemplateResolutionException);
  EXPECT_EQ(TemplateResolver::Resolve("plain", empty), "plain");
}

TEST(TemplateScan, ClassifiesEveryMatchAndExtractsNodeReferences) {
  // The scan reports secret and malformed references as entries instead of throwing, so a caller
  // can look at a whole text that Resolve would refuse.
  const auto refs = TemplateResolver::ClassifyReferences("{{a.x}} {{var.v}} {{secret.s}} {{.b}} {{ n.p.q }}");
  const std::vector<TemplateRef> expected = {
      {TemplateRefKind::Node, "a.x", "a", "x"},
      {TemplateRefKind::Var, "var.v", std::nullopt, "v"},
      {TemplateRefKind::Secret, "secret.s", std::nullopt, std::nullopt},
      {TemplateRefKind::Malformed, ".b", std::nullopt, std::nullopt},
      {TemplateRefKind::Node, "n.p.q", "n", "p.q"},
  };
  EXPECT_EQ(refs, expected);

  // Repeated references stay in the list, in text order; a caller that wants a set has to remove
  // duplicates itself.
  EXPECT_EQ(TemplateResolver::ExtractReferences("{{a.x}} {{var.v}} {{a.x}}"),
            (std::vector<PortKey>{{"a", "x"}, {"a", "x"}}));
  EXPECT_TRUE(TemplateResolver::ExtractReferences("none {{secret.s}} {{var}}").empty());

  // The first dot divides node from port, so further dots belong to the port: "a..b" becomes "a"
  // and ".b".
  const auto split = TemplateResolver::Split("a..b");
  EXPECT_EQ(split.first, "a");
  EXPECT_EQ(split.second, ".b");
  EXPECT_THROW(TemplateResolver::Split("ab"), TemplateResolutionException);
}

TEST(VariableName, Validity) {
  for (std::string_view valid : {"A_1", "1abc", "_", "x"}) EXPECT_TRUE(VariableName::IsValid(valid)) << valid;
  // The name with a line break at its end guards against a check that stops before the final
  // newline, and the last one holds a letter outside ASCII.
  for (std::string_view invalid : {"a-b", "a b", "", "name\n", "n\xC3\xA9"}) {
    EXPECT_FALSE(VariableName::IsValid(invalid)) << invalid;
  }
}

TEST(PayloadText, TextForms) {
  const auto doc = json::JsonDocument::Parse(R"({"s":"abc","n":1.50,"t":true,"f":false,"z":null,"o":{"k":[1, 2]}})");
  const auto member = [&doc](std::string_view name) {
    // The lookup result is dereferenced unchecked, so the helper may be used just with names that
    // are in the parsed object.
    return Value(std::make_shared<const json::JsonElement>(*doc->Root().FindMember(name)));
  };
  EXPECT_EQ(PayloadText::Of(member("s")), "abc");
  // The number keeps its written form; going through a double would lose the trailing zero.
  EXPECT_EQ(PayloadText::Of(member("n")), "1.50");
  EXPECT_EQ(PayloadText::Of(member("t")), "True");
  EXPECT_EQ(PayloadText::Of(member("f")), "False");
  EXPECT_EQ(PayloadText::Of(member("z")), "");
  // An object comes out as its source text, including the blank after the comma.
  EXPECT_EQ(PayloadText::Of(member("o")), R"({"k":[1, 2]})");

  EXPECT_EQ(PayloadText::Of(Value()), "");
  EXPECT_EQ(PayloadText::Of(Value("t")), "t");
  EXPECT_EQ(PayloadText::Of(Value(true)), "True");
  EXPECT_EQ(PayloadText::Of(Value(std::int64_t{-7})), "-7");
  // The largest 64-bit unsigned value, which would turn negative if it passed through a signed
  // type.
  EXPECT_EQ(PayloadText::Of(Value(std::uint64_t{18446744073709551615ull})), "18446744073709551615");
  EXPECT_EQ(PayloadText::Of(Value(0.00001)), "1E-05");
  EXPECT_EQ(PayloadText::Of(Value(*Decimal::Parse("1.50"))), "1.50");
  // Two bytes make sixteen bits, which fill three base64 characters, and one "=" pads the group to
  // four.
  EXPECT_EQ(PayloadText::Of(Value(Bytes{'h', 'i'})), "aGk=");
  // A list is written as JSON, so its elements follow JSON rules: the string gets quotes and the
  // empty value becomes null, although alone they give t and an empty text.
  EXPECT_EQ(PayloadText::Of(Value(ValueList{Value("a"), Value(std::int32_t{1}), Value()})), R"(["a",1,null])");
}

}  // namespace
}  // namespace quorb
