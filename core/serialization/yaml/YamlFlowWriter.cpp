// Line-by-line building of the canonical flow text.
#include "core/serialization/yaml/YamlFlowWriter.h"

#include <cmath>
#include <optional>
#include <string_view>

#include "core/common/NumberText.h"
#include "core/serialization/yaml/FlowErrors.h"
#include "core/serialization/yaml/TimestampText.h"
#include "core/serialization/yaml/YamlScalar.h"

namespace quorb {
namespace {

// Renders a flow record as YAML by appending to one growing string, without building a tree first.
// Write walks the record from the header fields through variables and nodes to connections, and
// the helper class adds the punctuation and asks YamlScalar which style each text needs. Values
// that may span lines go through Blockable, ids and other short texts through Inline, and
// ready-made text through Raw, which applies no scalar rules. The size limit is tested last, on
// the finished string.
class Lines {
public:
  // prefix, key (plain or quoted), ": ", value (plain or quoted; absent as null).
  void Inline(std::string_view prefix, std::string_view key, const std::optional<std::string>& value) {
    text_ += prefix;
    Key(key);
    text_ += ": ";
    if (!value) {
      text_ += "null";
    } else if (YamlScalar::IsPlainSafe(*value)) {
      text_ += *value;
    } else {
      // A text with a line feed is not plain-safe, so it lands here and stays on one line with the
      // break escaped.
      text_ += YamlScalar::Quote(*value);
    }
    text_ += '\n';
  }

  void Inline(std::string_view prefix, std::string_view key, const std::string& value) {
    // The explicit optional selects the other overload; passing the string itself would pick this
    // one again and recurse without end.
    Inline(prefix, key, std::optional<std::string>(value));
  }

  // prefix, key and text exactly as given.
  void Raw(std::string_view prefix, std::string_view key, std::string_view rawText) {
    text_ += prefix;
    text_ += key;
    text_ += ": ";
    text_ += rawText;
    text_ += '\n';
  }

  // An entry whose value may become a literal block indented below its key.
  void Blockable(int depth, std::string_view key, const std::optional<std::string>& value) {
    // Depth counts levels of two spaces, so 3 gives six. It must not be negative, since the cast
    // would turn it into a huge length.
    const std::string indent(static_cast<std::size_t>(2 * depth), ' ');
    text_ += indent;
    Key(key);
    text_ += ':';
    if (!value) {
      text_ += " null\n";
      return;
    }
    switch (YamlScalar::Classify(*value)) {
      case YamlScalarKind::Plain:
        text_ += ' ';
        text_ += *value;
        text_ += '\n';
        break;
      case YamlScalarKind::Quoted:
        text_ += ' ';
        text_ += YamlScalar::Quote(*value);
        text_ += '\n';
        break;
      case YamlScalarKind::Block:
        text_ += ' ';
        text_ += YamlScalar::BlockHeader(*value);
        text_ += '\n';
        for (const std::string& line : YamlScalar::BlockLines(*value)) {
          // Empty lines get no indentation, which keeps trailing spaces out of the text and still
          // reads back as an empty line. At depth 1 the value "a\n\nb" becomes the header "|-",
          // "a" after four spaces, a bare line feed and "b" after four spaces.
          if (!line.empty()) {
            text_ += indent;
            text_ += "  ";
            text_ += line;
          }
          text_ += '\n';
        }
        break;
    }
  }

  void Line(std::string_view line) {
    text_ += line;
    text_ += '\n';
  }

  std::string& Text() { return text_; }

private:
  // Keys have no block form: whatever is not plain-safe is quoted, so a parameter named "no" is
  // written with quotes.
  void Key(std::string_view key) {
    if (YamlScalar::IsPlainSafe(key)) {
      text_ += key;
    } else {
      text_ += YamlScalar::Quote(key);
    }
  }

  std::string text_;
};

std::string Number(const std::string& nodeId, double value) {
  // The test comes before formatting so that the error can name the node.
  if (!std::isfinite(value)) throw FlowErrors::NonFiniteUi(nodeId);
  return FormatDouble(value);
}

}  // namespace

std::string YamlFlowWriter::Write(const FlowDto& dto) {
  Lines out;
  out.Inline("", "schemaVersion", dto.SchemaVersion);
  out.Inline("", "id", dto.Id);
  // An absent name leaves the whole line out, whereas a variable or parameter without a value is
  // still written, as null.
  if (dto.Name) out.Blockable(0, "name", dto.Name);
  if (dto.Description) out.Blockable(0, "description", dto.Description);
  // Raw does not quote, so the quotes have to come with the text.
  out.Raw("", "createdAt", YamlScalar::Quote(TimestampText::Format(dto.CreatedAt)));
  out.Raw("", "modifiedAt", YamlScalar::Quote(TimestampText::Format(dto.ModifiedAt)));

  // Absent and empty variables both drop the section; nodes and connections write an explicit
  // empty list instead.
  if (dto.Variables && !dto.Variables->empty()) {
    out.Line("variables:");
    for (const auto& [name, value] : *dto.Variables) out.Blockable(1, name, value);
  }

  if (dto.Nodes && !dto.Nodes->empty()) {
    out.Line("nodes:");
    for (const NodeDto& node : *dto.Nodes) {
      out.Inline("  - ", "id", node.Id);
      out.Inline("    ", "typeId", node.TypeId);
      if (node.Parameters && !node.Parameters->empty()) {
        out.Line("    parameters:");
        // Depth 3 puts the names at six spaces, two deeper than the "parameters:" line above them.
        for (const auto& [name, value] : *node.Parameters) out.Blockable(3, name, value);
      } else {
        out.Line("    parameters: {}");
      }
      // A node without ui data gets the default coordinates, so the ui section is present for each
      // node.
      const UiDto ui = node.Ui.value_or(UiDto{});
      out.Line("    ui:");
      out.Raw("      ", "x", Number(node.Id, ui.X));
      // Raw writes this key bare; Inline would quote it, because "y" is a reserved word.
      out.Raw("      ", "y", Number(node.Id, ui.Y));
    }
  } else {
    out.Line("nodes: []");
  }

  if (dto.Connections && !dto.Connections->empty()) {
    out.Line("connections:");
    for (const ConnectionDto& connection : *dto.Connections) {
      out.Inline("  - ", "id", connection.Id);
      out.Inline("    ", "fromNode", connection.FromNode);
      out.Inline("    ", "fromPort", connection.FromPort);
      out.Inline("    ", "toNode", connection.ToNode);
      out.Inline("    ", "toPort", connection.ToPort);
      if (connection.Capacity) out.Raw("    ", "capacity", std::to_string(*connection.Capacity));
    }
  } else {
    out.Line("connections: []");
  }

  // The size is in bytes, and a text of exactly the limit passes.
  if (out.Text().size() > kMaxFlowTextBytes) throw FlowErrors::DocumentTooLarge();
  return std::move(out.Text());
}

}  // namespace quorb
