// The built program as a real process, with hostile files in its working
// folder: it must neither hang on them nor leave its password where others
// may read it.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "buildconfig.h"
#include "settings/password.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

QByteArray CompleteSettings(bool useLog)
{
    const std::string stored = EncodePassword("pw-not-shown", NUVARI_PASSPHRASE);
    return "[main]\r\nuselog=" + QByteArray(useLog ? "1" : "0")
        + "\r\nautostart=1\r\nbackground=1\r\nlastip=198.51.100.1\r\n"
          "address=host.example.org\r\nusername=jo\r\nwebip=http://127.0.0.1:9/\r\npassword="
        + QByteArray::fromStdString(stored) + "\r\n";
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Whether the process has its SIGTERM handler: from then on a signal asks it
// to quit instead of killing it.
bool CatchesSigterm(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// Starts the program in `folder` and waits until a signal asks it to quit.
bool Start(QProcess& nuvari, const QString& folder)
{
    nuvari.setWorkingDirectory(folder);
    QProcessEnvironment env = nuvari.processEnvironment();
    if (env.isEmpty())
        env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    nuvari.setProcessEnvironment(env);
    nuvari.start(QStringLiteral(NUVARI_BINARY), {});
    if (!nuvari.waitForStarted(10000))
        return false;
    const QDeadlineTimer limit(20000);
    while (!CatchesSigterm(nuvari.processId())) {
        if (limit.hasExpired() || nuvari.state() != QProcess::Running)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// Asks the program to end as a service manager would, again every few
// seconds for an error box that may stand in the way; whether it ended well
// before the limit: normally, or by a repeated signal that came once it had
// already let go of its handler on the way out.
bool Stop(QProcess& nuvari)
{
    const QDeadlineTimer limit(15000);
    int sent = 0;
    while (!limit.hasExpired()) {
        ::kill(pid_t(nuvari.processId()), SIGTERM);
        ++sent;
        if (nuvari.waitForFinished(3000))
            break;
    }
    if (nuvari.state() != QProcess::NotRunning) {
        nuvari.kill();
        nuvari.waitForFinished(5000);
        return false;
    }
    if (nuvari.readAllStandardError().contains("pw-not-shown"))
        return false;
    return nuvari.exitStatus() == QProcess::NormalExit || (sent > 1 && nuvari.exitCode() == SIGTERM);
}

// Why user nobody could not run the program in `folder`, or nothing: the
// program and the folder must lie below folders that others may enter.
QByteArray WhyNobodyCannotRun(const QByteArray& folder)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(1);
        if (::access(NUVARI_BINARY, X_OK) != 0)
            ::_exit(2);
        ::_exit(::chdir(folder.constData()) == 0 ? 0 : 3);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return "could not check what user nobody may do";
    switch (WEXITSTATUS(status)) {
    case 0:
        return {};
    case 1:
        return "could not switch to user nobody";
    case 2:
        return "user nobody (uid 65534) cannot run " NUVARI_BINARY
               ": a folder above it does not let others enter (o+x); move the checkout, or build, to one that does";
    default:
        return "user nobody (uid 65534) cannot enter the temporary folder " + folder
            + ": a folder above it does not let others enter (o+x); point TMPDIR at one that does";
    }
}

}   // namespace

class TestProgramFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fifoDoesNotBlock_data();
    void fifoDoesNotBlock();
    void staleTemporaryRemovedAtStart();
    void memoryNotDumpable();
};

void TestProgramFiles::fifoDoesNotBlock_data()
{
    QTest::addColumn<QString>("fifo");
    QTest::newRow("nuvari.ini") << "nuvari.ini";
    QTest::newRow("activity.log") << "activity.log";
}

// A FIFO waits in open() for its other end: the program must start, and end
// on a signal, leaving the FIFO as it is.
void TestProgramFiles::fifoDoesNotBlock()
{
    QFETCH(QString, fifo);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (fifo != QStringLiteral("nuvari.ini"))
        WriteFile(dir.filePath(QStringLiteral("nuvari.ini")), CompleteSettings(true));
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(fifo)).constData(), 0600), 0);

    QProcess nuvari;
    QVERIFY(Start(nuvari, dir.path()));
    QVERIFY2(Stop(nuvari), "the program did not end normally");
    QVERIFY(fs::is_fifo(dir.filePath(fifo).toStdString()));
    QVERIFY(QDir(dir.path()).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::System).isEmpty());
}

void TestProgramFiles::staleTemporaryRemovedAtStart()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WriteFile(dir.filePath(QStringLiteral("nuvari.ini")), CompleteSettings(false));
    // Left by a save that was killed: its process is gone.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const QString stale = dir.filePath(QStringLiteral("nuvari.ini.%1.0.tmp").arg(dead));
    // Another instance in the middle of its save.
    const QString live = dir.filePath(QStringLiteral("nuvari.ini.%1.3.tmp").arg(::getpid()));
    WriteFile(stale, "password=x\r\n");
    WriteFile(live, "password=y\r\n");

    QProcess nuvari;
    QVERIFY(Start(nuvari, dir.path()));
    QVERIFY2(Stop(nuvari), "the program did not end normally");
    QVERIFY(!QFile::exists(stale));
    QVERIFY(QFile::exists(live));
}

// The password is in the program's memory in plain text: no core file, no
// reading of its memory by other processes of the same user. The kernel
// hands /proc/<pid> of a process that is not dumpable to root, so run as
// another user the program shows it there.
void TestProgramFiles::memoryNotDumpable()
{
    if (::geteuid() != 0)
        QSKIP("needs root to run the program as another user");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    WriteFile(dir.filePath(QStringLiteral("nuvari.ini")), CompleteSettings(false));
    for (const QString& path : {dir.path(), dir.filePath(QStringLiteral("nuvari.ini"))})
        QCOMPARE(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);

    QProcess nuvari;
    nuvari.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(127);
    });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    nuvari.setProcessEnvironment(env);
    const QByteArray why = WhyNobodyCannotRun(QFile::encodeName(dir.path()));
    QVERIFY2(why.isEmpty(), why.constData());
    QVERIFY2(Start(nuvari, dir.path()), "the program did not start as user nobody");
    struct stat st {};
    QCOMPARE(::stat(QStringLiteral("/proc/%1/status").arg(nuvari.processId()).toLocal8Bit().constData(), &st), 0);
    const uid_t owner = st.st_uid;
    QVERIFY2(Stop(nuvari), "the program did not end normally");
    QCOMPARE(owner, uid_t(0));
    QCOMPARE(nuvari.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestProgramFiles)
#include "test_program_files.moc"
