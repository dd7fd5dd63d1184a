#pragma once

// A real Updater in a temporary working folder, with a fixed clock and
// locale, its view a recorder: the update policy on QtCore alone.

#include <functional>
#include <memory>
#include <string>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "loopback_server.h"
#include "settings/config.h"
#include "settings/password.h"
#include "updater/updater.h"
#include "updater_probe.h"

// What the updater told its view, in order.
class Recorder : public UpdaterView {
public:
    QStringList lines;       // logged or listed: what the list shows
    QStringList logged;      // logged alone: what the activity log gets while it is on
    QList<bool> fromCheck;   // for each logged line: it came from a check's outcome
    QList<bool> running;
    int skips = 0;
    int taken = 0;        // updates taken, the IPv4 one of two not counted
    int firstOfTwo = 0;   // IPv4 requests of two taken
    QList<int> takenBy;   // the host name of each address taken, by its index
    QStringList stopped;
    QStringList tests;

    void LogLine(const std::string& message, bool check) override
    {
        lines << QString::fromStdString(message);
        logged << QString::fromStdString(message);
        fromCheck << check;
    }
    void ListLine(const std::string& message) override { lines << QString::fromStdString(message); }
    void RunningChanged(bool on) override { running << on; }
    void SkipCounted() override { ++skips; }
    void AddressTaken(bool first, std::size_t host) override
    {
        (first ? firstOfTwo : taken) += 1;
        takenBy << int(host);
    }
    void TestFinished(const std::string& result) override { tests << QString::fromStdString(result); }
    void CheckingStopped(const std::string& reason) override { stopped << QString::fromStdString(reason); }
    // The running state as the view shows it now.
    bool Running() const { return !running.isEmpty() && running.back(); }
};

inline int CountRequests(const LoopbackServer& server, const QByteArray& startOfLine)
{
    int n = 0;
    for (const QByteArray& request : server.Requests())
        n += request.startsWith(startOfLine) ? 1 : 0;
    return n;
}

// A working folder of its own; open() writes nuvari.ini from `settings` (the
// password encoded) and `extraLines`, and loads it into a new updater.
class UpdaterFixture {
public:
    static constexpr auto kNoOutcome = static_cast<CheckStatus>(-1);

    explicit UpdaterFixture(const LoopbackServer& server, const std::string& lastIP = "11.0.0.1")
    {
        FOldDir = QDir::currentPath();
        QDir::setCurrent(FDir.path());
        env.now = [this] { return clock; };
        env.monotonicMs = [this] { return uptimeMs; };
        env.locale = QLocale(QStringLiteral("en_US"));
        env.passphrase = "Obscure42(%s)";
        env.updateServer = server.Url("");
        env.check.connectTimeoutSeconds = 5;
        env.check.totalTimeoutSeconds = 10;
        settings.Address = "host.example.org";
        settings.UserName = "user";
        settings.Password = "pa55word";
        settings.WebIP = server.Url("/ip");
        settings.LastIP = lastIP;
    }
    ~UpdaterFixture()
    {
        updater.reset();
        QDir::setCurrent(FOldDir);
    }
    UpdaterFixture(const UpdaterFixture&) = delete;
    UpdaterFixture& operator=(const UpdaterFixture&) = delete;

    Updater& open()
    {
        Settings s = settings;
        s.Password = EncodePassword(s.Password, env.passphrase);
        for (HostSettings& h : s.MoreHosts)
            h.Password = EncodePassword(h.Password, env.passphrase);
        WriteSettings(kSettingsFile, s);
        if (!extraLines.isEmpty()) {
            QFile ini(QString::fromLatin1(kSettingsFile));
            if (ini.open(QIODevice::Append))
                ini.write(extraLines);
        }
        updater = std::make_unique<Updater>(env, view);
        updater->Load(ReadSettings(kSettingsFile));
        probe().SetFStatus(kNoOutcome);
        return *updater;
    }

    UpdaterProbe probe() const { return UpdaterProbe(*updater); }
    CheckStatus status() const { return probe().FStatus(); }
    bool WaitForHandOver() const
    {
        return QTest::qWaitFor([this] { return probe().FStatus() != kNoOutcome; }, 20000);
    }
    // Whether the check that `act` starts (a tick, a Start) hands over its outcome.
    bool HandsOverAfter(const std::function<void()>& act)
    {
        probe().SetFStatus(kNoOutcome);
        act();
        return WaitForHandOver();
    }
    void Tick() const { QMetaObject::invokeMethod(probe().Timer(), "timeout", Qt::DirectConnection); }
    Settings Stored() const { return ReadSettings(kSettingsFile); }
    QString folder() const { return FDir.path(); }
    QByteArray readFile() const
    {
        QFile file(QString::fromLatin1(kSettingsFile));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    UpdaterEnv env;
    Settings settings;       // the passwords plain
    QByteArray extraLines;   // more of nuvari.ini, as written by hand
    QDateTime clock = QDateTime(QDate(2005, 5, 14), QTime(15, 7, 9));
    qint64 uptimeMs = 3600000;   // the machine's own clock, which no one sets
    Recorder view;
    std::unique_ptr<Updater> updater;

private:
    QTemporaryDir FDir;
    QString FOldDir;
};
