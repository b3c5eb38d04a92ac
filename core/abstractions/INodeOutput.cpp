// The sink that discards live output.
#include "core/abstractions/INodeOutput.h"

namespace quorb {

namespace {

class DiscardingOutput final : public INodeOutput {
public:
  void Write(OutputStream, std::string_view) override {}
};

}  // namespace

const std::shared_ptr<INodeOutput>& NodeOutput::NoOutput() {
  static const std::shared_ptr<INodeOutput> sink = std::make_shared<DiscardingOutput>();
  return sink;
}

}  // namespace quorb
