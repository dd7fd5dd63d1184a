#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QDir>
#include <QSessionManager>

#include <malloc.h>
#include <sys/prctl.h>

#include "app/quitsignals.h"
#include "app/singleinstance.h"
#include "buildconfig.h"
#include "engine/launcher.h"
#include "settings/config.h"
#include "settings/safefile.h"
#include "ui/tfrmmain.h"
#include "ui/widgets.h"

namespace {

// How long exit waits for aborted checks to end. An aborted exchange ends as
// soon as libcurl next looks; a name lookup ends only when the lookup does.
constexpr int kCheckEndMs = 500;
// How long a second start waits for an owner that is starting or ending.
constexpr int kOwnerWaitMs = 10000;

}   // namespace

int main(int argc, char* argv[])
{
    // The password lies in plain text in our memory: no core file, and no
    // reading of it by other processes of the same user.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // Before anything is written to standard error, Qt's warnings included.
    IgnoreBrokenPipes();

    // Botan's first secure allocation would lock a pool of 512 KiB, each page
    // between two zeroed guard pages: 1.5 MiB held for the whole run, for a key
    // of 16 bytes that lives for microseconds and comes from a passphrase the
    // program carries in the clear anyway. Set while no other thread runs; a
    // value the user set stays.
    ::setenv("BOTAN_MLOCK_POOL_SIZE", "0", 0);
    // The backgrounds and the full picture get pages of their own that go back
    // when they are let go; glibc would raise that bar to the size of the first
    // one freed and keep the next full picture in its heap for good. The
    // panels' copies, drawn at every check, stay below it and reuse the heap.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral(NUVARI_TITLE));
    QApplication::setApplicationDisplayName(QStringLiteral(NUVARI_TITLE));
    QApplication::setWindowIcon(QIcon(DecodePicture(QStringLiteral(":/images/nuvari.png"))));
    // Only an exit command or a close request ends the program: an error box
    // closed while the window sits in the tray must not.
    QApplication::setQuitOnLastWindowClosed(false);

    // One Nuvari per settings folder: a second start brings the running one
    // forward and ends before it reads or writes anything.
    SingleInstance instance(QDir::currentPath());
    switch (instance.ClaimFolder(kOwnerWaitMs)) {
    case SingleInstance::Claim::Owner:
        if (!instance.Listening())
            std::fprintf(stderr, "nuvari: no private runtime folder: a start in this folder cannot show this one\n");
        break;
    case SingleInstance::Claim::Asked:
        return 0;
    case SingleInstance::Claim::NoAnswer:
        std::fprintf(stderr, "nuvari: another nuvari runs in this folder and does not answer\n");
        return 1;
    case SingleInstance::Claim::Unguarded:
        std::fprintf(stderr, "nuvari: this folder cannot be locked: other starts in this folder are not stopped\n");
        break;
    }

    // Signals and the end of the session end the message loop like "x"; a
    // signal also closes an error box that is up.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::received, [] { TfrmMain::QuitOnSignal(); });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [](QSessionManager&) { TfrmMain::RequestQuit(); });

    // What a save cut short by a kill or a crash left beside the file.
    RemoveStaleTemporaries(kSettingsFile);

    TfrmMain* window = nullptr;
    bool created = false, forwardWanted = false;
    // A request that comes while FormCreate's error box is up waits for the window.
    QObject::connect(&instance, &SingleInstance::showRequested, [&] {
        if (created)
            window->Guard([window] { window->BringForward(); });
        else
            forwardWanted = true;
    });

    window = new TfrmMain();
    window->Guard([window] { window->FormCreate(); });
    // A show state such as "started minimised" has no counterpart here.
    if (window->ShowOnStart() && !TfrmMain::QuitRequested())
        window->ShowCentred();
    created = true;
    if (forwardWanted && !TfrmMain::QuitRequested())
        window->Guard([window] { window->BringForward(); });
    // A signal that came while FormCreate's error box was up has already closed it.
    int rc = TfrmMain::QuitRequested() ? 0 : QApplication::exec();

    instance.StopListening();
    window->hide();
    delete window;   // runs FormDestroy: no outcome is applied from here on
    // Without a box, the status is all a service manager or a script sees.
    if (rc == 0 && TfrmMain::ExitSaveUnseen())
        rc = 1;
    // Only now may a new start in this folder run: the settings are saved.
    instance.Release();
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
