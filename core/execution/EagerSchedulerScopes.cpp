// EagerScheduler scopes: scope markers on outputs, adopting opened scopes, closes on their own tasks.
#include "core/execution/EagerScheduler.h"

#include "core/abstractions/ReservedKeys.h"

#include <utility>

namespace quorb {

NodeResult EagerScheduler::TransformOutputs(const NodeResult& result, const MetadataTransform& transform) {
  NodeResult transformed;
  transformed.Status = result.Status;
  transformed.Error = result.Error;
  transformed.ScopeOp = result.ScopeOp;
  transformed.Warnings = result.Warnings;
  for (const auto& [port, messages] : result.Outputs) {
    std::vector<Message> mapped;
    mapped.reserve(messages.size());
    for (const Message& message : messages) mapped.push_back(Message{message.Payload, transform(message.Metadata)});
    transformed.Outputs.emplace_hint(transformed.Outputs.end(), port, std::move(mapped));
  }
  return transformed;
}

NodeResult EagerScheduler::StampScopeMarker(const NodeResult& result, const ScopeMarker& marker) {
  const std::string key = ReservedKeys::ScopeKey(marker.ScopeId);
  return TransformOutputs(result, [&](const MessageMetadata& metadata) { return metadata.With(key, marker); });
}

NodeResult EagerScheduler::StripScopeMarker(const NodeResult& result, std::string_view scopeId) {
  const std::string key = ReservedKeys::ScopeKey(scopeId);
  return TransformOutputs(result, [&](const MessageMetadata& metadata) { return metadata.Without(key); });
}

void EagerScheduler::AdoptScope(ScopeOp::Open& open) {
  scopeLedger_.Push(ScopeEntry{open.Marker.ScopeId, MakeScopeFinalizer(open)});
  // From here the ledger's teardown owns the handle: dropping the result no longer releases it.
  open.OwnsHandle = false;
}

void EagerScheduler::CloseScope(const std::string& scopeId) {
  Emit(ScopeTeardownStarted{scopeId, "close"});
  std::future<ScopeTeardownResult> teardown;
  try {
    const ScopeEntry entry = scopeLedger_.PopTop(scopeId);
    // Teardowns get a token nobody can stop: a cancelled run still ends its scopes' resources.
    try {
      teardown = pool_.Submit([entry] { return ScopeLedger::RunFinalizerAsync(entry, std::stop_token()); });
    } catch (...) {
      // Without a pool the teardown runs when the end of the run waits for it.
      teardown = std::async(std::launch::deferred,
                            [entry] { return ScopeLedger::RunFinalizerAsync(entry, std::stop_token()); });
    }
  } catch (...) {
    // A nesting error ends the run when the pending teardowns are awaited.
    std::promise<ScopeTeardownResult> failed;
    failed.set_exception(std::current_exception());
    teardown = failed.get_future();
  }
  pendingTeardowns_.push_back(std::move(teardown));
}

}  // namespace quorb
