// The run-status palette of the whole interface: a node's border colour, thickness and opacity by its run
// state, a run-log level's colour and an output line's colour by its kind.
#pragma once

#include "editor/NodeExecutionState.h"
#include "editor/RunActivity.h"

#include <QBrush>
#include <QMarginsF>
#include <QString>

namespace quorb::views {

// A node card's border: Running #FFB300, Paused #2196F3, Success #4CAF50, Failed #E53935, Skipped #9E9E9E;
// Idle and any value outside the enumeration #30384A. One shared brush per colour. Thread-safe.
const QBrush& NodeStatusBrush(editor::NodeExecutionState state);

// 2 on every side while Running, Paused or Failed; 1 otherwise. Thread-safe.
QMarginsF NodeStatusBorderThickness(editor::NodeExecutionState state);

// 0.55 for Skipped; 1.0 otherwise. Thread-safe.
double NodeStatusOpacity(editor::NodeExecutionState state);

// A run-log row's level, compared exactly: "error" #E53935, "warn" #FFB300, anything else #7F8AA3. Thread-safe.
const QBrush& LogLevelBrush(const QString& level);

// An output line: StdErr #FFB74D, Separator #5C6578, StdOut and any other value #C9CFDD. Thread-safe.
const QBrush& OutputLineKindBrush(editor::OutputLineKind kind);

}  // namespace quorb::views
