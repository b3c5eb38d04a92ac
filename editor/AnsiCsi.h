// AnsiCsi: finds the terminal control sequences that are stripped from captured output lines.
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace quorb::editor {

// A hand-written scanner that matches exactly what the pattern
//   \x1B\[[0-?]*[ -/]*[@-~]|\x1B(?:\[[0-?]*[ -/]*)?\z
// matches under leftmost-first search: a complete control sequence (ESC, '[', parameter characters 0x30-0x3F,
// intermediate characters 0x20-0x2F, one final character 0x40-0x7E) anywhere, and an unfinished one (ESC,
// optionally '[' with parameter and intermediate characters) that runs to the very end of the text. Other
// escapes (ESC ']' …, ESC and a letter) and lone ESC characters inside the text are not matches. Linear time,
// no recursion, so lines of any length are safe.
class AnsiCsi {
public:
  AnsiCsi() = delete;

  struct Match {
    qsizetype Start = 0;
    qsizetype Length = 0;
    friend bool operator==(const Match&, const Match&) = default;
  };

  // The first match that starts at or after `from`; nothing when there is none. Thread-safe.
  static std::optional<Match> Find(QStringView text, qsizetype from = 0);

  // `text` with every match removed (the matches of one left-to-right search; what the removal joins is not
  // searched again). Thread-safe.
  static QString RemoveAll(QStringView text);
};

}  // namespace quorb::editor
