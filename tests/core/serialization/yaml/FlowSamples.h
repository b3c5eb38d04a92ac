// Sample flow records shared by the flow-file tests: the worked example and its golden text.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/common/DateTimeOffset.h"
#include "core/serialization/yaml/FlowDto.h"

namespace quorb::testing {

// Provides one sample flow in two forms, as a record built in memory and as the text of a golden
// file, so that reader and writer can be tested against the same pair. The two must be changed
// together. Time stops a test with an exception when its date parts are refused, instead of
// returning a wrong time.
inline DateTimeOffset Time(int y, int mo, int d, int h, int mi, int s, std::int64_t fraction, int offset) {
  auto time = DateTimeOffset::FromParts(y, mo, d, h, mi, s, fraction, offset);
  if (!time) throw std::logic_error("bad test time");
  return *time;
}

// The greeting flow: two nodes, one connection with a capacity, two variables, a two-line description.
inline FlowDto WorkedExampleDto() {
  FlowDto dto;
  dto.SchemaVersion = "0.1";
  dto.Id = "f_demo";
  dto.Name = "Greeting";
  dto.Description = "Says hello.\nTwice.";
  // The fraction counts ten-millionths of a second, so 1'200'000 means .12; the last argument is
  // the offset in minutes.
  dto.CreatedAt = Time(2025, 3, 4, 5, 6, 7, 1'200'000, 0);
  dto.ModifiedAt = Time(2025, 3, 5, 10, 0, 0, 0, 60);
  dto.Variables = FlowTextMap{{"count", "3"}, {"GREETING", "Hello, world"}};
  NodeDto a("n_a", "text.format");
  a.Parameters = FlowTextMap{
      {"inputCount", "2"}, {"optionalInputs", "false"}, {"placeholder", ""}, {"template", "Hello\n\nBye\n"}};
  a.Ui = UiDto{80, 120.5};
  NodeDto b("n_b", "output.preview");
  // This map is present but empty, which differs from leaving Parameters unset.
  b.Parameters = FlowTextMap{};
  b.Ui = UiDto{360, 120.5};
  dto.Nodes = std::vector<NodeDto>{a, b};
  ConnectionDto c("c_1", "n_a", "result", "n_b", "value");
  c.Capacity = 16;
  dto.Connections = std::vector<ConnectionDto>{c};
  return dto;
}

inline std::string ReadFile(const std::string& path) {
  // Binary mode prevents line-end translation, which would spoil byte-for-byte comparison.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string WorkedExampleText() {
  return ReadFile(std::string(QUORB_SOURCE_DIR) + "/tests/core/serialization/yaml/golden/worked-example.quorbflow");
}

}  // namespace quorb::testing
