// bench-deps: quorb_views
// The flow source view with an 8 MiB flow text: binding it (the whole text into the editor, colouring and one
// paint of what is visible), and one keystroke in it (the edit, the edited text into the view model and the
// paints that follow), for JSON and YAML, on an offscreen 1000 × 700 view. What an edit costs must not grow with
// its distance from the start of the text, so the keystroke is measured in the middle and near the top, and once
// with no view model bound (the editor control's own share).
#include "bench/OffscreenBenchMain.h"
#include "app/views/FlowCodeView.h"
#include "app/views/StandInFlowCode.h"

#include <benchmark/benchmark.h>

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QKeyEvent>

#include <memory>

namespace {

using quorb::FlowFormat;
using quorb::views::FlowCodeView;
using quorb::views::testing::StandInFlowCode;

constexpr qsizetype kTextBytes = 8 * 1024 * 1024;

// A flow of many nodes, each with a few parameters, at least 8 MiB long; `variant` changes every node's title
// so two texts differ everywhere.
QString FlowText(FlowFormat format, int variant) {
  QString text;
  text.reserve(kTextBytes + 4096);
  text += format == FlowFormat::Json ? QStringLiteral("{\n  \"name\": \"Big\",\n  \"nodes\": [\n")
                                     : QStringLiteral("name: Big\nnodes:\n");
  for (int i = 0; text.size() < kTextBytes; ++i) {
    const QString id = QStringLiteral("node-%1").arg(i, 7, 10, QLatin1Char('0'));
    if (format == FlowFormat::Json) {
      text += QStringLiteral("    {\"id\": \"%1\", \"type\": \"text.template\", \"title\": \"Step %2 of %3\", "
                             "\"x\": %4, \"y\": %5, \"parameters\": {\"template\": \"Hello {{name}}\\n\", "
                             "\"trim\": true, \"limit\": 120}},\n")
                  .arg(id)
                  .arg(i + variant)
                  .arg(variant)
                  .arg(i * 16)
                  .arg(i % 40 * 24);
    } else {
      text += QStringLiteral("  - id: %1\n    type: text.template\n    title: Step %2 of %3\n    x: %4\n    y: %5\n"
                             "    parameters:\n      template: \"Hello {{name}}\\n\"\n      trim: true\n"
                             "      limit: 120\n")
                  .arg(id)
                  .arg(i + variant)
                  .arg(variant)
                  .arg(i * 16)
                  .arg(i % 40 * 24);
    }
  }
  text += format == FlowFormat::Json ? QStringLiteral("    {\"id\": \"end\"}\n  ]\n}\n") : QStringLiteral("");
  return text;
}

struct ShownView {
  ShownView() {
    view.resize(1000, 700);
    view.show();
    QApplication::processEvents();
  }
  void Paint() {
    QCoreApplication::sendPostedEvents();
    view.Editor().viewport()->repaint();
  }
  FlowCodeView view;
};

void LoadFlowText(benchmark::State& state) {
  const FlowFormat format = static_cast<FlowFormat>(state.range(0));
  StandInFlowCode first(format, FlowText(format, 0));
  StandInFlowCode second(format, FlowText(format, 1));
  ShownView shown;
  bool which = false;
  for (auto _ : state) {
    shown.view.SetDataContext(which ? &first : &second);
    shown.Paint();
    which = !which;
  }
  state.SetBytesProcessed(state.iterations() * first.Text().toUtf8().size());
}

// One keystroke with the caret at the middle of the text (range 1 = 0) or on its sixth line (1); range 2 = 1
// types into the editor with no view model bound, which is the editor control's own cost.
void Keystroke(benchmark::State& state) {
  const FlowFormat format = static_cast<FlowFormat>(state.range(0));
  const bool nearTop = state.range(1) == 1;
  const bool bound = state.range(2) == 0;
  StandInFlowCode flow(format, FlowText(format, 0));
  ShownView shown;
  shown.view.SetDataContext(&flow);
  if (!bound) {
    shown.view.SetDataContext(nullptr);
  }
  QsciScintilla& editor = shown.view.Editor();
  const int line = nearTop ? 5 : editor.lines() / 2;
  editor.setCursorPosition(line, 10);
  editor.ensureLineVisible(line);
  shown.Paint();
  for (auto _ : state) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&editor, &press);
    QApplication::sendEvent(&editor, &release);
    shown.Paint();
  }
  if (bound && flow.setTextCalls != static_cast<int>(state.iterations())) {
    state.SkipWithError("the view model did not take every keystroke");
  }
}

BENCHMARK(LoadFlowText)->ArgName("yaml")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Keystroke)
    ->ArgNames({"yaml", "top", "unbound"})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Args({0, 1, 0})
    ->Args({0, 0, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return quorb::bench::RunOffscreenBenchmarks(argc, argv); }
