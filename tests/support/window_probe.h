#pragma once

// Tests' and benchmarks' one look inside TfrmMain: what the window alone
// holds (the list, the tray, the views), read as it stands; the steps no
// control of the window runs on its own (a message, a drawing); the few
// set-ups no control can make; and the way to its updater.

#include "ui/tfrmmain.h"
#include "updater_probe.h"

class TfrmMainProbe {
public:
    explicit TfrmMainProbe(TfrmMain& window) : FWindow(window) {}

    // The window's updater: its settings (the password decoded) and running
    // state through its own calls; its last outcome through UpdaterProbe.
    Updater& Checks() const { return *FWindow.FUpdater; }
    const std::string& FLastIP() const { return Held().LastIP; }
    const std::string& FLastIP6() const { return Held().LastIP6; }
    const std::string& FAddress() const { return Held().Address; }
    const std::string& FUserName() const { return Held().UserName; }
    const std::string& FPassword() const { return Held().Password; }
    const std::string& FWebIP() const { return Held().WebIP; }
    bool FUseLog() const { return Held().UseLog; }
    bool FAutoStart() const { return Held().AutoStart; }
    bool FShowImages() const { return Held().ShowImages; }
    bool FRunning() const { return Checks().Running(); }
    // message list
    const std::vector<std::string>& FMessages() const { return FWindow.FMessageList.Messages(); }
    std::int32_t FListTop() const { return FWindow.FMessageList.ListTop(); }
    std::int32_t FSkipCount() const { return FWindow.FMessageList.SkipCount(); }
    // tray and views
    const TTrayData& FTrayData() const { return FWindow.FTrayData; }
    bool FInTray() const { return FWindow.FInTray; }
    QSystemTrayIcon* FTrayIcon() const { return FWindow.TrayIcon(); }
    bool FOptionsShown() const { return FWindow.FOptionsShown; }
    bool FAboutShown() const { return FWindow.FAboutShown; }
    bool FFullView() const { return FWindow.FFullView; }

    // Steps the window takes from within; here a test takes them alone.
    void Log(const std::string& message) { FWindow.Log(message); }
    void AddMessage(const std::string& message) { FWindow.AddMessage(message); }
    void DrawList() { FWindow.DrawList(); }
    void DrawIP() { FWindow.DrawIP(); }
    bool CheckSettings(bool report) { return FWindow.CheckSettings(report); }
    void SetTrayTip(const std::string& text) { FWindow.SetTrayTip(text); }
    void FormDestroy() { FWindow.FormDestroy(); }

    // Set-ups no control makes: an address as a check records it, a list or
    // a skip count arranged without running checks.
    void SetFLastIP(const std::string& ip) { UpdaterProbe(Checks()).SetFLastIP(ip); }
    MessageList& FMessageList() { return FWindow.FMessageList; }
    void SetFSkipCount(std::int32_t skips)
    {
        FWindow.FMessageList.ResetSkips();
        for (std::int32_t i = 0; i < skips; ++i)
            FWindow.FMessageList.CountSkip();
    }

private:
    const Settings& Held() const { return FWindow.FUpdater->settings(); }

    TfrmMain& FWindow;
};

// A look inside the window's updater: its last outcome, its timer.
inline UpdaterProbe UpdaterOf(TfrmMain& window) { return UpdaterProbe(TfrmMainProbe(window).Checks()); }

inline TfrmMainProbe Probe(TfrmMain& window) { return TfrmMainProbe(window); }

// An edit box's colours as it draws them: its field and its letters.
inline QColor FieldColour(const QWidget* edit) { return edit->palette().color(QPalette::Base); }
inline QColor TextColour(const QWidget* edit) { return edit->palette().color(QPalette::Text); }
