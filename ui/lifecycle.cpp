#include "ui/tfrmmain.h"

#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QMenu>

#include "buildconfig.h"
#include "engine/http.h"
#include "engine/net.h"
#include "settings/config.h"
#include "settings/password.h"

TfrmMain* frmMain = nullptr;

namespace {

bool gQuitRequested = false;
bool gExitSaveUnseen = false;

}   // namespace

TfrmMain::TfrmMain(TfrmMainEnv env) : FEnv(std::move(env))
{
    frmMain = this;
    UpdaterEnv updater;
    updater.now = FEnv.now;
    updater.monotonicMs = FEnv.monotonicMs;
    updater.locale = FEnv.locale;
    updater.check = FEnv.check;
    updater.updateServer = FEnv.updateServer;
    updater.passphrase = FEnv.passphrase;
    updater.timerInterval = FEnv.timerInterval;
    updater.useKeyring = FEnv.useKeyring;
    FUpdater = new Updater(std::move(updater), *this, this);
    CreateControls();
    FDesktop =
        new DesktopIntegration(FEnv.trayMessage, FEnv.desktopEvents ? FEnv.desktopEvents() : SystemDesktopEvents(),
                               FEnv.wakeCheckDelay, this);
    CreateTray();
    connect(FDesktop, &DesktopIntegration::checkWanted, this, [this] { Guard([this] { CheckNow(); }); });
}

TfrmMain::~TfrmMain()
{
    if (!FDestroying)
        Guard([this] { FormDestroy(); });
    if (frmMain == this)
        frmMain = nullptr;
}

void TfrmMain::FormCreate()
{
    SetTrayTip(NUVARI_TITLE);

    FOptionsShown = false;
    FFullView = false;
    FAboutShown = false;
    FInTray = false;

    FMessageList.Clear();

    FUpdater->LoadFile();
    // Without an IPv6 source the tray menu stays as it always was.
    if (!CurrentSettings().WebIP6.empty())
        mnuTray->insertAction(mniSeperator, mniCopyIP6);
    ApplyBackground();

    AddMessage("initalised");

    bool starting = false;
    if (CheckSettings(false)) {
        DrawIP();
        if (CurrentSettings().AutoStart) {
            StartInTray();
            starting = true;
            FUpdater->Start();
        }
    } else {
        ToggleOptions();
    }
    // Said now, not only once Start is pressed; a start has said it already.
    if (!starting && FUpdater->SettingsFileBad())
        FUpdater->ReportBadSettingsFile(false);
}

void TfrmMain::FormDestroy()
{
    // From here on a finished check is dropped, never applied to the window.
    FDestroying = true;
    FUpdater->Close();

    HideTrayIcon();

    try {
        SaveSettings();
    } catch (...) {
        // A service's settings not saved must not end as a success.
        gExitSaveUnseen = FBoxesWaived || !TfrmMainEnv::BoxesShown();
        throw;
    }
}

void TfrmMain::SaveSettings() { FUpdater->Save(); }

void TfrmMain::ShowCentred()
{
    // A window that starts minimised was placed before it was minimised.
    if (!isMinimized())
        CentreWindow();
    show();
}

// Out of the tray as its menu's Restore does, or raised when shown.
void TfrmMain::BringForward()
{
    if (FInTray) {
        RestoreFromTray();
        return;
    }
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

// Posts a quit request: what is already queued is still handled, then the
// message loop ends and FormDestroy runs as the window is destroyed. It never
// touches an error box: quitting closes the window, whose close event asks
// again, and that request must not take the exit box down with it. Before the
// loop runs (FormCreate's box) quit() does nothing; the main block skips the loop.
void TfrmMain::RequestQuit()
{
    gQuitRequested = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

// A signal ends the program as "x" does. One that comes while an error box is
// up finds nobody there to answer boxes: the box closes, and from then on no
// box waits, so one signal ends the program whatever boxes there are.
void TfrmMain::QuitOnSignal()
{
    std::vector<QWidget*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->isModal())
            boxes.push_back(w);
    }
    if (!boxes.empty()) {
        if (frmMain != nullptr)
            frmMain->FBoxesWaived = true;
        for (QWidget* box : boxes) {
            if (auto* dialog = qobject_cast<QDialog*>(box))
                dialog->reject();
            else
                box->close();
        }
    }
    RequestQuit();
}

bool TfrmMain::QuitRequested() { return gQuitRequested; }

bool TfrmMain::ExitSaveUnseen() { return gExitSaveUnseen; }

void TfrmMain::lblQuitClick() { RequestQuit(); }

void TfrmMain::mniExitClick() { RequestQuit(); }

// A close from the window manager or the session ends the program the same
// way as "x". Queued, since quitting closes the open windows itself.
void TfrmMain::closeEvent(QCloseEvent* event)
{
    event->accept();
    RequestQuit();
}
