#include "updater/updater.h"

#include <algorithm>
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
    FHosts.push_back(Resolve(FSettings));
}

Updater::~Updater() = default;

Updater::HostState Updater::Resolve(const HostSettings& host)
{
    HostState state;
    state.id = FNextId++;
    const std::optional<Provider> provider = ParseProvider(host.Provider);
    state.provider = provider.value_or(Provider::DynDns2);
    state.providerBad = !provider;
    // Parsed here only: every check takes the result as it stands.
    const std::string fallback =
        state.provider == Provider::DynDns2 ? FEnv.updateServer : DefaultServer(state.provider);
    const std::string configured = host.UpdateServer.empty() ? fallback : host.UpdateServer;
    const std::optional<std::string> server = ParseUpdateServer(configured);
    // A refused one is kept only to be shown, its user info (a password) left out.
    state.updateServer = server ? *server : WithoutUserInfo(configured);
    // An API's keys never travel in the clear.
    state.updateServerBad = !server || (state.provider != Provider::DynDns2 && !SplitUrl(*server)->secure);
    const std::optional<IP6Form> form = ParseIP6Form(host.IP6Form);
    state.form = form.value_or(IP6Form::Comma);
    state.ip6FormBad = !form;
    return state;
}

HostSettings& Updater::HostAt(std::size_t index)
{
    return index == 0 ? static_cast<HostSettings&>(FSettings) : FSettings.MoreHosts[index - 1];
}

const HostSettings& Updater::Host(std::size_t index) const
{
    return index == 0 ? static_cast<const HostSettings&>(FSettings) : FSettings.MoreHosts[index - 1];
}

std::string Updater::Prefix(std::size_t index) const { return Several() ? Host(index).Address + ": " : std::string(); }

bool Updater::UserNameRequired(std::size_t host) const
{
    return FHosts[host].provider != Provider::Cloudflare && FHosts[host].provider != Provider::DuckDns;
}

bool Updater::SettingsFileBad() const
{
    return std::any_of(FHosts.begin(), FHosts.end(), [](const HostState& h) { return h.FileBad(); });
}

bool Updater::Complete(std::size_t index) const
{
    const HostSettings& h = Host(index);
    return !h.Address.empty() && !h.Password.empty() && (!h.UserName.empty() || !UserNameRequired(index))
        && !FSettings.WebIP.empty() && !FHosts[index].FileBad();
}

void Updater::Load(const Settings& stored)
{
    FSettings = stored;
    const auto decode = [this](HostSettings& h) {
        h.Password = h.Password.empty() ? std::string() : DecodePassword(h.Password, FEnv.passphrase);
    };
    decode(FSettings);
    for (HostSettings& h : FSettings.MoreHosts)
        decode(h);
    FHosts.clear();
    FSharedIP.clear();
    for (std::size_t i = 0; i < 1 + FSettings.MoreHosts.size(); ++i) {
        FHosts.push_back(Resolve(Host(i)));
        if (FSharedIP.empty())
            FSharedIP = Host(i).LastIP;
    }
}

// Also when okay accepts settings and when a check records an address: a
// kill, a crash or a power cut must not lose them, and a lost address would
// send the update again at the next start.
void Updater::Save() const
{
    Settings out = FSettings;
    out.Password = EncodePassword(FSettings.Password, FEnv.passphrase);
    for (HostSettings& h : out.MoreHosts)
        h.Password = EncodePassword(h.Password, FEnv.passphrase);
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

void Updater::Accept(const Settings& accepted, const std::vector<HostEdit>& more)
{
    Accept(accepted);
    std::vector<HostSettings> hosts;
    std::vector<HostState> states{FHosts.front()};
    for (const HostEdit& edit : more) {
        const bool kept = edit.from && *edit.from > 0 && *edit.from < FHosts.size();
        HostSettings h = kept ? Host(*edit.from) : HostSettings();
        h.Address = edit.Address;
        h.UserName = edit.UserName;
        h.Password = edit.Password;
        states.push_back(kept ? FHosts[*edit.from] : Resolve(h));
        hosts.push_back(std::move(h));
    }
    FSettings.MoreHosts = std::move(hosts);
    FHosts = std::move(states);
    // A name added while checking runs joins the next check.
    for (std::size_t i = 1; i < FHosts.size(); ++i)
        if (FRunning && !more[i - 1].from && Complete(i))
            FHosts[i].active = true;
}

void Updater::Log(const std::string& message) { FView.LogLine(message, FInHandOver); }

void Updater::ReportBadKeys(std::size_t index, bool log)
{
    // Nothing in the window sets these keys: say where they come from.
    const HostState& state = FHosts[index];
    const std::string where = index == 0 ? " in nuvari.ini" : " in [" + HostSection(index - 1) + "] of nuvari.ini";
    const auto report = [this, log, index, &where](const std::string& key, const std::string& message) {
        if (log)
            Log(Prefix(index) + message);
        else
            FView.ListLine(Prefix(index) + message);
        FView.ListLine("fix " + key + where);
    };
    if (state.updateServerBad)
        report("updateserver", "bad update server: " + VisibleText(state.updateServer));
    if (state.ip6FormBad)
        report("ip6form", "bad ip6form: " + VisibleText(Host(index).IP6Form));
    if (state.providerBad)
        report("provider", "bad provider: " + VisibleText(Host(index).Provider));
}

void Updater::ReportBadSettingsFile(bool log)
{
    for (std::size_t i = 0; i < FHosts.size(); ++i)
        ReportBadKeys(i, log);
}

// Counted on the machine's own clock: a wall clock set back or forward (NTP
// after a resume) neither ends the pause early nor stretches it.
bool Updater::HostPaused(std::size_t index) const
{
    const std::optional<qint64>& until = FHosts[index].pausedUntil;
    return until && FEnv.monotonicMs() < *until;
}

void Updater::UpdateIP()
{
    // A check beside one still waiting on the network would send the same
    // update again, before the first reply (a refusal, an outage) is known.
    if (FChecking) {
        FCheckWanted = true;
        return;
    }
    const bool anyActive = std::any_of(FHosts.begin(), FHosts.end(), [](const HostState& h) { return h.active; });
    std::vector<CheckRequest> requests;
    FCheckIds.clear();
    for (std::size_t i = 0; i < FHosts.size(); ++i) {
        // A name stopped by its outcome waits for Start; the others go on.
        if (anyActive && !FHosts[i].active)
            continue;
        const HostSettings& h = Host(i);
        const HostState& state = FHosts[i];
        CheckRequest request;
        request.LastIP = h.LastIP;
        request.Address = h.Address;
        request.UserName = h.UserName;
        request.Password = h.Password;
        request.WebIP = FSettings.WebIP;
        request.UpdateServer = state.updateServer;
        request.WebIP6 = FSettings.WebIP6;
        request.LastIP6 = h.LastIP6;
        request.Form6 = state.form;
        request.Service = state.provider;
        request.HoldUpdate = HostPaused(i);
        requests.push_back(std::move(request));
        FCheckIds.push_back(state.id);
    }
    FLauncher->Launch(std::move(requests));
    FChecking = true;
}

void Updater::SetRunning(bool running)
{
    FRunning = running;
    FView.RunningChanged(running);
}

void Updater::Start()
{
    // The settings file is read only at start: checking stays off until it is
    // mended and the program started again.
    if (!Several() && SettingsFileBad()) {
        ReportBadSettingsFile(true);
        return;
    }
    std::string names;
    std::vector<std::size_t> started;
    for (std::size_t i = 0; i < FHosts.size(); ++i) {
        // One name: a Start while it runs starts it again, as it always did.
        if (FHosts[i].active && Several())
            continue;
        if (FHosts[i].FileBad()) {
            ReportBadKeys(i, true);
            continue;
        }
        names += (names.empty() ? "" : ", ") + Host(i).Address;
        started.push_back(i);
    }
    if (started.empty())
        return;
    Log("start (" + names + ")");
    for (const std::size_t i : started) {
        FHosts[i].active = true;
        if (FHosts[i].provider == Provider::Namecheap && !FSettings.WebIP6.empty())
            Log(Prefix(i) + "ipv6 not sent to namecheap");
    }
    Timer->setInterval(FEnv.timerInterval);
    Timer->start();
    if (!FRunning || !Several())
        SetRunning(true);
    if (Several())
        FView.HostsChanged();
    UpdateIP();
}

void Updater::Stop()
{
    Log("stop");
    Timer->stop();
    for (HostState& h : FHosts)
        h.active = false;
    SetRunning(false);
}

// One name's refusal stops that name alone; checking ends with the last one.
void Updater::StopHost(std::size_t index)
{
    if (!Several()) {
        Stop();
        return;
    }
    Log(Prefix(index) + "stop");
    FHosts[index].active = false;
    if (std::none_of(FHosts.begin(), FHosts.end(), [](const HostState& h) { return h.active; })) {
        Timer->stop();
        SetRunning(false);
    }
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

void Updater::ReportResult(const CheckOutcome& outcome) { ReportResults({outcome}); }

void Updater::ReportResults(const std::vector<CheckOutcome>& outcomes)
{
    // A test runs beside the checks: it never sends or records anything.
    if (outcomes.size() == 1 && outcomes.front().Status == stTestResult) {
        FReply = outcomes.front().Reply;
        FStatus = stTestResult;
        FInHandOver = true;
        try {
            FView.TestFinished(FReply);
        } catch (...) {
        }
        FInHandOver = false;
        return;
    }
    FChecking = false;
    const std::vector<std::uint64_t> ids = std::exchange(FCheckIds, {});
    if (!outcomes.empty()) {
        FInHandOver = true;
        try {
            for (const std::string& note : outcomes.front().SourceNotes)
                Log(VisibleText(note));
        } catch (...) {
        }
        FInHandOver = false;
    }
    bool recorded = false;
    int acted = 0;       // outcomes of names checking is on for
    int unchanged = 0;   // of those, the ones that found no change
    std::vector<std::string> stopped;
    for (std::size_t k = 0; k < outcomes.size() && k < ids.size(); ++k) {
        const CheckOutcome& outcome = outcomes[k];
        const auto state =
            std::find_if(FHosts.begin(), FHosts.end(), [&](const HostState& h) { return h.id == ids[k]; });
        if (state == FHosts.end())
            continue;   // a name removed during the check
        const std::size_t index = std::size_t(state - FHosts.begin());
        HostSettings& host = HostAt(index);
        // Kept for the next check; the handling below acts on the outcome
        // itself, and on the address as now recorded.
        recorded = recorded || (outcome.LastIP && *outcome.LastIP != host.LastIP)
            || (outcome.LastIP6 && *outcome.LastIP6 != host.LastIP6);
        if (outcome.LastIP && *outcome.LastIP != host.LastIP)
            FSharedIP = *outcome.LastIP;
        if (outcome.LastIP)
            host.LastIP = *outcome.LastIP;
        if (outcome.LastIP6)
            host.LastIP6 = *outcome.LastIP6;
        FReply = outcome.Reply;
        FStatus = outcome.Status;
        if (!state->active)
            continue;
        ++acted;
        unchanged += outcome.Status == stUnchanged ? 1 : 0;
        // Inside a worker's hand-over: an error here must not reach the worker
        // or the event loop, and a failed log line is dropped silently.
        FInHandOver = true;
        try {
            HandleOutcome(index, outcome);
        } catch (...) {
        }
        FInHandOver = false;
        // Whatever the outcome that stopped checking, the user did not ask for it.
        if (!FHosts[index].active)
            stopped.push_back(Prefix(index) + outcome.Reply);
    }
    // One skip per check that found every name unchanged.
    if (acted > 0 && unchanged == acted) {
        try {
            FView.SkipCounted();
        } catch (...) {
        }
    }
    for (const std::string& reason : stopped)
        FView.CheckingStopped(reason);
    if (Several())
        FView.HostsChanged();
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
    if (FCheckWanted) {
        FCheckWanted = false;
        if (FRunning)
            UpdateIP();
    }
}

void Updater::HandleOutcome(std::size_t index, const CheckOutcome& outcome)
{
    const std::string prefix = Prefix(index);
    if (!outcome.FoundBy.empty())
        Log(prefix + outcome.FoundIP + " from " + VisibleText(outcome.FoundBy));
    // With IPv6 along, the reply alone may not tell which addresses went out.
    if (!outcome.FirstSent.empty()) {
        // The IPv4 request of two, taken: its address is recorded already.
        Log(prefix + "sent " + VisibleText(outcome.FirstSent));
        Log(prefix + VisibleText(outcome.FirstReply));
        FView.AddressTaken(true, index);
    }
    if (outcome.SentIP6)
        Log(prefix + "sent " + VisibleText(outcome.Sent));
    // A reply is the server's text: shown so that it cannot pose as lines of ours.
    if (outcome.Status != stUnchanged && outcome.Status != stTestResult && outcome.Status != stUpdateHeld)
        Log(prefix + VisibleText(outcome.Reply));
    switch (outcome.Status) {
    case stUnchanged:
    case stTestResult:
        break;
    case stUpdated:
        FView.AddressTaken(false, index);
        break;
    case stRefused:
    case stFatal:
        StopHost(index);
        break;
    case stNoWebIP:
    case stUpdateFailed:
        break;   // the next tick tries again
    case stServiceDown:
    case stReplyUnknown:   // sent again, it could count as abuse
        FHosts[index].pausedUntil = FEnv.monotonicMs() + kServicePauseSeconds * 1000;
        Log(prefix + "update paused until "
            + ListTimeText(FEnv.now().addSecs(kServicePauseSeconds).time(), FEnv.locale).toLatin1().toStdString());
        break;
    case stUpdateHeld:
        break;   // web IP checks go on; the update waits for the pause to end
    }
}
