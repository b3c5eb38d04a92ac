// libyaml event parsing translated into owned events and YamlException errors.
#include "core/serialization/yaml/YamlEventParser.h"

#include <yaml.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "core/serialization/yaml/YamlException.h"

namespace quorb::yaml {

// Pulls events one at a time from libyaml and copies each into current_, so that nothing libyaml
// allocated outlives the MoveNext call that fetched it. State holds the C parser together with the
// two ways a stream can finish, a clean end or a stored failure, and MoveNext consults both before
// it touches libyaml again. When parsing fails, ErrorOf turns the parser's error fields into a
// YamlException, taking the position from libyaml's mark or, for reader errors, recomputing it
// from the text.
struct YamlEventParser::State {
  std::string_view text;
  yaml_parser_t parser{};
  bool ended = false;
  // Kept because libyaml answers a call after an error with success and no event, which would look
  // like a normal end of the stream.
  std::optional<YamlException> failure;

  explicit State(std::string_view source) : text(source) {
    if (yaml_parser_initialize(&parser) == 0) throw std::bad_alloc();
    // Flow files are UTF-8 by definition; a UTF-16 byte order mark must not switch the decoder.
    yaml_parser_set_encoding(&parser, YAML_UTF8_ENCODING);
    // libyaml keeps the pointer and does not copy the bytes, so the text must stay alive while
    // events are pulled.
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~State() { yaml_parser_delete(&parser); }
  // A copy would make two destructors release the same libyaml buffers.
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

namespace {

// libyaml counts lines and columns from 0.
YamlMark ToMark(const yaml_mark_t& mark) { return YamlMark{mark.line + 1, mark.column + 1}; }

// The line and column (in characters) of a byte offset, for the reader's errors that carry only an offset.
YamlMark MarkOfOffset(std::string_view text, std::size_t offset) {
  YamlMark mark{1, 1};
  if (offset > text.size()) offset = text.size();
  for (std::size_t i = 0; i < offset; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++mark.line;
      mark.column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++mark.column;
    }
  }
  return mark;
}

// Null becomes absent rather than an empty string, so callers can tell a missing anchor or tag by
// testing the optional.
std::optional<std::string> Text(const yaml_char_t* value) {
  if (value == nullptr) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(value));
}

YamlScalarStyle ToStyle(yaml_scalar_style_t style) {
  switch (style) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE: return YamlScalarStyle::SingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE: return YamlScalarStyle::DoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE: return YamlScalarStyle::Literal;
    case YAML_FOLDED_SCALAR_STYLE: return YamlScalarStyle::Folded;
    default: return YamlScalarStyle::Plain;
  }
}

YamlException ErrorOf(const yaml_parser_t& parser, std::string_view text) {
  const std::string problem = parser.problem != nullptr ? parser.problem : "unknown YAML error";
  switch (parser.error) {
    case YAML_MEMORY_ERROR:
      // Running out of memory is no fault of the text, so it does not become a YamlException.
      throw std::bad_alloc();
    case YAML_READER_ERROR: {
      std::string detail = problem;
      if (parser.problem_value != -1) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        const auto value = static_cast<unsigned>(parser.problem_value);
        std::string hex;
        // Starts at the highest digit to print, giving two, four or six digits: 0x7 prints as 07,
        // 0xFFFE as FFFE and 0x110000 as 110000.
        for (int shift = value > 0xFF ? (value > 0xFFFF ? 20 : 12) : 4; shift >= 0; shift -= 4) {
          hex.push_back(kHex[(value >> shift) & 0xF]);
        }
        detail += " (#x" + hex + ")";
      }
      return YamlException(detail, MarkOfOffset(text, parser.problem_offset));
    }
    default: {
      const std::string context = parser.context != nullptr ? parser.context : "";
      return YamlException(problem, ToMark(parser.problem_mark), context,
                           context.empty() ? std::nullopt : std::optional<YamlMark>(ToMark(parser.context_mark)));
    }
  }
}

// Owns one libyaml event for the time it is translated.
class EventGuard {
public:
  // Zeroed, so that deleting it after a failed parse frees nothing.
  yaml_event_t event{};
  EventGuard() = default;
  ~EventGuard() { yaml_event_delete(&event); }
  EventGuard(const EventGuard&) = delete;
  EventGuard& operator=(const EventGuard&) = delete;
};

}  // namespace

YamlEventParser::YamlEventParser(std::string_view text) : state_(std::make_unique<State>(text)) {}

YamlEventParser::~YamlEventParser() = default;

bool YamlEventParser::MoveNext() {
  if (state_->failure) throw *state_->failure;
  if (state_->ended) return false;

  EventGuard guard;
  if (yaml_parser_parse(&state_->parser, &guard.event) == 0) {
    state_->failure = ErrorOf(state_->parser, state_->text);
    throw *state_->failure;
  }
  const yaml_event_t& e = guard.event;
  // Filled in place: the scalar text reuses the previous event's storage.
  YamlEvent& next = current_;
  // This one object is reused, so the optional fields are cleared first; otherwise a mapping end
  // would still carry the tag or text of the scalar before it.
  next.start = ToMark(e.start_mark);
  next.end = ToMark(e.end_mark);
  next.anchor.reset();
  next.tag.reset();
  next.value.clear();
  next.style = YamlScalarStyle::Plain;
  switch (e.type) {
    case YAML_STREAM_START_EVENT: next.type = YamlEventType::StreamStart; break;
    case YAML_STREAM_END_EVENT:
      next.type = YamlEventType::StreamEnd;
      // The end event itself is still delivered with true; the next call returns false.
      state_->ended = true;
      break;
    case YAML_DOCUMENT_START_EVENT: next.type = YamlEventType::DocumentStart; break;
    case YAML_DOCUMENT_END_EVENT: next.type = YamlEventType::DocumentEnd; break;
    case YAML_ALIAS_EVENT:
      next.type = YamlEventType::Alias;
      next.anchor = Text(e.data.alias.anchor);
      break;
    case YAML_SCALAR_EVENT:
      next.type = YamlEventType::Scalar;
      next.anchor = Text(e.data.scalar.anchor);
      next.tag = Text(e.data.scalar.tag);
      // Copied by length, because a double-quoted scalar may contain a NUL through an escape.
      next.value.assign(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
      next.style = ToStyle(e.data.scalar.style);
      break;
    case YAML_SEQUENCE_START_EVENT:
      next.type = YamlEventType::SequenceStart;
      next.anchor = Text(e.data.sequence_start.anchor);
      next.tag = Text(e.data.sequence_start.tag);
      break;
    case YAML_SEQUENCE_END_EVENT: next.type = YamlEventType::SequenceEnd; break;
    case YAML_MAPPING_START_EVENT:
      next.type = YamlEventType::MappingStart;
      next.anchor = Text(e.data.mapping_start.anchor);
      next.tag = Text(e.data.mapping_start.tag);
      break;
    case YAML_MAPPING_END_EVENT: next.type = YamlEventType::MappingEnd; break;
    case YAML_NO_EVENT:
      // libyaml hands out no event only after the stream end, which is handled above.
      state_->ended = true;
      return false;
  }
  return true;
}

}  // namespace quorb::yaml
