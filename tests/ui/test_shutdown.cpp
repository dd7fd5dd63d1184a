// The built program as a real process: signals end it at once, normally, with
// its settings saved, whatever it waits on: a silent server, a name lookup
// that never returns, or its error boxes.

#include <csignal>

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/types.h>

#include "buildconfig.h"
#include "settings/password.h"
#include "support/silent_server.h"

using namespace Qt::StringLiterals;

namespace {

// Complete settings; the password never shows in the program's output.
QByteArray IniBytes(bool autoStart, bool useLog, const QByteArray& webIP)
{
    const std::string stored = EncodePassword("pw-not-shown", NUVARI_PASSPHRASE);
    return "[main]\r\nuselog=" + QByteArray(useLog ? "1" : "0") + "\r\nautostart=" + QByteArray(autoStart ? "1" : "0")
        + "\r\nbackground=1\r\nlastip=198.51.100.1\r\naddress=host.example.org\r\nusername=jo\r\nwebip=" + webIP
        + "\r\npassword=" + QByteArray::fromStdString(stored) + "\r\n";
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

bool ReadOnly(const QString& path) { return ::chmod(QFile::encodeName(path).constData(), 0444) == 0; }

// Starts the program in `dir` on the offscreen platform.
void Start(QProcess& nuvari, const QString& dir, const QProcessEnvironment& extra = {})
{
    nuvari.setWorkingDirectory(dir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(extra);
    nuvari.setProcessEnvironment(env);
    nuvari.start(QStringLiteral(NUVARI_BINARY), {});
}

// Whether the process has its SIGTERM handler in place: from then on a signal
// is handled by the first event loop that runs, the main one or an error box's.
bool CatchesSigterm(qint64 pid)
{
    const QByteArray status = ReadFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1U;
    }
    return false;
}

bool WaitUntilSignalsCaught(const QProcess& nuvari)
{
    return QTest::qWaitFor([&] { return CatchesSigterm(nuvari.processId()); }, 20000);
}

}   // namespace

class TestShutdown : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signalDuringHangingCheck_data();
    void signalDuringHangingCheck();
    void exitErrorWithoutDisplay_data();
    void exitErrorWithoutDisplay();
    void oneSignalEndsWhateverBoxes_data();
    void oneSignalEndsWhateverBoxes();
    void exitWhileNameLookupHangs();
};

void TestShutdown::signalDuringHangingCheck_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestShutdown::signalDuringHangingCheck()
{
    QFETCH(int, signal);

    // The web IP page: accepts the request and never answers.
    SilentServer silent;
    QVERIFY(silent.server().isListening());
    QSignalSpy connected(&silent.server(), &QTcpServer::newConnection);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(WriteFile(dir.filePath(QStringLiteral("nuvari.ini")),
                      IniBytes(true, false, QByteArray::fromStdString(silent.url()))));

    QProcess nuvari;
    Start(nuvari, dir.path());
    QVERIFY(nuvari.waitForStarted(10000));

    // The first check is out and waiting for the page.
    QVERIFY(connected.wait(20000));
    QVERIFY(::kill(pid_t(nuvari.processId()), signal) == 0);

    // Well inside the check's own time-outs (20 s to connect, 60 s per exchange).
    QVERIFY(nuvari.waitForFinished(15000));
    const QByteArray errors = nuvari.readAllStandardError();
    QCOMPARE(nuvari.exitStatus(), QProcess::NormalExit);
    QCOMPARE(nuvari.exitCode(), 0);
    QVERIFY2(!errors.contains("Destroyed while"), errors.constData());
    QVERIFY(!errors.contains("pw-not-shown"));

    const QByteArray saved = ReadFile(dir.filePath(QStringLiteral("nuvari.ini")));
    QVERIFY(saved.contains("autostart=1"));
    QVERIFY(saved.contains("lastip=198.51.100.1"));
    QVERIFY(saved.contains("address=host.example.org"));
    QVERIFY(!saved.contains("pw-not-shown"));
}

void TestShutdown::exitErrorWithoutDisplay_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("read-only") << u"read-only"_s;
    QTest::newRow("over 4 MiB") << u"oversized"_s;
    QTest::newRow("FIFO") << u"fifo"_s;
}

// Quitting when the settings cannot be saved, without a display (a service):
// nobody could answer an exit box. One signal ends the program, the box's
// text goes to standard error, and the exit status says the save failed.
void TestShutdown::exitErrorWithoutDisplay()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString iniPath = dir.filePath(QStringLiteral("nuvari.ini"));
    QByteArray before = IniBytes(false, false, "http://127.0.0.1:9/");
    if (kind == u"fifo"_s) {
        QCOMPARE(::mkfifo(QFile::encodeName(iniPath).constData(), 0600), 0);
    } else {
        if (kind == u"oversized"_s)
            before += "; " + QByteArray(4 << 20, 'x') + "\r\n";
        QVERIFY(WriteFile(iniPath, before));
        if (kind == u"read-only"_s)
            QVERIFY(ReadOnly(iniPath));
    }

    QProcess nuvari;
    Start(nuvari, dir.path());
    QVERIFY(nuvari.waitForStarted(10000));
    QVERIFY(WaitUntilSignalsCaught(nuvari));

    QVERIFY(::kill(pid_t(nuvari.processId()), SIGTERM) == 0);
    QVERIFY2(nuvari.waitForFinished(10000), "the exit box waits where nobody can answer it");
    QCOMPARE(nuvari.exitStatus(), QProcess::NormalExit);
    QCOMPARE(nuvari.exitCode(), 1);
    const QByteArray errors = nuvari.readAllStandardError();
    QVERIFY2(errors.contains("Unable to write to ./nuvari.ini.\n"), errors.constData());
    QVERIFY(!errors.contains("pw-not-shown"));
    if (kind != u"fifo"_s)
        QCOMPARE(ReadFile(iniPath), before);
}

void TestShutdown::oneSignalEndsWhateverBoxes_data()
{
    QTest::addColumn<bool>("iniWritable");
    QTest::newRow("start-up box, settings saved") << true;
    QTest::newRow("start-up box, then the exit box") << false;
}

// Auto start with an unwritable activity log: FormCreate's error comes before
// the signal (on standard error here, without a display; a box on a desktop).
// One signal ends the program, the save is tried, and no second box waits.
void TestShutdown::oneSignalEndsWhateverBoxes()
{
    QFETCH(bool, iniWritable);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString iniPath = dir.filePath(QStringLiteral("nuvari.ini"));
    // Without "lastip" and with port 9: a save rewrites the file with it.
    QByteArray before = IniBytes(true, true, "http://127.0.0.1:9/");
    before.replace("lastip=198.51.100.1\r\n", "");
    QVERIFY(WriteFile(iniPath, before));
    if (!iniWritable)
        QVERIFY(ReadOnly(iniPath));
    const QString logPath = dir.filePath(QStringLiteral("activity.log"));
    QVERIFY(WriteFile(logPath, {}));
    QVERIFY(ReadOnly(logPath));

    QProcess nuvari;
    Start(nuvari, dir.path());
    QVERIFY(nuvari.waitForStarted(10000));
    QVERIFY(WaitUntilSignalsCaught(nuvari));
    QVERIFY(::kill(pid_t(nuvari.processId()), SIGTERM) == 0);

    QVERIFY2(nuvari.waitForFinished(10000), "the program waits in an error box after one signal");
    QCOMPARE(nuvari.exitStatus(), QProcess::NormalExit);
    QCOMPARE(nuvari.exitCode(), iniWritable ? 0 : 1);   // a save no box could report
    const QByteArray errors = nuvari.readAllStandardError();
    QVERIFY(!errors.contains("pw-not-shown"));
    const QByteArray after = ReadFile(iniPath);
    if (iniWritable) {
        QVERIFY2(after.contains("lastip="), after.constData());
    } else {
        QCOMPARE(after, before);
        // The exit box's text is not lost.
        QVERIFY2(errors.contains("Unable to write to ./nuvari.ini."), errors.constData());
    }
}

// A check stuck in a name lookup (libcurl's resolver thread cannot be
// stopped): a signal still ends the program well within a second of the
// save, and normally.
void TestShutdown::exitWhileNameLookupHangs()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(NUVARI_HANG_RESOLVER));
    extra.insert(QStringLiteral("NUVARI_HANG_MARK"), dir.filePath(QStringLiteral("lookup-hangs")));
    // The shim goes in ahead of a sanitizer runtime.
    const QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    extra.insert(QStringLiteral("ASAN_OPTIONS"),
                 (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("verify_asan_link_order=0"));

    // The lookup must never reach a real resolver: make sure the shim loads.
    {
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(extra);
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral("/bin/true"), {});
        QVERIFY(probe.waitForFinished(10000));
        QCOMPARE(probe.exitCode(), 0);
        QCOMPARE(probe.readAllStandardError(), QByteArray());
    }

    const QString iniPath = dir.filePath(QStringLiteral("nuvari.ini"));
    QVERIFY(WriteFile(iniPath, IniBytes(true, false, "http://nuvari-check.invalid/")));

    QProcess nuvari;
    Start(nuvari, dir.path(), extra);
    QVERIFY(nuvari.waitForStarted(10000));
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(dir.filePath(QStringLiteral("lookup-hangs"))); }, 20000));
    QVERIFY(CatchesSigterm(nuvari.processId()));

    QElapsedTimer clock;
    clock.start();
    QVERIFY(::kill(pid_t(nuvari.processId()), SIGTERM) == 0);
    QVERIFY(nuvari.waitForFinished(15000));
    const qint64 took = clock.elapsed();
    qInfo("exit with a hanging name lookup took %lld ms", took);
    const QByteArray errors = nuvari.readAllStandardError();
    QCOMPARE(nuvari.exitStatus(), QProcess::NormalExit);
    QCOMPARE(nuvari.exitCode(), 0);
    QVERIFY2(took < 2500, errors.constData());
    QVERIFY(!errors.contains("pw-not-shown"));
    QVERIFY(ReadFile(iniPath).contains("address=host.example.org"));
}

QTEST_GUILESS_MAIN(TestShutdown)
#include "test_shutdown.moc"
