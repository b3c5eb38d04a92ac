// The toolkit's diagnostics on standard error.
#include "app/shell/QtTrace.h"

#include <QString>

#include <cstdio>

namespace quorb {
namespace {

// Writes the toolkit's warnings, criticals and fatals to standard error as formatted lines in the
// local encoding; Install makes WriteToTrace the handler and Passes picks the types.
void WriteToTrace(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (!QtTrace::Passes(type)) return;
  const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit();
  std::fprintf(stderr, "%s\n", line.constData());
  // A fatal message aborts the process once the handler returns, so the line is flushed at once.
  std::fflush(stderr);
}

}  // namespace

bool QtTrace::Passes(QtMsgType type) {
  return type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
}

void QtTrace::Install() { qInstallMessageHandler(&WriteToTrace); }

}  // namespace quorb
