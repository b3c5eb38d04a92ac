// ParameterEditorResolver: which kind of wizard field edits a parameter.
#pragma once

#include "core/abstractions/ParameterDescriptor.h"

namespace quorb::editor {

// The editor kind of a parameter: its own when it names one; for Auto, by the kind of value it holds.
class ParameterEditorResolver {
public:
  // The parameter's Editor when not Auto; for Auto, Multiline for Json, Path for Path, Text otherwise.
  // Choices, names and the other members play no part. Thread-safe.
  static ParameterEditor Resolve(const ParameterDescriptor& parameter) noexcept;
};

}  // namespace quorb::editor
