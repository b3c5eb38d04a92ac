// The binding to the desktop secret service library, loaded by name at run time.
#pragma once

#include "core/common/Error.h"

#include <memory>
#include <optional>
#include <string>

namespace quorb {

// A failure reported by the secret service library; carries only its message.
class LibSecretNativeException : public Error {
public:
  using Error::Error;
};

// Where the store's item is written: the service's default collection (keyring), as it stands.
enum class DefaultCollectionState { Unlocked, Locked, Missing };

// The few secret service operations the store needs, on the one item selected by the store's attribute.
class ILibSecretNative {
public:
  virtual ~ILibSecretNative() = default;

  // Whether the libraries were found; when false no other operation may be called. Thread-safe.
  virtual bool IsAvailable() const noexcept = 0;

  // The item's secret, or nothing when there is no readable item. Throws LibSecretNativeException. Blocks on
  // the service. Thread-safe.
  virtual std::optional<std::string> Lookup() = 0;

  // Whether an item exists at all, readable or not (a locked collection hides its secrets from Lookup).
  // Throws LibSecretNativeException. Blocks on the service. Thread-safe.
  virtual bool Exists() = 0;

  // Creates or replaces the item in `collection` (nothing: the default collection). Throws
  // LibSecretNativeException. Blocks on the service. Thread-safe.
  virtual void StoreCore(const std::optional<std::string>& collection, const std::string& secret) = 0;

  // Deletes the item; an absent item is not an error. Throws LibSecretNativeException. Blocks on the service.
  // Thread-safe.
  virtual void Clear() = 0;

  // Whether the default collection exists and is unlocked. Never prompts. Throws LibSecretNativeException.
  // Blocks on the service. Thread-safe.
  virtual DefaultCollectionState DefaultCollection() = 0;

  // Unlocks the default collection, or creates it when it is missing and `create` is set, through the
  // service's own prompt (a password to type, or to choose for a new keyring), and waits as long as the person
  // takes. True when the collection is then open; false when the person dismissed the prompt (or, without
  // `create`, when there is no collection). Throws LibSecretNativeException. Blocks on the service and on the
  // person. Thread-safe.
  virtual bool OpenDefaultCollection(bool create) = 0;
};

// The binding over the system's libsecret and GLib, opened with dlopen by their sonames; nothing of them is
// needed at build time. Availability is decided once, at construction; the libraries stay loaded and the
// schema lives as long as the process, so calls still running on other threads never lose them.
class LibSecretNative final : public ILibSecretNative {
public:
  static constexpr const char* kSecretLibrary = "libsecret-1.so.0";
  static constexpr const char* kGLibLibrary = "libglib-2.0.so.0";
  // The schema the store's item is filed under; fixed, so every build finds the items of earlier ones.
  static constexpr const char* kSchemaName = "org.quorb.SecretStore";
  static constexpr const char* kItemLabel = "Quorb secrets";

  // Probes the libraries and, when they are present, prepares the schema for items whose attribute "store"
  // has `attributeValue`. The library names can be replaced (tests use a missing one). Thread-safe.
  explicit LibSecretNative(std::string attributeValue, std::string secretLibrary = kSecretLibrary,
                           std::string glibLibrary = kGLibLibrary);
  ~LibSecretNative() override;

  LibSecretNative(const LibSecretNative&) = delete;
  LibSecretNative& operator=(const LibSecretNative&) = delete;

  // Whether both libraries open and export every function the binding calls. Thread-safe.
  static bool Probe(const std::string& secretLibrary = kSecretLibrary,
                    const std::string& glibLibrary = kGLibLibrary);

  bool IsAvailable() const noexcept override { return api_ != nullptr; }
  std::optional<std::string> Lookup() override;
  bool Exists() override;
  void StoreCore(const std::optional<std::string>& collection, const std::string& secret) override;
  void Clear() override;
  DefaultCollectionState DefaultCollection() override;
  bool OpenDefaultCollection(bool create) override;

  // The label of a default collection this binding creates (the service's own name for it).
  static constexpr const char* kNewCollectionLabel = "Default keyring";

  struct Api;

private:
  class Attributes;

  std::string attributeValue_;
  std::unique_ptr<const Api> api_;  // null when unavailable
  const void* schema_ = nullptr;    // the process-lifetime schema block
};

}  // namespace quorb
