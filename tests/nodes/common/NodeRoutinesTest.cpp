// The routines node families share: payload text, wired inputs, overlays, credentials, captures and JSON.
#include "core/abstractions/Message.h"
#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonNode.h"
#include "nodes/common/AsciiText.h"
#include "nodes/common/CredentialSupport.h"
#include "nodes/common/EnvironmentOverlay.h"
#include "nodes/common/JsonExtraction.h"
#include "nodes/common/JsonProbe.h"
#include "nodes/common/NodeInputExtensions.h"
#include "nodes/common/NodeOutputBridge.h"
#include "nodes/common/NodeParameters.h"
#include "nodes/common/NodePaths.h"
#include "nodes/common/PayloadText.h"
#include "nodes/common/ProcessCapture.h"
#include "nodes/common/ProcessNodeParameters.h"
#include "nodes/common/Utf8Decoding.h"
#include "secrets/CredentialStore.h"
#include "secrets/NoSecretStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace quorb {
namespace {

// The handle that Parse returns is gone when this function returns, so the tests rely on the
// element staying readable without it.
json::JsonElement Json(std::string_view text) { return json::JsonDocument::Parse(text)->Root(); }

// Wraps the parsed element in a shared const pointer, the form in which Value carries JSON here.
Value JsonValue(std::string_view text) {
  return Value(std::make_shared<const json::JsonElement>(Json(text)));
}

TEST(AsciiText, CaseDigitsAndReplacement) {
  // Only ASCII letters change case; other bytes, UTF-8 included, pass through.
  EXPECT_EQ(AsciiLower("AbZ-\xC3\x84"), "abz-\xC3\x84");
  // The bytes C3 84 and C3 A4 are the UTF-8 forms of an upper and a lower case letter outside
  // ASCII, so neither direction may turn one into the other.
  EXPECT_EQ(AsciiUpper("aBz-\xC3\xA4"), "ABZ-\xC3\xA4");
  EXPECT_TRUE(EqualsIgnoringAsciiCase("Content-Length", "content-LENGTH"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("\xC3\x84", "\xC3\xA4"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("true", "true "));
  EXPECT_TRUE(IsAsciiDigit('0') && IsAsciiDigit('9'));
  // '/' and ':' sit directly before '0' and after '9' in ASCII, so they catch a range check that
  // is off by one.
  EXPECT_FALSE(IsAsciiDigit('a') || IsAsciiDigit('/') || IsAsciiDigit(':'));
  EXPECT_EQ(ReplaceAll("{q}-{q}{q}", "{q}", "x"), "x-xx");
  // The scan goes left to right and does not overlap: the first two letters become "b", and the
  // third is left over.
  EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(ReplaceAll("none", "{q}", "x"), "none");
}

TEST(Utf8Decoding, ReplacesInvalidSequencesAndDropsOneLeadingMark) {
  // The mark EF BB BF is dropped only at the start; the one at the end stays. The byte FF cannot
  // occur in UTF-8 and becomes EF BF BD, the replacement character.
  EXPECT_EQ(DecodeUtf8Text("\xEF\xBB\xBFh\xFFi\xEF\xBB\xBF"), "h\xEF\xBF\xBDi\xEF\xBB\xBF");
  // With two marks in front, just the first goes, so the second remains as content.
  EXPECT_EQ(DecodeUtf8Text("\xEF\xBB\xBF\xEF\xBB\xBFx"), "\xEF\xBB\xBFx");
  EXPECT_EQ(DecodeUtf8Text(""), "");
}

TEST(PayloadText, TextFormOfEachKind) {
  struct Case {
    Value payload;
    std::optional<std::string> text;
  };
  // A JSON null has a text form, the empty string, while an empty Value and a list have none and
  // give nullopt. JSON strings are unescaped, but numbers and objects keep their source spelling,
  // so "1.50" keeps its zero and the spaces in the object survive. Booleans read "True" and
  // "False" whether they come from JSON or not.
  const Case cases[] = {
      {Value("abc"), "abc"},
      {Value(std::int32_t{-7}), "-7"},
      {Value(std::int64_t{9000000000}), "9000000000"},
      {Value(true), "True"},
      {Value(false), "False"},
      {Value(0.00001), "1E-05"},
      {Value(*Decimal::Parse("1.50")), "1.50"},
      {JsonValue("\"a\\nb\""), "a\nb"},
      {JsonValue("null"), ""},
      {JsonValue("true"), "True"},
      {JsonValue("1.50"), "1.50"},
      {JsonValue("{ \"a\" : [1, 2] }"), "{ \"a\" : [1, 2] }"},
      {Value(std::make_shared<const json::JsonNode>(json::JsonNode::Number("2.0"))), "2.0"},
      {Value(), std::nullopt},
      {Value(ValueList{Value("x")}), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PayloadText(c.payload), c.text) << c.payload.TypeName();
  }
}

// Input and parameter are added step by step, so each expectation shows what the latest addition
// changed. An empty wired text counts as not wired and falls back to the parameter; with neither
// present the result is nullopt, not an empty string.
TEST(NodeInputExtensions, WiredNonEmptyTextWinsOverTheParameter) {
  NodeExecutionInput input;
  EXPECT_EQ(NodeInputExtensions::WiredOrParam(input, "dir"), std::nullopt);
  input.Parameters["dir"] = "/param";
  EXPECT_EQ(NodeInputExtensions::WiredOrParam(input, "dir"), "/param");
  input.Inputs["dir"] = Message{Value(""), MessageMetadata::Empty()};
  EXPECT_EQ(NodeInputExtensions::WiredOrParam(input, "dir"), "/param");
  input.Inputs["dir"] = Message{Value("/wired"), MessageMetadata::Empty()};
  EXPECT_EQ(NodeInputExtensions::WiredOrParam(input, "dir"), "/wired");
}

TEST(EnvironmentOverlay, SplitNonBlankLines) {
  using Lines = std::vector<std::string>;
  // A "\r" goes together with the "\n" after it, and lines of nothing but whitespace are skipped.
  // Lines that are kept are not trimmed, so " b " holds on to its spaces.
  EXPECT_EQ(EnvironmentOverlay::SplitNonBlankLines("a\r\n\r\n  \n b \nc"), (Lines{"a", " b ", "c"}));
  // A lone "\r" does not end a line, so it stays inside the text; the same holds below for one at
  // the very end with no "\n" behind it.
  EXPECT_EQ(EnvironmentOverlay::SplitNonBlankLines("x\ry\n"), (Lines{"x\ry"}));
  EXPECT_EQ(EnvironmentOverlay::SplitNonBlankLines(""), Lines{});
  EXPECT_EQ(EnvironmentOverlay::SplitNonBlankLines("tail\r"), (Lines{"tail\r"}));
}

// The real credential store over an empty secret store, counting the lookups.
class CountingCredentials final : public ICredentialStore {
public:
  std::string Resolve(std::string_view name) override {
    // Counted before the call is passed on, so a lookup that ends in an exception is counted too.
    // The cases that expect an error together with one lookup depend on this.
    ++calls;
    return store.Resolve(name);
  }
  CredentialStore store{std::make_shared<NoSecretStore>()};
  int calls = 0;
};

class EnvironmentOverlayBuild : public ::testing::Test {
protected:
  // Credential names map to variables by upper-casing and turning the space into an underscore:
  // "overlay token" is read from QUORB_CREDENTIAL_OVERLAY_TOKEN. The final 1 overwrites a value
  // already set outside the tests.
  void SetUp() override { ::setenv("QUORB_CREDENTIAL_OVERLAY_TOKEN", "s3cret", 1); }
  // The environment belongs to the whole process, so the variable is removed again before other
  // tests run.
  void TearDown() override { ::unsetenv("QUORB_CREDENTIAL_OVERLAY_TOKEN"); }
  CountingCredentials credentials;
};

TEST_F(EnvironmentOverlayBuild, Table) {
  using Overlay = std::map<std::string, std::string>;
  struct Case {
    std::optional<std::string> env;
    std::optional<std::string> secretEnv;
    // Success has two shapes: nullopt when neither setting has text, and an empty map when env has
    // only blank lines.
    std::optional<Overlay> overlay;  // on success
    std::string error;               // on failure
    // Number of Resolve calls expected, which pins down whether an error is found before or after
    // credentials are touched.
    int lookups;
  };
  // Each entry splits at its first '=', so "B==x" gives B the value "=x". A repeated name in env
  // takes the later value, but a name in both settings, or twice in secretEnv, is an error. Those
  // errors and malformed lines cost no lookup, even when a good line comes first, so secretEnv is
  // checked in full before resolving begins. An unusable credential name such as "--" shows up
  // only in the lookup, hence the count of 1. Resolving stops at the first failure: "gh token"
  // fails and U is not looked up.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "", 0},
      {"", "", std::nullopt, "", 0},
      {"  \n", std::nullopt, Overlay{}, "", 0},
      {"A=1\r\n   \nB==x", std::nullopt, Overlay{{"A", "1"}, {"B", "=x"}}, "", 0},
      {"A=1\nA=2", std::nullopt, Overlay{{"A", "2"}}, "", 0},
      {" N = v", std::nullopt, Overlay{{" N ", " v"}}, "", 0},
      {"=x", std::nullopt, std::nullopt, "invalid env entry (expected KEY=VALUE): '=x'", 0},
      {"novalue", std::nullopt, std::nullopt, "invalid env entry (expected KEY=VALUE): 'novalue'", 0},
      {std::nullopt, "TOKEN=overlay token", Overlay{{"TOKEN", "s3cret"}}, "", 1},
      {"A=1", "A=overlay token", std::nullopt,
       "duplicate environment variable 'A' set by both env and secretEnv", 0},
      {std::nullopt, "T=overlay token\nT=overlay token", std::nullopt,
       "duplicate environment variable 'T' set more than once in secretEnv", 0},
      {std::nullopt, "T=overlay token\nbad", std::nullopt,
       "invalid secretEnv entry (expected ENV_NAME=credential-name): 'bad'", 0},
      {std::nullopt, "T=", std::nullopt, "invalid secretEnv entry: credential name is empty for 'T'", 1},
      {std::nullopt, "T=--", std::nullopt, "invalid secretEnv entry: credential name is empty for 'T'", 1},
      {std::nullopt, "T=gh token\nU=overlay token", std::nullopt,
       "credential 'gh token' not found: set environment variable QUORB_CREDENTIAL_GH_TOKEN or add it via "
       "Settings \xE2\x86\x92 Secrets",
       1},
  };
  for (const Case& c : cases) {
    // The fixture's counter is shared by the whole table, so it starts again from zero for each
    // row.
    credentials.calls = 0;
    const auto result = EnvironmentOverlay::TryBuild(c.env, c.secretEnv, credentials);
    const std::string where = c.env.value_or("<none>") + " | " + c.secretEnv.value_or("<none>");
    EXPECT_EQ(result.Success, c.error.empty()) << where;
    EXPECT_EQ(result.Error.value_or(""), c.error) << where;
    EXPECT_EQ(result.Overlay, c.overlay) << where;
    EXPECT_EQ(credentials.calls, c.lookups) << where;
  }
  const auto result = EnvironmentOverlay::TryBuild("A=1", "B=overlay token", credentials);
  // Only the resolved credential is listed as a secret; the plain value "1" from env is not.
  EXPECT_EQ(result.Secrets, std::vector<std::string>{"s3cret"});
}

// A node's launch reads the working directory first, so a bad one is reported before any credential is looked up.
TEST_F(EnvironmentOverlayBuild, LaunchReadsDirectoryThenEnvironmentIntoTheRequest) {
  // The name is written OVERLAY_TOKEN here and still reaches the same variable as "overlay token"
  // in the table above.
  const ParameterMap parameters{{"env", "A=1"}, {"secretEnv", "B=OVERLAY_TOKEN"}};
  const auto missing = ProcessNodeParameters::ReadLaunch(parameters, std::string("quorb-no-such-dir"), credentials);
  EXPECT_FALSE(missing.Ok);
  EXPECT_TRUE(missing.Error.starts_with("working directory not found: "));
  // Both settings are well formed, so a count of zero shows that the missing directory alone ended
  // the reading.
  EXPECT_EQ(credentials.calls, 0);

  // No directory is given, which is allowed, so the failure can come only from the env entry
  // without '='.
  const auto broken = ProcessNodeParameters::ReadLaunch({{"env", "no-equals"}}, std::nullopt, credentials);
  EXPECT_FALSE(broken.Ok);
  EXPECT_FALSE(broken.Error.empty());

  const auto launch = ProcessNodeParameters::ReadLaunch(parameters, std::string("/tmp"), credentials);
  ASSERT_TRUE(launch.Ok) << launch.Error;
  EXPECT_EQ(launch.Value.Secrets, std::vector<std::string>{"s3cret"});
  // The timeout is passed in seconds and stored in milliseconds, so 7 becomes 7000 below.
  const ProcessRequest request = ProcessNodeParameters::Request(launch.Value, 7);
  EXPECT_EQ(request.WorkingDirectory, "/tmp");
  // Plain and secret entries end up in one map, with the credential's value in place of its name.
  EXPECT_EQ(request.EnvironmentOverlay, (std::map<std::string, std::string>{{"A", "1"}, {"B", "s3cret"}}));
  EXPECT_EQ(request.TimeoutMilliseconds, 7000);
  EXPECT_EQ(request.MaxCaptureBytes, ProcessCapture::kMaxCaptureBytes);
  EXPECT_TRUE(request.StripCredentialEnvironment);
}

TEST(CredentialSupport, RedactsEveryOccurrence) {
  EXPECT_EQ(CredentialSupport::Redact("k=abc, again abc", std::optional<std::string_view>("abc")), "k=***, again ***");
  // Matches do not overlap: "aaaa" holds two of "aa", and each becomes three stars, which makes
  // six.
  EXPECT_EQ(CredentialSupport::Redact("aaaa", std::optional<std::string_view>("aa")), "******");
  // An empty secret must change nothing, since an empty text would match at every position; a
  // missing secret behaves the same.
  EXPECT_EQ(CredentialSupport::Redact("same", std::optional<std::string_view>("")), "same");
  EXPECT_EQ(CredentialSupport::Redact("same", std::nullopt), "same");
  // The longer secret goes first, so one holding another is hidden whole.
  EXPECT_EQ(CredentialSupport::Redact("token-long and token", std::vector<std::string>{"token", "token-long"}),
            "*** and ***");
}

// Live output arrives line by line, and a secret read from a file keeps its line break: each form is hidden.
TEST(CredentialSupport, RedactsTheLinesOfASecretAndTheSecretWithoutItsLineBreak) {
  // A secret with a CRLF ending and a blank line inside, so that splitting it into lines has to
  // deal with both.
  const std::string pem = "-----BEGIN KEY-----\nQUJDREVGR0g=\r\n\nSUpLTE1OT1A=\n-----END KEY-----\n";
  const struct {
    const char* name;
    std::string secret;
    std::string text;
    std::string expected;
  } cases[] = {
      {"one line of a multi-line secret", pem, "line QUJDREVGR0g= shown", "line *** shown"},
      {"the whole multi-line secret", pem, "<" + pem + ">", "<***>"},
      {"the secret without its line break", "tok123\n", "echo tok123", "echo ***"},
      {"without a CRLF line break", "tok123\r\n", "tok123 and tok123\r\n", "*** and ***"},
      {"blank lines are not secrets", "a1\n \n\nb2", "x y\n\n", "x y\n\n"},
  };
  // Each case runs through both overloads, the single optional secret and the list, which have to
  // agree. In the blank-line case the text holds a space and line breaks that also occur in the
  // secret, and they must stay as they are.
  for (const auto& c : cases) {
    EXPECT_EQ(CredentialSupport::Redact(c.text, std::optional<std::string_view>(c.secret)), c.expected) << c.name;
    EXPECT_EQ(CredentialSupport::Redact(c.text, std::vector<std::string>{c.secret}), c.expected) << c.name;
  }
  // The order matters: the whole secret, then the secret without its final line break, then its
  // lines. If "ab" were replaced first, the longer forms would no longer match and the line break
  // between the parts would remain.
  EXPECT_EQ(CredentialSupport::RedactionForms("ab\ncd\n"), (std::vector<std::string>{"ab\ncd\n", "ab\ncd", "ab", "cd"}));
  // An empty secret yields no forms at all, which leaves nothing to search for.
  EXPECT_TRUE(CredentialSupport::RedactionForms("").empty());
}

TEST(CredentialSupport, RedactJsonHidesEscapedSecretsAndKeepsTheRest) {
  const std::vector<std::string> secrets{"Sekret42"};
  const struct {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"an escaped secret", R"({"a": "\u0053ekret42", "b": "x\ny"})", R"({"a": "***", "b": "x\ny"})"},
      {"escaped inside a longer value", R"({"a":"key=\u0053ekret\u00342 end"})", R"({"a":"key=*** end"})"},
      {"a plain secret", R"(["Sekret42"])", R"(["***"])"},
      {"an escaped name", R"({"\u0053ekret42": 1})", R"({"***": 1})"},
      {"nothing to hide", R"({"a": "\u0041"})", R"({"a": "\u0041"})"},
      {"not JSON", R"(say "\q Sekret42)", R"(say "\q ***)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CredentialSupport::RedactJson(c.text, secrets), c.expected) << c.name;
  }
  // With no secrets to hide, even an escape that could be written plainly comes back as it was.
  EXPECT_EQ(CredentialSupport::RedactJson(R"({"a": "\u0053"})", {}), R"({"a": "\u0053"})");
}

TEST(CredentialSupport, TryResolveKey) {
  ::setenv("QUORB_CREDENTIAL_SUPPORT_KEY", "key", 1);
  // The secret store behind this one is empty, so the key can come only from the environment
  // variable set above.
  CredentialStore store(std::make_shared<NoSecretStore>());
  const auto found = CredentialSupport::TryResolveKey(store, "support key");
  EXPECT_TRUE(found.Success);
  EXPECT_EQ(found.Key, "key");
  EXPECT_EQ(found.Error, "");
  // "--" leaves nothing to build a variable name from. The result is an error text that speaks of
  // credentialRef, distinct from the not-found error below.
  const auto unusable = CredentialSupport::TryResolveKey(store, "--");
  EXPECT_FALSE(unusable.Success);
  EXPECT_EQ(unusable.Error, "credentialRef is not a usable credential name");
  const auto missing = CredentialSupport::TryResolveKey(store, "missing");
  EXPECT_FALSE(missing.Success);
  // Compares only the beginning: rfind with position 0 can match nowhere but at the start. The
  // advice that follows the colon is left open.
  EXPECT_EQ(missing.Error.rfind("credential 'missing' not found: ", 0), 0u);
  ::unsetenv("QUORB_CREDENTIAL_SUPPORT_KEY");
}

// Keeps each write as a pair of stream and text, in order of arrival. The text is copied because
// the view need not outlive the call. The lock covers Write alone; the test reads the lines
// directly once its calls have returned.
class RecordingOutput final : public INodeOutput {
public:
  void Write(OutputStream stream, std::string_view text) override {
    std::lock_guard lock(mutex);
    lines.emplace_back(stream, std::string(text));
  }
  std::mutex mutex;
  std::vector<std::pair<OutputStream, std::string>> lines;
};

TEST(NodeOutputBridge, ForProcess) {
  // For the shared no-op output as for a null one, the bridge returns an empty callback, so a
  // caller can test it before use.
  EXPECT_FALSE(NodeOutputBridge::ForProcess(NodeOutput::NoOutput()));
  EXPECT_FALSE(NodeOutputBridge::ForProcess(nullptr));
  auto output = std::make_shared<RecordingOutput>();
  NodeOutputBridge::ForProcess(output)(OutputStream::StdErr, "plain");
  // The optional function rewrites the line before it is written; the stream passes through
  // unchanged.
  NodeOutputBridge::ForProcess(output, [](const std::string& line) { return "<" + line + ">"; })(
      OutputStream::StdOut, "x");
  EXPECT_EQ(output->lines, (std::vector<std::pair<OutputStream, std::string>>{
                               {OutputStream::StdErr, "plain"}, {OutputStream::StdOut, "<x>"}}));
}

TEST(ProcessCapture, Finish) {
  // The marker begins with the UTF-8 bytes of an ellipsis, and 10485760 is 10 * 1024 * 1024.
  const std::string marker = "\xE2\x80\xA6[quorb: stdout truncated at 10485760 bytes]";
  EXPECT_EQ(ProcessCapture::Finish("a\nb\n", false, "stdout"), "a\nb");
  // Exactly one final line break is removed, so output that ends in a blank line keeps the other
  // one.
  EXPECT_EQ(ProcessCapture::Finish("a\n\n", false, "stdout"), "a\n");
  EXPECT_EQ(ProcessCapture::Finish("", false, "stdout"), "");
  // Truncated output is not trimmed: its own "\n" stays and another is put before the marker, so
  // there are two. Empty output still gets one, as the stderr case shows.
  EXPECT_EQ(ProcessCapture::Finish("line\n", true, "stdout"), "line\n\n" + marker);
  EXPECT_EQ(ProcessCapture::Finish("", true, "stderr"),
            "\n\xE2\x80\xA6[quorb: stderr truncated at 10485760 bytes]");
}

TEST(ProcessCapture, FailureTexts) {
  EXPECT_EQ(ProcessCapture::ExitSummary("command", -3), "command exited with code -3");
  EXPECT_EQ(ProcessCapture::FailureMessage("script", 2, ""), "script exited with code 2");
  // 2500 characters, of which the message keeps the last 2000, so no 'a' may appear in it.
  const std::string stderrText = std::string(500, 'a') + std::string(2000, 'b');
  EXPECT_EQ(ProcessCapture::FailureMessage("command", 1, stderrText),
            "command exited with code 1\n--- stderr (tail) ---\n" + std::string(2000, 'b'));
  EXPECT_EQ(ProcessCapture::ErrorReason("git", "clone", 2, "abcd", 0), "git failed (clone, code 2)");
  // The last argument limits how much of stderr is quoted: 2 leaves "cd" of "abcd". When nothing
  // is left to quote, as with the limit 0 above or the empty text below, the colon goes too.
  EXPECT_EQ(ProcessCapture::ErrorReason("git", "clone", std::nullopt, "abcd", 2), "git failed (clone): cd");
  EXPECT_EQ(ProcessCapture::ErrorReason("git", "clone", std::nullopt, "", 2), "git failed (clone)");
}

TEST(ProcessCapture, TailCountsUtf16UnitsAndNeverSplitsACharacter) {
  const std::string smile = "\xF0\x9F\x98\x80";  // two UTF-16 units
  const std::string e = "\xC3\xA9";              // one unit
  // The text is 1 + 2 + 1 = 4 units long, so the last 3 are exactly the smile and the accented
  // letter.
  EXPECT_EQ(ProcessCapture::Tail("x" + smile + e, 3), smile + e);
  // Two units would begin in the middle of the smile, so the tail starts after it and is one unit
  // shorter than asked.
  EXPECT_EQ(ProcessCapture::Tail("x" + smile + e, 2), e);
  EXPECT_EQ(ProcessCapture::Tail("abc", 10), "abc");
  EXPECT_EQ(ProcessCapture::Tail("abc", 0), "");
}

TEST(JsonProbe, TryExtract) {
  // A leading byte order mark and the whitespace around the value are cut off; the value's own
  // spacing is kept.
  EXPECT_EQ(JsonProbe::TryExtract("\xEF\xBB\xBF  {\"a\": 1}\n "), "{\"a\": 1}");
  EXPECT_EQ(JsonProbe::TryExtract("{a: 1}"), std::nullopt);
  EXPECT_EQ(JsonProbe::TryExtract("[1,]"), std::nullopt);
  EXPECT_EQ(JsonProbe::TryExtract(" \n "), std::nullopt);
  // A bare number counts as JSON; the value need not be an object or array.
  EXPECT_EQ(JsonProbe::TryExtract("42"), "42");
  // The brackets are balanced and would be valid JSON, so the refusal at 65 levels comes from a
  // limit on nesting.
  EXPECT_EQ(JsonProbe::TryExtract(std::string(65, '[') + std::string(65, ']')), std::nullopt);
}

TEST(JsonExtraction, RenderAndUnwrap) {
  const json::JsonElement object = Json("{ \"a\" : [1, 2.50] }");
  // Format names are matched without regard to case, and numbers keep their spelling: 2.50 stays
  // 2.50 in each format.
  EXPECT_EQ(JsonExtraction::Render(object, "Compact"), "{\"a\":[1,2.50]}");
  EXPECT_EQ(JsonExtraction::Render(object, "PRETTY"), "{\n  \"a\": [\n    1,\n    2.50\n  ]\n}");
  EXPECT_EQ(JsonExtraction::Render(object, "raw"), "{ \"a\" : [1, 2.50] }");
  // The "text" format gives a string's content, without the quotes around it and with its escapes
  // decoded.
  EXPECT_EQ(JsonExtraction::Render(Json("\"q\\\"\""), "text"), "q\"");
  EXPECT_EQ(JsonExtraction::Unwrap(Json("1.50")), "1.50");
  EXPECT_EQ(JsonExtraction::Unwrap(Json("null")), "");
  // A default-constructed element holds no value, which is an error, unlike a JSON null, which
  // unwraps to an empty text.
  EXPECT_THROW(JsonExtraction::Unwrap(json::JsonElement()), InvalidOperationError);
}

TEST(NodeParameters, TimeoutSeconds) {
  struct Case {
    std::optional<std::string> raw;
    std::optional<std::int32_t> seconds;
    std::string error;
  };
  // The limit follows from milliseconds in a 32-bit signed integer: 2147483 * 1000 = 2147483000
  // still fits under 2147483647, while 2147484000 does not. A number too big for 32 bits itself,
  // such as 99999999999, gets the "non-negative integer" error instead of the "too large" one.
  // Spaces and a plus sign are accepted around a good number, but errors quote the text untrimmed.
  const Case cases[] = {
      {std::nullopt, 0, ""},
      {" +5 ", 5, ""},
      {"2147483", 2147483, ""},
      {"2147484", std::nullopt, "timeoutSeconds too large (max 2147483)"},
      {"1.5", std::nullopt, "timeoutSeconds must be a non-negative integer, got '1.5'"},
      {"-1", std::nullopt, "timeoutSeconds must be a non-negative integer, got '-1'"},
      {"", std::nullopt, "timeoutSeconds must be a non-negative integer, got ''"},
      {" x ", std::nullopt, "timeoutSeconds must be a non-negative integer, got ' x '"},
      {"99999999999", std::nullopt, "timeoutSeconds must be a non-negative integer, got '99999999999'"},
  };
  for (const Case& c : cases) {
    ParameterMap parameters;
    // A missing entry and an empty one differ: the first reads as 0, the second is an error. The
    // key is therefore set only when the case has a text.
    if (c.raw) {
      parameters["timeoutSeconds"] = *c.raw;
    }
    const auto reading = NodeParameters::TimeoutSeconds(parameters);
    EXPECT_EQ(reading.Ok, c.seconds.has_value()) << c.raw.value_or("<none>");
    // Value is compared only for a successful reading; a failed one promises nothing but its
    // error.
    if (c.seconds) {
      EXPECT_EQ(reading.Value, *c.seconds);
    }
    EXPECT_EQ(reading.Error, c.error);
  }
}

TEST(NodeParameters, NonNegativeAndPositiveIntegers) {
  // A missing setting is a valid 0 here, while PositiveInt below refuses it and quotes it as an
  // empty text.
  EXPECT_EQ(NodeParameters::NonNegativeInt(std::nullopt, "n").Value, 0);
  EXPECT_TRUE(NodeParameters::NonNegativeInt(std::nullopt, "n").Ok);
  EXPECT_EQ(NodeParameters::NonNegativeInt(" +7 ", "n").Value, 7);
  EXPECT_EQ(NodeParameters::NonNegativeInt("-1", "n").Error, "n must be a non-negative integer, got '-1'");
  EXPECT_EQ(NodeParameters::PositiveInt(" 3", "maxDepth").Value, 3);
  EXPECT_EQ(NodeParameters::PositiveInt("0", "maxDepth").Error, "maxDepth must be a positive integer, got '0'");
  EXPECT_EQ(NodeParameters::PositiveInt(std::nullopt, "maxDepth").Error, "maxDepth must be a positive integer, got ''");
}

TEST(NodeParameters, FindGetAndFlag) {
  const ParameterMap given{{"empty", ""}, {"name", " x "}};
  // Find returns the text untrimmed, and an entry that is present but empty counts as found. Get
  // follows the same rule, so its fallback serves only missing names.
  EXPECT_EQ(NodeParameters::Find(given, "name"), " x ");
  EXPECT_EQ(NodeParameters::Find(given, "empty"), "");
  EXPECT_EQ(NodeParameters::Find(given, "missing"), std::nullopt);
  EXPECT_EQ(NodeParameters::Get(given, "empty", "fallback"), "");
  EXPECT_EQ(NodeParameters::Get(given, "missing", "fallback"), "fallback");

  // Builds a map with at most this one entry, so that a flag left out can be told from a flag set
  // to an empty text.
  const auto flag = [](std::optional<std::string> raw, std::string_view fallback = "true") {
    ParameterMap parameters;
    if (raw) {
      parameters["failOnNonZeroExit"] = *raw;
    }
    return NodeParameters::Flag(parameters, "failOnNonZeroExit", fallback);
  };
  EXPECT_TRUE(flag(std::nullopt).Value);
  // The fallback is itself a flag text, read as if it had been given; here "false" makes the
  // missing flag false without an error.
  EXPECT_FALSE(flag(std::nullopt, "false").Value);
  EXPECT_TRUE(flag(std::nullopt, "false").Ok);
  EXPECT_TRUE(flag(" TRUE ").Value);
  EXPECT_FALSE(flag("False").Value);
  EXPECT_TRUE(flag("False").Ok);
  // The value is trimmed before it is compared and quoted, so the error shows 'yes' without its
  // spaces, unlike the integer errors above. An empty text does not take the fallback.
  EXPECT_EQ(flag(" yes ").Error, "failOnNonZeroExit must be 'true' or 'false', got 'yes'");
  EXPECT_EQ(flag("").Error, "failOnNonZeroExit must be 'true' or 'false', got ''");
}

TEST(NodePaths, FullPathFoldsSegmentsAndRefusesWhatNoFileCanBeNamed) {
  const std::string cwd = std::filesystem::current_path().string();
  // The double slash folds to one, "b/.." cancels out, and the final "." leaves a trailing slash
  // behind. The result is built on the current directory.
  EXPECT_EQ(NodePaths::FullPath("a//b/../c/."), cwd + "/a/c/");
  EXPECT_EQ(NodePaths::TryFullPath("/x/./y/../z"), "/x/z");
  // The length 3 has to be given, since a string made from the bare literal would end at the NUL
  // and hold only "a".
  const std::string withNul("a\0b", 3);
  // The two variants differ in how they fail: FullPath throws, while TryFullPath returns nullopt
  // for the same input.
  EXPECT_THROW(NodePaths::FullPath(withNul), std::filesystem::filesystem_error);
  EXPECT_EQ(NodePaths::TryFullPath(withNul), std::nullopt);
  // 5000 characters exceed what Linux accepts for a path, so a text without any forbidden
  // character can be refused too.
  EXPECT_EQ(NodePaths::TryFullPath("/" + std::string(5000, 'x')), std::nullopt);
}

TEST(ProcessNodeParameters, WorkingDirectory) {
  // A missing or blank setting is not an error: the value is nullopt, meaning that no directory
  // was chosen.
  EXPECT_EQ(ProcessNodeParameters::WorkingDirectory(std::nullopt).Value, std::nullopt);
  EXPECT_EQ(ProcessNodeParameters::WorkingDirectory("  ").Value, std::nullopt);
  EXPECT_EQ(ProcessNodeParameters::WorkingDirectory("/tmp/../tmp/.").Value, "/tmp/");
  const std::string cwd = std::filesystem::current_path().string();
  // "." folds to nothing, which leaves the current directory with a trailing slash, just as
  // "/tmp/../tmp/." becomes "/tmp/".
  EXPECT_EQ(ProcessNodeParameters::WorkingDirectory(".").Value, cwd + "/");
  const auto missing = ProcessNodeParameters::WorkingDirectory("quorb-no-such-dir");
  EXPECT_FALSE(missing.Ok);
  // The message names the full path, not the relative text given, so it shows where the search
  // took place.
  EXPECT_EQ(missing.Error, "working directory not found: " + cwd + "/quorb-no-such-dir");
}

}  // namespace
}  // namespace quorb
