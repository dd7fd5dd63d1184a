#pragma once

// The one window, TfrmMain: holds the program's state; its behaviour is split
// by concern over the files of ui/ (see each method's group below).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>
#include <QLocale>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include "activity/messagelist.h"
#include "engine/checkoptions.h"
#include "ui/desktop.h"
#include "updater/updater.h"

class QMenu;
struct Settings;
class QAction;
class TLabel;
class TImage;
class TShape;
class TEdit;
class TFocusMark;

// What the window takes from its surroundings; tests replace the parts.
struct TfrmMainEnv {
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // Milliseconds on the machine's own clock: never set, counts sleep too.
    std::function<qint64()> monotonicMs = BootClockMs;
    QLocale locale = QLocale::system();
    CheckOptions check;   // time-outs and limits of every exchange
    // The update server the program was built with; nuvari.ini's
    // "updateserver" overrides it.
    std::string updateServer;
    std::string passphrase;       // of the stored password
    int timerInterval = 120000;   // ms between checks
    // The framework's standard error box; tests may capture it instead.
    std::function<void(QWidget* owner, const QString& text)> errorBox;
    // Whether the desktop has a tray; empty: ask the desktop.
    std::function<bool()> trayAvailable;
    // Tray notices; empty: the tray icon's own message.
    DesktopIntegration::TrayMessage trayMessage;
    // Wake-ups and network returns; empty: logind and NetworkManager.
    std::function<std::unique_ptr<DesktopEvents>()> desktopEvents;
    int wakeCheckDelay = 5000;   // ms from a wake-up or the network's return to a check
    // Passwords may live in the desktop's keyring (the session bus's Secret Service).
    bool useKeyring = true;

    static TfrmMainEnv Default();                                // the program's own values
    static void ErrorBox(QWidget* owner, const QString& text);   // the box Default() shows with a display
    static bool BoxesShown();   // false without a display: Default() prints the text instead
    static qint64 BootClockMs();
};

// The tray icon's description: kept even while no icon shows.
struct TTrayData {
    std::string szTip;   // at most 63 bytes
};

class TfrmMain : public QWidget, public UpdaterView {
    Q_OBJECT
    friend class TfrmMainProbe;   // tests/support/window_probe.h
public:
    explicit TfrmMain(TfrmMainEnv env = TfrmMainEnv::Default());
    ~TfrmMain() override;   // runs FormDestroy

    // lifecycle.cpp
    void FormCreate();
    bool ShowOnStart() const { return FShowMainForm; }
    void ShowCentred();
    void BringForward();          // asked by another start in the same folder
    static void RequestQuit();    // an exit command or a close request
    static void QuitOnSignal();   // SIGTERM and the like; closes an open error box
    static bool QuitRequested();
    // The save at exit failed where no error box could say so.
    static bool ExitSaveUnseen();

    // Runs a command handler the way the framework does: an exception ends the
    // handler and its text is shown in the standard error box. errorbox.cpp
    void Guard(const std::function<void()>& handler);

protected:
    void keyPressEvent(QKeyEvent* event) override;     // keys.cpp
    void keyReleaseEvent(QKeyEvent* event) override;   // FormKeyUp, keys.cpp
    void closeEvent(QCloseEvent* event) override;      // lifecycle.cpp
    void changeEvent(QEvent* event) override;          // minimise -> AppMinimize, tray.cpp

private:
    // ---- state ----
    // The settings, the checks and their outcomes (updater/updater.h); a child of the window.
    Updater* FUpdater = nullptr;
    const Settings& CurrentSettings() const { return FUpdater->settings(); }
    // message list: FMessages, FListTop, FSkipCount
    MessageList FMessageList;
    // tray
    TTrayData FTrayData;
    bool FInTray = false;
    // views
    bool FOptionsShown = false, FAboutShown = false, FFullView = false;

    // ---- controls (layout.cpp creates them all) ----
    TImage *imgBack = nullptr, *imgIP = nullptr, *imgList = nullptr;
    TLabel *lblOptions = nullptr, *lblAbout = nullptr, *lblMinimize = nullptr, *lblQuit = nullptr;
    TLabel *lblStatus = nullptr, *lblUp = nullptr, *lblDown = nullptr;
    TLabel *lblAddr = nullptr, *lblUser = nullptr, *lblPass = nullptr, *lblWebIP = nullptr, *lblTest = nullptr;
    TShape *shpAddr = nullptr, *shpUser = nullptr, *shpPass = nullptr, *shpWebIP = nullptr;
    TEdit *txtAddr = nullptr, *txtUser = nullptr, *txtPass = nullptr, *txtWebIP = nullptr;
    TImage *imgLogBox = nullptr, *imgLogTick = nullptr, *imgAutoBox = nullptr, *imgAutoTick = nullptr;
    TImage *imgPictBox = nullptr, *imgPictTick = nullptr;
    // Per name, beside its password; without a Secret Service the caption says so and no tick shows.
    TImage *imgKeyBox = nullptr, *imgKeyTick = nullptr;
    TLabel* lblKeyring = nullptr;
    TLabel *lblUseLog = nullptr, *lblAutoStart = nullptr, *lblPict = nullptr, *lblOK = nullptr, *lblCancel = nullptr;
    // The options view's paging through the host names, beside the address.
    TLabel *lblPage = nullptr, *lblPrev = nullptr, *lblNext = nullptr, *lblAdd = nullptr, *lblRemove = nullptr;
    TLabel *lblAbout1 = nullptr, *lblAbout2 = nullptr, *lblAbout3 = nullptr, *lblAbout4 = nullptr, *lblAbout5 = nullptr;
    TLabel* lblFull = nullptr;
    TFocusMark* FFocusMark = nullptr;   // around the control the keyboard is on
    TImage *imgOrgBack = nullptr, *imgOrgList = nullptr, *imgOrgIP = nullptr;
    TImage *imgBackBlue = nullptr, *imgListBlue = nullptr, *imgIPBlue = nullptr, *imgFull = nullptr;
    QMenu* mnuTray = nullptr;
    QAction *mniRestore = nullptr, *mniCopyIP = nullptr, *mniSeperator = nullptr, *mniExit = nullptr;
    QAction* mniCopyIP6 = nullptr;          // in the menu only while webip6 is set
    QSystemTrayIcon* FTrayIcon = nullptr;   // TrayIcon() makes it once a tray is there
    // Runs for a double-click interval after a click on the icon restored the
    // window: the icon stays, inert, for that click's second half.
    QTimer* FTrayLinger = nullptr;
    DesktopIntegration* FDesktop = nullptr;   // notices, wake-ups, autostart entry

    // lifecycle.cpp
    void FormDestroy();
    void SaveSettings();   // nuvari.ini from the settings; throws "Unable to write to ..."
    void lblQuitClick();
    void mniExitClick();

    // messages.cpp
    void Log(const std::string& message);
    void AddMessage(const std::string& message);
    void ScrollUp();
    void ScrollDown();
    void lblUpClick();
    void lblDownClick();

    // controller.cpp: the window's side of the updater.
    void StartStop();
    void TestWebIP();
    void ShowTestResult(const QString& result);
    void lblStatusClick();
    void lblTestClick();
    void CheckNow();   // after a wake-up or the network's return
    void LogLine(const std::string& message, bool fromCheck) override;
    void ListLine(const std::string& message) override;
    void RunningChanged(bool running) override;
    void SkipCounted() override;
    void AddressTaken(bool firstOfTwo, std::size_t host) override;
    void TestFinished(const std::string& result) override;
    void CheckingStopped(const std::string& reason) override;
    void HostsChanged() override;

    // panels.cpp. While nobody sees the window (hidden, minimised) a panel
    // is only marked out of date; it draws once painted or read.
    void DrawList();
    void DrawIP();
    void PaintList();
    void PaintIP();
    void imgIPClick();
    void mniCopyIPClick();
    void mniCopyIP6Click();
    QString ShownLines() const;   // the list panel's lines as shown, one a line

    // tray.cpp
    void CreateTray();
    void ShowTrayMenu();
    void AppMinimize();
    void lblMinimizeClick();
    void TrayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void mniRestoreClick();
    void SetTrayTip(const std::string& text);
    // "Nuvari - host address", with the IPv6 address after it when it fits
    // whole; with several names how many, the address, the stopped and paused ones.
    std::string AddressTip() const;
    void RestoreFromTray();
    void RestoreFromIcon();        // as RestoreFromTray, the icon left for the click's second half
    void ShowRestored();           // RestoreFromTray's steps after the icon's delete
    bool TrayAvailable() const;    // false: minimising stays on the taskbar
    void StartInTray();            // auto start: the icon only, or minimised without a tray
    void TrayAppeared();           // a tray came while the program runs
    QSystemTrayIcon* TrayIcon();   // made at its first use
    void ShowTrayIcon();
    void ShowTrayTip();   // FTrayData's tip on the icon
    void HideTrayIcon();

    // layout.cpp
    void CreateControls();
    void ApplyBackground();   // imgBack from the skin the ShowImages setting selects
    void imgBackMouseDown(Qt::MouseButton button);
    void OpenHomePage();
    void lblAbout4Click();

    // access.cpp: roles, names and actions for assistive technology.
    void DescribeControls();

    // views.cpp
    void ToggleOptions();
    void ToggleAbout();
    void ToggleFull();
    void lblOptionsClick();
    void lblAboutClick();
    void lblFullClick();
    void CentreWindow();
    std::vector<QWidget*> TitleBar() const;   // the control groups
    std::vector<QWidget*> MainView() const;   //   that the views show and hide
    std::vector<QWidget*> OptionsControls() const;
    std::vector<QWidget*> AboutLabels() const;

    // options.cpp
    bool CheckSettings(bool report);   // settingscheck.cpp
    void OptionsOkay();
    // A page whose address another page has too, found at okay.
    struct SameAddress {
        std::size_t page;    // the page refused, marked
        std::size_t other;   // the page it is the same as
        std::string typed;   // its address as typed
    };
    std::vector<SameAddress> RefuseSameAddresses(Settings& accepted, std::vector<HostEdit>& more) const;
    void OptionsCancel();
    void ToggleUseLog();
    void ToggleAutoStart();
    void ToggleShowImages();
    void ToggleKeyring();
    void txtAddrEnter();
    void lblOKClick();
    void lblCancelClick();

    // pages.cpp: the host names as the options view edits them, one page
    // each, [main]'s first; taken only by okay.
    struct OptionsPage {
        std::optional<std::size_t> from;   // the name's index in the updater; none: added
        QString address, user, pass;
        bool keyring = false;   // keep its password in the keyring
    };
    bool FKeyringThere = false;   // a Secret Service on the bus as the view opened
    std::vector<OptionsPage> FPages;
    std::size_t FPage = 0;
    void LoadPages();   // from the updater, at the first page
    void StorePage();   // the boxes into the page shown
    void ShowPage();    // the page into the boxes, and the paging labels
    void TurnPage(int step);
    void ClearMarks();
    bool FAddRevealed = false;
    void WatchForAdd();
    // "name: " before a line about one name while there are several.
    std::string NamePrefix(std::size_t index, const std::string& address) const;
    void lblPrevClick();
    void lblNextClick();
    void lblAddClick();
    void lblRemoveClick();

    // keys.cpp
    void HandleKey(int key, Qt::KeyboardModifiers shift);

    // panels.cpp: the list panel as DrawList last drew it. A drawing of the same
    // page on the same blank panel only changes the skip count, so once a page
    // is drawn twice its footer row is kept as it was before the skip text, and
    // later drawings repaint only that row.
    struct ListDrawing {
        qint64 blankKey = 0;              // cacheKey of the blank panel drawn on
        qreal ratio = 1;                  // the screen's pixel ratio it was drawn at
        qint64 drawnKey = 0;              // cacheKey of the picture given to imgList
        std::vector<std::string> lines;   // the page's lines and its footer
        QPixmap footerRow;                // null until the same page is drawn twice
        int footerTop = 0;                // in the panel's pixels
    };
    ListDrawing FListDrawing;

    TfrmMainEnv FEnv;
    bool FShowMainForm = true;
    bool FDestroying = false;
    bool FBoxesWaived = false;              // after a signal met an error box: errors go to stderr
    std::optional<std::string> FLogError;   // the first log line that failed since Guard began
};

// The program-wide reference to the one window.
extern TfrmMain* frmMain;
