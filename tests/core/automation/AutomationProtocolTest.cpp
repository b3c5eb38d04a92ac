// The protocol's JSON form: compact writing in declaration order, strict reading, round trips.
#include <gtest/gtest.h>

#include <string>

#include "core/automation/AutomationProtocol.h"
#include "core/automation/UnavailableAutomationRunner.h"
#include "core/serialization/json/JsonException.h"

namespace quorb::automation {
namespace {

// Writes and reads the protocol records through one shared context and compares exact text or
// whole records. Writing leaves out absent members and keeps declaration order; reading returns an
// optional that is empty for a JSON null. Unknown members are tolerated, but wrong types,
// malformed text and nesting beyond 64 levels throw JsonException. The last tests cover the
// printed form and the runner that answers when none is configured.
const AutomationProtocol::ProtocolContext& Context() { return AutomationProtocol::Context(); }

TEST(AutomationProtocol, RequestWritesOnlyPresentMembers) {
  // Only Script is set, so the optional members vanish from the text while the numeric defaults
  // are still written, including a schema version of 0.
  AutomationRequest request{.Script = "- click\n"};
  EXPECT_EQ(Context().Write(request),
            R"({"script":"- click\n","timeoutMs":30000,"interKeyDelayMs":0,"elementTimeoutMs":10000,)"
            R"("schemaVersion":0})");
  // An empty map is present, not absent, so it is written as {}.
  request.Vars = TextMap{};
  request.TargetPid = 42;
  // The version is not filled in by the writer; a sender has to set it.
  request.SchemaVersion = AutomationProtocol::kSchemaVersion;
  EXPECT_EQ(Context().Write(request),
            R"({"script":"- click\n","targetPid":42,"timeoutMs":30000,"interKeyDelayMs":0,"elementTimeoutMs":10000,)"
            R"("vars":{},"schemaVersion":2})");
}

TEST(AutomationProtocol, MapWritesOnOneLineInItsOrder) {
  EXPECT_EQ(Context().Write(TextMap{{"b", "1"}, {"a", "x\"<y>"}}), R"({"b":"1","a":"x\u0022\u003Cy\u003E"})");
  EXPECT_EQ(Context().Write(TextMap{}), "{}");
}

TEST(AutomationProtocol, RoundTrips) {
  // The script mixes a non-ASCII character, quotes and a line break, and the map has an empty key,
  // so escaping errors in either direction would break the comparison.
  const AutomationRequest request{.Script = "- type: \"caf\xC3\xA9 ${x}\"\n",
                                  .TargetPid = 7,
                                  .TimeoutMs = 45000,
                                  .InterKeyDelayMs = 5,
                                  .ElementTimeoutMs = 1000,
                                  .Vars = TextMap{{"x", "1"}, {"", "empty key"}},
                                  .SchemaVersion = 2};
  // Read returns an optional, so an empty result would also fail this comparison.
  EXPECT_EQ(Context().Read<AutomationRequest>(Context().Write(request)), request);

  // One step has a message and the other has none, so both the written and the omitted form are
  // read back.
  const AutomationResponse response{.Status = AutomationStatus::Failed,
                                    .Summary = "s",
                                    .Error = "e",
                                    .FailedLine = 3,
                                    .Steps = std::vector<AutomationStepTrace>{{1, "click", true, std::nullopt},
                                                                             {3, "type", false, "no focus"}},
                                    .Values = TextMap{{"k", "v"}},
                                    .SchemaVersion = 2};
  EXPECT_EQ(Context().Read<AutomationResponse>(Context().Write(response)), response);

  const AutomationInspectResponse inspect{
      .Status = AutomationStatus::Success,
      .WindowTitle = "w",
      .Elements = std::vector<ElementSummary>{{std::nullopt, "OK", "Button", true, false, std::nullopt, "0,0,1,1", 2}},
      .SchemaVersion = 2};
  const std::string inspectText = Context().Write(inspect);
  // Status is written as its number, and the element's two absent members leave no trace. False
  // and zero-like values still appear, because only absence leads to omission.
  EXPECT_EQ(inspectText,
            R"({"status":0,"windowTitle":"w","elements":[{"name":"OK","controlType":"Button","enabled":true,)"
            R"("offscreen":false,"bounds":"0,0,1,1","depth":2}],"schemaVersion":2})");
  EXPECT_EQ(Context().Read<AutomationInspectResponse>(inspectText), inspect);
  const AutomationInspectRequest inspectRequest{.TargetPid = 1, .WindowTitle = "t"};
  EXPECT_EQ(Context().Read<AutomationInspectRequest>(Context().Write(inspectRequest)), inspectRequest);
}

TEST(AutomationProtocol, ReadsAFailureWithDefaults) {
  const auto response = Context().Read<AutomationResponse>(R"({"status":1,"error":"boom","schemaVersion":2})");
  // Stops here if nothing was read, since the next line dereferences the optional.
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(*response, (AutomationResponse{.Status = AutomationStatus::Failed, .Error = "boom", .SchemaVersion = 2}));
}

TEST(AutomationProtocol, ReadingRulesThatStillRead) {
  // Unknown members are skipped; a differently cased name is just another unknown member.
  const auto lenient = Context().Read<AutomationResponse>(
      R"({"Status":1,"extra":{"deep":[1,2]},"summary":null,"values":{"a":"1","a":"2","n":null},"schemaVersion":2})");
  ASSERT_TRUE(lenient.has_value());
  // "Status" with a capital is skipped, so the status keeps its default and does not become 1.
  EXPECT_EQ(lenient->Status, AutomationStatus::Success);
  EXPECT_FALSE(lenient->Summary.has_value());
  // For the repeated key "a" the last value, 2, wins. A null map value turns into an empty string,
  // whereas the null summary above stays absent.
  EXPECT_EQ(lenient->Values, (TextMap{{"a", "2"}, {"n", ""}}));
  // Another status number is kept as it is; no schema version reads as 0.
  const auto odd = Context().Read<AutomationResponse>(R"({"status":7})");
  // Compared as an int because 7 matches no named status; code that switches on the status must
  // expect such numbers.
  EXPECT_EQ(static_cast<int>(odd->Status), 7);
  EXPECT_EQ(odd->SchemaVersion, 0);
  // A JSON null, even with spaces around it, is a valid text without a record, so it gives an
  // empty optional and no exception.
  EXPECT_FALSE(Context().Read<AutomationResponse>(" null ").has_value());
}

// Has no state of its own; it only passes one refused text to each run of the test below.
class AutomationProtocolRefuse : public ::testing::TestWithParam<std::string> {};

TEST_P(AutomationProtocolRefuse, Throws) {
  EXPECT_THROW(Context().Read<AutomationResponse>(GetParam()), json::JsonException) << GetParam();
}

// Each text is a separate case. Status has to be a whole number in the int range: 1.0, a string
// and null are refused, and so is 2147483648, one above the largest 32-bit int. Trailing commas,
// comments, empty input and a second document after the first are refused too. Null is accepted
// for an optional text, but not for ok or for an entry of steps.
INSTANTIATE_TEST_SUITE_P(
    AutomationProtocol, AutomationProtocolRefuse,
    ::testing::Values(R"({"status":"Failed"})", R"({"status":1,"schemaVersion":"2"})", R"({"status":1,})",
                      R"({"status":1} // done)", R"({"status":null})", R"({"status":1.0})", R"({"status":2147483648})",
                      R"({"failedLine":true})", R"({"summary":5})", R"({"steps":[{"line":1,"ok":null}]})",
                      R"({"steps":[null]})", R"({"steps":{}})", R"({"values":{"a":1}})", R"({"values":[]})",
                      R"([1])", R"("text")", "", R"({"status":1} {"status":0})",
                      std::string(65, '[') + std::string(65, ']')));

TEST(AutomationProtocol, NestingUpToTheLimitIsRead) {
  // The root object is one level; 63 more arrays inside an unknown member make 64.
  const std::string text = R"({"x":)" + std::string(63, '[') + std::string(63, ']') + "}";
  // The depth limit holds even inside a member that is skipped, so unknown content cannot nest
  // without bound.
  EXPECT_TRUE(Context().Read<AutomationResponse>(text).has_value());
  const std::string deeper = R"({"x":)" + std::string(64, '[') + std::string(64, ']') + "}";
  // One root object and 64 arrays make 65 levels, one too many.
  EXPECT_THROW(Context().Read<AutomationResponse>(deeper), json::JsonException);
}

TEST(AutomationProtocol, RecordsPrint) {
  // Unlike the JSON form, printing shows the status by name and lists absent members with nothing
  // after the equals sign.
  EXPECT_EQ((AutomationResponse{.Status = AutomationStatus::Failed, .Error = "e", .SchemaVersion = 2}).ToString(),
            "AutomationResponse { Status = Failed, Summary = , Error = e, FailedLine = , Steps = , Values = , "
            "SchemaVersion = 2 }");
}

TEST(AutomationProtocol, UnavailableRunnerNamesTheMissingConfiguration) {
  std::stop_source stopped;
  // The token is already stopped, yet the reply has to name the missing configuration and not
  // report a cancellation.
  stopped.request_stop();
  const AutomationResponse response =
      UnavailableAutomationRunner::Instance()->RunAsync(AutomationRequest{}, stopped.get_token());
  // Steps is an empty list here, not absent, and the two compare as different.
  EXPECT_EQ(response, (AutomationResponse{.Status = AutomationStatus::Failed,
                                          .Error = "No automation runner is configured; ui.automate requires the "
                                                   "runner wired in the composition root.",
                                          .Steps = std::vector<AutomationStepTrace>{},
                                          .SchemaVersion = 2}));
  // Repeated calls hand out the same runner, so callers share it.
  EXPECT_EQ(UnavailableAutomationRunner::Instance(), UnavailableAutomationRunner::Instance());
}

}  // namespace
}  // namespace quorb::automation
