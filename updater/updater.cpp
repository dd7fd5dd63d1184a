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
constexpr qint64 kLongestPauseSeconds = 24 * 60 * 60;

}   // namespace

Updater::Updater(UpdaterEnv env, UpdaterView& view, QObject* parent)
    : QObject(parent), FEnv(std::move(env)), FView(view), Timer(new QTimer(this))
{
    Timer->setObjectName(QStringLiteral("Timer"));
    connect(Timer, &QTimer::timeout, this, [this] { UpdateIP(); });
    FLauncher = std::make_unique<CheckLauncher>(*this, FEnv.check);
    FHosts.push_back(Resolve(FSettings));
    if (FEnv.useKeyring) {
        FKeyring = new Keyring(this);
        connect(FKeyring, &Keyring::Changed, this, [this] { RetryKeyring(); });
    }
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
    return !h.Address.empty() && (!h.Password.empty() || PasswordWaiting(index))
        && (!h.UserName.empty() || !UserNameRequired(index)) && !FSettings.WebIP.empty() && !FHosts[index].FileBad();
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
    for (std::size_t i = 0; i < FHosts.size(); ++i) {
        HostSettings& h = HostAt(i);
        if (!h.PasswordInKeyring())
            continue;
        // A password in the file was typed into a program that knows nothing
        // of the keyring: the newer one, and where it is.
        if (!h.Password.empty()) {
            h.PasswordStore.clear();
            continue;
        }
        FHosts[i].storedAs = h.Address;
        ReadKeyring(i);
    }
}

// Also when okay accepts settings and when a check records an address: a
// kill, a crash or a power cut must not lose them, and a lost address would
// send the update again at the next start.
void Updater::Save() const
{
    Settings out = FSettings;
    // Never the password of a name whose password is in the keyring, or on its way there.
    const auto encode = [this](HostSettings& h) {
        h.Password = h.PasswordInKeyring() ? std::string() : EncodePassword(h.Password, FEnv.passphrase);
    };
    encode(out);
    for (HostSettings& h : out.MoreHosts)
        encode(h);
    WriteSettings(kSettingsFile, out);
}

void Updater::AcceptMain(const Settings& accepted)
{
    FSettings.Address = accepted.Address;
    FSettings.UserName = accepted.UserName;
    // Not read from the keyring yet: the view had nothing to show, so nothing changed.
    if (!accepted.Password.empty() || !PasswordWaiting(0))
        FSettings.Password = accepted.Password;
    FSettings.WebIP = accepted.WebIP;
    FSettings.UseLog = accepted.UseLog;
    FSettings.AutoStart = accepted.AutoStart;
    FSettings.ShowImages = accepted.ShowImages;
}

void Updater::Accept(const Settings& accepted)
{
    const HostSettings before = FSettings;
    AcceptMain(accepted);
    PlacePassword(0, before.Address, before.Password != FSettings.Password, accepted.PasswordInKeyring());
}

void Updater::Accept(const Settings& accepted, const std::vector<HostEdit>& more)
{
    struct Before {
        std::string address;
        std::string password;
        bool keyring;
    };
    std::vector<Before> before{{FSettings.Address, FSettings.Password, accepted.PasswordInKeyring()}};
    // Names removed here whose password the keyring holds: their items go too.
    std::vector<std::string> dropped;
    for (std::size_t i = 1; i < FHosts.size(); ++i) {
        const bool kept = std::any_of(more.begin(), more.end(), [i](const HostEdit& e) { return e.from == i; });
        if (!kept && Host(i).PasswordInKeyring())
            dropped.push_back(FHosts[i].storedAs.empty() ? Host(i).Address : FHosts[i].storedAs);
    }
    AcceptMain(accepted);
    std::vector<HostSettings> hosts;
    std::vector<HostState> states{FHosts.front()};
    for (const HostEdit& edit : more) {
        const bool kept = edit.from && *edit.from > 0 && *edit.from < FHosts.size();
        HostSettings h = kept ? Host(*edit.from) : HostSettings();
        before.push_back({h.Address, h.Password, edit.keyring});
        h.Address = edit.Address;
        h.UserName = edit.UserName;
        if (!edit.Password.empty() || !kept || FHosts[*edit.from].wait == KeyWait::None)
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
    for (std::size_t i = 0; i < FHosts.size(); ++i)
        PlacePassword(i, before[i].address, before[i].password != Host(i).Password, before[i].keyring);
    for (const std::string& name : dropped)
        ForgetItem(name);
    WatchKeyring();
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
    // The ticks that run anyway ask a locked keyring again: nothing of its own wakes the program.
    RetryKeyring();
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
        // Its check goes on once the keyring gives the password.
        if (PasswordWaiting(i))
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
    if (requests.empty())
        return;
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
        FHosts[i].toldWaiting = false;   // said again after the start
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
    FClosed = true;
    if (FKeyring)
        FKeyring->Watch(false);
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
    case stMismatch:   // sent again, it would change nothing
        StopHost(index);
        break;
    case stNoWebIP:
    case stUpdateFailed:
        break;   // the next tick tries again
    case stServiceDown:
    case stReplyUnknown: {   // sent again, it could count as abuse
        // A longer wait the service asked for is kept, up to a day, so that
        // no date of its own can hold the name's updates for good.
        const qint64 seconds = std::clamp<qint64>(outcome.RetryAfter, kServicePauseSeconds, kLongestPauseSeconds);
        FHosts[index].pausedUntil = FEnv.monotonicMs() + seconds * 1000;
        const QDateTime now = FEnv.now();
        const QDateTime end = now.addSecs(seconds);
        QString until = ListTimeText(end.time(), FEnv.locale);
        if (end.date() != now.date())
            until = FEnv.locale.toString(end.date(), RegionalShortDatePattern(FEnv.locale)) + QLatin1Char(' ') + until;
        Log(prefix + "update paused until " + until.toLatin1().toStdString());
        break;
    }
    case stUpdateHeld:
        break;   // web IP checks go on; the update waits for the pause to end
    }
}

std::optional<std::size_t> Updater::IndexOf(std::uint64_t id) const
{
    const auto state = std::find_if(FHosts.begin(), FHosts.end(), [id](const HostState& h) { return h.id == id; });
    if (state == FHosts.end())
        return std::nullopt;
    return std::size_t(state - FHosts.begin());
}

bool Updater::KeyringThere() const { return FKeyring && FKeyring->State() != KeyringResult::NoService; }

void Updater::ReadKeyring(std::size_t index)
{
    HostState& state = FHosts[index];
    state.wait = KeyWait::Reading;
    if (!FKeyring) {
        KeyringAnswered(state.id, KeyringResult::NoService, {});
        return;
    }
    const std::uint64_t id = state.id;
    FKeyring->Read(state.storedAs, [this, id](KeyringResult result, const std::string& password) {
        KeyringAnswered(id, result, password);
    });
}

void Updater::KeyringAnswered(std::uint64_t id, KeyringResult result, const std::string& password)
{
    const std::optional<std::size_t> index = IndexOf(id);
    if (FClosed || !index)
        return;
    const std::size_t i = *index;
    HostState& state = FHosts[i];
    if (state.wait != KeyWait::Reading)
        return;   // a password typed while it was asked
    switch (result) {
    case KeyringResult::Done:
        HostAt(i).Password = password;
        state.wait = KeyWait::None;
        state.toldWaiting = false;
        // Renamed while the keyring was locked: its item takes the new name.
        if (state.storedAs != HostAt(i).Address)
            state.storePending = true;
        break;
    case KeyringResult::NotFound:
        // Taken out of the keyring by hand: the name has no password now.
        state.wait = KeyWait::None;
        HostAt(i).Password.clear();
        FView.ListLine(Prefix(i) + KeyringResultText(result));
        if (state.active)
            StopHost(i);
        break;
    default:
        state.wait = KeyWait::Waiting;
        if (!state.toldWaiting) {
            state.toldWaiting = true;
            FView.ListLine(Prefix(i) + "waiting for the keyring");
        }
        break;
    }
    WatchKeyring();
    if (result == KeyringResult::Done) {
        if (state.storePending)
            StoreInKeyring(id);
        if (FRunning && FHosts[i].active)
            UpdateIP();
    }
}

void Updater::RetryKeyring()
{
    if (FClosed || !FKeyring)
        return;
    for (std::size_t i = 0; i < FHosts.size(); ++i) {
        if (FHosts[i].wait == KeyWait::Waiting)
            ReadKeyring(i);
        else if (FHosts[i].storePending && FHosts[i].wait == KeyWait::None && !FHosts[i].storing)
            StoreInKeyring(FHosts[i].id);
    }
}

void Updater::WatchKeyring()
{
    if (!FKeyring)
        return;
    const bool waiting = std::any_of(FHosts.begin(), FHosts.end(), [](const HostState& h) {
        return h.wait == KeyWait::Waiting || (h.storePending && !h.storing);
    });
    FKeyring->Watch(waiting && !FClosed);
}

// Where the options view wants the password, after Accept took the fields.
void Updater::PlacePassword(std::size_t index, const std::string& oldAddress, bool passwordChanged, bool wantKeyring)
{
    HostSettings& h = HostAt(index);
    HostState& state = FHosts[index];
    const bool inKeyring = h.PasswordInKeyring();
    const bool renamed = h.Address != oldAddress;
    if (wantKeyring == inKeyring && !(inKeyring && (passwordChanged || renamed)))
        return;
    if (!FKeyring) {
        FView.ListLine(Prefix(index) + (inKeyring ? "password left in keyring: " : "password left in file: ")
                       + KeyringResultText(KeyringResult::NoService));
        return;
    }
    if (state.wait != KeyWait::None) {
        // Unknown until the keyring opens: it can go nowhere else. A new name
        // for its item follows once it is read.
        if (!passwordChanged) {
            if (!wantKeyring)
                FView.ListLine(Prefix(index) + "password left in keyring: " + KeyringResultText(KeyringResult::Locked));
            return;
        }
        // Typed meanwhile: this one counts, and the keyring's old one is not read over it.
        state.wait = KeyWait::None;
        state.toldWaiting = false;
    }
    if (wantKeyring) {
        state.storePending = true;
        StoreInKeyring(state.id);
        return;
    }
    // Out of the keyring: the file takes it at the okay's save, then the item goes.
    h.PasswordStore.clear();
    const std::string name = state.storedAs.empty() ? oldAddress : state.storedAs;
    state.storedAs.clear();
    state.storePending = false;
    LeaveKeyring(state.id, name);
}

// Written, read back and compared before the file's copy goes: a failure
// at any step leaves the password where it was.
void Updater::StoreInKeyring(std::uint64_t id)
{
    const std::optional<std::size_t> index = IndexOf(id);
    if (!index || !FKeyring)
        return;
    HostState& state = FHosts[*index];
    const std::string name = Host(*index).Address;
    const std::string password = Host(*index).Password;
    state.storing = true;
    FKeyring->Store(name, password, [this, id, name, password](KeyringResult stored) {
        if (FClosed)
            return;
        if (stored != KeyringResult::Done) {
            StoreFailed(id, stored);
            return;
        }
        FKeyring->Read(name, [this, id, name, password](KeyringResult read, const std::string& back) {
            const std::optional<std::size_t> index = IndexOf(id);
            if (FClosed || !index)
                return;
            if (read != KeyringResult::Done || back != password) {
                StoreFailed(id, read == KeyringResult::Done ? KeyringResult::Failed : read);
                return;
            }
            const std::size_t i = *index;
            HostSettings& h = HostAt(i);
            HostState& state = FHosts[i];
            state.storing = false;
            if (h.Address != name || h.Password != password) {
                StoreInKeyring(id);   // changed again meanwhile
                return;
            }
            const std::string old = state.storedAs;
            const bool movingIn = !h.PasswordInKeyring();
            state.storePending = false;
            state.storedAs = name;
            if (movingIn) {
                h.PasswordStore = HostSettings::kPasswordInKeyring;
                try {
                    Save();
                } catch (const std::exception& e) {
                    // The file still holds it; the keyring's copy is left over.
                    h.PasswordStore.clear();
                    state.storedAs.clear();
                    FView.ListLine(Prefix(i) + "password left in file: " + e.what());
                    WatchKeyring();
                    return;
                }
                FView.ListLine(Prefix(i) + "password in keyring");
            }
            if (!old.empty() && old != name)
                FKeyring->Remove(old, [](KeyringResult) {});
            WatchKeyring();
        });
    });
}

void Updater::StoreFailed(std::uint64_t id, KeyringResult result)
{
    const std::optional<std::size_t> index = IndexOf(id);
    if (!index)
        return;
    const std::size_t i = *index;
    HostState& state = FHosts[i];
    state.storing = false;
    if (HostAt(i).PasswordInKeyring()) {
        // A new password for a name kept in the keyring: never the file; it
        // goes in as soon as the keyring takes it.
        if (!state.toldWaiting) {
            state.toldWaiting = true;
            FView.ListLine(Prefix(i) + "password waits for the keyring: " + KeyringResultText(result));
        }
    } else {
        state.storePending = false;
        FView.ListLine(Prefix(i) + "password left in file: " + KeyringResultText(result));
    }
    WatchKeyring();
}

// A removed name's item, once the okay's save is done: kept while another
// name or the file on disk still stands for it.
void Updater::ForgetItem(const std::string& name)
{
    QMetaObject::invokeMethod(
        this,
        [this, name] {
            if (FClosed || !FKeyring)
                return;
            const auto standsFor = [&name](const HostSettings& h) {
                return h.PasswordInKeyring() && h.Address == name;
            };
            for (std::size_t i = 0; i < FHosts.size(); ++i)
                if (FHosts[i].storedAs == name || standsFor(Host(i)))
                    return;
            const Settings disk = ReadSettings(kSettingsFile);
            if (standsFor(disk) || std::any_of(disk.MoreHosts.begin(), disk.MoreHosts.end(), standsFor))
                return;
            FKeyring->Remove(name, [](KeyringResult) {});
        },
        Qt::QueuedConnection);
}

// Runs once the okay's save is done: the file is read back before the
// keyring's item goes.
void Updater::LeaveKeyring(std::uint64_t id, const std::string& name)
{
    QMetaObject::invokeMethod(
        this,
        [this, id, name] {
            const std::optional<std::size_t> index = IndexOf(id);
            if (FClosed || !index || Host(*index).PasswordInKeyring())
                return;
            const Settings disk = ReadSettings(kSettingsFile);
            const std::size_t i = *index;
            const HostSettings* stored = i == 0 ? &disk
                : i - 1 < disk.MoreHosts.size() ? &disk.MoreHosts[i - 1]
                                                : nullptr;
            const bool inFile = stored && !stored->PasswordInKeyring() && stored->Address == Host(i).Address
                && DecodePassword(stored->Password, FEnv.passphrase) == Host(i).Password;
            if (!inFile) {
                FView.ListLine(Prefix(i) + "password also left in keyring");
                return;
            }
            FKeyring->Remove(name, [this, id](KeyringResult removed) {
                const std::optional<std::size_t> index = IndexOf(id);
                if (FClosed || !index)
                    return;
                if (removed != KeyringResult::Done && removed != KeyringResult::NotFound)
                    FView.ListLine(Prefix(*index) + "password also left in keyring: " + KeyringResultText(removed));
                else
                    FView.ListLine(Prefix(*index) + "password in file");
            });
        },
        Qt::QueuedConnection);
}
