// Correlation: construction from frames and messages, derivation, equality and text form.
#include "core/dataflow/Correlation.h"

#include "core/abstractions/HashCombine.h"
#include "core/abstractions/Message.h"
#include "core/abstractions/ReservedKeys.h"
#include "core/common/Ordinal.h"

#include <algorithm>

namespace quorb {

namespace {

// Builds immutable correlations from frames or message metadata, derives changed copies, and
// compares and prints them. New shared state is made in one place, Of, which sorts the frames,
// hashes them and turns an empty result into the root; FromMessage and the deriving methods finish
// there or hand back an existing handle. The root has a null state pointer, so the accessors fall
// back to shared empty constants. Matches walks a message's metadata directly, answering equality
// questions without building a correlation.
const std::vector<Correlation::Frame> kNoFrames;
// Parts returns a reference, so the root needs an empty optional that outlives the call.
const std::optional<PartsFrame> kNoParts;

}  // namespace

const Correlation& Correlation::Root() noexcept {
  // Its state pointer stays null, so it shares its identity with every default-constructed
  // correlation.
  static const Correlation root;
  return root;
}

Correlation Correlation::Of(std::vector<Frame> frames, std::optional<PartsFrame> parts) {
  // Keeps the rule IsRoot relies on: a null state pointer means no frames and no parts, and
  // allocated state holds at least one of them.
  if (frames.empty() && !parts) return Root();
  // A stable insertion sort: there are a handful of frames at most, and std::stable_sort would allocate a buffer.
  for (std::size_t i = 1; i < frames.size(); ++i) {
    // The strict comparison stops at an equal key, which keeps the sort stable. Keys b, a, c
    // become a, b, c with one swap at i = 1 and none at i = 2.
    for (std::size_t j = i; j > 0 && OrdinalLessThan(frames[j].first, frames[j - 1].first); --j) {
      std::swap(frames[j], frames[j - 1]);
    }
  }
  auto data = std::make_shared<Data>();
  std::size_t hash = 0;
  // Hashing follows the sort, so the same frames given in another order produce the same hash. It
  // must also come before the moves below, which empty the sources.
  for (const auto& [key, frame] : frames) {
    HashCombine(hash, key);
    HashCombine(hash, frame);
  }
  if (parts) HashCombine(hash, *parts);
  data->frames = std::move(frames);
  data->parts = std::move(parts);
  data->hash = hash;
  return Correlation(std::move(data));
}

Correlation Correlation::FromMessage(const Message& message) {
  const auto& entries = message.Metadata.Entries();
  if (entries.empty()) return Root();
  std::vector<Frame> frames;
  std::optional<PartsFrame> parts;
  for (const auto& [key, value] : entries) {
    if (key.starts_with(ReservedKeys::kLoopPrefix)) {
      if (const auto* frame = std::get_if<LoopFrame>(&value)) {
        frames.emplace_back(key.substr(ReservedKeys::kLoopPrefix.size()), *frame);
      }
    } else if (key == ReservedKeys::kParts) {
      if (const auto* partsFrame = std::get_if<PartsFrame>(&value)) parts = *partsFrame;
    }
  }
  // Metadata order does not matter here, because Of sorts the frames.
  return Of(std::move(frames), std::move(parts));
}

bool Correlation::IsRootWithout(const Message& message, std::string_view key) noexcept {
  for (const auto& [name, value] : message.Metadata.Entries()) {
    if (name.starts_with(ReservedKeys::kLoopPrefix)) {
      if (std::holds_alternative<LoopFrame>(value) && name.substr(ReservedKeys::kLoopPrefix.size()) != key) {
        return false;
      }
    } else if (name == ReservedKeys::kParts && std::holds_alternative<PartsFrame>(value)) {
      // Parts block the root whatever the key is, since WithoutSelf removes only a loop frame.
      return false;
    }
  }
  return true;
}

namespace {

// Whether the message's correlation, without the frame under `skip` when there is one, equals `correlation`.
bool Matches(const Message& message, const std::string_view* skip, const Correlation& correlation) noexcept {
  const std::vector<Correlation::Frame>& frames = correlation.Frames();
  std::size_t matched = 0;
  const PartsFrame* parts = nullptr;
  // Metadata keys are unique, so every frame of the message found among the correlation's, and as many of
  // them, makes the two frame sets equal.
  for (const auto& [name, value] : message.Metadata.Entries()) {
    if (name.starts_with(ReservedKeys::kLoopPrefix)) {
      const auto* frame = std::get_if<LoopFrame>(&value);
      if (frame == nullptr) continue;
      const std::string_view frameKey = std::string_view(name).substr(ReservedKeys::kLoopPrefix.size());
      if (skip != nullptr && frameKey == *skip) continue;
      const auto found = std::find_if(frames.begin(), frames.end(),
                                      [frameKey](const Correlation::Frame& entry) { return entry.first == frameKey; });
      if (found == frames.end() || !(found->second == *frame)) return false;
      ++matched;
    } else if (name == ReservedKeys::kParts) {
      if (const auto* partsFrame = std::get_if<PartsFrame>(&value)) parts = partsFrame;
    }
  }
  // Every counted frame was found in the correlation, so a smaller count means the correlation has
  // a frame the message lacks: frames a and b against a message with only a gives 1 against 2.
  if (matched != frames.size()) return false;
  const std::optional<PartsFrame>& own = correlation.Parts();
  if (parts == nullptr) return !own.has_value();
  return own.has_value() && *own == *parts;
}

}  // namespace

bool Correlation::MessageMatches(const Message& message, const Correlation& correlation) noexcept {
  return Matches(message, nullptr, correlation);
}

bool Correlation::MessageMatchesWithout(const Message& message, std::string_view key,
                                        const Correlation& correlation) noexcept {
  return Matches(message, &key, correlation);
}

Correlation Correlation::FromMessage(const Message& message, const Correlation& likely) {
  // Returning the given handle avoids an allocation and lets a later comparison with it succeed on
  // the pointer alone.
  if (MessageMatches(message, likely)) return likely;
  return FromMessage(message);
}

const std::vector<Correlation::Frame>& Correlation::Frames() const noexcept {
  return data_ ? data_->frames : kNoFrames;
}

const std::optional<PartsFrame>& Correlation::Parts() const noexcept { return data_ ? data_->parts : kNoParts; }


std::optional<LoopFrame> Correlation::TryGetFrame(std::string_view key) const {
  for (const auto& [frameKey, frame] : Frames()) {
    if (frameKey == key) return frame;
  }
  return std::nullopt;
}

bool Correlation::HasFrame(std::string_view key) const noexcept {
  for (const auto& entry : Frames()) {
    if (entry.first == key) return true;
  }
  return false;
}

Correlation Correlation::With(std::string key, LoopFrame frame) const {
  std::vector<Frame> frames;
  frames.reserve(Frames().size() + 1);
  for (const auto& entry : Frames()) {
    if (entry.first != key) frames.push_back(entry);
  }
  // The key is moved only after the loop has compared against it. Appending at the end is enough,
  // as Of restores the order.
  frames.emplace_back(std::move(key), std::move(frame));
  return Of(std::move(frames), Parts());
}

Correlation Correlation::WithoutSelf(std::string_view key) const {
  if (IsRoot()) return *this;
  const auto& current = Frames();
  const bool present =
      std::any_of(current.begin(), current.end(), [key](const Frame& entry) { return entry.first == key; });
  if (!present) return *this;
  std::vector<Frame> frames;
  // The presence check above guarantees at least one frame; with parts alone, the size minus one
  // would wrap around.
  frames.reserve(current.size() - 1);
  for (const auto& entry : current) {
    if (entry.first != key) frames.push_back(entry);
  }
  return Of(std::move(frames), Parts());
}

Correlation Correlation::RestrictWhere(const std::function<bool(const std::string&)>& keep) const {
  if (IsRoot()) return *this;
  std::vector<Frame> frames;
  for (const auto& entry : Frames()) {
    if (keep(entry.first)) frames.push_back(entry);
  }
  // When no frame is kept, dropping the parts as well makes this the root.
  return Of(std::move(frames), std::nullopt);
}

std::string Correlation::ToString() const {
  if (IsRoot()) return "none";
  std::string text;
  bool first = true;
  for (const auto& [key, frame] : Frames()) {
    if (!first) text += ',';
    first = false;
    text += key;
    text += ':';
    text += frame.InstanceId;
    text += '#';
    text += std::to_string(frame.Iteration);
  }
  if (const auto& parts = Parts()) {
    // A correlation with parts alone starts directly with "parts:", as in parts:p#0/3.
    if (!Frames().empty()) text += '+';
    text += "parts:";
    text += parts->Id;
    text += '#';
    text += std::to_string(parts->Index);
    text += '/';
    text += std::to_string(parts->Count);
  }
  return text;
}

bool Correlation::EqualValues(const Correlation& a, const Correlation& b) noexcept {
  const auto& framesA = a.Frames();
  const auto& framesB = b.Frames();
  // Size and hash reject most unequal pairs cheaply. Equal hashes prove nothing, so parts and
  // frames are still compared; sorted frames make the element-by-element comparison independent of
  // the order they were supplied in.
  if (framesA.size() != framesB.size() || a.Hash() != b.Hash()) return false;
  if (a.Parts() != b.Parts()) return false;
  return framesA == framesB;
}

}  // namespace quorb
