// Flow documents to file text and back.
#include "core/serialization/GraphSerializer.h"

#include "core/graph/FlowFormatException.h"
#include "core/serialization/FlowDocumentAssembler.h"
#include "core/serialization/FlowFormatDetector.h"
#include "core/serialization/JsonFlowCodec.h"
#include "core/serialization/yaml/YamlFlowReader.h"
#include "core/serialization/yaml/YamlFlowWriter.h"

namespace quorb {

namespace {
// Both directions pass through a FlowDto: the assembler converts between document and record, and
// the codec of the chosen syntax between record and text. Writing picks the codec from the
// document's Format; reading detects it and stores it in the result, so a file keeps its syntax
// when saved again.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
}  // namespace

std::string GraphSerializer::Serialize(const FlowDocument& document) const {
  const FlowDto dto = FlowDocumentAssembler::ToDto(document);
  return document.Format == FlowFormat::Json ? JsonFlowCodec::Write(dto) : YamlFlowWriter::Write(dto);
}

FlowDocument GraphSerializer::Deserialize(std::string_view text,
                                          std::shared_ptr<const INodeDefinitionProvider> definitions) const {
  // Dropped before either reader runs, because the JSON reader refuses a byte order mark.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  const FlowFormat format = FlowFormatDetector::Detect(text);
  std::optional<FlowDto> dto;
  if (format == FlowFormat::Yaml) dto = YamlFlowReader::Read(text);
  else dto = JsonFlowCodec::Read(text);
  // Only the YAML branch can arrive here without a record; the JSON codec returns one or throws.
  if (!dto) throw FlowFormatException("document is empty.");
  FlowDocument document = FlowDocumentAssembler::ToDocument(*dto, std::move(definitions));
  document.Format = format;
  return document;
}

}  // namespace quorb
