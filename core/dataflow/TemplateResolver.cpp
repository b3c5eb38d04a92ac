// The template scanner and resolver.
#include "core/dataflow/TemplateResolver.h"

#include "core/common/UnicodeText.h"
#include "core/dataflow/ExecutionErrors.h"
#include "core/dataflow/PayloadText.h"
#include "core/dataflow/PortValueStore.h"

namespace quorb {

namespace {

// The dot a reference splits at, or npos when it has none strictly inside.
std::size_t SplitDot(std::string_view reference) {
  // The first dot splits, so "n.out.x" gives "n" and "out.x". References such as ".x", "n." and
  // "n" yield npos.
  const std::size_t dot = reference.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == reference.size()) return std::string_view::npos;
  return dot;
}

// Puts the braces back around the trimmed reference, so "{{ n }}" is reported as '{{n}}'.
std::string Quoted(std::string_view reference) {
  std::string text = "'{{";
  text += reference;
  text += "}}'";
  return text;
}

[[noreturn]] void ThrowMalformed(std::string_view reference) {
  throw TemplateResolutionException("Malformed template reference " + Quoted(reference) +
                                        ": expected '{{nodeId.portName}}' or '{{var.NAME}}'.",
                                    std::string(reference));
}

// The reference inside the braces: the pattern's greedy leading white space and lazy reference leave the text
// without its outer white space; text that is all white space keeps its last character (the reference needs
// one).
std::string_view TrimReference(std::string_view inner) {
  // For " a.b " first becomes 1 and endOfLast 4, so three bytes are kept. The variable lastStart
  // serves only text that is all white space.
  std::size_t first = std::string_view::npos;
  std::size_t endOfLast = 0;
  std::size_t lastStart = 0;
  for (std::size_t i = 0; i < inner.size();) {
    const Utf8Sequence seq = DecodeUtf8(inner, i);
    // An invalid byte sequence counts as the replacement character, which is not white space, so
    // it stays part of the reference.
    if (!IsWhiteSpace(seq.valid ? seq.codePoint : kReplacementCharacter)) {
      if (first == std::string_view::npos) first = i;
      endOfLast = i + seq.length;
    }
    lastStart = i;
    i += seq.length;
  }
  // The single white space character kept here has no dot, so "{{  }}" is handled as a malformed
  // reference rather than as plain text.
  if (first == std::string_view::npos) return inner.substr(lastStart);
  return inner.substr(first, endOfLast - first);
}

}  // namespace

std::optional<TemplateResolver::Match> TemplateResolver::FindNext(std::string_view text, std::size_t from) {
  // After a failed attempt the search moves on by one byte, not two, so overlapping braces are
  // tried: in "{{{a.b}}" position 0 fails on the third brace and position 1 matches.
  for (std::size_t p = text.find("{{", from); p != std::string_view::npos; p = text.find("{{", p + 1)) {
    const std::size_t begin = p + 2;
    std::size_t end = begin;
    // Braces are ASCII, so a byte scan cannot stop inside a multi-byte character.
    while (end < text.size() && text[end] != '{' && text[end] != '}') ++end;
    // Rejects "{{}}", a reference cut off by the end of the text, and one with a single brace
    // inside, such as "{{a}b}}"; these stay literal text. The size test comes before both reads of
    // text[end].
    if (end == begin || end + 1 >= text.size() || text[end] != '}' || text[end + 1] != '}') continue;
    // End is one past the closing braces. Reference is a view into the text, valid only while that
    // text lives.
    return Match{p, end + 2, TrimReference(text.substr(begin, end - begin))};
  }
  return std::nullopt;
}

std::pair<std::string_view, std::string_view> TemplateResolver::Split(std::string_view reference) {
  const std::size_t dot = SplitDot(reference);
  // ThrowMalformed does not return, so the substrings below have a valid dot with at least one
  // character on each side.
  if (dot == std::string_view::npos) ThrowMalformed(reference);
  return {reference.substr(0, dot), reference.substr(dot + 1)};
}

// Works in one pass over the source text: inserted values are not scanned again, so a payload
// containing "{{a.b}}" comes out as it is. An exception leaves no partial result.
std::string TemplateResolver::Resolve(std::string_view text, const ResolutionContext& context) {
  auto match = FindNext(text, 0);
  if (!match) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (; match; match = FindNext(text, match->End)) {
    // In "a{{x.y}}b" the match spans 1 to 8: "a" is copied here, the value follows, and the rest
    // from 8 is appended after the loop.
    out.append(text.substr(copied, match->Begin - copied));
    copied = match->End;
    const std::string_view reference = match->Reference;
    const auto [head, tail] = Split(reference);
    // Tested before any lookup, so a node whose id is "secret" cannot be read through a template
    // either.
    if (head == "secret") {
      throw TemplateResolutionException(
          "Forbidden template reference " + Quoted(reference) +
              ": secrets cannot be substituted into parameters. Reference a secret from inside a node via its "
              "credentialRef, never via {{secret.\xE2\x80\xA6}}.",
          std::string(reference));
    }
    if (head == "var") {
      // A context without variables and an unknown name both end in the exception below. A
      // variable defined as empty text is found and inserts nothing.
      std::optional<std::string> value;
      if (context.Variables) value = context.Variables->TryGet(tail);
      if (!value) {
        throw TemplateResolutionException("Unresolved template reference " + Quoted(reference) +
                                              ": no variable named '" + std::string(tail) + "' is defined.",
                                          std::string(reference));
      }
      out += *value;
      continue;
    }
    std::optional<Value> payload;
    // A reader takes precedence, and the store is not asked when the reader finds nothing. The
    // store is read under the root correlation only, so values recorded under another correlation
    // are not found that way.
    if (context.Reader) {
      payload = context.Reader(head, tail);
    } else if (context.Store) {
      payload = context.Store->TryGet(head, tail, Correlation::Root());
    }
    // Only a missing value fails; a payload that holds an absent value counts as produced and
    // inserts empty text.
    if (!payload) {
      throw TemplateResolutionException("Unresolved template reference " + Quoted(reference) +
                                            ": no value produced for node '" + std::string(head) + "' port '" +
                                            std::string(tail) + "'.",
                                        std::string(reference));
    }
    out += PayloadText::Of(*payload);
  }
  out.append(text.substr(copied));
  return out;
}

// Reports malformed and secret references as entries where Resolve throws. The tests run in the
// same order as in Resolve and must stay in step with it. Entries follow the text, repeats
// included.
std::vector<TemplateRef> TemplateResolver::ClassifyReferences(std::string_view text) {
  std::vector<TemplateRef> refs;
  for (auto match = FindNext(text, 0); match; match = FindNext(text, match->End)) {
    const std::string_view r = match->Reference;
    const std::size_t dot = SplitDot(r);
    if (dot == std::string_view::npos) {
      refs.push_back({TemplateRefKind::Malformed, std::string(r), std::nullopt, std::nullopt});
      continue;
    }
    const std::string_view head = r.substr(0, dot);
    const std::string_view tail = r.substr(dot + 1);
    if (head == "secret") {
      refs.push_back({TemplateRefKind::Secret, std::string(r), std::nullopt, std::nullopt});
    } else if (head == "var") {
      refs.push_back({TemplateRefKind::Var, std::string(r), std::nullopt, std::string(tail)});
    } else {
      // The two optional fields hold head and tail: a node reference "n.out" fills both, while a
      // variable fills just the second.
      refs.push_back({TemplateRefKind::Node, std::string(r), std::string(head), std::string(tail)});
    }
  }
  return refs;
}

// Keeps node references only, so malformed, secret and variable ones are passed over silently. A
// port named twice in the text gives two keys.
std::vector<PortKey> TemplateResolver::ExtractReferences(std::string_view text) {
  std::vector<PortKey> refs;
  for (auto match = FindNext(text, 0); match; match = FindNext(text, match->End)) {
    const std::string_view r = match->Reference;
    const std::size_t dot = SplitDot(r);
    if (dot == std::string_view::npos) continue;
    const std::string_view head = r.substr(0, dot);
    if (head == "secret" || head == "var") continue;
    refs.push_back(PortKey{std::string(head), std::string(r.substr(dot + 1))});
  }
  return refs;
}

}  // namespace quorb
