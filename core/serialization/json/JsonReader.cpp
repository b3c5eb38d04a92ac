// The strict, iterative JSON reader that fills a JsonDocument's value table.
#include <cstdio>
#include <string>

#include "core/serialization/json/JsonDocument.h"
#include "core/serialization/json/JsonException.h"
#include "core/serialization/json/Utf8.h"

namespace quorb::json {

// Walks the text once with a cursor and appends an entry for each value and member name to the
// document's table in text order, a container's entry coming before those of its children. Run
// drives this with an explicit stack of open containers instead of recursion. The scalar readers
// start at pos_, add their entry and leave pos_ just past what they read. Errors are thrown at the
// point of failure and leave the table half filled, so a builder serves for one Run on a fresh
// document.
class JsonDocumentBuilder {
public:
  // A MaxDepth below 1 is raised to 1, so the cast to an unsigned type in Run never sees a
  // negative limit.
  JsonDocumentBuilder(JsonDocument& document, const JsonReaderOptions& options)
      : doc_(document), s_(document.text_), maxDepth_(options.MaxDepth < 1 ? 1 : options.MaxDepth) {}

  void Run();

private:
  using Entry = JsonDocument::Entry;

  using Record = JsonDocument::Record;

  struct Open {
    // An index rather than a reference, because records_ grows while the container is open.
    std::size_t record;  // the container's record
    bool isObject;
  };

  // Adds an entry whose data lives in a new record; returns the record's index.
  std::size_t AddWithRecord(JsonValueKind kind, const Record& record, Entry flags = 0) {
    const std::size_t index = doc_.records_.size();
    doc_.records_.push_back(record);
    // With kRecordBit set, the bits that hold an inline scalar's length hold the record's index
    // instead.
    doc_.entries_.push_back((static_cast<Entry>(index) << JsonDocument::kLengthShift) | JsonDocument::kRecordBit |
                            flags | static_cast<Entry>(kind));
    return index;
  }

  // Adds a scalar, inline when its span fits in the entry.
  void AddScalar(JsonValueKind kind, std::size_t offset, std::size_t length) {
    // An offset or length too large for its bits would corrupt the packed entry, so such a scalar
    // keeps both at full size in a record.
    if (length > JsonDocument::kMaxInlineLength || offset > JsonDocument::kMaxInlineOffset) {
      AddWithRecord(kind, Record{offset, length, 0, 0});
      return;
    }
    doc_.entries_.push_back((static_cast<Entry>(offset) << JsonDocument::kOffsetShift) |
                            (static_cast<Entry>(length) << JsonDocument::kLengthShift) | static_cast<Entry>(kind));
  }

  // Ends the innermost open container at pos_ (just after its closing bracket).
  void CloseContainer() {
    Record& r = doc_.records_[stack_.back().record];
    r.length = pos_ - r.offset;
    // The index just past the container's last descendant, which lets a walk skip the whole
    // subtree. For "[1,2]" the entries are 0 to 2, so b becomes 3 and length 5, brackets included.
    r.b = doc_.entries_.size();
    stack_.pop_back();
  }

  [[noreturn]] void Fail(const std::string& what, std::size_t at) const;
  [[noreturn]] void FailUnexpected(std::size_t at) const;

  void SkipWhiteSpace() noexcept {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
      ++pos_;
    }
  }

  // Neither skips white space nor moves pos_. It throws at the end of the text, so callers can
  // compare the result without a bounds check of their own.
  char Peek(const char* expected) const {
    if (pos_ >= s_.size()) Fail(std::string("unexpected end of text, expected ") + expected, pos_);
    return s_[pos_];
  }

  void ReadString();
  void ReadEscapedTail(std::size_t begin, std::size_t from);
  std::uint32_t ReadHex4(std::size_t at) const;
  void ReadNumber();
  void ReadLiteral(std::string_view word, JsonValueKind kind);
  void ReadMemberName();

  JsonDocument& doc_;
  std::string_view s_;
  int maxDepth_;
  std::size_t pos_ = 0;
  std::vector<Open> stack_;
};

// Line and column are counted from the start of the text only when an error is raised, so the
// parsing loops carry no position bookkeeping.
void JsonDocumentBuilder::Fail(const std::string& what, std::size_t at) const {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < at && i < s_.size(); ++i) {
    const auto c = static_cast<unsigned char>(s_[i]);
    if (c == '\n' || (c == '\r' && !(i + 1 < s_.size() && s_[i + 1] == '\n'))) {
      ++line;
      column = 1;
    } else if ((c & 0xC0) != 0x80 && c != '\r') {
      // UTF-8 continuation bytes are not counted, so a two-byte character advances the column by
      // one.
      ++column;
    }
  }
  throw JsonException(what + " at line " + std::to_string(line) + ", column " + std::to_string(column), line,
                      column);
}

void JsonDocumentBuilder::FailUnexpected(std::size_t at) const {
  if (at >= s_.size()) Fail("unexpected end of text", at);
  const auto c = static_cast<unsigned char>(s_[at]);
  char buf[32];
  // Control characters, spaces and non-ASCII bytes are shown in hexadecimal, since a single byte
  // of a longer UTF-8 sequence would make the message itself invalid UTF-8.
  if (c > 0x20 && c < 0x7F) {
    std::snprintf(buf, sizeof buf, "'%c'", c);
  } else {
    std::snprintf(buf, sizeof buf, "byte 0x%02X", c);
  }
  Fail(std::string("unexpected character ") + buf, at);
}

// Each pass of the outer loop reads one value; the inner loop then deals with what follows a
// finished value. In {"a":[1]} the first pass opens the object and reads the name, the second
// opens the array, and the third reads 1 and closes both containers.
void JsonDocumentBuilder::Run() {
  SkipWhiteSpace();
  for (;;) {
    // A value is due here.
    SkipWhiteSpace();
    const char c = Peek("a value");
    bool completed = true;
    switch (c) {
      case '{':
      case '[': {
        // Tested before the push: with a limit of 64, the 64th open container passes and the 65th
        // fails, even if it is empty.
        if (stack_.size() >= static_cast<std::size_t>(maxDepth_)) {
          Fail("nesting deeper than " + std::to_string(maxDepth_) + " levels", pos_);
        }
        const bool isObject = c == '{';
        // Only the offset is known yet. The length and end index are filled in by CloseContainer,
        // and the child count grows as children finish.
        const std::size_t record =
            AddWithRecord(isObject ? JsonValueKind::Object : JsonValueKind::Array, Record{pos_, 0, 0, 0});
        stack_.push_back(Open{record, isObject});
        ++pos_;
        SkipWhiteSpace();
        // The only place where a closing bracket may come without a value before it; after a
        // comma, a value or name is required.
        if (Peek(isObject ? "a member name or '}'" : "a value or ']'") == (isObject ? '}' : ']')) {
          ++pos_;
          CloseContainer();
        } else {
          // The first name is read here, and later ones after each comma, so the next pass always
          // starts where a value is due.
          if (isObject) ReadMemberName();
          completed = false;
        }
        break;
      }
      case '"': ReadString(); break;
      case 't': ReadLiteral("true", JsonValueKind::True); break;
      case 'f': ReadLiteral("false", JsonValueKind::False); break;
      case 'n': ReadLiteral("null", JsonValueKind::Null); break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          ReadNumber();
        } else {
          FailUnexpected(pos_);
        }
    }
    if (!completed) continue;

    // A value has just ended: close every container that ends here, then go on after a comma.
    for (;;) {
      // No open container means the root itself has ended, and only white space may follow it.
      if (stack_.empty()) {
        SkipWhiteSpace();
        if (pos_ != s_.size()) Fail("unexpected text after the JSON value", pos_);
        return;
      }
      Open& top = stack_.back();
      // Counts direct children. Names do not come through here, so {"a":1,"b":2} counts 2 although
      // it takes five entries.
      ++doc_.records_[top.record].a;
      SkipWhiteSpace();
      const char close = top.isObject ? '}' : ']';
      const char n = Peek(top.isObject ? "',' or '}'" : "',' or ']'");
      if (n == ',') {
        ++pos_;
        SkipWhiteSpace();
        // Either bracket is reported as a trailing comma, even one of the wrong kind, as in
        // "[1,}". The end of the text is left for the next Peek to report.
        if (pos_ < s_.size() && (s_[pos_] == '}' || s_[pos_] == ']')) Fail("trailing comma", pos_);
        if (top.isObject) ReadMemberName();
        break;
      }
      if (n != close) {
        Fail(std::string("expected ',' or '") + close + "'", pos_);
      }
      // The closed container is itself a finished value of its parent, so the loop runs again;
      // this is how "]]" closes two levels.
      ++pos_;
      CloseContainer();
    }
  }
}

// The name becomes an ordinary String entry right before its value; only its position marks it as
// a name. Names are not compared, so duplicates stay in the table.
void JsonDocumentBuilder::ReadMemberName() {
  SkipWhiteSpace();
  if (Peek("a member name") != '"') Fail("expected a member name in quotation marks", pos_);
  ReadString();
  SkipWhiteSpace();
  if (Peek("':'") != ':') Fail("expected ':' after the member name", pos_);
  ++pos_;
}

void JsonDocumentBuilder::ReadLiteral(std::string_view word, JsonValueKind kind) {
  // substr stops at the end of the text, so a cut-off word compares unequal instead of being read
  // past the end.
  if (s_.substr(pos_, word.size()) != word) {
    std::size_t k = 0;
    while (k < word.size() && pos_ + k < s_.size() && s_[pos_ + k] == word[k]) ++k;
    // Separates a cut-off literal from a wrong one: "tru" at the end reports the end of the text,
    // "trux" an invalid literal.
    if (pos_ + k >= s_.size()) Fail("unexpected end of text in a literal", pos_ + k);
    Fail("invalid literal", pos_);
  }
  AddScalar(kind, pos_, word.size());
  pos_ += word.size();
}

// Checks the grammar without converting, so digits and magnitude are kept as written. It stops at
// the first character that cannot continue the number; in "12x" the x is left for Run to refuse.
void JsonDocumentBuilder::ReadNumber() {
  const std::size_t begin = pos_;
  const std::size_t n = s_.size();
  auto digit = [&](std::size_t i) { return i < n && s_[i] >= '0' && s_[i] <= '9'; };
  std::size_t i = pos_;
  if (s_[i] == '-') ++i;
  if (!digit(i)) Fail("invalid number: expected a digit", i);
  // A leading 0 must stand alone in the integer part: "0.5" and "-0" pass, "01" fails.
  if (s_[i] == '0') {
    ++i;
    if (digit(i)) Fail("invalid number: leading zero", begin);
  } else {
    while (digit(i)) ++i;
  }
  if (i < n && s_[i] == '.') {
    ++i;
    if (!digit(i)) Fail("invalid number: expected a digit after the decimal point", i);
    while (digit(i)) ++i;
  }
  if (i < n && (s_[i] == 'e' || s_[i] == 'E')) {
    ++i;
    if (i < n && (s_[i] == '+' || s_[i] == '-')) ++i;
    if (!digit(i)) Fail("invalid number: expected a digit in the exponent", i);
    while (digit(i)) ++i;
  }
  AddScalar(JsonValueKind::Number, begin, i - begin);
  pos_ = i;
}

// A string without escapes is only checked and stored as a span of the source, quotation marks
// included, with no copy made.
void JsonDocumentBuilder::ReadString() {
  const std::size_t begin = pos_;
  const auto* p = reinterpret_cast<const unsigned char*>(s_.data());
  const std::size_t n = s_.size();
  std::size_t i = pos_ + 1;
  for (;;) {
    if (i >= n) Fail("unexpected end of text in a string", i);
    const unsigned char c = p[i];
    if (c == '"') break;
    if (c == '\\') {
      // No entry has been added so far, so the slow path can take over the whole string; passing i
      // spares it checking the prefix again.
      ReadEscapedTail(begin, i);
      return;
    }
    if (c < 0x20) Fail("control character in a string", i);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::uint32_t cp;
    const std::size_t len = DecodeUtf8(p + i, n - i, cp);
    if (len == 0) Fail("invalid UTF-8 in a string", i);
    i += len;
  }
  AddScalar(JsonValueKind::String, begin, i + 1 - begin);
  pos_ = i + 1;
}

// Builds the value from the highest digit down, so "00e9" gives 0xE9. The caller moves past the
// digits.
std::uint32_t JsonDocumentBuilder::ReadHex4(std::size_t at) const {
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    if (at + k >= s_.size()) Fail("unexpected end of text in a \\u escape", at + k);
    const char c = s_[at + k];
    v <<= 4;
    if (c >= '0' && c <= '9') {
      v |= static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v |= static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      v |= static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      Fail("invalid \\u escape: expected four hexadecimal digits", at + k);
    }
  }
  return v;
}

// The slow path of a string that holds escapes: the unescaped value goes to the document's pool.
void JsonDocumentBuilder::ReadEscapedTail(std::size_t begin, std::size_t from) {
  std::string& pool = doc_.unescaped_;
  // All escaped strings share one pool, so each record notes where its own part starts and how
  // long it is.
  const std::size_t poolStart = pool.size();
  pool.append(s_.data() + begin + 1, from - begin - 1);
  const auto* p = reinterpret_cast<const unsigned char*>(s_.data());
  const std::size_t n = s_.size();
  std::size_t i = from;
  for (;;) {
    if (i >= n) Fail("unexpected end of text in a string", i);
    const unsigned char c = p[i];
    if (c == '"') break;
    if (c == '\\') {
      if (i + 1 >= n) Fail("unexpected end of text in a string", i + 1);
      const char e = s_[i + 1];
      switch (e) {
        case '"': pool.push_back('"'); break;
        case '\\': pool.push_back('\\'); break;
        case '/': pool.push_back('/'); break;
        case 'b': pool.push_back('\b'); break;
        case 'f': pool.push_back('\f'); break;
        case 'n': pool.push_back('\n'); break;
        case 'r': pool.push_back('\r'); break;
        case 't': pool.push_back('\t'); break;
        case 'u': {
          std::uint32_t cp = ReadHex4(i + 2);
          if (cp >= 0xDC00 && cp <= 0xDFFF) Fail("lone low surrogate in a \\u escape", i);
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // i is still at the first backslash, so the second escape must begin at i + 6 and its
            // digits at i + 8; ReadHex4 checks the bounds of those digits.
            if (i + 7 >= n || s_[i + 6] != '\\' || s_[i + 7] != 'u') {
              Fail("high surrogate in a \\u escape not followed by a low surrogate escape", i);
            }
            const std::uint32_t low = ReadHex4(i + 8);
            if (low < 0xDC00 || low > 0xDFFF) {
              Fail("high surrogate in a \\u escape not followed by a low surrogate escape", i);
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            // Skips the first escape of the pair; the common step below skips the second, 12
            // characters in all.
            i += 6;
          }
          AppendUtf8(pool, cp);
          i += 6;
          continue;
        }
        default: Fail("invalid escape sequence in a string", i);
      }
      i += 2;
      continue;
    }
    if (c < 0x20) Fail("control character in a string", i);
    if (c < 0x80) {
      // Copy the run of plain characters in one append.
      std::size_t run = i + 1;
      while (run < n && p[run] >= 0x20 && p[run] < 0x80 && p[run] != '"' && p[run] != '\\') ++run;
      // The run ends at a quotation mark, backslash, control character or non-ASCII byte, which
      // the next pass handles.
      pool.append(s_.data() + i, run - i);
      i = run;
      continue;
    }
    std::uint32_t cp;
    const std::size_t len = DecodeUtf8(p + i, n - i, cp);
    if (len == 0) Fail("invalid UTF-8 in a string", i);
    pool.append(s_.data() + i, len);
    i += len;
  }
  // Always a record, however short the string, because both the source span and the pool span must
  // be kept.
  AddWithRecord(JsonValueKind::String, Record{begin, i + 1 - begin, poolStart, pool.size() - poolStart},
                JsonDocument::kEscapedBit);
  pos_ = i + 1;
}

std::shared_ptr<const JsonDocument> JsonDocument::Parse(std::string_view utf8, const JsonReaderOptions& options) {
  auto document = std::make_shared<JsonDocument>(PrivateTag{});
  // Must come before the builder is made, since its constructor takes a view of text_.
  document->text_.assign(utf8);
  JsonDocumentBuilder(*document, options).Run();
  return document;
}

}  // namespace quorb::json
