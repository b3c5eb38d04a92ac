// bench-deps: quorb_yaml yaml
// Reading flow files of 1, 4 and 16 MB: the strict YAML flow reader beside libyaml's own event loop over the same
// bytes, in one binary, so the reader's cost over the parser it wraps reads directly. The files are written as
// the canonical writer lays them out (nodes with parameters and a position, connections between them).
#include "core/serialization/yaml/YamlFlowReader.h"

#include <benchmark/benchmark.h>
#include <yaml.h>

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>

namespace {

// A flow of `megabytes` MB (within one node's text).
const std::string& FlowText(std::int64_t megabytes) {
  static std::map<std::int64_t, std::string> texts;
  auto [it, added] = texts.try_emplace(megabytes);
  if (!added) return it->second;
  std::string& text = it->second;
  const std::size_t target = static_cast<std::size_t>(megabytes) * 1000 * 1000;
  text = "schemaVersion: \"0.1\"\nid: f_bench\nname: Bench\ncreatedAt: 2025-03-04T05:06:07.0000000+00:00\n"
         "modifiedAt: 2025-03-04T05:06:07.0000000+00:00\nvariables:\n  GREETING: Hello\nnodes:\n";
  std::string connections = "connections:\n";
  for (int i = 0; text.size() + connections.size() < target; ++i) {
    const std::string id = "n_" + std::to_string(i);
    text += "- id: " + id + "\n  typeId: text.format\n  parameters:\n    inputCount: \"2\"\n"
            "    template: \"Hello {{" + id + ".result}}, {{var.GREETING}}\"\n  ui:\n    x: " +
            std::to_string(i * 280 % 4000) + "\n    y: " + std::to_string(i / 14 * 160) + ".5\n";
    if (i > 0) {
      connections += "- id: c_" + std::to_string(i) + "\n  fromNode: n_" + std::to_string(i - 1) +
                     "\n  fromPort: result\n  toNode: " + id + "\n  toPort: value\n";
    }
  }
  text += connections;
  return text;
}

void SetThroughput(benchmark::State& state, const std::string& text) {
  state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(text.size()) / 1e6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes"] = static_cast<double>(text.size());
}

// libyaml's events, each taken and freed, and nothing else.
void RawLibyamlEvents(benchmark::State& state) {
  const std::string& text = FlowText(state.range(0));
  std::int64_t events = 0;
  for (auto _ : state) {
    yaml_parser_t parser;
    if (yaml_parser_initialize(&parser) == 0) throw std::bad_alloc();
    yaml_parser_set_encoding(&parser, YAML_UTF8_ENCODING);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    for (bool done = false; !done;) {
      yaml_event_t event;
      if (yaml_parser_parse(&parser, &event) == 0) {
        yaml_parser_delete(&parser);
        state.SkipWithError("libyaml refused the text");
        return;
      }
      done = event.type == YAML_STREAM_END_EVENT;
      yaml_event_delete(&event);
      ++events;
    }
    yaml_parser_delete(&parser);
  }
  SetThroughput(state, text);
  state.counters["events"] = static_cast<double>(events) / static_cast<double>(state.iterations());
}

// The whole reading of a flow file into its record. The 16 MB file is over the reader's 8 MiB limit, so the
// reading proper is measured without that check.
void FlowReader(benchmark::State& state) {
  const std::string& text = FlowText(state.range(0));
  for (auto _ : state) {
    auto dto = quorb::YamlFlowReader::ReadUnchecked(text);
    benchmark::DoNotOptimize(dto);
  }
  SetThroughput(state, text);
}

BENCHMARK(RawLibyamlEvents)->ArgName("MB")->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(FlowReader)->ArgName("MB")->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
