// The events of the YAML event parser, with 1-based source positions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace quorb::yaml {

// A position in the source text: both numbers 1-based, the column counted in characters.
struct YamlMark {
  std::size_t line = 0;
  std::size_t column = 0;

  friend bool operator==(const YamlMark&, const YamlMark&) = default;
};

enum class YamlEventType {
  StreamStart,
  StreamEnd,
  DocumentStart,
  DocumentEnd,
  Alias,
  Scalar,
  SequenceStart,
  SequenceEnd,
  MappingStart,
  MappingEnd,
};

// How a scalar was written; the loaded text never depends on it except for what counts as null.
enum class YamlScalarStyle {
  Plain,
  SingleQuoted,
  DoubleQuoted,
  Literal,
  Folded,
};

// One parser event. `anchor` is the node's anchor name, or for an alias the name it refers to; `tag` is the
// explicit tag as written and resolved against the document's handles ("!" for the non-specific tag,
// "tag:yaml.org,2002:str" for !!str), absent when the node carries none. `value` and `style` are set for
// scalars only.
struct YamlEvent {
  YamlEventType type = YamlEventType::StreamStart;
  YamlMark start;
  YamlMark end;
  std::optional<std::string> anchor;
  std::optional<std::string> tag;
  std::string value;
  YamlScalarStyle style = YamlScalarStyle::Plain;

  friend bool operator==(const YamlEvent&, const YamlEvent&) = default;
};

// A stream of events: the parser itself or a filter over it.
class IYamlEventSource {
public:
  virtual ~IYamlEventSource() = default;

  // Advances by one event; false once the stream has ended. Raises the source's own errors. One thread per
  // source.
  virtual bool MoveNext() = 0;

  // The event the last successful MoveNext reached. One thread per source.
  virtual const YamlEvent& Current() const = 0;
};

}  // namespace quorb::yaml
