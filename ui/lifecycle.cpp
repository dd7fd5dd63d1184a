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

}   // namespace

TfrmMain::TfrmMain(TfrmMainEnv env) : FEnv(std::move(env))
{
    frmMain = this;
    CreateControls();
    FLauncher = std::make_unique<CheckLauncher>(*this, FEnv.check);
    FDesktop = new DesktopIntegration(FEnv.trayMessage,
                                      FEnv.desktopEvents ? FEnv.desktopEvents() : SystemDesktopEvents(),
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
    FRunning = false;
    FInTray = false;
    FShowImages = true;
    FReply.clear();
    FStatus = stUnchanged;

    FMessageList.Clear();

    FieldsFromSettings(ReadSettings(kSettingsFile));
    // Without an IPv6 source the tray menu stays as it always was.
    if (!FWebIP6.empty())
        mnuTray->insertAction(mniSeperator, mniCopyIP6);
    ApplyBackground();

    AddMessage("initalised");

    bool starting = false;
    if (CheckSettings(false)) {
        DrawIP();
        if (FAutoStart) {
            StartInTray();
            starting = true;
            StartTimer();
        }
    } else {
        ToggleOptions();
    }
    // Said now, not only once Start is pressed; a start has said it already.
    if (!starting && SettingsFileBad())
        ReportBadSettingsFile(false);
}

void TfrmMain::FormDestroy()
{
    // From here on a finished check is dropped, never applied to the window.
    FDestroying = true;
    FLauncher->Close();
    Timer->stop();

    TrayDelete();

    SaveSettings();
}

// Also when okay accepts settings and when a check records an address: a
// kill, a crash or a power cut must not lose them, and a lost address would
// send the update again at the next start.
void TfrmMain::SaveSettings() { WriteSettings(kSettingsFile, SettingsFromFields()); }

void TfrmMain::FieldsFromSettings(const Settings& stored)
{
    FLastIP = stored.LastIP;
    FAddress = stored.Address;
    FUserName = stored.UserName;
    FPassword = stored.Password.empty() ? std::string() : DecodePassword(stored.Password, FEnv.passphrase);
    FWebIP = stored.WebIP;
    FAutoStart = stored.AutoStart;
    FShowImages = stored.ShowImages;
    FUseLog = stored.UseLog;
    // Parsed here only: every check takes the result as it stands.
    const std::string configured = stored.UpdateServer.empty() ? FEnv.updateServer : stored.UpdateServer;
    const std::optional<std::string> server = ParseUpdateServer(configured);
    // A refused one is kept only to be shown, its user info (a password) left out.
    FUpdateServer = server ? *server : WithoutUserInfo(configured);
    FUpdateServerBad = !server;
    FWebIP6 = stored.WebIP6;
    FLastIP6 = stored.LastIP6;
    FIP6FormText = stored.IP6Form;
    const std::optional<IP6Form> form = ParseIP6Form(FIP6FormText);
    FIP6Form = form.value_or(IP6Form::Comma);
    FIP6FormBad = !form;
}

Settings TfrmMain::SettingsFromFields() const
{
    Settings out;
    out.LastIP = FLastIP;
    out.Address = FAddress;
    out.UserName = FUserName;
    out.Password = EncodePassword(FPassword, FEnv.passphrase);
    out.WebIP = FWebIP;
    out.AutoStart = FAutoStart;
    out.ShowImages = FShowImages;
    out.UseLog = FUseLog;
    out.UpdateServer = FUpdateServer;   // never written
    out.WebIP6 = FWebIP6;               // never written
    out.LastIP6 = FLastIP6;
    out.IP6Form = FIP6FormText;   // never written
    return out;
}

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

void TfrmMain::lblQuitClick() { RequestQuit(); }

void TfrmMain::mniExitClick() { RequestQuit(); }

// A close from the window manager or the session ends the program the same
// way as "x". Queued, since quitting closes the open windows itself.
void TfrmMain::closeEvent(QCloseEvent* event)
{
    event->accept();
    RequestQuit();
}
