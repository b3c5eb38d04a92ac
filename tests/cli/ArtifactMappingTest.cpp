// Standard input to flow artifacts: every branch of the mapping and the not-an-object failure.
#include "cli/ArtifactMapping.h"

#include "core/serialization/json/JsonDocument.h"

#include <gtest/gtest.h>

namespace quorb {
namespace {

// Feeds literal texts to ArtifactMapping::Map with a contract, which is a list of ports or null
// for a flow that has none, and compares the outcome with expected names and values. Artifact
// builds a port, required unless told otherwise and with both bursts at 1, and Json builds the
// JSON values to expect. ExpectArtifacts runs the inputs that must succeed, while the last test
// checks the failures itself.
PortDescriptor Artifact(std::string name, PortKind kind, bool required = true) {
  return PortDescriptor{.Name = std::move(name), .Kind = kind, .Required = required, .MaxBurst = 1, .MinBurst = 1};
}

// Puts the parsed root behind a shared pointer, so an expectation can state JSON where a Value
// made from a string states plain text.
Value Json(std::string_view text) {
  return Value(std::make_shared<const json::JsonElement>(json::JsonDocument::Parse(text)->Root()));
}

using Values = std::vector<std::pair<std::string, Value>>;

// A null list means no contract, unlike an empty list, which is a contract declaring nothing. The
// ASSERT guards the dereference below and leaves only this helper, so the calling test goes on to
// its next case.
void ExpectArtifacts(std::string_view input, const std::vector<PortDescriptor>* artifacts, const Values& expected) {
  const ArtifactMapping::Outcome outcome = ArtifactMapping::Map(input, artifacts);
  ASSERT_TRUE(outcome.Invocation.has_value()) << input << ": " << outcome.Error;
  EXPECT_EQ(outcome.Error, "");
  EXPECT_EQ(*outcome.Invocation, FlowInvocation::FromValues(expected)) << input;
}

// Whitespace counts as blank. The required artifact is left out without an error, so mapping does
// not report missing ones.
TEST(ArtifactMapping, BlankInputSuppliesNothing) {
  const std::vector<PortDescriptor> one{Artifact("request", PortKind::Json)};
  for (std::string_view input : {"", " \n\t"}) {
    ExpectArtifacts(input, nullptr, {});
    ExpectArtifacts(input, &one, {});
  }
}

TEST(ArtifactMapping, AFlowWithoutContractGetsTheTextForTheEngineToRefuse) {
  ExpectArtifacts("hello", nullptr, {{"input", Value("hello")}});
}

TEST(ArtifactMapping, OneArtifactTakesTheWholeText) {
  const std::vector<PortDescriptor> json{Artifact("request", PortKind::Json)};
  const std::vector<PortDescriptor> text{Artifact("message", PortKind::Text)};
  ExpectArtifacts(R"({"user": {"name": "Ada"}})", &json, {{"request", Json(R"({"user": {"name": "Ada"}})")}});
  // The byte order mark and the surrounding whitespace are dropped before parsing.
  ExpectArtifacts("\xEF\xBB\xBF [1, 2]\n", &json, {{"request", Json("[1, 2]")}});
  ExpectArtifacts("42", &json, {{"request", Json("42")}});
  // Text that does not parse is handed on unchanged, final newline included.
  ExpectArtifacts("not json\n", &json, {{"request", Value("not json\n")}});
  // An empty object names no artifact, so it is the value itself; with several artifacts the same
  // input supplies nothing.
  ExpectArtifacts("{}", &json, {{"request", Json("{}")}});
  ExpectArtifacts("hello\n", &text, {{"message", Value("hello\n")}});
  // A Text artifact keeps the quotes, because the input is not decoded as JSON.
  ExpectArtifacts(R"("quoted")", &text, {{"message", Value(R"("quoted")")}});
  ExpectArtifacts(R"({"other": 1})", &text, {{"message", Value(R"({"other": 1})")}});
  // An object naming only the declared artifact is read member by member.
  ExpectArtifacts(R"({"message": "hi"})", &text, {{"message", Value("hi")}});
  ExpectArtifacts(R"({"request": {"a": 1}})", &json, {{"request", Json(R"({"a": 1})")}});
}

// Each member is converted by its port's kind, so the number 3 becomes the text "3" for count.
// When name occurs twice the later member wins, and its JSON null becomes the text "null".
TEST(ArtifactMapping, SeveralArtifactsAreMembersOfAnObject) {
  const std::vector<PortDescriptor> artifacts{Artifact("name", PortKind::Text), Artifact("count", PortKind::Text),
                                              Artifact("options", PortKind::Json, false),
                                              Artifact("where", PortKind::Path)};
  ExpectArtifacts(R"({"name": "Ada", "count": 3, "options": {"x": [1]}, "where": "/tmp"})", &artifacts,
                  {{"name", Value("Ada")},
                   {"count", Value("3")},
                   {"options", Json(R"({"x": [1]})")},
                   {"where", Value("/tmp")}});
  // A Text artifact given a JSON value takes its JSON text; undeclared names pass through as JSON.
  ExpectArtifacts(R"({"name": {"first": "Ada"}, "extra": "x", "name": null})", &artifacts,
                  {{"name", Value("null")}, {"extra", Json(R"("x")")}});
  ExpectArtifacts("{}", &artifacts, {});
}

TEST(ArtifactMapping, InputThatMustBeAnObjectAndIsNotFails) {
  const std::vector<PortDescriptor> two{Artifact("a", PortKind::Text), Artifact("b", PortKind::Json)};
  // A contract without artifacts is as strict here as one with two.
  const std::vector<PortDescriptor> none;
  // Well-formed JSON of another type and text that does not parse get the same error.
  for (std::string_view input : {"[1]", "plain text", "\"a\"", "{broken"}) {
    for (const std::vector<PortDescriptor>* artifacts : {&two, &none}) {
      const ArtifactMapping::Outcome outcome = ArtifactMapping::Map(input, artifacts);
      EXPECT_FALSE(outcome.Invocation.has_value()) << input;
      EXPECT_EQ(outcome.Error, "flow input must be a JSON object whose members are the flow's artifacts") << input;
    }
  }
}

}  // namespace
}  // namespace quorb
