// The YAML event parser: libyaml's pull parser behind the event-source interface.
//
// The text is read as UTF-8 whatever byte order mark it starts with (a UTF-8 mark is skipped); invalid UTF-8
// and raw control characters are syntax errors. Comments are skipped. An implicit key longer than 1024
// characters is a syntax error, as YAML 1.2 prescribes. The parser keeps no nesting limit of its own but is
// iterative, so depth never exhausts the stack; filters and the tree loader bound it.
#pragma once

#include <memory>
#include <string_view>

#include "core/serialization/yaml/YamlEvent.h"

namespace quorb::yaml {

class YamlEventParser final : public IYamlEventSource {
public:
  // Parses `text`, which must outlive the parser. Thread-safe (each parser is used by one thread).
  explicit YamlEventParser(std::string_view text);
  ~YamlEventParser() override;

  YamlEventParser(const YamlEventParser&) = delete;
  YamlEventParser& operator=(const YamlEventParser&) = delete;

  // Advances by one event; false after the stream end. Raises YamlException for a syntax error, after
  // which every further call raises it again. Thread-safe (one thread per parser).
  bool MoveNext() override;

  // The current event; a stream start before the first MoveNext. Thread-safe (one thread per parser).
  const YamlEvent& Current() const override { return current_; }

private:
  struct State;
  std::unique_ptr<State> state_;
  YamlEvent current_;
};

}  // namespace quorb::yaml
