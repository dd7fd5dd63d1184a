#pragma once

// Tests' and benchmarks' one look inside TfrmMain: its state, read as it
// stands; the steps no control of the window runs on its own (a message, a
// drawing); and the few set-ups no control can make.

#include "ui/main.h"

class TfrmMainProbe {
public:
    explicit TfrmMainProbe(TfrmMain& window) : w(window) {}

    // settings
    const std::string& FLastIP() const { return w.FLastIP; }
    const std::string& FAddress() const { return w.FAddress; }
    const std::string& FUserName() const { return w.FUserName; }
    const std::string& FPassword() const { return w.FPassword; }
    const std::string& FWebIP() const { return w.FWebIP; }
    bool FUseLog() const { return w.FUseLog; }
    bool FAutoStart() const { return w.FAutoStart; }
    bool FShowImages() const { return w.FShowImages; }
    // controller
    bool FRunning() const { return w.FRunning; }
    const std::string& FReply() const { return w.FReply; }
    CheckStatus FStatus() const { return w.FStatus; }
    // message list
    const std::vector<std::string>& FMessages() const { return w.FMessageList.Messages(); }
    std::int32_t FListTop() const { return w.FMessageList.ListTop(); }
    std::int32_t FSkipCount() const { return w.FMessageList.SkipCount(); }
    // tray and views
    const TTrayData& FTrayData() const { return w.FTrayData; }
    bool FInTray() const { return w.FInTray; }
    QSystemTrayIcon* FTrayIcon() const { return w.FTrayIcon; }
    bool FOptionsShown() const { return w.FOptionsShown; }
    bool FAboutShown() const { return w.FAboutShown; }
    bool FFullView() const { return w.FFullView; }

    // Steps the window takes from within; here a test takes them alone.
    void Log(const std::string& message) { w.Log(message); }
    void AddMessage(const std::string& message) { w.AddMessage(message); }
    void DrawList() { w.DrawList(); }
    void DrawIP() { w.DrawIP(); }
    bool CheckSettings(bool report) { return w.CheckSettings(report); }
    void SetTrayTip(const std::string& text) { w.SetTrayTip(text); }
    void UpdateIP() { w.UpdateIP(); }
    void StartTimer() { w.StartTimer(); }
    void StopTimer() { w.StopTimer(); }
    void FormDestroy() { w.FormDestroy(); }

    // Set-ups no control makes: an address as a check records it, an outcome
    // no check gives (to see the next hand-over arrive), a list or a skip
    // count arranged without running checks.
    void SetFLastIP(const std::string& ip) { w.FLastIP = ip; }
    void SetFStatus(CheckStatus status) { w.FStatus = status; }
    MessageList& FMessageList() { return w.FMessageList; }
    void SetFSkipCount(std::int32_t skips)
    {
        w.FMessageList.ResetSkips();
        for (std::int32_t i = 0; i < skips; ++i)
            w.FMessageList.CountSkip();
    }

private:
    TfrmMain& w;
};

inline TfrmMainProbe Probe(TfrmMain& window) { return TfrmMainProbe(window); }
