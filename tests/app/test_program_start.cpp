// The built program as a real process: a standard error that nobody reads
// any more changes nothing; another user's files in the temporary folder do
// not let two starts run in one folder; connections held open to the guard's
// socket do not use up its descriptors.

#include <csignal>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "buildconfig.h"
#include "loopback_server.h"
#include "settings/password.h"

using namespace Qt::StringLiterals;

namespace {

constexpr uid_t kNobody = 65534;

// Complete settings; the password never shows in the output.
QByteArray IniBytes(const LoopbackServer& server, bool useLog, bool autoStart)
{
    const std::string stored = EncodePassword("pw-not-shown", NUVARI_PASSPHRASE);
    return "[main]\r\nuselog=" + QByteArray(useLog ? "1" : "0") + "\r\nautostart=" + QByteArray(autoStart ? "1" : "0")
        + "\r\nbackground=1\r\nlastip=198.51.100.1\r\naddress=host.example.org\r\nusername=jo\r\nwebip="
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

ino_t Inode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

int Count(const LoopbackServer& server, const QByteArray& startOfLine)
{
    int n = 0;
    for (const QByteArray& request : server.Requests())
        n += request.startsWith(startOfLine) ? 1 : 0;
    return n;
}

QProcessEnvironment Environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    return env;
}

// `folder`'s temporary folder as /tmp is: open to all, sticky; with the name
// of this user's guard folder taken by another user's folder, link or file.
bool TakeGuardName(const QString& temp, const QString& kind)
{
    if (::chmod(QFile::encodeName(temp).constData(), 01777) != 0)
        return false;
    const QByteArray name = QFile::encodeName(temp + u"/nuvari-%1"_s.arg(::geteuid()));
    if (kind == u"folder"_s) {
        if (::mkdir(name.constData(), 0777) != 0 || ::chmod(name.constData(), 0777) != 0)
            return false;
    } else if (kind == u"link"_s) {
        if (::symlink(QFile::encodeName(temp).constData(), name.constData()) != 0)
            return false;
    } else {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    // As root the name goes to another user, as a squatter would make it.
    return ::geteuid() != 0 || ::lchown(name.constData(), kNobody, kNobody) == 0;
}

// A connection to the local socket at `path` that sends nothing; false when
// the socket takes none. A full backlog waits for the owner to take some.
bool HoldConnection(const QByteArray& path, std::vector<int>& held)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    held.push_back(fd);
    int result = EAGAIN;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
            return result != EAGAIN;
        },
        10000));
    return result == 0;
}

int Descriptors(qint64 pid) { return int(QDir(u"/proc/%1/fd"_s.arg(pid)).entryList(QDir::System).size()); }

bool Terminate(QProcess& nuvari)
{
    return ::kill(pid_t(nuvari.processId()), SIGTERM) == 0 && nuvari.waitForFinished(10000)
        && nuvari.exitStatus() == QProcess::NormalExit && nuvari.exitCode() == 0;
}

}   // namespace

class TestProgramStart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void brokenStandardError_data();
    void brokenStandardError();
    void guardNameTaken_data();
    void guardNameTaken();
    void heldConnections();
    void folderSharedWithAnotherUser();
};

void TestProgramStart::brokenStandardError_data()
{
    // What writes to standard error at start: the start line's error, or
    // the guard's word that it has no private folder.
    QTest::addColumn<QString>("trouble");
    QTest::newRow("activity log cannot be written") << u"log"_s;
    QTest::newRow("no private runtime folder") << u"guard"_s;
}

// Standard error is a pipe whose reader has gone: the program writes its
// error text, goes on checking, and one SIGTERM ends it with the settings saved.
void TestProgramStart::brokenStandardError()
{
    QFETCH(QString, trouble);
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, "Current IP Address: 11.1.2.3"));
    server.SetReply("/nic/update", LoopbackServer::Http(200, "good 11.1.2.3"));
    QTemporaryDir folder, temp;
    QVERIFY(folder.isValid() && temp.isValid());
    const QString iniPath = folder.filePath(u"nuvari.ini"_s);
    QVERIFY(WriteFile(iniPath, IniBytes(server, trouble == u"log"_s, true)));
    QProcessEnvironment env = Environment();
    if (trouble == u"log"_s) {
        QVERIFY(QDir(folder.path()).mkdir(u"activity.log"_s));
    } else {
        env.remove(u"XDG_RUNTIME_DIR"_s);
        env.insert(u"TMPDIR"_s, temp.path());
        QVERIFY(TakeGuardName(temp.path(), u"file"_s));
    }

    int pipe[2];
    QCOMPARE(::pipe2(pipe, O_CLOEXEC), 0);
    ::close(pipe[0]);
    QProcess nuvari;
    nuvari.setWorkingDirectory(folder.path());
    nuvari.setProcessEnvironment(env);
    nuvari.setChildProcessModifier([&pipe] { ::dup2(pipe[1], STDERR_FILENO); });
    nuvari.start(QStringLiteral(NUVARI_BINARY), {});
    const bool started = nuvari.waitForStarted(10000);
    ::close(pipe[1]);
    QVERIFY(started);

    // The address the service took is on disk: the start, with its error
    // text, lies behind.
    QVERIFY2(QTest::qWaitFor([&] { return ReadFile(iniPath).contains("lastip=11.1.2.3\r\n"); }, 20000),
             qPrintable(u"the program ended with %1"_s.arg(nuvari.exitCode())));
    QCOMPARE(nuvari.state(), QProcess::Running);
    const ino_t recorded = Inode(iniPath);
    QVERIFY(Terminate(nuvari));
    QVERIFY2(Inode(iniPath) != recorded, "the exit save did not run");
    QVERIFY(ReadFile(iniPath).contains("lastip=11.1.2.3\r\n"));
    QCOMPARE(Count(server, "GET /nic/update"), 1);
}

void TestProgramStart::guardNameTaken_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a folder open to all") << u"folder"_s;
    QTest::newRow("a link") << u"link"_s;
    QTest::newRow("a file") << u"file"_s;
}

// No runtime folder, and another user took the guard folder's name in the
// temporary folder. Two starts 50 ms apart in one folder, against a service
// that refuses the password: one runs and sends one update; the other finds
// it cannot ask the first to come forward and ends without running.
void TestProgramStart::guardNameTaken()
{
    QFETCH(QString, kind);
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, "Current IP Address: 11.1.2.3"));
    server.SetReply("/nic/update", LoopbackServer::Http(200, "badauth"));
    QTemporaryDir folder, temp;
    QVERIFY(folder.isValid() && temp.isValid());
    QVERIFY(WriteFile(folder.filePath(u"nuvari.ini"_s), IniBytes(server, false, true)));
    QVERIFY(TakeGuardName(temp.path(), kind));
    QProcessEnvironment env = Environment();
    env.remove(u"XDG_RUNTIME_DIR"_s);
    env.insert(u"TMPDIR"_s, temp.path());

    QProcess starts[2];
    for (QProcess& nuvari : starts) {
        nuvari.setWorkingDirectory(folder.path());
        nuvari.setProcessEnvironment(env);
        nuvari.start(QStringLiteral(NUVARI_BINARY), {});
        QVERIFY(nuvari.waitForStarted(10000));
        QTest::qWait(50);
    }
    const auto ended = [&](QProcess& p) { return p.state() == QProcess::NotRunning; };
    QVERIFY2(QTest::qWaitFor([&] { return ended(starts[0]) || ended(starts[1]); }, 20000), "both starts run");
    QProcess& other = ended(starts[0]) ? starts[0] : starts[1];
    QProcess& runner = ended(starts[0]) ? starts[1] : starts[0];
    QCOMPARE(runner.state(), QProcess::Running);
    QCOMPARE(other.exitStatus(), QProcess::NormalExit);
    QCOMPARE(other.exitCode(), 1);
    const QByteArray otherSaid = other.readAllStandardError();
    QVERIFY2(otherSaid.contains("another nuvari runs in this folder and does not answer"), otherSaid.constData());

    QVERIFY(server.WaitForRequests(2, 20000));
    QVERIFY(QTest::qWaitFor([&] { return Count(server, "GET /nic/update") == 1; }, 20000));
    QVERIFY(!QTest::qWaitFor([&] { return Count(server, "GET /nic/update") > 1; }, 2000));
    QVERIFY(Terminate(runner));
    const QByteArray runnerSaid = runner.readAllStandardError();
    QVERIFY2(runnerSaid.contains("no private runtime folder"), runnerSaid.constData());
    QVERIFY(!runnerSaid.contains("pw-not-shown") && !otherSaid.contains("pw-not-shown"));
}

// A thousand connections that send nothing, against a program allowed 200
// descriptors: it keeps its socket, and the next start in its folder ends at
// once with status 0, having asked it to come forward.
void TestProgramStart::heldConnections()
{
    constexpr int kHeld = 1000;
    rlimit limit{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < rlim_t(kHeld + 200))
        QSKIP("the descriptor limit is too low to hold the connections");
    limit.rlim_cur = limit.rlim_max;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);

    LoopbackServer server;
    QTemporaryDir folder, runtime;
    QVERIFY(folder.isValid() && runtime.isValid());
    QVERIFY(WriteFile(folder.filePath(u"nuvari.ini"_s), IniBytes(server, false, false)));
    QProcessEnvironment env = Environment();
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    const QString guardFolder = runtime.filePath(u"nuvari"_s);

    QProcess owner;
    owner.setWorkingDirectory(folder.path());
    owner.setProcessEnvironment(env);
    owner.setChildProcessModifier([] {
        const rlimit low{200, 200};
        ::setrlimit(RLIMIT_NOFILE, &low);
    });
    owner.start(QStringLiteral(NUVARI_BINARY), {});
    QVERIFY(owner.waitForStarted(10000));
    QByteArray socketPath;
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const QString& name : QDir(guardFolder).entryList(QDir::System)) {
                struct stat st {};
                const QByteArray path = QFile::encodeName(QDir(guardFolder).filePath(name));
                if (::stat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode))
                    socketPath = path;
            }
            return !socketPath.isEmpty();
        },
        20000));

    std::vector<int> held;
    int connected = 0;
    while (connected < kHeld && HoldConnection(socketPath, held))
        ++connected;
    const int ownersDescriptors = Descriptors(owner.processId());
    qInfo("%d connections held: the program has %d descriptors open", connected, ownersDescriptors);
    QCOMPARE(connected, kHeld);
    QVERIFY2(ownersDescriptors < 100, qPrintable(u"the program holds %1 descriptors"_s.arg(ownersDescriptors)));

    QProcess second;
    second.setWorkingDirectory(folder.path());
    second.setProcessEnvironment(env);
    QElapsedTimer took;
    took.start();
    second.start(QStringLiteral(NUVARI_BINARY), {});
    QVERIFY(second.waitForFinished(20000));
    qInfo("the next start ended with %d after %lld ms", second.exitCode(), took.elapsed());
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    for (int fd : held)
        ::close(fd);
    QCOMPARE(owner.state(), QProcess::Running);
    QVERIFY(Terminate(owner));
}

// Two users share a settings folder: the second's start meets the first's
// lock, finds no one of its own to ask and ends without running.
void TestProgramStart::folderSharedWithAnotherUser()
{
    if (::geteuid() != 0)
        QSKIP("needs root to start the program as another user");
    LoopbackServer server;
    QTemporaryDir folder, runtime, temp;
    QVERIFY(folder.isValid() && runtime.isValid() && temp.isValid());
    QCOMPARE(::chmod(QFile::encodeName(folder.path()).constData(), 0777), 0);
    QCOMPARE(::chmod(QFile::encodeName(temp.path()).constData(), 01777), 0);
    const QString iniPath = folder.filePath(u"nuvari.ini"_s);
    QVERIFY(WriteFile(iniPath, IniBytes(server, false, false)));
    QCOMPARE(::chmod(QFile::encodeName(iniPath).constData(), 0666), 0);

    QProcess first;
    QProcessEnvironment env = Environment();
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    first.setWorkingDirectory(folder.path());
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(NUVARI_BINARY), {});
    QVERIFY(first.waitForStarted(10000));
    QVERIFY(QTest::qWaitFor([&] { return !QDir(runtime.filePath(u"nuvari"_s)).isEmpty(QDir::System); }, 20000));

    QProcess second;
    env.remove(u"XDG_RUNTIME_DIR"_s);
    env.insert(u"TMPDIR"_s, temp.path());
    env.insert(u"HOME"_s, temp.path());
    second.setWorkingDirectory(folder.path());
    second.setProcessEnvironment(env);
    second.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(127);
    });
    second.start(QStringLiteral(NUVARI_BINARY), {});
    QVERIFY(second.waitForFinished(20000));
    const QByteArray said = second.readAllStandardError();
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QVERIFY2(second.exitCode() == 1 && said.contains("another nuvari runs in this folder and does not answer"),
             said.constData());
    QCOMPARE(first.state(), QProcess::Running);
    QVERIFY(Terminate(first));
}

QTEST_GUILESS_MAIN(TestProgramStart)
#include "test_program_start.moc"
