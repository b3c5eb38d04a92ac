// The manifest's exact file text, its round trip, and the table of refused manifests.
#include "core/project/ProjectManifestSerializer.h"

#include "core/project/ProjectFormatException.h"
#include "core/serialization/json/JsonException.h"

#include <gtest/gtest.h>

#include <string>

namespace quorb {
namespace {

// The date, minute and second are fixed. A tick is 100 nanoseconds, so 1'200'000 ticks are 0.12 s.
// The hour is local to the offset: Time(7, 0, 90) is written as 07:06:07+01:30. The parts must
// form a valid time, because the result is dereferenced unchecked.
DateTimeOffset Time(int hour, std::int64_t fractionTicks, int offsetMinutes) {
  return *DateTimeOffset::FromParts(2025, 3, 4, hour, 6, 7, fractionTicks, offsetMinutes);
}

// Gives a marker instead of a message when the text is accepted, so a wrongly accepted manifest
// shows up as a plain mismatch. Exceptions of other types pass through and fail the test.
std::string FormatError(const ProjectManifestSerializer& serializer, const std::string& text) {
  try {
    serializer.Deserialize(text);
  } catch (const ProjectFormatException& e) {
    return e.what();
  }
  return "(accepted)";
}

TEST(ProjectManifest, WritesTheExactFileText) {
  const ProjectManifestSerializer serializer;
  ProjectManifest manifest{.Id = "p_01ARZ3NDEKTSV4RRFFQ69G5FAV",
                           .Name = "Café <&>",
                           .Description = "",
                           .CreatedAt = Time(5, 1'200'000, 0),
                           .ModifiedAt = Time(7, 0, 90),
                           .Defaults = ProjectDefaults{{"b", "2"}, {"B", "1"}, {"a", "+"}}};
  EXPECT_EQ(serializer.Serialize(manifest),
            "{\n"
            "  \"schemaVersion\": \"0.1\",\n"
            "  \"id\": \"p_01ARZ3NDEKTSV4RRFFQ69G5FAV\",\n"
            "  \"name\": \"Caf\\u00E9 \\u003C\\u0026\\u003E\",\n"
            "  \"description\": \"\",\n"
            "  \"createdAt\": \"2025-03-04T05:06:07.12+00:00\",\n"
            "  \"modifiedAt\": \"2025-03-04T07:06:07+01:30\",\n"
            "  \"defaults\": {\n"
            "    \"B\": \"1\",\n"
            "    \"a\": \"\\u002B\",\n"
            "    \"b\": \"2\"\n"
            "  }\n"
            "}\n");
}

TEST(ProjectManifest, LeavesAbsentMembersOut) {
  const ProjectManifestSerializer serializer;
  // Absent defaults and an empty set must give the same text, with no `defaults` member in either
  // case.
  for (const std::optional<ProjectDefaults>& defaults : {std::optional<ProjectDefaults>(), std::optional(ProjectDefaults{})}) {
    ProjectManifest manifest{.Id = "p_1", .Name = "n", .CreatedAt = Time(5, 0, 0), .ModifiedAt = Time(5, 0, 0),
                             .Defaults = defaults};
    EXPECT_EQ(serializer.Serialize(manifest),
              "{\n"
              "  \"schemaVersion\": \"0.1\",\n"
              "  \"id\": \"p_1\",\n"
              "  \"name\": \"n\",\n"
              "  \"createdAt\": \"2025-03-04T05:06:07+00:00\",\n"
              "  \"modifiedAt\": \"2025-03-04T05:06:07+00:00\"\n"
              "}\n");
  }
}

TEST(ProjectManifest, RoundTripsEveryMember) {
  const ProjectManifestSerializer serializer;
  // The times sit at the edges: 9'999'999 ticks is one short of a full second, 1 is the smallest
  // step, and the offsets are -05:00 and +14:00. The clef lies above U+FFFF, so a single
  // four-digit JSON escape can't hold it.
  const ProjectManifest cases[] = {
      {.Id = "p_x", .Name = "ünïcödé \"quoted\" `tick`", .Description = "line\nbreak\ttab",
       .CreatedAt = Time(1, 9'999'999, -300), .ModifiedAt = Time(23, 1, 840),
       .Defaults = ProjectDefaults{{"k", "v"}, {"𝄞", "clef"}}},
      {.Id = "p_y", .Name = std::nullopt, .Description = std::nullopt, .CreatedAt = {}, .ModifiedAt = {},
       .Defaults = std::nullopt},
  };
  for (const ProjectManifest& manifest : cases) {
    const ProjectManifest back = serializer.Deserialize(serializer.Serialize(manifest));
    EXPECT_EQ(back, manifest);
    // Equal instants could hide a changed offset; the offsets survive too.
    EXPECT_EQ(back.CreatedAt.offsetMinutes, manifest.CreatedAt.offsetMinutes);
    EXPECT_EQ(back.ModifiedAt.offsetMinutes, manifest.ModifiedAt.offsetMinutes);
  }
}

TEST(ProjectManifest, ReadsLeniently) {
  const ProjectManifestSerializer serializer;
  // Unknown and upper-case members are ignored; a later duplicate wins; "defaults": {} reads as absent.
  const ProjectManifest manifest = serializer.Deserialize(
      R"({"schemaVersion":"0.1","id":"p_a","id":"p_b","Name":"ignored","extra":[1,{"x":null}],"defaults":{}})");
  // The second `id` replaces the first without an error.
  EXPECT_EQ(manifest.Id, "p_b");
  // Member names are matched by exact case, so `Name` doesn't set the name.
  EXPECT_FALSE(manifest.Name.has_value());
  EXPECT_FALSE(manifest.Description.has_value());
  EXPECT_FALSE(manifest.Defaults.has_value());
  // A missing time reads as the default value, unlike an explicit null, which the malformed table
  // below refuses.
  EXPECT_EQ(manifest.CreatedAt, DateTimeOffset{});
  // Since an empty object was read as absent, writing the manifest again leaves the member out.
  EXPECT_EQ(serializer.Serialize(manifest).find("defaults"), std::string::npos);
}

TEST(ProjectManifest, RefusesMalformedManifestsWithTheFirstFailingCheck) {
  const ProjectManifestSerializer serializer;
  struct Case {
    const char* text;
    const char* message;
  };
  // The checks run in a fixed order: document present, version present, version supported, id
  // present. `{"schemaVersion":"0.2"}` also lacks an id but reports the version. Blank strings
  // count as missing, yet the version isn't trimmed before the comparison, so ` 0.1` is
  // unsupported.
  const Case cases[] = {
      {"null", "Project format error: document is empty."},
      {"{}", "Project format error: missing 'schemaVersion'."},
      {R"({"schemaVersion":"  ","id":"p"})", "Project format error: missing 'schemaVersion'."},
      {R"({"schemaVersion":"0.2","id":"p"})",
       "Project format error: unsupported schemaVersion '0.2' (this build expects '0.1'). Migration is not supported."},
      {R"({"schemaVersion":" 0.1","id":"p"})",
       "Project format error: unsupported schemaVersion ' 0.1' (this build expects '0.1'). Migration is not supported."},
      {R"({"schemaVersion":"0.2"})",
       "Project format error: unsupported schemaVersion '0.2' (this build expects '0.1'). Migration is not supported."},
      {R"({"schemaVersion":"0.1"})", "Project format error: missing project 'id'."},
      {R"({"schemaVersion":"0.1","id":"   "})", "Project format error: missing project 'id'."},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatError(serializer, c.text), c.message) << c.text;
}

TEST(ProjectManifest, WrongJsonIsMalformedWithThePlace) {
  const ProjectManifestSerializer serializer;
  // The first four break the JSON syntax, including a trailing comma and a comment. The others
  // parse but have the wrong shape: an array as root, a number for the version, times that aren't
  // valid date strings, and a default that isn't a string. Both kinds must give the same sort of
  // message.
  const char* cases[] = {
      "",
      "{",
      "{\"schemaVersion\":\"0.1\",}",
      "// comment\n{}",
      "[]",
      "{\"schemaVersion\": 0.1, \"id\": \"p\"}",
      "{\"schemaVersion\":\"0.1\",\"id\":\"p\",\"createdAt\":\"yesterday\"}",
      "{\"schemaVersion\":\"0.1\",\"id\":\"p\",\"createdAt\":null}",
      "{\"schemaVersion\":\"0.1\",\"id\":\"p\",\"defaults\":{\"a\":1}}",
  };
  for (const char* text : cases) {
    try {
      serializer.Deserialize(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const ProjectFormatException& e) {
      const std::string message = e.what();
      EXPECT_TRUE(message.starts_with("Project format error: malformed JSON: ")) << message;
      EXPECT_NE(message.find(" at line "), std::string::npos) << message;
      // Must hold before the next line, because rethrowing a null exception_ptr is undefined
      // behaviour.
      ASSERT_TRUE(e.Inner());
      // The original JSON error stays attached, so callers can still get at the cause.
      EXPECT_THROW(std::rethrow_exception(e.Inner()), json::JsonException);
    }
  }
  // Columns count from 1 and point at the value: the brace is 1, the quoted name takes 2 to 16,
  // the colon is 17, the space 18, and `0.1` starts at 19. The wrong type is reported although the
  // id is missing too.
  EXPECT_EQ(FormatError(serializer, "{\"schemaVersion\": 0.1}"),
            "Project format error: malformed JSON: 'schemaVersion' must be a string at line 1, column 19");
}

}  // namespace
}  // namespace quorb
