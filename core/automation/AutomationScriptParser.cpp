// Script parsing: size-bounded YAML loading, document shape, the vars section and one command per step.
#include "core/automation/AutomationScriptParser.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "core/automation/AutomationArg.h"
#include "core/automation/AutomationVerbs.h"
#include "core/common/UnicodeText.h"
#include "core/serialization/yaml/YamlEventParser.h"
#include "core/serialization/yaml/YamlException.h"
#include "core/serialization/yaml/YamlTreeLoader.h"

namespace quorb::automation {
namespace {

using yaml::YamlEventType;
using yaml::YamlMark;
using yaml::YamlNode;

std::int32_t LineOf(YamlMark mark) {
  return static_cast<std::int32_t>(
      std::min<std::size_t>(std::max<std::size_t>(mark.line, 1), std::numeric_limits<std::int32_t>::max()));
}

// Raised by the size filter; becomes one diagnostic at the place where the bound was crossed.
struct ScriptTooLarge {
  YamlMark mark;
};

// Passes the parser's events through unchanged while it counts what the tree would hold with every alias
// expanded; anchored sizes are remembered per document, so the count costs one step per event.
class SizeBoundSource final : public yaml::IYamlEventSource {
public:
  SizeBoundSource(yaml::IYamlEventSource& inner, std::size_t limit) : inner_(inner), limit_(limit) {}

  // Each event is counted before the caller can fetch it through Current(), so crossing the bound
  // stops the loader before it takes in the event that crossed it.
  bool MoveNext() override {
    if (!inner_.MoveNext()) return false;
    const yaml::YamlEvent& e = inner_.Current();
    switch (e.type) {
      case YamlEventType::DocumentStart:
        // Anchor names end with their document, but total_ is not reset: the limit covers the
        // whole stream.
        anchors_.clear();
        break;
      case YamlEventType::Scalar: {
        // The extra one makes empty scalars cost something too; "ab" counts 3 and "" counts 1.
        const std::size_t size = e.value.size() + 1;
        Add(size, e.start);
        if (e.anchor) anchors_[*e.anchor] = size;
        break;
      }
      case YamlEventType::SequenceStart:
      case YamlEventType::MappingStart:
        // The total is noted before the collection's own unit is added, so the difference taken at
        // its end includes that unit. `&a [x, y]` gives 1 + 2 + 2 = 5, and each later `*a` adds 5.
        open_.push_back(Open{total_, e.anchor});
        Add(1, e.start);
        break;
      case YamlEventType::SequenceEnd:
      case YamlEventType::MappingEnd:
        if (!open_.empty()) {
          // The difference also holds what aliases inside the collection added, so nesting
          // multiplies: a sequence of ten aliases to a node of size 5 is remembered as 51.
          if (open_.back().anchor) anchors_[*open_.back().anchor] = total_ - open_.back().startTotal;
          open_.pop_back();
        }
        break;
      case YamlEventType::Alias:
        // An undefined alias is the loader's to report.
        if (const auto found = e.anchor ? anchors_.find(*e.anchor) : anchors_.end(); found != anchors_.end()) {
          Add(found->second, e.start);
        }
        break;
      default:
        break;
    }
    return true;
  }

  const yaml::YamlEvent& Current() const override { return inner_.Current(); }

private:
  struct Open {
    std::size_t startTotal;
    std::optional<std::string> anchor;
  };

  // Every size added is at most the limit and the total never passes it, so nothing overflows.
  void Add(std::size_t size, YamlMark mark) {
    total_ += size;
    // A total exactly at the limit still passes. The exception leaves through the loader and is
    // caught in AutomationScriptParser::Parse.
    if (total_ > limit_) throw ScriptTooLarge{mark};
  }

  yaml::IYamlEventSource& inner_;
  std::size_t limit_;
  std::size_t total_ = 0;
  std::vector<Open> open_;
  std::map<std::string, std::size_t, std::less<>> anchors_;
};

// The last line that holds anything but white space, counting line breaks as the YAML parser does (line feed,
// carriage return, a pair of both, NEL, LS, PS); at least 1.
std::size_t LastContentLine(std::string_view text) {
  std::size_t line = 1;
  std::size_t last = 1;
  for (std::size_t offset = 0; offset < text.size();) {
    const Utf8Sequence sequence = DecodeUtf8(text, offset);
    const char32_t c = sequence.codePoint;
    // The pair is consumed in one step; taken apart, CR and LF would count as two lines and shift
    // the result away from the parser's numbering.
    if (c == U'\r' && offset + 1 < text.size() && text[offset + 1] == '\n') {
      offset += 2;
      ++line;
      continue;
    }
    if (c == U'\n' || c == U'\r' || (sequence.valid && (c == U'\u0085' || c == U'\u2028' || c == U'\u2029'))) {
      ++line;
    } else if (!IsWhiteSpace(c)) {
      last = line;
    }
    offset += sequence.length;
  }
  return last;
}

void AddError(std::vector<AutomationParseError>& errors, YamlMark mark, std::string message) {
  errors.push_back(AutomationParseError{LineOf(mark), std::move(message)});
}

// Returns a node inside the tree of `root`, so the documents must outlive the result. Null means
// the shape gives no steps to parse, and an error has then been added. Unknown keys and bad vars
// entries are only recorded, which lets one parse report them together with faults in the steps.
const YamlNode* ResolveSteps(const YamlNode& root, TextMap& vars, std::vector<AutomationParseError>& errors) {
  if (root.IsSequence()) return &root;
  if (!root.IsMapping()) {
    AddError(errors, root.start, "script must be a sequence of steps or a { steps: [...] } mapping");
    return nullptr;
  }
  for (const yaml::YamlEntry& entry : root.entries) {
    if (entry.key->IsScalar() && (entry.key->text == "vars" || entry.key->text == "steps")) continue;
    // A key that is itself a collection has no text to show, so the message carries "?" instead.
    const std::string key = entry.key->IsScalar() ? entry.key->text : "?";
    AddError(errors, entry.key->start, "unknown top-level key '" + key + "' (only 'vars' and 'steps' are allowed)");
  }
  if (const YamlNode* section = root.Find("vars")) {
    if (section->IsMapping()) {
      for (const yaml::YamlEntry& entry : section->entries) {
        if (entry.key->IsScalar() && entry.value->IsScalar()) {
          vars.Set(entry.key->text, entry.value->text);
          continue;
        }
        const std::string key = entry.key->IsScalar() ? entry.key->text : "?";
        AddError(errors, entry.value->start, "vars '" + key + "' must be a scalar value");
      }
    } else {
      AddError(errors, section->start, "'vars' must be a mapping of name: value");
    }
  }
  const YamlNode* steps = root.Find("steps");
  if (steps != nullptr && steps->IsSequence()) return steps;
  AddError(errors, root.start, "document mapping must have a 'steps:' sequence");
  return nullptr;
}

const AutomationVerb& LookupVerb(const std::optional<std::string>& name) {
  // An absent name becomes an empty one, which matches no verb and so ends in the same failure as
  // a misspelt command.
  const std::string_view written = name ? std::string_view(*name) : std::string_view();
  const AutomationVerb* verb = AutomationVerbs::Lookup(written);
  if (verb == nullptr) AutomationArg::Fail("unknown command '" + std::string(Trim(written)) + "'");
  return *verb;
}

// A scalar step leaves `argument` null, which the verb's parse function sees as "no argument":
// `click` gives a null node, while `click: right` gives the scalar node holding "right".
AutomationCommandPtr ParseStep(const YamlNode& step) {
  std::optional<std::string> name;
  const YamlNode* argument = nullptr;
  if (step.IsScalar()) {
    name = step.text;
  } else if (step.IsMapping()) {
    if (step.entries.size() != 1) {
      AutomationArg::Fail("a step must be a single verb (one key), got a multi-key mapping");
    }
    const yaml::YamlEntry& entry = step.entries.front();
    if (entry.key->IsScalar()) name = entry.key->text;
    argument = entry.value.get();
  } else {
    AutomationArg::Fail("a step must be a verb name or a { verb: arg } mapping");
  }
  const AutomationVerb& verb = LookupVerb(name);
  // The argument carries the verb's name from the table, not the spelling in the script, so
  // messages built from it name the verb uniformly.
  return verb.Parse(AutomationArg{verb.Name, argument});
}

template <class T>
std::string ListText(const std::vector<T>& items, auto&& print) {
  std::string text = "[";
  for (const T& item : items) {
    // A length of 1 means only the bracket is there, so the first item gets no separator.
    if (text.size() > 1) text += ", ";
    text += print(item);
  }
  return text + "]";
}

}  // namespace

std::string AutomationParseResult::ToString() const {
  return detail::RecordPrinter("AutomationParseResult")
      .Member("Commands", ListText(Commands, [](const AutomationCommandPtr& c) { return c->ToString(); }))
      .Member("InlineVars", InlineVars.ToString())
      .Member("Errors", ListText(Errors, [](const AutomationParseError& e) { return e.ToString(); }))
      .Member("Ok", Ok())
      .Finish();
}

bool operator==(const AutomationParseResult& a, const AutomationParseResult& b) {
  // The form of std::equal with both ends treats different lengths as unequal. The pointers are
  // dereferenced, so commands in a result must not be null.
  return std::equal(a.Commands.begin(), a.Commands.end(), b.Commands.begin(), b.Commands.end(),
                    [](const AutomationCommandPtr& x, const AutomationCommandPtr& y) { return *x == *y; }) &&
         a.InlineVars == b.InlineVars && a.Errors == b.Errors;
}

AutomationParseResult AutomationScriptParser::Parse(std::optional<std::string_view> script) {
  AutomationParseResult result;
  // An empty view may have no storage at all, which the YAML parser does not accept.
  const std::string_view text = script && script->data() != nullptr ? *script : std::string_view("");

  // Declared outside the try block because `steps` points into these trees until the last step is
  // parsed.
  std::vector<yaml::YamlDocument> documents;
  try {
    yaml::YamlEventParser parser(text);
    SizeBoundSource bounded(parser, kMaxExpandedSize);
    documents = yaml::LoadYamlStream(bounded);
  } catch (const yaml::YamlException& e) {
    // A fault found at the end of the text (an unclosed flow collection) is marked past the last line;
    // it belongs to the last line that holds anything.
    YamlMark mark = e.Mark();
    mark.line = std::min(mark.line, LastContentLine(text));
    AddError(result.Errors, mark, "invalid YAML: " + std::string(e.what()));
    return result;
  } catch (const ScriptTooLarge& e) {
    AddError(result.Errors, e.mark,
             "script is too large (more than " + std::to_string(kMaxExpandedSize) +
                 " bytes once aliases are expanded)");
    return result;
  }

  // A text without content is a valid script with no commands: there is no diagnostic, and Ok() is
  // true.
  if (documents.empty() || documents.front().root == nullptr) return result;
  if (documents.size() > 1) {
    const YamlMark mark = documents[1].root ? documents[1].root->start : YamlMark{1, 1};
    AddError(result.Errors, mark,
             "multiple YAML documents ('---' separators) are not supported; use a single document");
    return result;
  }

  // Errors may already hold entries when a sequence comes back; the steps are parsed all the same.
  const YamlNode* steps = ResolveSteps(*documents.front().root, result.InlineVars, result.Errors);
  if (steps == nullptr) return result;
  for (const yaml::YamlNodePtr& step : steps->items) {
    const YamlMark start = step->start;
    try {
      // A step that throws adds no command, so an index in Commands need not be the step's index
      // in the script; the stamped line is what ties a command to its source.
      result.Commands.push_back(ParseStep(*step)->WithLine(LineOf(start)));
    } catch (const AutomationParseException& e) {
      AddError(result.Errors, start, e.what());
    }
  }
  return result;
}

}  // namespace quorb::automation
