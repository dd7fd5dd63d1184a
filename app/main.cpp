#include "app/quitsignals.h"
#include "ui/main.h"

#include <QApplication>
#include <QSessionManager>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nuvari"));
    QApplication::setApplicationDisplayName(QStringLiteral("Nuvari"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/nuvari.png")));
    // Only an exit command or a close request ends the program: an error box
    // closed while the window sits in the tray must not.
    QApplication::setQuitOnLastWindowClosed(false);

    // Signals and the end of the session end the message loop like "x"; a
    // signal also closes an error box that is up.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::received, [] { TfrmMain::QuitOnSignal(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [](QSessionManager&) { TfrmMain::RequestQuit(); });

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
    CheckLauncher::WaitForAll(5000);
    return rc;
}
