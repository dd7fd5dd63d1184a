#pragma once

// The update policy, without a window: the settings and their host names,
// the check timer, one check at a time (every name's update in it), each
// name's pause, what each outcome means for checking, and the records on disk. The window, its tray and its notices
// show what it tells them through UpdaterView and call it for Start, Stop,
// a test and accepted settings.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QTimer>

#include "engine/launcher.h"
#include "settings/config.h"
#include "settings/keyring.h"

// What the updater takes from its surroundings; tests replace the parts.
struct UpdaterEnv {
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // Milliseconds on the machine's own clock: never set, counts sleep too.
    std::function<qint64()> monotonicMs;
    QLocale locale = QLocale::system();
    CheckOptions check;   // time-outs and limits of every exchange
    // The update server the program was built with; nuvari.ini's
    // "updateserver" overrides it.
    std::string updateServer;
    std::string passphrase;       // of the stored password
    int timerInterval = 120000;   // ms between checks
    // Passwords may live in the desktop's keyring (the session bus's Secret
    // Service); off, a name whose password is there waits for it.
    bool useKeyring = false;
};

// Told what happened, on the main thread.
class UpdaterView {
public:
    virtual ~UpdaterView() = default;
    // A line for the list and, when switched on, the activity log. fromCheck:
    // it comes from a check's outcome, where a log that fails is not reported.
    virtual void LogLine(const std::string& message, bool fromCheck) = 0;
    virtual void ListLine(const std::string& message) = 0;   // the list alone
    virtual void RunningChanged(bool running) = 0;
    virtual void SkipCounted() = 0;   // a check found the address unchanged
    // An address the service took is recorded for the host name at that
    // index: firstOfTwo when the IPv4 request of two was taken and the IPv6 one follows.
    virtual void AddressTaken(bool firstOfTwo, std::size_t host) = 0;
    virtual void TestFinished(const std::string& result) = 0;
    // Checking of a name stopped by an outcome, not by the user; with several
    // names the reason begins with the name.
    virtual void CheckingStopped(const std::string& reason) = 0;
    // With several names: which run, which are stopped or paused may have
    // changed (after each check and each Start).
    virtual void HostsChanged() {}
};

// A further host name as the options view hands it back: where it stood in
// the list before (none: added) and the fields the view edits.
struct HostEdit {
    std::optional<std::size_t> from;   // its index among the names before
    std::string Address;
    std::string UserName;
    std::string Password;   // plain; empty for a name whose password is still being read
    bool keyring = false;   // keep the password in the desktop's keyring
};

class Updater final : public QObject, public CheckReceiver {
    Q_OBJECT
    friend class UpdaterProbe;   // tests/support/updater_probe.h
public:
    Updater(UpdaterEnv env, UpdaterView& view, QObject* parent = nullptr);
    ~Updater() override;

    // nuvari.ini into the settings, the stored passwords decoded; each name's
    // update server, ip6form and provider resolved once here, for every check.
    // A record taken for another name, provider or server (its "lastipfor"
    // says so) is dropped.
    void Load(const Settings& stored);
    // Load of nuvari.ini itself, remembering what it held: a later save
    // keeps what was edited by hand meanwhile.
    void LoadFile();
    // Writes the settings, the passwords encoded (left empty where they are
    // in the keyring); throws "Unable to write to ...". Where the file was
    // edited by hand since it was read or written, only the program's own
    // changes go into it, and the list says so.
    void Save();
    const Settings& settings() const { return FSettings; }   // the passwords decoded
    // Settings accepted in the options view; the file's own keys stay. A
    // password that moves between the file and the keyring is written to the
    // new place and read back before it leaves the old; a move that fails
    // leaves it where it was and lists why. The
    // further names become `more`, in its order; each name kept keeps its
    // provider, records, pause and checking, and one added joins a check
    // that runs when its fields are complete. A name renamed loses its
    // records: they were taken for the old name.
    void Accept(const Settings& accepted);
    void Accept(const Settings& accepted, const std::vector<HostEdit>& more);

    // The host names: [main]'s first, then the further ones.
    std::size_t HostCount() const { return FHosts.size(); }
    const HostSettings& Host(std::size_t index) const;
    bool HostActive(std::size_t index) const { return FHosts[index].active; }
    bool HostPaused(std::size_t index) const;   // the service asked for a pause
    // The name's password is in the keyring and not read yet (the keyring is
    // locked or away): the name counts as complete, and its checks wait.
    bool PasswordWaiting(std::size_t index) const { return FHosts[index].wait != KeyWait::None; }
    // Whether a Secret Service is on the session bus, asked now.
    bool KeyringThere() const;
    // The address shown and copied: the one name's record, or with several
    // the address last recorded for any of them.
    const std::string& SharedIP() const { return Several() && !FSharedIP.empty() ? FSharedIP : FSettings.LastIP; }

    bool Running() const { return FRunning; }   // checking on for at least one name
    // Cloudflare finds the zone itself and DuckDNS takes no user name: the field may stay empty.
    bool UserNameRequired(std::size_t host = 0) const;
    bool SettingsFileBad() const;           // a key of nuvari.ini no check could use
    void ReportBadSettingsFile(bool log);   // log: as checking fails to start; else listed only

    // The settings must be complete. Starts every name not checked now;
    // one whose nuvari.ini keys are bad is reported and stays off.
    void Start();
    void Stop();       // every name
    void CheckNow();   // after a wake-up or the network's return
    // The options view's test of a web IP page, as typed; beside any check.
    void Test(const std::string& webIP);
    // Program exit: later outcomes are dropped, the timer stops.
    void Close();

    void ReportResult(const CheckOutcome& outcome) override;
    void ReportResults(const std::vector<CheckOutcome>& outcomes) override;
    void ReportTaken(std::size_t position, const CheckOutcome& outcome) override;

private:
    enum class KeyWait {
        None,      // the password is known
        Reading,   // asked of the keyring
        Waiting,   // the keyring was locked or away: asked again as it changes, and at each tick
    };

    // What is kept of one host name beside its settings.
    struct HostState {
        std::uint64_t id = 0;   // names the host across a check, while names are added and removed
        // Resolved once: the name's "updateserver", else env's (the
        // provider's own API for a provider other than dyndns2). Normalised
        // when it is a plain http(s)://host[:port], else as written.
        std::string updateServer;
        bool updateServerBad = false;   // then its checking never starts
        IP6Form form = IP6Form::Comma;
        bool ip6FormBad = false;   // then its checking never starts
        Provider provider = Provider::DynDns2;
        bool providerBad = false;            // then its checking never starts
        bool active = false;                 // checking on for this name
        std::optional<qint64> pausedUntil;   // monotonicMs: no update request before this
        KeyWait wait = KeyWait::None;
        bool toldWaiting = false;    // "waiting for the keyring" listed for this wait
        bool toldUnusable = false;   // its item's password refused, listed once
        // A password typed while it is in the keyring, not yet stored there:
        // stored as soon as the keyring takes it, never written to the file.
        bool storePending = false;
        bool storing = false;
        std::string storedAs;   // the address its keyring item is labelled by, while in the keyring
        std::string newId;      // the id chosen for its item until the file names it
        // The record as read from a file that does not say what it was taken
        // for: while it stands, no "lastipfor" is made up for it.
        std::optional<std::string> recordUnstamped;
        bool FileBad() const { return updateServerBad || ip6FormBad || providerBad; }
    };

    HostState Resolve(const HostSettings& host);
    void AcceptMain(const Settings& accepted);
    HostSettings& HostAt(std::size_t index);
    std::string RecordKey(std::size_t index) const;   // what a record of the name is taken for
    bool Several() const { return FHosts.size() > 1; }
    std::string Prefix(std::size_t index) const;   // "name: " with several names, else nothing
    bool Complete(std::size_t index) const;
    void ReportBadKeys(std::size_t index, bool log);
    void SetRunning(bool running);
    void StopHost(std::size_t index);   // by an outcome
    void EndIfNoneActive();             // checking ends with the last name on
    // The first name before this one with the same host name, if any.
    std::optional<std::size_t> SameAddressAs(std::size_t index) const;
    // true: a record changed; takenFor is RecordKey as the check began
    bool Record(std::size_t index, const std::string& takenFor, const CheckOutcome& outcome);
    void UpdateIP();
    void Log(const std::string& message);
    void HandleOutcome(std::size_t index, const CheckOutcome& outcome);

    std::optional<std::size_t> IndexOf(std::uint64_t id) const;
    void ReadKeyring(std::size_t index);
    void KeyringAnswered(std::uint64_t id, KeyringResult result, const std::string& password);
    void RetryKeyring();   // the names waiting for the keyring, and passwords it has yet to take
    void WatchKeyring();   // listens to the keyring only while some name waits for it
    void PlacePassword(std::size_t index, const std::string& oldAddress, bool passwordChanged, bool wantKeyring);
    void StoreInKeyring(std::uint64_t id);
    void StoreFailed(std::uint64_t id, KeyringResult result);
    void LeaveKeyring(std::uint64_t id, const KeyringItem& item);
    // told: the list already said that it waits for the keyring.
    void ForgetItem(const KeyringItem& item, bool told);

    UpdaterEnv FEnv;
    UpdaterView& FView;
    Settings FSettings;
    std::vector<HostState> FHosts;   // [main]'s name first, then MoreHosts'
    SettingsFile FFile;              // nuvari.ini as last read or written
    std::uint64_t FNextId = 1;
    std::string FSharedIP;
    QTimer* Timer;
    bool FRunning = false;
    std::string FReply;   // FReply, FStatus: the last outcome handed over
    CheckStatus FStatus = stUnchanged;
    // One normal check at a time: a tick, a wake-up or a Start during it is
    // remembered and served once its outcome is in.
    bool FChecking = false;
    std::vector<std::uint64_t> FCheckIds;   // the names of the check running, in its requests' order
    std::vector<std::string> FCheckFor;     // what each of them was then (RecordKey)
    bool FCheckWanted = false;
    bool FInHandOver = false;
    std::unique_ptr<CheckLauncher> FLauncher;
    Keyring* FKeyring = nullptr;        // only where env asks for it
    std::vector<KeyringItem> FForget;   // removed names' items the keyring has yet to let go
    bool FClosed = false;
};
