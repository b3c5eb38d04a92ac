// Writing the runner's result and failure documents.
#include "cli/RunnerDocuments.h"

#include "core/common/UnicodeText.h"
#include "core/serialization/CanonicalResultJson.h"
#include "core/serialization/json/JsonWriter.h"

namespace quorb {

std::string RunnerDocuments::Failure(std::string_view error, const std::optional<std::string>& failedNodeId) {
  json::JsonWriter writer;
  writer.StartObject();
  writer.PropertyName("error");
  writer.String(ToValidUtf8(error));
  // Without a node the member is left out, not written as null.
  if (failedNodeId) {
    writer.PropertyName("failedNodeId");
    writer.String(ToValidUtf8(*failedNodeId));
  }
  writer.EndObject();
  return writer.TakeText();
}

std::string RunnerDocuments::Of(const ExecutionResult& result) {
  // Tested before HasResult, so a failed run gives the failure object even if it carries a result.
  if (result.Status == ExecutionStatus::Failed) return Failure(result.Error.value_or("Run failed."), result.FailedNodeId);
  // A missing result becomes the JSON value null, so there is still one value to print.
  if (!result.HasResult) return "null";
  return CanonicalResultJson::Serialize(result.Result, false);
}

}  // namespace quorb
