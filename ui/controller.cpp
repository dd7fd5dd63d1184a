#include "ui/tfrmmain.h"

#include <algorithm>
#include <utility>

#include "activity/timestamp.h"
#include "buildconfig.h"
#include "engine/reply.h"
#include "ui/strings.h"
#include "ui/widgets.h"

namespace {

// After "911" or "dnserr" the service wants no update for this long.
constexpr qint64 kServicePauseSeconds = 30 * 60;

}   // namespace

void TfrmMain::UpdateIP()
{
    // A check beside one still waiting on the network would send the same
    // update again, before the first reply (a refusal, an outage) is known.
    if (FChecking) {
        FCheckWanted = true;
        return;
    }
    CheckRequest request;
    request.LastIP = FLastIP;
    request.Address = FAddress;
    request.UserName = FUserName;
    request.Password = FPassword;
    request.WebIP = FWebIP;
    request.UpdateServer = FUpdateServer;
    request.WebIP6 = FWebIP6;
    request.LastIP6 = FLastIP6;
    request.Form6 = FIP6Form;
    request.HoldUpdate = UpdatesPaused();
    FLauncher->Launch(std::move(request));
    FChecking = true;
}

bool TfrmMain::SettingsFileBad() const { return FUpdateServerBad || FIP6FormBad; }

void TfrmMain::ReportBadSettingsFile(bool log)
{
    // Nothing in the window sets these keys: say where they come from.
    const auto report = [this, log](const std::string& key, const std::string& message) {
        if (log)
            Log(message);
        else
            AddMessage(message);
        AddMessage("fix " + key + " in nuvari.ini");
    };
    if (FUpdateServerBad)
        report("updateserver", "bad update server: " + VisibleText(FUpdateServer));
    if (FIP6FormBad)
        report("ip6form", "bad ip6form: " + VisibleText(FIP6FormText));
}

// Counted on the machine's own clock: a wall clock set back or forward (NTP
// after a resume) neither ends the pause early nor stretches it.
bool TfrmMain::UpdatesPaused() const { return FUpdatesPausedUntil && FEnv.monotonicMs() < *FUpdatesPausedUntil; }

void TfrmMain::StartTimer()
{
    // The settings file is read only at start: checking stays off until it is
    // mended and the program started again.
    if (SettingsFileBad()) {
        ReportBadSettingsFile(true);
        return;
    }
    Log("start (" + FAddress + ")");
    SetTrayTip(AddressTip());
    Timer->setInterval(FEnv.timerInterval);
    Timer->start();
    FRunning = true;
    lblStatus->setCaption(QStringLiteral("&Stop"));
    UpdateIP();
}

void TfrmMain::StopTimer()
{
    Log("stop");
    SetTrayTip(NUVARI_TITLE);
    Timer->stop();
    FRunning = false;
    lblStatus->setCaption(QStringLiteral("&Start"));
    // Only now: the "stop" line was drawn with the old count.
    FMessageList.ResetSkips();
}

void TfrmMain::StartStop()
{
    if (FRunning)
        StopTimer();
    else if (CheckSettings(true))
        StartTimer();
}

void TfrmMain::TestWebIP()
{
    lblTest->setCaption(QStringLiteral("(detecting...)"));
    lblTest->setToolTip(QStringLiteral("Verify that this is your IP"));
    CheckRequest request;
    request.TestOnly = true;
    request.WebIP = FromQ(txtWebIP->text());   // as typed: not trimmed, not yet accepted
    // Not in the options view: as nuvari.ini has it. With the recorded one,
    // "local" shows the address the next check would take.
    request.WebIP6 = FWebIP6;
    request.LastIP6 = FLastIP6;
    FLauncher->Launch(std::move(request));
}

void TfrmMain::ShowTestResult(const QString& result)
{
    // A long IPv6 address beside the IPv4 one can run past the window's edge:
    // the IPv6 part is then shortened in the middle, never the IPv4 part,
    // and the whole result is in the tip.
    const QString caption = QStringLiteral("(") + result + QStringLiteral(")");
    const int room = width() - lblTest->x() - 4;
    const QFontMetrics metrics = lblTest->fontMetrics();
    const qsizetype comma = result.indexOf(QStringLiteral(", "));
    if (comma < 0 || metrics.horizontalAdvance(caption) <= room) {
        lblTest->setCaption(caption);
        return;
    }
    const QString head = QStringLiteral("(") + result.left(comma + 2);
    const QString ip6 = result.mid(comma + 2);
    const int left = room - metrics.horizontalAdvance(head + QStringLiteral(")"));
    lblTest->setCaption(head + metrics.elidedText(ip6, Qt::ElideMiddle, std::max(left, 0)) + QStringLiteral(")"));
    lblTest->setToolTip(QStringLiteral("Verify that this is your IP\n") + result);
}

void TfrmMain::HandleResult(const CheckOutcome& outcome)
{
    // Runs inside a worker's hand-over: an error here must not reach the
    // worker or the event loop, and a failed log line is dropped silently.
    // A hand-over may run inside an error box's loop: a log error pending
    // there stays for its own Guard.
    std::optional<std::string> pendingLogError;
    pendingLogError.swap(FLogError);
    const bool wasRunning = FRunning;
    try {
        HandleOutcome(outcome);
    } catch (...) {
    }
    FLogError.swap(pendingLogError);
    // Whatever the outcome that stopped checking, the user did not ask for it.
    if (wasRunning && !FRunning)
        FDesktop->CheckingStopped(outcome.Reply);
}

void TfrmMain::HandleOutcome(const CheckOutcome& outcome)
{
    if (outcome.Status == stTestResult && FOptionsShown)
        ShowTestResult(ToQ(outcome.Reply));
    if (!FRunning)
        return;

    // With IPv6 along, the reply alone may not tell which addresses went out.
    if (!outcome.FirstSent.empty()) {
        // The IPv4 request of two, taken: its address is recorded already.
        Log("sent " + VisibleText(outcome.FirstSent));
        Log(VisibleText(outcome.FirstReply));
        DrawIP();
    }
    if (outcome.SentIP6)
        Log("sent " + VisibleText(outcome.Sent));
    // A reply is the server's text: shown so that it cannot pose as lines of ours.
    if (outcome.Status != stUnchanged && outcome.Status != stTestResult && outcome.Status != stUpdateHeld)
        Log(VisibleText(outcome.Reply));
    switch (outcome.Status) {
    case stUnchanged:
        FMessageList.CountSkip();
        DrawList();
        break;
    case stTestResult:
        break;
    case stUpdated:
        SetTrayTip(AddressTip());
        DrawIP();
        FDesktop->UpdateAccepted(FAddress, FLastIP);
        break;
    case stRefused:
    case stFatal:
        StopTimer();
        break;
    case stNoWebIP:
    case stUpdateFailed:
        break;   // the next tick tries again
    case stServiceDown:
    case stReplyUnknown:   // sent again, it could count as abuse
        FUpdatesPausedUntil = FEnv.monotonicMs() + kServicePauseSeconds * 1000;
        Log("update paused until " + FromQ(ListTimeText(FEnv.now().addSecs(kServicePauseSeconds).time(), FEnv.locale)));
        break;
    case stUpdateHeld:
        break;   // web IP checks go on; the update waits for the pause to end
    }
}

// The address has often changed meanwhile, and the next tick may be far off
// (the timer's clock stands still in sleep): check now, the ticks count from here.
void TfrmMain::CheckNow()
{
    if (!FRunning)
        return;
    Timer->start();
    UpdateIP();
}

void TfrmMain::TimerTimer() { UpdateIP(); }
void TfrmMain::lblStatusClick() { StartStop(); }
void TfrmMain::lblTestClick() { TestWebIP(); }

void TfrmMain::ReportResult(const CheckOutcome& outcome)
{
    // A test runs beside the checks: it never sends or records anything.
    const bool normal = outcome.Status != stTestResult;
    if (normal)
        FChecking = false;
    // Kept for the window's panels and the next check; the handling below
    // acts on the outcome itself, and on FLastIP as now recorded.
    const bool recorded =
        (outcome.LastIP && *outcome.LastIP != FLastIP) || (outcome.LastIP6 && *outcome.LastIP6 != FLastIP6);
    if (outcome.LastIP)
        FLastIP = *outcome.LastIP;
    if (outcome.LastIP6)
        FLastIP6 = *outcome.LastIP6;
    FReply = outcome.Reply;
    FStatus = outcome.Status;
    HandleResult(outcome);
    if (recorded) {
        // As any error inside the hand-over, a failed save is dropped; the
        // save at exit tries again and reports it.
        try {
            SaveSettings();
        } catch (...) {
        }
    }
    // What came during the check, if checking is still on; a pause of the
    // service holds its update as it holds a tick's.
    if (normal && FCheckWanted) {
        FCheckWanted = false;
        if (FRunning)
            UpdateIP();
    }
}
