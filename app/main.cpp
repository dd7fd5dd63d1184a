#include "ui/main.h"

#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QSessionManager>

#include <sys/prctl.h>

#include "app/quitsignals.h"
#include "buildconfig.h"
#include "settings/config.h"
#include "settings/inifile.h"

namespace {

// How long exit waits for aborted checks to end. An aborted exchange ends as
// soon as libcurl next looks; a name lookup ends only when the lookup does.
constexpr int kCheckEndMs = 500;

}   // namespace

int main(int argc, char* argv[])
{
    // The password lies in plain text in our memory: no core file, and no
    // reading of it by other processes of the same user.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral(NUVARI_TITLE));
    QApplication::setApplicationDisplayName(QStringLiteral(NUVARI_TITLE));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/nuvari.png")));
    // Only an exit command or a close request ends the program: an error box
    // closed while the window sits in the tray must not.
    QApplication::setQuitOnLastWindowClosed(false);

    // Signals and the end of the session end the message loop like "x"; a
    // signal also closes an error box that is up.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::received, [] { TfrmMain::QuitOnSignal(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [](QSessionManager&) { TfrmMain::RequestQuit(); });

    // What a save cut short by a kill or a crash left beside the file.
    RemoveStaleTemporaries(kSettingsFile);

    auto* window = new TfrmMain();
    window->Guard([window] { window->FormCreate(); });
    // A show state such as "started minimised" has no counterpart here.
    if (window->ShowOnStart() && !TfrmMain::QuitRequested())
        window->ShowCentred();
    // A signal that came while FormCreate's error box was up has already closed it.
    const int rc = TfrmMain::QuitRequested() ? 0 : QApplication::exec();

    window->hide();
    delete window;   // runs FormDestroy: no outcome is applied from here on
    // Make any check still waiting on the network give up, then let it end.
    CheckLauncher::AbortAll();
    if (!CheckLauncher::WaitForAll(kCheckEndMs)) {
        // A check that cannot be stopped (libcurl awaits its resolver thread,
        // stuck in a name lookup) would hold the exit for as long as the
        // lookup takes, and an ordinary return would free what its thread
        // still uses. The settings are saved: leave without destructors.
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    return rc;
}
