// ContractValidation: node count, declarations, result parameters, wiring, template use and placement.
#include "core/validation/ContractValidation.h"

#include "tests/core/validation/ValidationGraphs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quorb {
namespace {

using validation_test::GraphBuilder;

// Runs ContractValidation over small graphs and compares the complete diagnostics it returns. Each
// table case fills a GraphBuilder, whose graph and registry then go to Validate, so a case
// consists of a wiring plus the findings it must cause. Since whole lists are compared, the order
// of findings, their node and port, and the exact message are all fixed. Separate tests cover the
// item count of list results, the line splitter that supplies the line numbers in messages, and
// the printing, equality and hashing of diagnostics.
constexpr std::string_view kInput = "flow.input";
constexpr std::string_view kResult = "flow.result";
constexpr std::string_view kSource = "test.source";
constexpr std::string_view kPass = "test.pass";
constexpr std::string_view kLoop = "control.loop";

// Fixes the severity to Error, so a case that came back with another severity would not compare
// equal. An absent node or port is passed as nullopt, which differs from an empty string.
FlowDiagnostic D(std::string code, std::optional<std::string> node, std::optional<std::string> port,
                 std::string message) {
  return FlowDiagnostic{DiagnosticSeverity::Error, std::move(code), std::move(node), std::move(port),
                        std::move(message)};
}

// in(artifacts "request") → res(fields "value").
void Contract(GraphBuilder& g) { g.Node(kInput, "in").Node(kResult, "res").Wire("in.request", "res.value"); }

// One row of the table. Name becomes the suffix of the test name, so it must be unique and use
// only characters that GoogleTest accepts there. Build receives an empty builder and adds the
// whole graph.
struct ContractCase {
  const char* Name;
  std::function<void(GraphBuilder&)> Build;
  std::vector<FlowDiagnostic> Expected;
  // GoogleTest finds this overload by argument lookup and prints the name for a parameter instead
  // of its raw bytes.
  friend void PrintTo(const ContractCase& c, std::ostream* out) { *out << c.Name; }
};

class ContractDiagnostics : public ::testing::TestWithParam<ContractCase> {};

TEST_P(ContractDiagnostics, ReportsExactlyThese) {
  GraphBuilder g;
  GetParam().Build(g);
  // Equality on the vectors catches a missing finding, an extra one and a changed order alike.
  EXPECT_EQ(ContractValidation::Validate(g.Graph(), g.Registry()), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    ContractValidation, ContractDiagnostics,
    ::testing::Values(
        ContractCase{"NoContractNodes",
                     [](GraphBuilder& g) {
                       g.Node(kSource, "src").Node(kLoop, "L").Node(kPass, "body");
                       // The graph has a loop with an opened scope in its body, yet nothing is
                       // reported, because neither a flow.input nor a flow.result is present.
                       g.Node("test.scope.open", "open", {{"scopeId", "s"}});
                       g.Wire("src.out", "L.in").Wire("L.loop", "body.in").Wire("body.out", "open.in");
                     },
                     {}},
        ContractCase{"ValidContract", Contract, {}},
        ContractCase{"OnlyAResult",
                     [](GraphBuilder& g) { g.Node(kResult, "res"); },
                     {D("ContractNodes", std::nullopt, std::nullopt,
                        "A contracted flow requires exactly one flow entry and one flow result (found 0 entry, 1 "
                        "result)."),
                      D("ContractWiring", "res", "value", "flow.result policy=all input 'value' is not connected.")}},
        ContractCase{"TwoInputsBothChecked",
                     [](GraphBuilder& g) {
                       g.Node(kInput, "in1", {{"artifacts", "a:Text\n\n  a:Json"}});
                       // A name without a type is accepted in other cases, so it is the leading
                       // digit that makes this line invalid. An invalid line has no usable name,
                       // hence the finding without a port. Both entries are checked even though
                       // their number is already wrong.
                       g.Node(kInput, "in2", {{"artifacts", "1bad"}});
                       g.Node(kResult, "res", {{"policy", "any"}}).Wire("in1.a", "res.value");
                     },
                     {D("ContractNodes", std::nullopt, std::nullopt,
                        "A contracted flow requires exactly one flow entry and one flow result (found 2 entry, 1 "
                        "result)."),
                      D("ContractNames", "in1", "a", "Duplicate artifacts declaration on line 3: 'a'."),
                      D("ContractNames", "in2", std::nullopt,
                        "Invalid artifacts declaration on line 1: '1bad'. Expected name:Type.")}},
        ContractCase{"DuplicateNamedThreeTimes",
                     [](GraphBuilder& g) {
                       g.Node(kInput, "in", {{"artifacts", "a\ra\r\nb\na"}});
                       g.Node(kResult, "res", {{"policy", "any"}}).Wire("in.b", "res.value");
                     },
                     {D("ContractNames", "in", "a", "Duplicate artifacts declaration on line 2: 'a'."),
                      D("ContractNames", "in", "a", "Duplicate artifacts declaration on line 4: 'a'.")}},
        ContractCase{"OptionalFieldRefused",
                     [](GraphBuilder& g) {
                       g.Node(kInput, "in", {{"artifacts", "total?:Json"}});
                       // The question mark is accepted in the artifacts of the entry but not in
                       // the fields of the result. The message shows the line without its outer
                       // spaces. Only the missing finding for in.total tells that the entry side
                       // is valid.
                       g.Node(kResult, "res", {{"fields", "value\n total?:Json "}}).Wire("in.total", "res.value");
                     },
                     {D("ContractNames", "res", std::nullopt,
                        "Invalid fields declaration on line 2: 'total?:Json'. Expected name:Type.")}},
        ContractCase{"ResultFieldsDuplicate",
                     [](GraphBuilder& g) {
                       g.Node(kInput, "in");
                       // The repeated name still stands for one input, so the single wire into
                       // res.v satisfies the policy and only the duplicate is reported.
                       g.Node(kResult, "res", {{"fields", "v:Text\nv:Json"}}).Wire("in.request", "res.v");
                     },
                     {D("ContractNames", "res", "v", "Duplicate fields declaration on line 2: 'v'.")}},
        ContractCase{"PolicyIsCaseSensitive",
                     [](GraphBuilder& g) {
                       // Nothing is wired to the result here, yet no connection finding is
                       // expected: with an unknown policy there is no rule to check the inputs
                       // against.
                       g.Node(kInput, "in").Node(kResult, "res", {{"policy", "All"}});
                     },
                     {D("ContractParams", "res", std::nullopt, "Invalid flow.result policy 'All'.")}},
        ContractCase{"EmptyPolicyIsPresent",
                     [](GraphBuilder& g) {
                       Contract(g);
                       // An empty text is a value and is refused, whereas the next case passes
                       // nullopt, which means that no policy was given.
                       g.Set("res", "policy", "");
                     },
                     {D("ContractParams", "res", std::nullopt, "Invalid flow.result policy ''.")}},
        ContractCase{"MissingPolicyMeansAll",
                     [](GraphBuilder& g) {
                       // Only "a" is wired. The finding for "b" proves that a missing policy is
                       // handled as "all", as under "any" the one wire would be enough.
                       g.Node(kInput, "in").Node(kResult, "res", {{"fields", "a\nb"}}).Wire("in.request", "res.a");
                       g.Set("res", "policy", std::nullopt);
                     },
                     {D("ContractWiring", "res", "b", "flow.result policy=all input 'b' is not connected.")}},
        ContractCase{"BadShape",
                     [](GraphBuilder& g) {
                       Contract(g);
                       // The wiring stays valid, so the unknown shape is the only thing left to
                       // report.
                       g.Set("res", "shape", "table");
                     },
                     {D("ContractParams", "res", std::nullopt, "Invalid flow.result shape 'table'.")}},
        ContractCase{"AnyWithOneOfThreeConnected",
                     [](GraphBuilder& g) {
                       // Under "any" one connected input is enough, and the unconnected "a" and
                       // "c" cause no findings.
                       g.Node(kInput, "in").Node(kResult, "res", {{"policy", "any"}, {"fields", "a\nb\nc"}});
                       g.Wire("in.request", "res.b");
                     },
                     {}},
        ContractCase{"AnyWithNothingConnected",
                     [](GraphBuilder& g) { g.Node(kInput, "in").Node(kResult, "res", {{"policy", "any"}}); },
                     {D("ContractWiring", "res", std::nullopt,
                        "flow.result policy=any requires at least one connected input.")}},
        ContractCase{"ConsumingTheResult",
                     [](GraphBuilder& g) {
                       Contract(g);
                       // The finding names the result node and its output port, not the node that
                       // reads from it. In the template case below it is the reading node that is
                       // named.
                       g.Node(kPass, "after").Wire("res.result", "after.in");
                     },
                     {D("ContractWiring", "res", "result",
                        "No graph connection may consume an official flow result output.")}},
        ContractCase{"TemplateReadsTheResult",
                     [](GraphBuilder& g) {
                       g.Node(kInput, "in").Node(kResult, "n_res").Wire("in.request", "n_res.value");
                       // The reference is written with inner spaces but reported without them. A
                       // variable that happens to be called "result" and a reference to the entry
                       // do not count. Each reading node gets a finding of its own, in the order
                       // the nodes were added.
                       g.Node(kSource, "reader", {{"key", "{{ n_res.result }} {{var.result}} {{in.request}}"}});
                       g.Node(kSource, "other", {{"key", "{{n_res.result}}"}});
                     },
                     {D("ContractWiring", "reader", "result",
                        "Template reference '{{n_res.result}}' consumes the official result boundary."),
                      D("ContractWiring", "other", "result",
                        "Template reference '{{n_res.result}}' consumes the official result boundary.")}},
        ContractCase{"ResultAfterTheScopeCloses",
                     [](GraphBuilder& g) {
                       g.Node(kInput, "in").Node("test.scope.open", "open", {{"scopeId", "s"}});
                       g.Node("test.scope.close", "close", {{"closesScope", "s"}}).Node(kResult, "res");
                       // The result is fed by close.out, which lies behind the end of the scope,
                       // so its placement is valid.
                       g.Wire("in.request", "open.in").Wire("open.out", "close.in").Wire("close.out", "res.value");
                     },
                     {}},
        ContractCase{"ResultInsideTheScope",
                     [](GraphBuilder& g) {
                       g.Node(kInput, "in").Node("test.scope.open", "open", {{"scopeId", "s"}});
                       g.Node("test.scope.close", "close", {{"closesScope", "s"}}).Node(kResult, "res");
                       // The scope does get closed, but on another branch. The result hangs on
                       // open.out directly and is therefore inside.
                       g.Wire("in.request", "open.in").Wire("open.out", "close.in").Wire("open.out", "res.value");
                     },
                     {D("ContractScope", "res", std::nullopt,
                        "Flow contract nodes may not be placed inside a loop or lifecycle scope.")}},
        ContractCase{"ResultAfterAnUnclosedScope",
                     [](GraphBuilder& g) {
                       g.Node(kInput, "in").Node("test.scope.open", "open", {{"scopeId", "s"}});
                       g.Node(kPass, "a").Node(kResult, "res");
                       // Without a closing node the scope carries on through "a" to the result,
                       // even though the result is not wired to the opening node itself.
                       g.Wire("in.request", "open.in").Wire("open.out", "a.in").Wire("a.out", "res.value");
                     },
                     {D("ContractScope", "res", std::nullopt,
                        "Flow contract nodes may not be placed inside a loop or lifecycle scope.")}},
        ContractCase{"ResultInALoopBodyAndAScope",
                     [](GraphBuilder& g) {
                       g.Node(kInput, "in").Node(kLoop, "L").Node(kResult, "res");
                       g.Node("test.scope.open", "open", {{"scopeId", "s"}});
                       // The result is inside the loop body and the lifecycle scope at once, and
                       // still gets one finding, not one for each.
                       g.Wire("in.request", "L.in").Wire("L.loop", "open.in").Wire("open.out", "res.value");
                     },
                     {D("ContractScope", "res", std::nullopt,
                        "Flow contract nodes may not be placed inside a loop or lifecycle scope.")}}),
    [](const ::testing::TestParamInfo<ContractCase>& info) { return info.param.Name; });

TEST(ContractValidation, InputCountOfAListResult) {
  // The range 1 to 64 includes both ends. Outer spaces and a plus sign are accepted, a fraction is
  // not. The count matters only for the shape "list": 999 passes with "object" and with no shape
  // at all.
  const struct {
    std::optional<std::string> Shape;
    std::optional<std::string> InputCount;
    bool Valid;
  } cases[] = {
      {"list", " 7 ", true}, {"list", "+3", true},  {"list", "64", true},       {"list", "1", true},
      {"list", "0", false},  {"list", "65", false}, {"list", "1.5", false},     {"list", std::nullopt, false},
      {"list", "", false},   {"list", "-1", false}, {"object", "999", true},    {std::nullopt, "999", true},
  };
  for (const auto& c : cases) {
    GraphBuilder g;
    // With policy "any" and one wired input, nothing but the count can cause a finding.
    g.Node(kInput, "in").Node(kResult, "res", {{"policy", "any"}});
    g.Wire("in.request", "res.value").Set("res", "shape", c.Shape).Set("res", "inputCount", c.InputCount);
    const std::vector<FlowDiagnostic> diagnostics = ContractValidation::Validate(g.Graph(), g.Registry());
    // A missing count and an empty one give the same message, ending in (was '').
    const std::vector<FlowDiagnostic> expected =
        c.Valid ? std::vector<FlowDiagnostic>{}
                : std::vector<FlowDiagnostic>{D("ContractParams", "res", std::nullopt,
                                                "flow.result inputCount must be between 1 and 64 (was '" +
                                                    c.InputCount.value_or("") + "').")};
    EXPECT_EQ(diagnostics, expected) << c.Shape.value_or("(missing)") << " " << c.InputCount.value_or("(missing)");
  }
}

TEST(ContractValidation, RawLinesCountEveryPhysicalLine) {
  using Line = ContractValidation::RawLine;
  // The line numbers follow the physical lines: a is 1, the gap between the two carriage returns
  // is 2, b is 3, the blank line is 4, c is 5 and d is 6. Blank lines are left out of the result
  // but still counted, and the kept texts are trimmed.
  EXPECT_EQ(ContractValidation::RawLines("a\r\rb\r\n\n c \nd"),
            (std::vector<Line>{{"a", 1}, {"b", 3}, {"c", 5}, {"d", 6}}));
  EXPECT_EQ(ContractValidation::RawLines(""), std::vector<Line>{});
  EXPECT_EQ(ContractValidation::RawLines(" \t\n\n"), std::vector<Line>{});
  // A line feed at the end of the text does not start another line.
  EXPECT_EQ(ContractValidation::RawLines("x\n"), (std::vector<Line>{{"x", 1}}));
}

TEST(ContractValidation, DiagnosticsPrintAndHash) {
  const FlowDiagnostic diagnostic = D("ContractWiring", "res", std::nullopt, "text");
  // An absent port prints as nothing, so the printed text cannot tell it from an empty one; the
  // comparison at the end of this test does.
  EXPECT_EQ(diagnostic.ToString(),
            "FlowDiagnostic { Severity = Error, Code = ContractWiring, NodeId = res, Port = , Message = text }");
  // Equal diagnostics must hash alike, also when they are separate copies.
  EXPECT_EQ(std::hash<FlowDiagnostic>{}(diagnostic), std::hash<FlowDiagnostic>{}(FlowDiagnostic(diagnostic)));
  EXPECT_NE(diagnostic, D("ContractWiring", "res", "", "text"));
}

}  // namespace
}  // namespace quorb
