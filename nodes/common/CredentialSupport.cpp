// Resolving a node's credential reference and redacting known secrets.
#include "nodes/common/CredentialSupport.h"

#include "core/common/Error.h"

#include <algorithm>

namespace quorb {

CredentialSupport::KeyResult CredentialSupport::TryResolveKey(ICredentialStore& credentials,
                                                              std::string_view reference) {
  try {
    return KeyResult{true, credentials.Resolve(reference), std::string()};
  } catch (const CredentialNotFoundException& e) {
    return KeyResult{false, std::nullopt, e.what()};
  } catch (const InvalidArgumentError&) {
    return KeyResult{false, std::nullopt, "credentialRef is not a usable credential name"};
  }
}

std::string CredentialSupport::Redact(std::string_view text, std::optional<std::string_view> secret) {
  if (!secret || secret->empty()) {
    return std::string(text);
  }
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(*secret); at != std::string_view::npos; at = text.find(*secret, from)) {
    out.append(text.substr(from, at - from));
    out.append("***");
    from = at + secret->size();
  }
  out.append(text.substr(from));
  return out;
}

std::string CredentialSupport::Redact(std::string_view text, const std::vector<std::string>& secrets) {
  std::vector<const std::string*> ordered;
  for (const std::string& secret : secrets) {
    ordered.push_back(&secret);
  }
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const std::string* a, const std::string* b) { return a->size() > b->size(); });
  std::string out(text);
  for (const std::string* secret : ordered) {
    out = Redact(out, std::optional<std::string_view>(*secret));
  }
  return out;
}

}  // namespace quorb
