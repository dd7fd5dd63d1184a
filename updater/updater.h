#pragma once

// The update policy, without a window: one Settings value, the check timer,
// one check at a time, the service's pause, what each outcome means for
// checking, and the records on disk. The window, its tray and its notices
// show what it tells them through UpdaterView and call it for Start, Stop,
// a test and accepted settings.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QTimer>

#include "engine/launcher.h"
#include "settings/config.h"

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
    // An address the service took is recorded: firstOfTwo when the IPv4
    // request of two was taken and the IPv6 one follows.
    virtual void AddressTaken(bool firstOfTwo) = 0;
    virtual void TestFinished(const std::string& result) = 0;
    // Checking stopped by an outcome, not by the user.
    virtual void CheckingStopped(const std::string& reason) = 0;
};

class Updater final : public QObject, public CheckReceiver {
    Q_OBJECT
    friend class UpdaterProbe;   // tests/support/updater_probe.h
public:
    Updater(UpdaterEnv env, UpdaterView& view, QObject* parent = nullptr);
    ~Updater() override;

    // nuvari.ini into the settings, the stored password decoded; the update
    // server, ip6form and provider resolved once here, for every check.
    void Load(const Settings& stored);
    // Writes the settings, the password encoded; throws "Unable to write to ...".
    void Save() const;
    const Settings& settings() const { return FSettings; }   // the password decoded
    // Settings accepted in the options view; the file's own keys stay.
    void Accept(const Settings& accepted);

    bool Running() const { return FRunning; }
    // Cloudflare finds the zone itself and DuckDNS takes no user name: the field may stay empty.
    bool UserNameRequired() const { return FProvider != Provider::Cloudflare && FProvider != Provider::DuckDns; }
    bool SettingsFileBad() const { return FUpdateServerBad || FIP6FormBad || FProviderBad; }
    void ReportBadSettingsFile(bool log);   // log: as checking fails to start; else listed only

    void Start();   // the settings must be complete
    void Stop();
    void CheckNow();   // after a wake-up or the network's return
    // The options view's test of a web IP page, as typed; beside any check.
    void Test(const std::string& webIP);
    // Program exit: later outcomes are dropped, the timer stops.
    void Close();

    void ReportResult(const CheckOutcome& outcome) override;

private:
    void UpdateIP();
    bool UpdatesPaused() const;
    void Log(const std::string& message);
    void HandleOutcome(const CheckOutcome& outcome);

    UpdaterEnv FEnv;
    UpdaterView& FView;
    Settings FSettings;
    // Resolved once by Load: nuvari.ini's "updateserver", else env's (the
    // provider's own API for a provider other than dyndns2).
    // Normalised when it is a plain http(s)://host[:port], else as written.
    std::string FUpdateServer;
    bool FUpdateServerBad = false;   // then checking never starts
    IP6Form FIP6Form = IP6Form::Comma;
    bool FIP6FormBad = false;   // then checking never starts
    Provider FProvider = Provider::DynDns2;
    bool FProviderBad = false;   // then checking never starts
    QTimer* Timer;
    bool FRunning = false;
    std::string FReply;   // FReply, FStatus: the last outcome handed over
    CheckStatus FStatus = stUnchanged;
    std::optional<qint64> FUpdatesPausedUntil;   // monotonicMs: no update request before this
    // One normal check at a time: a tick, a wake-up or a Start during it is
    // remembered and served once its outcome is in.
    bool FChecking = false;
    bool FCheckWanted = false;
    bool FInHandOver = false;
    std::unique_ptr<CheckLauncher> FLauncher;
};
