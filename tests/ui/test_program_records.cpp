// The built program as a real process against a loopback update server:
// an activity log it cannot write changes nothing of how many updates go
// out, and what it records is in nuvari.ini while it runs. Checks after the
// first come from logind's wake-up signal on a private D-Bus daemon that
// stands in for the system bus (5 seconds after each).

#include <csignal>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include "buildconfig.h"
#include "loopback_server.h"
#include "settings/config.h"
#include "settings/password.h"

using namespace Qt::StringLiterals;

namespace {

const QByteArray kIPPage = "Current IP Address: 11.1.2.3";

// Complete settings with auto start; the password never shows in the output.
QByteArray IniBytes(const LoopbackServer& server, bool useLog)
{
    const std::string stored = EncodePassword("pw-not-shown", NUVARI_PASSPHRASE);
    return "[main]\r\nuselog=" + QByteArray(useLog ? "1" : "0")
        + "\r\nautostart=1\r\nbackground=1\r\nlastip=198.51.100.1\r\naddress=host.example.org\r\n"
          "username=jo\r\nwebip="
        + QByteArray::fromStdString(server.Url("/ip")) + "\r\npassword=" + QByteArray::fromStdString(stored)
        + "\r\nupdateserver=" + QByteArray::fromStdString(server.Url("")) + "\r\n";
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int Count(const LoopbackServer& server, const QByteArray& startOfLine)
{
    int n = 0;
    for (const QByteArray& request : server.Requests())
        n += request.startsWith(startOfLine) ? 1 : 0;
    return n;
}

// Once the address taken is in nuvari.ini, the program, still running, is
// killed at once (SIGKILL): nothing of its own runs after.
bool KilledOnceRecorded(QProcess& nuvari, const QString& iniPath)
{
    if (!QTest::qWaitFor([&] { return ReadFile(iniPath).contains("lastip=11.1.2.3\r\n"); }, 20000)
        || nuvari.state() != QProcess::Running)
        return false;
    nuvari.kill();
    return nuvari.waitForFinished(10000);
}

// A small tmpfs over a folder, filled to the last byte: every write there
// fails with "No space left on device". Needs root.
class FullDisk {
public:
    explicit FullDisk(const QString& folder) : FFolder(QFile::encodeName(folder))
    {
        FMounted = ::mount("tmpfs", FFolder.constData(), "tmpfs", 0, "size=64k") == 0;
    }
    ~FullDisk()
    {
        if (FMounted)
            ::umount2(FFolder.constData(), MNT_DETACH);
    }
    bool mounted() const { return FMounted; }
    bool fill() const
    {
        QFile filler(QString::fromLocal8Bit(FFolder) + u"/filler"_s);
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {}
        return true;
    }

private:
    QByteArray FFolder;
    bool FMounted = false;
};

QDBusMessage PrepareForSleep(bool start)
{
    QDBusMessage signal = QDBusMessage::createSignal(u"/org/freedesktop/login1"_s, u"org.freedesktop.login1.Manager"_s,
                                                     u"PrepareForSleep"_s);
    signal << start;
    return signal;
}

}   // namespace

class TestProgramRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void logTroubleChangesNoUpdates_data();
    void logTroubleChangesNoUpdates();
    void recordsOnDiskWhileRunning();
    void recordsOfEveryNameOnDisk();
    void takenRecordSurvivesAKill();
    void wakeUpDuringACheck_data();
    void wakeUpDuringACheck();
    void handEditsKept_data();
    void handEditsKept();
    void exitSaveOnAFullDisk();

private:
    void Start(QProcess& nuvari, const QString& folder);
    bool WakeUp();

    QProcess FDaemon;
    QString FBusAddress;
};

void TestProgramRecords::initTestCase()
{
    const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
    QVERIFY2(!daemon.isEmpty(), "dbus-daemon is missing (scripts/deps.sh test installs it)");
    // The session configuration lets any client own any name, so this test can be logind.
    FDaemon.start(daemon, {u"--session"_s, u"--nofork"_s, u"--nopidfile"_s, u"--print-address=1"_s});
    QVERIFY(FDaemon.waitForStarted(10000));
    QVERIFY(QTest::qWaitFor([this] { return FDaemon.canReadLine(); }, 10000));
    FBusAddress = QString::fromUtf8(FDaemon.readLine()).trimmed();
    QDBusConnection logind = QDBusConnection::connectToBus(FBusAddress, u"logind"_s);
    QVERIFY(logind.isConnected());
    QVERIFY(logind.registerService(u"org.freedesktop.login1"_s));
}

void TestProgramRecords::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(u"logind"_s);
    if (FDaemon.state() != QProcess::NotRunning) {
        FDaemon.terminate();
        FDaemon.waitForFinished(5000);
    }
}

void TestProgramRecords::Start(QProcess& nuvari, const QString& folder)
{
    nuvari.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, FBusAddress);
    nuvari.setProcessEnvironment(env);
    nuvari.start(QStringLiteral(NUVARI_BINARY), {});
}

// The machine went to sleep and woke up: a program that is checking checks again.
bool TestProgramRecords::WakeUp()
{
    QDBusConnection logind = QDBusConnection(u"logind"_s);
    return logind.send(PrepareForSleep(true)) && logind.send(PrepareForSleep(false));
}

void TestProgramRecords::logTroubleChangesNoUpdates_data()
{
    // "locked": another program holds the log from the start; "locked later":
    // from after the start line; "full": a full disk from the start.
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<QByteArray>("update");
    QTest::addColumn<bool>("keepsChecking");
    QTest::addColumn<QByteArray>("error");   // the start line's error on standard error; empty: none
    const QByteArray locked = "I/O error writing activity.log: another program is writing it.";
    const QByteArray full = "I/O error writing activity.log: No space left on device.";
    const QByteArray badauth = LoopbackServer::Http(200, "badauth").bytes;
    const QByteArray outage = LoopbackServer::Http(200, "911").bytes;
    QTest::newRow("locked, badauth") << u"locked"_s << badauth << false << locked;
    QTest::newRow("locked later, badauth") << u"locked later"_s << badauth << false << QByteArray();
    QTest::newRow("locked later, 911") << u"locked later"_s << outage << true << QByteArray();
    QTest::newRow("locked later, 302") << u"locked later"_s << LoopbackServer::Http(302, "", "Location: /x\r\n").bytes
                                       << false << QByteArray();
    QTest::newRow("full disk, badauth") << u"full"_s << badauth << false << full;
    QTest::newRow("full disk, 911") << u"full"_s << outage << true << full;
}

// One update goes out, however many checks follow: checking stops after a
// refusal, the pause holds after 911. The start line's error does not keep
// checking from starting, and no error box waits.
void TestProgramRecords::logTroubleChangesNoUpdates()
{
    QFETCH(QString, trouble);
    QFETCH(QByteArray, update);
    QFETCH(bool, keepsChecking);
    QFETCH(QByteArray, error);

    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, "Current IP Address: 198.51.100.1"));
    server.SetReply("/nic/update", LoopbackServer::Raw(update));
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString folder = base.filePath(u"run"_s);
    QVERIFY(QDir().mkdir(folder));
    FullDisk disk(folder);
    if (trouble == u"full"_s && !disk.mounted())
        QSKIP("mounting a tmpfs needs root");
    QVERIFY(WriteFile(folder + u"/nuvari.ini"_s, IniBytes(server, true)));
    const QString logPath = folder + u"/activity.log"_s;
    int lockFd = -1;
    const auto lock = [&] {
        lockFd = ::open(QFile::encodeName(logPath).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        return lockFd >= 0 && ::flock(lockFd, LOCK_EX | LOCK_NB) == 0;
    };
    if (trouble == u"locked"_s)
        QVERIFY(lock());
    else if (trouble == u"full"_s)
        QVERIFY(disk.fill());

    QProcess nuvari;
    Start(nuvari, folder);
    QVERIFY(nuvari.waitForStarted(10000));
    // The first check finds the recorded address and logs nothing.
    QVERIFY(server.WaitForRequests(1, 20000));
    if (trouble == u"locked later"_s) {
        QVERIFY(QTest::qWaitFor([&] { return ReadFile(logPath).contains(" start (host.example.org)\r\n"); }, 20000));
        QVERIFY(lock());
    }
    const QByteArray logged = ReadFile(logPath);

    // The address changes: the next check sends the update, then two more
    // checks while checking goes on, or one to see that it stopped.
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    QVERIFY(WakeUp());
    QVERIFY(QTest::qWaitFor([&] { return Count(server, "GET /nic/update") == 1; }, 20000));
    for (int check = 3; check <= (keepsChecking ? 4 : 3); ++check) {
        QVERIFY(WakeUp());
        const bool checked = QTest::qWaitFor([&] { return Count(server, "GET /ip ") >= check; }, 15000);
        QCOMPARE(checked, keepsChecking);
    }
    // An update would follow its page at once.
    QVERIFY(!QTest::qWaitFor([&] { return Count(server, "GET /nic/update") > 1; }, 2000));

    QVERIFY(::kill(pid_t(nuvari.processId()), SIGTERM) == 0);
    QVERIFY2(nuvari.waitForFinished(10000), "one signal did not end the program");
    QCOMPARE(nuvari.exitStatus(), QProcess::NormalExit);
    // The full disk takes the save at exit too, which no box can say here.
    QCOMPARE(nuvari.exitCode(), trouble == u"full"_s ? 1 : 0);
    const QByteArray errors = nuvari.readAllStandardError();
    if (!error.isEmpty())
        QVERIFY2(errors.contains(error), errors.constData());
    QVERIFY(!errors.contains("pw-not-shown"));
    QCOMPARE(ReadFile(logPath), logged);
    if (lockFd >= 0)
        ::close(lockFd);
}

// An address the service took is in nuvari.ini while the program runs, so a
// kill loses it no more than it loses settings already saved.
void TestProgramRecords::recordsOnDiskWhileRunning()
{
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    server.SetReply("/nic/update", LoopbackServer::Http(200, "good 11.1.2.3"));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString iniPath = folder.filePath(u"nuvari.ini"_s);
    QVERIFY(WriteFile(iniPath, IniBytes(server, false)));

    QProcess nuvari;
    Start(nuvari, folder.path());
    QVERIFY(nuvari.waitForStarted(10000));
    QVERIFY(KilledOnceRecorded(nuvari, iniPath));

    const Settings after = ReadSettings(iniPath.toStdString());
    QCOMPARE(after.LastIP, std::string("11.1.2.3"));
    QCOMPARE(after.Address, std::string("host.example.org"));
    QCOMPARE(DecodePassword(after.Password, NUVARI_PASSPHRASE), std::string("pw-not-shown"));   // not printed
    QCOMPARE(after.UpdateServer, server.Url(""));
    QCOMPARE(Count(server, "GET /nic/update"), 1);
}

// Several names: each one's record is in its own section as soon as its
// check is in; a kill right then loses none of them.
void TestProgramRecords::recordsOfEveryNameOnDisk()
{
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    server.SetReply("/nic/update", LoopbackServer::Http(200, "good 11.1.2.3"));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString iniPath = folder.filePath(u"nuvari.ini"_s);
    const std::string stored = EncodePassword("second-pw", NUVARI_PASSPHRASE);
    QVERIFY(WriteFile(iniPath,
                      IniBytes(server, false)
                          + "[host2]\r\naddress=second.example.org\r\nusername=kim\r\n"
                            "password="
                          + QByteArray::fromStdString(stored) + "\r\nlastip=198.51.100.2\r\nupdateserver="
                          + QByteArray::fromStdString(server.Url("")) + "\r\n"));

    QProcess nuvari;
    Start(nuvari, folder.path());
    QVERIFY(nuvari.waitForStarted(10000));
    QVERIFY(QTest::qWaitFor([&] { return ReadFile(iniPath).count("lastip=11.1.2.3\r\n") == 2; }, 20000));
    nuvari.kill();
    QVERIFY(nuvari.waitForFinished(10000));

    const Settings after = ReadSettings(iniPath.toStdString());
    QCOMPARE(after.LastIP, std::string("11.1.2.3"));
    QCOMPARE(after.MoreHosts.size(), std::size_t(1));
    QCOMPARE(after.MoreHosts[0].Address, std::string("second.example.org"));
    QCOMPARE(after.MoreHosts[0].LastIP, std::string("11.1.2.3"));
    QCOMPARE(DecodePassword(after.MoreHosts[0].Password, NUVARI_PASSPHRASE), std::string("second-pw"));
    QCOMPARE(Count(server, "GET /ip "), 1);
    QCOMPARE(Count(server, "GET /nic/update?system=dyndns&hostname=second.example.org&"), 1);
    QCOMPARE(Count(server, "GET /nic/update?system=dyndns&hostname=host.example.org&"), 1);
}

// Several names, the second's server never answering: the first's update,
// taken, is on disk while the check still waits, so a kill then loses it
// no more than a kill after the check; the next start sends it no more.
void TestProgramRecords::takenRecordSurvivesAKill()
{
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    server.SetReply("/nic/update", LoopbackServer::Http(200, "good 11.1.2.3"));
    LoopbackServer silent;
    silent.SetReply("", LoopbackServer::Silence());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString iniPath = folder.filePath(u"nuvari.ini"_s);
    const std::string stored = EncodePassword("second-pw", NUVARI_PASSPHRASE);
    const QByteArray ini = IniBytes(server, false)
        + "[host2]\r\naddress=second.example.org\r\nusername=kim\r\npassword=" + QByteArray::fromStdString(stored)
        + "\r\nlastip=198.51.100.2\r\nupdateserver=" + QByteArray::fromStdString(silent.Url("")) + "\r\n";
    const QByteArray mainUpdate = "GET /nic/update?system=dyndns&hostname=host.example.org&";

    constexpr int kRuns = 3;
    for (int run = 1; run <= kRuns; ++run) {
        QVERIFY(WriteFile(iniPath, ini));
        QProcess nuvari;
        Start(nuvari, folder.path());
        QVERIFY(nuvari.waitForStarted(10000));
        // [main]'s turn is over: the second name's update waits for ever.
        QVERIFY(silent.WaitForRequests(run, 20000));
        QCOMPARE(Count(server, mainUpdate), run);
        QVERIFY(KilledOnceRecorded(nuvari, iniPath));

        const Settings after = ReadSettings(iniPath.toStdString());
        QCOMPARE(after.LastIP, std::string("11.1.2.3"));
        QCOMPARE(after.MoreHosts.size(), std::size_t(1));
        QCOMPARE(after.MoreHosts[0].LastIP, std::string("198.51.100.2"));
        QCOMPARE(DecodePassword(after.MoreHosts[0].Password, NUVARI_PASSPHRASE), std::string("second-pw"));
    }

    // Started again from what the kill left: only the second name is sent.
    QProcess nuvari;
    Start(nuvari, folder.path());
    QVERIFY(nuvari.waitForStarted(10000));
    QVERIFY(silent.WaitForRequests(kRuns + 1, 20000));
    nuvari.kill();
    QVERIFY(nuvari.waitForFinished(10000));
    QCOMPARE(Count(server, mainUpdate), kRuns);
    QVERIFY(!nuvari.readAllStandardError().contains("pw-not-shown"));
}

void TestProgramRecords::wakeUpDuringACheck_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("keepsChecking");
    QTest::newRow("badauth") << QByteArray("badauth") << false;
    QTest::newRow("911") << QByteArray("911") << true;
}

// A wake-up while the first check's update waits on a slow server: its check
// waits for that one to end, and the refusal or the outage it brings holds
// for the check the wake-up asked for. One update goes out.
void TestProgramRecords::wakeUpDuringACheck()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, keepsChecking);

    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    // Long past the wake-up's check, 5 seconds after the wake-up.
    server.SetReply("/nic/update", LoopbackServer::Slow(LoopbackServer::Http(200, reply), 10000));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(WriteFile(folder.filePath(u"nuvari.ini"_s), IniBytes(server, true)));
    const QString logPath = folder.filePath(u"activity.log"_s);

    QProcess nuvari;
    Start(nuvari, folder.path());
    QVERIFY(nuvari.waitForStarted(10000));
    QVERIFY(QTest::qWaitFor([&] { return Count(server, "GET /nic/update") == 1; }, 20000));
    QVERIFY(WakeUp());
    QVERIFY(QTest::qWaitFor([&] { return ReadFile(logPath).contains(" " + reply + "\r\n"); }, 30000));
    if (keepsChecking)
        QVERIFY(QTest::qWaitFor([&] { return Count(server, "GET /ip ") == 2; }, 20000));
    // An update would follow its page at once.
    QVERIFY(!QTest::qWaitFor([&] { return Count(server, "GET /nic/update") > 1; }, 2000));
    QCOMPARE(Count(server, "GET /ip "), keepsChecking ? 2 : 1);
    QCOMPARE(ReadFile(logPath).contains(" stop\r\n"), !keepsChecking);

    QVERIFY(::kill(pid_t(nuvari.processId()), SIGTERM) == 0);
    QVERIFY(nuvari.waitForFinished(10000));
    QCOMPARE(nuvari.exitCode(), 0);
    QVERIFY(!nuvari.readAllStandardError().contains("pw-not-shown"));
}

void TestProgramRecords::handEditsKept_data()
{
    // The file as the program read it is edited by replacing `from` with
    // `to` (no `from`: `to` is added at the end).
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<bool>("secondRecorded");   // [host2] still names what its update was sent for
    QTest::newRow("nothing") << QByteArray() << QByteArray() << true;
    QTest::newRow("section added") << QByteArray() << QByteArray("[host3]\r\naddress=third.example.org\r\n") << true;
    QTest::newRow("key added to a section")
        << QByteArray("[host2]\r\n") << QByteArray("[host2]\r\nprovider=duckdns\r\n") << false;
    QTest::newRow("[main] key changed") << QByteArray("webip=SERVER/ip") << QByteArray("webip=http://127.0.0.1:9/mine")
                                        << true;
    QTest::newRow("comment added") << QByteArray("[main]\r\n") << QByteArray("; mine\r\n[main]\r\n") << true;
}

// The file edited by hand while the program runs: the records of the update
// that follows, and the save at exit, go into the file as it now is, the
// edit kept; a file nobody edited stays as the program writes it.
void TestProgramRecords::handEditsKept()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(bool, secondRecorded);

    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, "Current IP Address: 198.51.100.1"));
    server.SetReply("/nic/update", LoopbackServer::Http(200, "good 11.1.2.3"));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString iniPath = folder.filePath(u"nuvari.ini"_s);
    const QByteArray url = QByteArray::fromStdString(server.Url(""));
    // The log tells when the check is over: the exit must not abandon [host2]'s update.
    const QByteArray original = IniBytes(server, true)
        + "[host2]\r\naddress=second.example.org\r\nusername=kim\r\npassword="
        + QByteArray::fromStdString(EncodePassword("second-pw", NUVARI_PASSPHRASE))
        + "\r\nlastip=198.51.100.1\r\nupdateserver=" + url + "\r\n";
    QVERIFY(WriteFile(iniPath, original));

    QProcess nuvari;
    Start(nuvari, folder.path());
    QVERIFY(nuvari.waitForStarted(10000));
    // The first check finds both records as they are.
    QVERIFY(server.WaitForRequests(1, 20000));
    QByteArray edited = original;
    if (from.isEmpty())
        edited += to;
    else
        edited.replace(QByteArray(from).replace("SERVER", url), to);
    QVERIFY(edited != original || to.isEmpty());
    QVERIFY(WriteFile(iniPath, edited));

    // The address changes: both names' updates, then their records.
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    QVERIFY(WakeUp());
    // [main]'s record reaches the disk as it is taken, before [host2]'s update is answered.
    const QString logPath = folder.filePath(u"activity.log"_s);
    QVERIFY(QTest::qWaitFor([&] { return ReadFile(logPath).contains("second.example.org: good 11.1.2.3"); }, 20000));
    QCOMPARE(Count(server, "GET /nic/update"), 2);
    QVERIFY(::kill(pid_t(nuvari.processId()), SIGTERM) == 0);
    QVERIFY(nuvari.waitForFinished(10000));
    QCOMPARE(nuvari.exitCode(), 0);
    QVERIFY(!nuvari.readAllStandardError().contains("pw-not-shown"));

    // Beside "updateserver" the program adds what a record was taken for.
    QByteArray after = ReadFile(iniPath);
    for (qsizetype at; (at = after.indexOf("\r\nlastipfor=")) >= 0;)
        after.remove(at + 2, after.indexOf("\r\n", at + 2) + 2 - (at + 2));
    QByteArray want = edited;
    const qsizetype firstRecord = want.indexOf("lastip=198.51.100.1");
    want.replace(firstRecord, 19, "lastip=11.1.2.3");
    if (secondRecorded)
        want.replace("lastip=198.51.100.1", "lastip=11.1.2.3");
    QCOMPARE(after, want);
}

// The save at exit fails on a full disk, where no error box can say it:
// the exit status does, and the error is on standard error.
void TestProgramRecords::exitSaveOnAFullDisk()
{
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, "Current IP Address: 198.51.100.1"));
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString folder = base.filePath(u"run"_s);
    QVERIFY(QDir().mkdir(folder));
    FullDisk disk(folder);
    if (!disk.mounted())
        QSKIP("mounting a tmpfs needs root");
    const QByteArray before = IniBytes(server, false);
    QVERIFY(WriteFile(folder + u"/nuvari.ini"_s, before));
    QVERIFY(disk.fill());

    QProcess nuvari;
    Start(nuvari, folder);
    QVERIFY(nuvari.waitForStarted(10000));
    QVERIFY(server.WaitForRequests(1, 20000));
    QVERIFY(::kill(pid_t(nuvari.processId()), SIGTERM) == 0);
    QVERIFY(nuvari.waitForFinished(10000));
    QCOMPARE(nuvari.exitStatus(), QProcess::NormalExit);
    QCOMPARE(nuvari.exitCode(), 1);
    const QByteArray errors = nuvari.readAllStandardError();
    QVERIFY2(errors.contains("Unable to write to ./nuvari.ini."), errors.constData());
    QVERIFY(!errors.contains("pw-not-shown"));
    QCOMPARE(ReadFile(folder + u"/nuvari.ini"_s), before);
}

QTEST_GUILESS_MAIN(TestProgramRecords)
#include "test_program_records.moc"
