// The node types' icon glyphs, parsed once from their path data.
#include "app/views/NodeIcons.h"

#include "app/views/PathDataParser.h"

#include <QHash>

#include <utility>

namespace quorb::views {
namespace {

// Turns a fixed list of key and path-data pairs into painter paths and answers lookups by key.
// Both public functions go through Table(), so whichever is called first parses the entire list
// and later calls only read the result. The pointers and references handed out point into that one
// static table, which callers neither own nor free.
struct IconSource {
  const char* key;
  const char* data;
};

// The order here is the order NodeIconKeys reports. The data is SVG path syntax: "text" draws a
// bar from (5,6) to (19,6), then a stem from (12,6) down to (12,18). Adjacent literals join
// without a separator, so a split entry needs its trailing space, or "0 " and "17" would merge
// into one number.
constexpr IconSource kIcons[] = {
    {"input", "M4 12 H14 M10 8 L14 12 L10 16 M20 5 V19"},
    {"text", "M5 6 H19 M12 6 V18"},
    {"output", "M3 12 Q12 5 21 12 Q12 19 3 12 Z M12 9 A3 3 0 1 0 12 15 A3 3 0 1 0 12 9 Z"},
    {"http", "M12 3 A9 9 0 1 0 12 21 A9 9 0 1 0 12 3 Z M3 12 H21 M12 3 Q6.5 12 12 21 M12 3 Q17.5 12 12 21"},
    {"shell", "M3 5 H21 V19 H3 Z M7 9 L10 12 L7 15 M12 15 H16"},
    {"script", "M9 7 L4 12 L9 17 M15 7 L20 12 L15 17 M13 6 L11 18"},
    {"file-read", "M6 3 H14 L18 7 V21 H6 Z M14 3 V7 H18 M12 18 V11 M9 14 L12 11 L15 14"},
    {"file-write", "M6 3 H14 L18 7 V21 H6 Z M14 3 V7 H18 M12 11 V18 M9 15 L12 18 L15 15"},
    {"llm", "M4 6 H20 V15 H11 L7 19 V15 H4 Z M9 10.5 H15 M9 12.5 H13"},
    {"llm-custom", "M4 6 H20 V15 H11 L7 19 V15 H4 Z M8 10 H16 M8 13 H16 M11 8 V12 M14 11 V15"},
    {"if", "M12 4 V11 M12 11 Q12 15 7 15 H5 M5 15 L8 12 M5 15 L8 18 M12 11 Q12 15 17 15 H19 M19 15 L16 12 "
           "M19 15 L16 18"},
    {"gate", "M3 15 H21 M16 12 L21 15 L16 18 M12 4 V15 M12 4 A1.5 1.5 0 1 0 12 7 A1.5 1.5 0 1 0 12 4"},
    {"loop", "M6 12 A6 6 0 1 1 9 17.2 M6 12 L3 9 M6 12 L9 9"},
    {"delay", "M7 4 H17 L12 12 L17 20 H7 L12 12 Z"},
    {"merge", "M4 6 H10 Q14 6 14 12 H20 M4 18 H10 Q14 18 14 12 M17 9 L20 12 L17 15"},
    {"split", "M4 12 H10 Q14 12 14 6 H20 M14 12 H20 M10 12 Q14 12 14 18 H20 M17 3 L20 6 L17 9"},
    {"agent-cli", "M3 6 H21 V19 H3 Z M6 10 L9 12.5 L6 15 M11 15 H16 M12 3 V6 M10.5 3 H13.5"},
    {"git", "M7 8 V16 M7 4 A2 2 0 1 0 7 8 A2 2 0 1 0 7 4 M7 16 A2 2 0 1 0 7 20 A2 2 0 1 0 7 16 M17 4 A2 2 0 1 0 "
            "17 8 A2 2 0 1 0 17 4 M7 12 Q17 12 17 8"},
    {"container", "M5 8 L12 4 L19 8 L12 12 Z M5 8 V16 L12 20 L19 16 V8 M12 12 V20"},
    {"subflow", "M4 5 H11 V10 H4 Z M13 14 H20 V19 H13 Z M11 7.5 H13 V14"},
    {"git-remote", "M7 10 A2.5 2.5 0 0 1 7 5 A3.5 3.5 0 0 1 14 5 A2.5 2.5 0 0 1 14 10 Z M9 14 V20 M9 14 A1.3 1.3 "
                   "0 1 0 9 11.4 A1.3 1.3 0 1 0 9 14 M9 17 Q9 20 14 20 A1.3 1.3 0 1 0 14 17.2"},
    {"container-service-start", "M5 8 L12 4 L19 8 L12 12 Z M5 8 V16 L12 20 L19 16 V8 M12 12 V20 M10 14 L15 16.5 "
                                "L10 19 Z"},
    {"container-service-stop", "M5 8 L12 4 L19 8 L12 12 Z M5 8 V16 L12 20 L19 16 V8 M12 12 V20 M10 14 H15 V19 "
                               "H10 Z"},
};

// The hash has no defined order, so the keys are kept a second time in a vector that preserves the
// list's order.
struct IconTable {
  std::vector<QString> keys;
  QHash<QString, QPainterPath> geometries;
};

// Built at the first lookup; the table is complete before anyone reads it and never changes afterwards.
const IconTable& Table() {
  // A function-local static is initialised once even under concurrent first calls; other threads
  // wait until the lambda returns.
  static const IconTable table = [] {
    IconTable t;
    for (const IconSource& icon : kIcons) {
      const QString key = QString::fromLatin1(icon.key);
      t.keys.push_back(key);
      t.geometries.insert(key, ParsePathData(icon.data));
    }
    return t;
  }();
  return table;
}

}  // namespace

const QPainterPath* NodeIconGeometry(const QString& key) {
  const auto& geometries = Table().geometries;
  const auto it = geometries.constFind(key);
  // The address stays valid because nothing is inserted after the table is built; a later insert
  // could move the entries.
  return it == geometries.constEnd() ? nullptr : &*it;
}

const std::vector<QString>& NodeIconKeys() { return Table().keys; }

}  // namespace quorb::views
