// quorb-desktop: the process entry, the toolkit application and the main window.
#include "app/shell/AppLifetime.h"
#include "app/shell/AppLog.h"
#include "app/shell/Bootstrapper.h"
#include "app/shell/CompositionRoot.h"
#include "app/shell/QtTrace.h"
#include "app/shell/ShellViewModel.h"
#include "app/shell/TerminationSignals.h"
#include "app/shell/UpdateStartHook.h"
#include "app/views/AppStyle.h"
#include "app/views/MainWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QScreen>
#include <QStandardPaths>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace quorb {
namespace {

// Makes the Inter family available to the application. The system's font configuration usually lists it
// already; otherwise the faces the windows use are loaded from the usual font folders. Without them the
// toolkit's default family stays, silently.
void RegisterInterFont() {
  if (QFontDatabase::families().contains(QStringLiteral("Inter"))) return;
  QStringList folders = {QStringLiteral("/usr/share/fonts/opentype/inter"),
                         QStringLiteral("/usr/share/fonts/truetype/inter"),
                         QStringLiteral("/usr/local/share/fonts/inter")};
  for (const QString& fonts : QStandardPaths::standardLocations(QStandardPaths::FontsLocation)) {
    folders << fonts << fonts + QStringLiteral("/inter");
  }
  const QStringList faces = {QStringLiteral("Inter-Regular.otf"), QStringLiteral("Inter-Medium.otf"),
                             QStringLiteral("Inter-SemiBold.otf"), QStringLiteral("Inter-Bold.otf"),
                             QStringLiteral("Inter.ttc"), QStringLiteral("InterVariable.ttf")};
  for (const QString& folder : folders) {
    bool found = false;
    for (const QString& face : faces) {
      const QString path = QDir(folder).filePath(face);
      if (QFileInfo::exists(path) && QFontDatabase::addApplicationFont(path) >= 0) found = true;
    }
    if (found) return;
  }
}

// Whether a session bus can be reached without starting one: an address in the environment, or the user's bus
// socket, which the bus library falls back to.
bool HasSessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  struct stat socket {};
  return ::stat((std::string(runtime) + "/bus").c_str(), &socket) == 0 && S_ISSOCK(socket.st_mode);
}

// The application object: it keeps the composition root and, once the toolkit is ready, makes the shell and
// the one main window with the shell as its data context.
class App {
public:
  explicit App(CompositionRoot& root) : root_(root) {}
  ~App() {
    window_.reset();
    if (shell_) shell_->Dispose();
  }

  // Creates the shell (which opens one blank tab) and shows the main window centred on the screen.
  // UI thread only.
  void OnFrameworkInitializationCompleted() {
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
      views::ApplyApplicationLook(*application);
    }
    shell_ = root_.Shell();
    window_ = std::make_unique<views::MainWindow>();
    window_->SetNodeDefinitions(root_.DefinitionProvider());
    window_->SetDataContext(shell_.get());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      window_->move(area.center() - window_->rect().center());
    }
    window_->show();
  }

  // The shell made by OnFrameworkInitializationCompleted. UI thread only.
  ShellViewModel& Shell() { return *shell_; }

private:
  CompositionRoot& root_;
  std::shared_ptr<ShellViewModel> shell_;
  std::unique_ptr<views::MainWindow> window_;
};

}  // namespace

class Program {
public:
  // Runs the application and returns its exit code (see the body for the order of the steps).
  static int Main(int& argc, char** argv);

  // The toolkit application: the toolkit's own diagnostics routed to the trace output, the platform chosen
  // by detection, the Inter family made available. UI thread only.
  static std::unique_ptr<QApplication> BuildUiApplication(int& argc, char** argv);
};

std::unique_ptr<QApplication> Program::BuildUiApplication(int& argc, char** argv) {
  QtTrace::Install();
  // Without a session bus the toolkit's accessibility bridge has the bus library start one for the display
  // (dbus-launch): seconds before the window shows, and a bus daemon left behind after the application ends.
  // Where no bus exists the toolkit is given an address nothing answers while it sets up, and the environment
  // is given back before anything can start a child process (no run exists and no other thread is busy yet).
  const bool noSessionBus = !HasSessionBus();
  if (noSessionBus) ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  auto application = std::make_unique<QApplication>(argc, argv);
  if (noSessionBus) {
    (void)QAccessible::isActive();  // sets the bridge up now, while the address is in place
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  RegisterInterFont();
  return application;
}

int Program::Main(int& argc, char** argv) {
  // The updater's own invocations end here; an ordinary start goes on. A failure of this step or of building
  // the services ends the process before any window exists.
  if (const std::optional<int> handled = UpdateStartHook::Run(argc, argv)) return *handled;
  std::unique_ptr<CompositionRoot> root = Bootstrapper::BuildContainer();
  AppLog::Write(LogLevel::Information, "quorb-desktop " QUORB_VERSION " starting");

  // The event loop's end, also by an error, flushes the log first and then disposes of the services; the
  // toolkit application goes last, so nothing the services release still needs it.
  std::unique_ptr<QApplication> application;
  return AppLifetime::Run(
      [&] {
        application = BuildUiApplication(argc, argv);
        App app(*root);
        app.OnFrameworkInitializationCompleted();
        // A termination, interrupt or hang-up (a logout, Ctrl+C in the terminal) stops every run, which ends
        // its children, and then ends the loop as a close would, without asking anything: nobody may be there
        // to answer. A second one does not wait for the runs: it kills every child at once and exits.
        const std::shared_ptr<ChildGroups> children = root->ChildProcesses();
        const TerminationSignals terminations(
            [&app](int signal) {
              AppLog::Write(LogLevel::Information,
                            "received " + TerminationSignals::Name(signal) + "; stopping every run and exiting");
              app.Shell().StopAllRunsAsync([signal] { QCoreApplication::exit(128 + signal); });
            },
            [children](int signal) {
              AppLog::Write(LogLevel::Warning, "received " + TerminationSignals::Name(signal) +
                                                   " again; ending every child process and exiting now");
              children->KillAll();
              AppLog::Write(LogLevel::Information, "quorb-desktop exiting with code " + std::to_string(128 + signal));
              AppLog::CloseAndFlush();
              ::_exit(128 + signal);
            });
        const int exitCode = QApplication::exec();
        AppLog::Write(LogLevel::Information, "quorb-desktop exiting with code " + std::to_string(exitCode));
        return exitCode;
      },
      [] { AppLog::CloseAndFlush(); }, [&] { root.reset(); });
}

}  // namespace quorb

int main(int argc, char** argv) { return quorb::Program::Main(argc, argv); }
