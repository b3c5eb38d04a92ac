// The service that turns a credential name written in a flow into its secret value.
#pragma once

#include "core/common/Error.h"

#include <string>
#include <string_view>
#include <utility>

namespace quorb {

// A credential found neither in the environment nor in the secret store.
class CredentialNotFoundException : public Error {
public:
  CredentialNotFoundException(std::string name, std::string variableName)
      : Error("credential '" + name + "' not found: set environment variable " + variableName +
              " or add it via Settings \u2192 Secrets"),
        name_(std::move(name)),
        variableName_(std::move(variableName)) {}

  // The credential name as written. Thread-safe.
  const std::string& Name() const noexcept { return name_; }
  // The environment variable that would have supplied it. Thread-safe.
  const std::string& VariableName() const noexcept { return variableName_; }

private:
  std::string name_;
  std::string variableName_;
};

// Resolves credential names for nodes; where a secret came from stays hidden from them.
class ICredentialStore {
public:
  virtual ~ICredentialStore() = default;

  // The secret for `name`. Throws CredentialNotFoundException when it is found nowhere, InvalidArgumentError
  // for an unusable name (blank, or without any ASCII letter or digit), and the secret store's own error when
  // its item cannot be read. Thread-safe.
  virtual std::string Resolve(std::string_view name) = 0;
};

}  // namespace quorb
