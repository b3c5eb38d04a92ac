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
  void* (*service_get_sync)(int flags, void* cancellable, void** error);
  void* (*collection_for_alias_sync)(void* service, const char* alias, int flags, void* cancellable, void** error);
  int (*collection_get_locked)(void* collection);
  int (*service_unlock_sync)(void* service, void* objects, void* cancellable, void** unlocked, void** error);
  char* (*create_collection_path_sync)(void* service, void* properties, const char* alias, int flags,
                                       void* cancellable, void** error);
  void* (*variant_new_string)(const char* text);
  void* (*variant_ref_sink)(void* value);
  void (*variant_unref)(void* value);
  void* (*list_append)(void* list, void* data);
  void (*list_free)(void* list);
};

namespace {

constexpr const char* kGObjectLibrary = "libgobject-2.0.so.0";
constexpr const char* kAttributeName = "store";
constexpr int kSearchAll = 1 << 1;  // SECRET_SEARCH_ALL: locked items too, secrets not loaded
constexpr const char* kDefaultAlias = "default";
constexpr const char* kLabelProperty = "org.freedesktop.Secret.Collection.Label";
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
                     Bind(gobject, "g_object_unref", api->object_unref) &&
                     Bind(secret, "secret_service_get_sync", api->service_get_sync) &&
                     Bind(secret, "secret_collection_for_alias_sync", api->collection_for_alias_sync) &&
                     Bind(secret, "secret_collection_get_locked", api->collection_get_locked) &&
                     Bind(secret, "secret_service_unlock_sync", api->service_unlock_sync) &&
                     Bind(secret, "secret_service_create_collection_dbus_path_sync",
                          api->create_collection_path_sync) &&
                     Bind(glib, "g_variant_new_string", api->variant_new_string) &&
                     Bind(glib, "g_variant_ref_sink", api->variant_ref_sink) &&
                     Bind(glib, "g_variant_unref", api->variant_unref) &&
                     Bind(glib, "g_list_append", api->list_append) && Bind(glib, "g_list_free", api->list_free);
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

// Holds one reference to a library object and drops it when it goes.
class ObjectRef {
public:
  ObjectRef(const LibSecretNative::Api& api, void* object) : api_(api), object_(object) {}
  ~ObjectRef() {
    if (object_ != nullptr) api_.object_unref(object_);
  }
  ObjectRef(const ObjectRef&) = delete;
  ObjectRef& operator=(const ObjectRef&) = delete;

  void* Get() const noexcept { return object_; }

private:
  const LibSecretNative::Api& api_;
  void* object_;
};

// The service and its default collection (null when there is none). Never prompts.
struct DefaultCollectionRefs {
  std::unique_ptr<ObjectRef> service;
  std::unique_ptr<ObjectRef> collection;
};

DefaultCollectionRefs FindDefaultCollection(const LibSecretNative::Api& api) {
  DefaultCollectionRefs refs;
  void* error = nullptr;
  refs.service = std::make_unique<ObjectRef>(api, api.service_get_sync(0, nullptr, &error));
  ThrowIfError(api, error, "service");
  if (refs.service->Get() == nullptr) throw LibSecretNativeException("libsecret service failed: no service");
  refs.collection = std::make_unique<ObjectRef>(
      api, api.collection_for_alias_sync(refs.service->Get(), kDefaultAlias, 0, nullptr, &error));
  ThrowIfError(api, error, "collection");
  return refs;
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

DefaultCollectionState LibSecretNative::DefaultCollection() {
  const Api& api = Require(api_);
  const DefaultCollectionRefs refs = FindDefaultCollection(api);
  if (refs.collection->Get() == nullptr) return DefaultCollectionState::Missing;
  return api.collection_get_locked(refs.collection->Get()) != 0 ? DefaultCollectionState::Locked
                                                                 : DefaultCollectionState::Unlocked;
}

bool LibSecretNative::OpenDefaultCollection(bool create) {
  const Api& api = Require(api_);
  const DefaultCollectionRefs refs = FindDefaultCollection(api);
  void* error = nullptr;
  if (refs.collection->Get() == nullptr) {
    if (!create) return false;
    // Where the service has no keyring yet it asks the person to choose its password. A dismissed prompt
    // leaves the path of no object ("/"); only the path tells it from a failure.
    void* properties = api.hash_table_new_full(api.str_hash, api.str_equal, nullptr, api.variant_unref);
    if (properties == nullptr) {
      throw std::bad_alloc();
    }
    api.hash_table_insert(properties, const_cast<char*>(kLabelProperty),
                          api.variant_ref_sink(api.variant_new_string(kNewCollectionLabel)));
    char* path = api.create_collection_path_sync(refs.service->Get(), properties, kDefaultAlias, 0, nullptr, &error);
    api.hash_table_unref(properties);
    const bool created = path != nullptr && std::strcmp(path, "/") != 0;
    api.free(path);
    ThrowIfError(api, error, "create");
    return created;
  }
  if (api.collection_get_locked(refs.collection->Get()) == 0) return true;
  void* objects = api.list_append(nullptr, refs.collection->Get());
  const int unlocked = api.service_unlock_sync(refs.service->Get(), objects, nullptr, nullptr, &error);
  api.list_free(objects);
  ThrowIfError(api, error, "unlock");
  return unlocked > 0;
}

}  // namespace quorb
