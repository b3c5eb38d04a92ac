// Class-wide settings of the cutting line.
#pragma once

namespace quorb::canvas {

class CuttingLine {
public:
  // Whether the editor's cancel gesture may cancel a cut. Changeable at run time.
  static inline bool AllowCutCancel = true;
};

}  // namespace quorb::canvas
