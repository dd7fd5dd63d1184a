#include "updater/updater.h"

#include <utility>

#include "activity/timestamp.h"
#include "engine/http.h"
#include "engine/net.h"
#include "engine/providers/service.h"
#include "engine/reply.h"
#include "settings/password.h"

namespace {

// After "911", "dnserr" or a reply no client knows, the service gets no update for this long.
constexpr qint64 kServicePauseSeconds = 30 * 60;

}   // namespace

Updater::Updater(UpdaterEnv env, UpdaterView& view, QObject* parent)
    : QObject(parent), FEnv(std::move(env)), FView(view), Timer(new QTimer(this))
{
    Timer->setObjectName(QStringLiteral("Timer"));
    connect(Timer, &QTimer::timeout, this, [this] { UpdateIP(); });
    FLauncher = std::make_unique<CheckLauncher>(*this, FEnv.check);
}

Updater::~Updater() = default;

void Updater::Load(const Settings& stored)
{
    FSettings = stored;
    FSettings.Password = stored.Password.empty() ? std::string() : DecodePassword(stored.Password, FEnv.passphrase);
    const std::optional<Provider> provider = ParseProvider(FSettings.Provider);
    FProvider = provider.value_or(Provider::DynDns2);
    FProviderBad = !provider;
    // Parsed here only: every check takes the result as it stands.
    const std::string fallback = FProvider == Provider::DynDns2 ? FEnv.updateServer : DefaultServer(FProvider);
    const std::string configured = stored.UpdateServer.empty() ? fallback : stored.UpdateServer;
    const std::optional<std::string> server = ParseUpdateServer(configured);
    // A refused one is kept only to be shown, its user info (a password) left out.
    FUpdateServer = server ? *server : WithoutUserInfo(configured);
    // An API's keys never travel in the clear.
    FUpdateServerBad = !server || (FProvider != Provider::DynDns2 && !SplitUrl(*server)->secure);
    const std::optional<IP6Form> form = ParseIP6Form(FSettings.IP6Form);
    FIP6Form = form.value_or(IP6Form::Comma);
    FIP6FormBad = !form;
}

// Also when okay accepts settings and when a check records an address: a
// kill, a crash or a power cut must not lose them, and a lost address would
// send the update again at the next start.
void Updater::Save() const
{
    Settings out = FSettings;
    out.Password = EncodePassword(FSettings.Password, FEnv.passphrase);
    WriteSettings(kSettingsFile, out);
}

void Updater::Accept(const Settings& accepted)
{
    FSettings.Address = accepted.Address;
    FSettings.UserName = accepted.UserName;
    FSettings.Password = accepted.Password;
    FSettings.WebIP = accepted.WebIP;
    FSettings.UseLog = accepted.UseLog;
    FSettings.AutoStart = accepted.AutoStart;
    FSettings.ShowImages = accepted.ShowImages;
}

void Updater::Log(const std::string& message) { FView.LogLine(message, FInHandOver); }

void Updater::ReportBadSettingsFile(bool log)
{
    // Nothing in the window sets these keys: say where they come from.
    const auto report = [this, log](const std::string& key, const std::string& message) {
        if (log)
            Log(message);
        else
            FView.ListLine(message);
        FView.ListLine("fix " + key + " in nuvari.ini");
    };
    if (FUpdateServerBad)
        report("updateserver", "bad update server: " + VisibleText(FUpdateServer));
    if (FIP6FormBad)
        report("ip6form", "bad ip6form: " + VisibleText(FSettings.IP6Form));
    if (FProviderBad)
        report("provider", "bad provider: " + VisibleText(FSettings.Provider));
}

// Counted on the machine's own clock: a wall clock set back or forward (NTP
// after a resume) neither ends the pause early nor stretches it.
bool Updater::UpdatesPaused() const { return FUpdatesPausedUntil && FEnv.monotonicMs() < *FUpdatesPausedUntil; }

void Updater::UpdateIP()
{
    // A check beside one still waiting on the network would send the same
    // update again, before the first reply (a refusal, an outage) is known.
    if (FChecking) {
        FCheckWanted = true;
        return;
    }
    CheckRequest request;
    request.LastIP = FSettings.LastIP;
    request.Address = FSettings.Address;
    request.UserName = FSettings.UserName;
    request.Password = FSettings.Password;
    request.WebIP = FSettings.WebIP;
    request.UpdateServer = FUpdateServer;
    request.WebIP6 = FSettings.WebIP6;
    request.LastIP6 = FSettings.LastIP6;
    request.Form6 = FIP6Form;
    request.Service = FProvider;
    request.HoldUpdate = UpdatesPaused();
    FLauncher->Launch(std::move(request));
    FChecking = true;
}

void Updater::Start()
{
    // The settings file is read only at start: checking stays off until it is
    // mended and the program started again.
    if (SettingsFileBad()) {
        ReportBadSettingsFile(true);
        return;
    }
    Log("start (" + FSettings.Address + ")");
    if (FProvider == Provider::Namecheap && !FSettings.WebIP6.empty())
        Log("ipv6 not sent to namecheap");
    Timer->setInterval(FEnv.timerInterval);
    Timer->start();
    FRunning = true;
    FView.RunningChanged(true);
    UpdateIP();
}

void Updater::Stop()
{
    Log("stop");
    Timer->stop();
    FRunning = false;
    FView.RunningChanged(false);
}

// The address has often changed meanwhile, and the next tick may be far off
// (the timer's clock stands still in sleep): check now, the ticks count from here.
void Updater::CheckNow()
{
    if (!FRunning)
        return;
    Timer->start();
    UpdateIP();
}

void Updater::Test(const std::string& webIP)
{
    CheckRequest request;
    request.TestOnly = true;
    request.WebIP = webIP;
    // As nuvari.ini has it. With the recorded one, "local" shows the address
    // the next check would take.
    request.WebIP6 = FSettings.WebIP6;
    request.LastIP6 = FSettings.LastIP6;
    FLauncher->Launch(std::move(request));
}

void Updater::Close()
{
    // From here on a finished check is dropped, never applied.
    FLauncher->Close();
    Timer->stop();
}

void Updater::ReportResult(const CheckOutcome& outcome)
{
    // A test runs beside the checks: it never sends or records anything.
    const bool normal = outcome.Status != stTestResult;
    if (normal)
        FChecking = false;
    // Kept for the next check; the handling below acts on the outcome itself,
    // and on the address as now recorded.
    const bool recorded = (outcome.LastIP && *outcome.LastIP != FSettings.LastIP)
        || (outcome.LastIP6 && *outcome.LastIP6 != FSettings.LastIP6);
    if (outcome.LastIP)
        FSettings.LastIP = *outcome.LastIP;
    if (outcome.LastIP6)
        FSettings.LastIP6 = *outcome.LastIP6;
    FReply = outcome.Reply;
    FStatus = outcome.Status;

    // Inside a worker's hand-over: an error here must not reach the worker
    // or the event loop, and a failed log line is dropped silently.
    const bool wasRunning = FRunning;
    FInHandOver = true;
    try {
        HandleOutcome(outcome);
    } catch (...) {
    }
    FInHandOver = false;
    // Whatever the outcome that stopped checking, the user did not ask for it.
    if (wasRunning && !FRunning)
        FView.CheckingStopped(outcome.Reply);
    if (recorded) {
        // As any error inside the hand-over, a failed save is dropped; the
        // save at exit tries again and reports it.
        try {
            Save();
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

void Updater::HandleOutcome(const CheckOutcome& outcome)
{
    if (outcome.Status == stTestResult)
        FView.TestFinished(outcome.Reply);
    if (!FRunning)
        return;

    // With IPv6 along, the reply alone may not tell which addresses went out.
    if (!outcome.FirstSent.empty()) {
        // The IPv4 request of two, taken: its address is recorded already.
        Log("sent " + VisibleText(outcome.FirstSent));
        Log(VisibleText(outcome.FirstReply));
        FView.AddressTaken(true);
    }
    if (outcome.SentIP6)
        Log("sent " + VisibleText(outcome.Sent));
    // A reply is the server's text: shown so that it cannot pose as lines of ours.
    if (outcome.Status != stUnchanged && outcome.Status != stTestResult && outcome.Status != stUpdateHeld)
        Log(VisibleText(outcome.Reply));
    switch (outcome.Status) {
    case stUnchanged:
        FView.SkipCounted();
        break;
    case stTestResult:
        break;
    case stUpdated:
        FView.AddressTaken(false);
        break;
    case stRefused:
    case stFatal:
        Stop();
        break;
    case stNoWebIP:
    case stUpdateFailed:
        break;   // the next tick tries again
    case stServiceDown:
    case stReplyUnknown:   // sent again, it could count as abuse
        FUpdatesPausedUntil = FEnv.monotonicMs() + kServicePauseSeconds * 1000;
        Log("update paused until "
            + ListTimeText(FEnv.now().addSecs(kServicePauseSeconds).time(), FEnv.locale).toLatin1().toStdString());
        break;
    case stUpdateHeld:
        break;   // web IP checks go on; the update waits for the pause to end
    }
}
