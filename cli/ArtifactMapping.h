// Mapping the runner's standard input to the values of the flow's declared artifacts.
#pragma once

#include "core/abstractions/PortDescriptor.h"
#include "core/execution/FlowInvocation.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorb {

class ArtifactMapping {
public:
  // The failure text of an input that must be a JSON object and is not.
  static constexpr const char* kNotAnObject =
      "flow input must be a JSON object whose members are the flow's artifacts";

  // Invocation on success; otherwise Error.
  struct Outcome {
    std::optional<FlowInvocation> Invocation;
    std::string Error;
  };

  ArtifactMapping() = delete;

  // The invocation `input` stands for, given the output ports of the flow's flow.input node (`artifacts`;
  // null when the flow has none):
  // - a blank input supplies nothing;
  // - a flow without flow.input is given the text as one artifact (the engine refuses it with its own text);
  // - with exactly one artifact, unless the input is a non-empty JSON object whose member names are all
  //   declared, the whole text is that artifact's value: for a Json artifact the parsed JSON when the text is
  //   JSON (one byte-order mark and surrounding white space allowed), else the text;
  // - otherwise the input must be a JSON object, and each member is the artifact of its name: a Json (or
  //   undeclared) artifact takes the member's JSON value, any other kind a string's content or the member's
  //   JSON text; a repeated name keeps its last member. Unknown names are passed on for the engine to refuse.
  // Thread-safe.
  static Outcome Map(std::string_view input, const std::vector<PortDescriptor>* artifacts);
};

}  // namespace quorb
