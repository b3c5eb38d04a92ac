// The binding to the desktop secret service library, loaded by name at run time.
#include "secrets/LibSecretNative.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include <dlfcn.h>

namespace quorb {

// The library's C interface, declared here so that nothing of it is needed at build time. The types are the
// C types behind the library's typedefs (gboolean is int, guint is unsigned int, pointers are pointers).
struct LibSecretNative::Api {
  using HashFn = unsigned int (*)(const void*);
  using EqualFn = int (*)(const void*, const void*);
  using DestroyFn = void (*)(void*);

  char* (*lookupv_sync)(const void* schema, void* attributes, void* cancellable, void** error);
  int (*storev_sync)(const void* schema, void* attributes, const char* collection, const char* label,
                     const char* password, void* cancellable, void** error);
  int (*clearv_sync)(const void* schema, void* attributes, void* cancellable, void** error);
  void (*password_free)(char* password);
  void* (*searchv_sync)(const void* schema, void* attributes, int flags, void* cancellable, void** error);
  void* (*hash_table_new_full)(HashFn hash, EqualFn equal, DestroyFn keyDestroy, DestroyFn valueDestroy);
  int (*hash_table_insert)(void* table, void* key, void* value);
  void (*hash_table_unref)(void* table);
  char* (*strdup)(const char* text);
  void (*free)(void* memory);
  void (*error_free)(void* error);
  HashFn str_hash;
  EqualFn str_equal;
  void (*list_free_full)(void* list, DestroyFn destroy);
  DestroyFn object_unref;
};

namespace {

constexpr const char* kGObjectLibrary = "libgobject-2.0.so.0";
constexpr const char* kAttributeName = "store";
constexpr int kSearchAll = 1 << 1;  // SECRET_SEARCH_ALL: locked items too, secrets not loaded
constexpr std::size_t kSchemaBlockSize = 1024;

template <class Fn>
bool Bind(void* library, const char* name, Fn& target) {
  void* symbol = ::dlsym(library, name);
  if (symbol == nullptr) {
    return false;
  }
  target = reinterpret_cast<Fn>(symbol);
  return true;
}

// Opens the libraries (they stay loaded) and binds every function, in a fixed order; null when any is missing.
std::unique_ptr<LibSecretNative::Api> Load(const std::string& secretLibrary, const std::string& glibLibrary) {
  void* secret = ::dlopen(secretLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (secret == nullptr) {
    return nullptr;
  }
  void* glib = ::dlopen(glibLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (glib == nullptr) {
    return nullptr;
  }
  void* gobject = ::dlopen(kGObjectLibrary, RTLD_NOW | RTLD_LOCAL);
  if (gobject == nullptr) {
    return nullptr;
  }
  auto api = std::make_unique<LibSecretNative::Api>();
  const bool bound = Bind(secret, "secret_password_lookupv_sync", api->lookupv_sync) &&
                     Bind(secret, "secret_password_storev_sync", api->storev_sync) &&
                     Bind(secret, "secret_password_clearv_sync", api->clearv_sync) &&
                     Bind(secret, "secret_password_free", api->password_free) &&
                     Bind(secret, "secret_password_searchv_sync", api->searchv_sync) &&
                     Bind(glib, "g_hash_table_new_full", api->hash_table_new_full) &&
                     Bind(glib, "g_hash_table_insert", api->hash_table_insert) &&
                     Bind(glib, "g_hash_table_unref", api->hash_table_unref) &&
                     Bind(glib, "g_strdup", api->strdup) && Bind(glib, "g_free", api->free) &&
                     Bind(glib, "g_error_free", api->error_free) && Bind(glib, "g_str_hash", api->str_hash) &&
                     Bind(glib, "g_str_equal", api->str_equal) &&
                     Bind(glib, "g_list_free_full", api->list_free_full) &&
                     Bind(gobject, "g_object_unref", api->object_unref);
  if (!bound) {
    return nullptr;
  }
  return api;
}

// The library's schema structure, laid out by hand: the name's address at 0, flags (0) at 8, the first
// attribute's name at 16 and type (0, string) at 24; the zeros after it end the attribute list. One block for
// the process, never freed: the library may keep the address while a call on another thread still runs.
const void* SchemaBlock() {
  static const void* const block = [] {
    auto* bytes = static_cast<unsigned char*>(::operator new(kSchemaBlockSize));
    std::memset(bytes, 0, kSchemaBlockSize);
    const char* name = LibSecretNative::kSchemaName;
    const char* attribute = kAttributeName;
    std::memcpy(bytes + 0, &name, sizeof name);
    std::memcpy(bytes + 16, &attribute, sizeof attribute);
    return static_cast<const void*>(bytes);
  }();
  return block;
}

// Reads the message of a GError (a pointer at offset 8) and frees the error; then throws.
void ThrowIfError(const LibSecretNative::Api& api, void* error, const char* operation) {
  if (error == nullptr) {
    return;
  }
  const char* text = nullptr;
  std::memcpy(&text, static_cast<const unsigned char*>(error) + 8, sizeof text);
  std::string message = text != nullptr ? text : "unknown";
  api.error_free(error);
  throw LibSecretNativeException("libsecret " + std::string(operation) + " failed: " + message);
}

// Guards every service call: an unavailable binding never calls into the library.
const LibSecretNative::Api& Require(const std::unique_ptr<const LibSecretNative::Api>& api) {
  if (!api) {
    throw LibSecretNativeException("libsecret is not available");
  }
  return *api;
}

}  // namespace

// The attribute table of one call: keys and values are GLib copies freed with the table.
class LibSecretNative::Attributes {
public:
  Attributes(const Api& api, const std::string& value) : api_(api) {
    table_ = api.hash_table_new_full(api.str_hash, api.str_equal, api.free, api.free);
    if (table_ == nullptr) {
      throw std::bad_alloc();
    }
    api.hash_table_insert(table_, GStr(kAttributeName), GStr(value.c_str()));
  }
  ~Attributes() { api_.hash_table_unref(table_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;

  void* Get() const noexcept { return table_; }

private:
  char* GStr(const char* text) const { return api_.strdup(text); }

  const Api& api_;
  void* table_ = nullptr;
};

LibSecretNative::LibSecretNative(std::string attributeValue, std::string secretLibrary, std::string glibLibrary)
    : attributeValue_(std::move(attributeValue)), api_(Load(secretLibrary, glibLibrary)) {
  if (api_) {
    schema_ = SchemaBlock();
  }
}

LibSecretNative::~LibSecretNative() = default;

bool LibSecretNative::Probe(const std::string& secretLibrary, const std::string& glibLibrary) {
  return Load(secretLibrary, glibLibrary) != nullptr;
}

std::optional<std::string> LibSecretNative::Lookup() {
  const Api& api = Require(api_);
  const Attributes attributes(api, attributeValue_);
  void* error = nullptr;
  char* secret = api.lookupv_sync(schema_, attributes.Get(), nullptr, &error);
  if (secret == nullptr) {
    ThrowIfError(api, error, "lookup");
    return std::nullopt;
  }
  std::optional<std::string> text;
  try {
    text.emplace(secret);
  } catch (...) {
    api.password_free(secret);
    throw;
  }
  api.password_free(secret);  // wipes the library's copy
  if (error != nullptr) {
    api.error_free(error);
  }
  return text;
}

bool LibSecretNative::Exists() {
  const Api& api = Require(api_);
  const Attributes attributes(api, attributeValue_);
  void* error = nullptr;
  void* items = api.searchv_sync(schema_, attributes.Get(), kSearchAll, nullptr, &error);
  const bool found = items != nullptr;
  if (items != nullptr) {
    api.list_free_full(items, api.object_unref);
  }
  ThrowIfError(api, error, "search");
  return found;
}

void LibSecretNative::StoreCore(const std::optional<std::string>& collection, const std::string& secret) {
  const Api& api = Require(api_);
  const Attributes attributes(api, attributeValue_);
  void* error = nullptr;
  const int stored = api.storev_sync(schema_, attributes.Get(), collection ? collection->c_str() : nullptr,
                                       kItemLabel, secret.c_str(), nullptr, &error);
  ThrowIfError(api, error, "store");
  if (stored == 0) {
    throw LibSecretNativeException("secret_password_storev_sync returned false");
  }
}

void LibSecretNative::Clear() {
  const Api& api = Require(api_);
  const Attributes attributes(api, attributeValue_);
  void* error = nullptr;
  (void)api.clearv_sync(schema_, attributes.Get(), nullptr, &error);
  ThrowIfError(api, error, "clear");
}

}  // namespace quorb
