// WizardFieldFactory: the wizard field that edits a parameter, chosen by its editor kind.
#pragma once

#ifndef Q_MOC_RUN
#include "core/abstractions/ParameterDescriptor.h"
#include "editor/WizardFieldViewModel.h"
#endif

#include <memory>
#include <string>
#include <vector>

namespace quorb::editor {

class WizardFieldFactory {
public:
  // The field for `parameter` starting at `value` (each kind applies its own defaults). `request` asks for a
  // file (null: Browse finds nothing); `connected` (the input ports with a connection) reaches only the
  // port-count field. A kind outside the list gets a text field. UI thread only.
  static std::shared_ptr<WizardFieldViewModel> Create(const ParameterDescriptor& parameter,
                                                      WizardFieldViewModel::Text value, FileRequest request,
                                                      const std::vector<std::string>& connected);
};

}  // namespace quorb::editor
