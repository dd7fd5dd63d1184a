// Shutdown and load torture on the real window: many start-ups and exits
// with checks overlapping against a slow server, an exit while checks wait
// on a server that never answers, and an exit while a finished check's
// hand-over is queued. Run under the sanitizers, a use of the window after it
// is gone, a leak or a race in the hand-over shows as a report; the tests
// themselves check that no outcome reaches the window once FormDestroy has
// begun and that the settings file is always whole.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTest>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "settings/config.h"
#include "settings/password.h"
#include "support/launcher_probe.h"
#include "support/loopback_server.h"
#include "support/loopback_socket.h"
#include "support/window_fixture.h"
#include "support/window_probe.h"

namespace {

const std::string kPassword = "to\xf6rture pa55";

// An HTTP server on 127.0.0.1 that answers every request after a delay of
// its own (0 to maxDelay ms), one thread per connection. The web IP page
// moves between three addresses; every seventh update is refused with "nochg".
class SlowServer {
public:
    // fixedPage: the web IP page always shows 11.0.0.1.
    explicit SlowServer(int maxDelayMs, bool fixedPage = false) : FMaxDelay(maxDelayMs), FFixedPage(fixedPage)
    {
        const LoopbackListener listener = ListenOnLoopback(128);
        if (listener.fd < 0)
            qFatal("SlowServer: cannot listen");
        FListen = listener.fd;
        FPort = listener.port;
        FAcceptor = std::thread([this] { Accept(); });
    }
    ~SlowServer()
    {
        {
            const std::lock_guard guard(FLock);
            FStop = true;
        }
        FWake.notify_all();
        FAcceptor.join();
        for (std::thread& t : FConnections)
            t.join();
        ::close(FListen);
    }
    SlowServer(const SlowServer&) = delete;
    SlowServer& operator=(const SlowServer&) = delete;

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(FPort) + path; }
    int Requests() const { return FRequests.load(); }

private:
    void Accept()
    {
        for (;;) {
            pollfd p{FListen, POLLIN, 0};
            ::poll(&p, 1, 20);
            {
                const std::lock_guard guard(FLock);
                if (FStop)
                    return;
            }
            if (!(p.revents & POLLIN))
                continue;
            const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            const int n = FAccepted++;
            const int delay = std::uniform_int_distribution<int>(0, FMaxDelay)(FRandom);
            FConnections.emplace_back([this, fd, n, delay] { Serve(fd, n, delay); });
        }
    }

    void Serve(int fd, int n, int delayMs)
    {
        std::string head;
        char buffer[2048];
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) {
                const std::lock_guard guard(FLock);
                if (FStop)
                    break;
                continue;
            }
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            head.append(buffer, static_cast<std::size_t>(got));
        }
        if (head.find("\r\n\r\n") != std::string::npos) {
            ++FRequests;
            std::unique_lock lock(FLock);
            FWake.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return FStop; });
            lock.unlock();
            std::string body;
            if (head.starts_with("GET /nic/update"))
                body = n % 7 == 6 ? "nochg" : "good";
            else
                body = "Current IP Address: 10.0.0." + std::to_string(FFixedPage ? 1 : n % 3 + 1);
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size())
                + "\r\nConnection: close\r\n\r\n" + body;
            SendAll(fd, reply);
        }
        ::close(fd);
    }

    int FListen = -1;
    unsigned short FPort = 0;
    const int FMaxDelay;
    const bool FFixedPage;
    std::mt19937 FRandom{20051214};
    std::atomic<int> FAccepted{0};
    std::atomic<int> FRequests{0};
    std::vector<std::thread> FConnections;   // acceptor thread only, until the destructor
    std::mutex FLock;
    std::condition_variable FWake;
    bool FStop = false;
    std::thread FAcceptor;
};

QByteArray Fixture(const std::string& webIP, const std::string& lastIP)
{
    const std::string text = "; torture\n[main]\nuselog=1\nautostart=1\nbackground=0\nlastip=" + lastIP
        + "\naddress=host.example.org\nusername=user\nwebip=" + webIP
        + "\npassword=" + EncodePassword(kPassword, "Obscure42(%s)") + "\n[other]\nkept=yes\n";
    return QByteArray::fromStdString(text);
}

// What the window holds that an outcome could change.
struct Snapshot {
    std::string lastIP, reply;
    CheckStatus status;
    std::vector<std::string> messages;
    std::int32_t skips;
    bool running;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(TfrmMain& w)
{
    const TfrmMainProbe p(w);
    return {p.FLastIP(), UpdaterOf(w).FReply(), UpdaterOf(w).FStatus(), p.FMessages(), p.FSkipCount(), p.FRunning()};
}

// The settings file holds every key with the values the window had, the
// lines the program does not own, and no temporary file lies beside it.
void VerifySettingsFile(WindowFixture& f, const Snapshot& at)
{
    const QByteArray bytes = f.readFile(QStringLiteral("nuvari.ini"));
    QVERIFY(bytes.startsWith("; torture\n[main]\n"));
    QVERIFY(bytes.endsWith("[other]\nkept=yes\n"));
    for (const char* key :
         {"uselog=", "autostart=", "background=", "lastip=", "address=", "username=", "webip=", "password="})
        QVERIFY2(bytes.contains(QByteArray("\n") + key), key);
    const Settings s = ReadSettings(f.path(QStringLiteral("nuvari.ini")).toStdString());
    QCOMPARE(s.LastIP, at.lastIP);
    QCOMPARE(s.Address, std::string("host.example.org"));
    QCOMPARE(DecodePassword(s.Password, "Obscure42(%s)"), kPassword);
    const QStringList files = QDir(f.path(QString())).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : files)
        QVERIFY2(name == QLatin1String("nuvari.ini") || name == QLatin1String("activity.log"), qPrintable(name));
}

// Handles events until every worker has ended, then the outcomes they left
// queued, so that every hand-over that could still come has come (and has
// been dropped).
bool DrainWorkers(int milliseconds)
{
    const bool ended = QTest::qWaitFor([] { return CheckLauncher::WaitForAll(0); }, milliseconds);
    QCoreApplication::sendPostedEvents();
    return ended;
}

}   // namespace

class TestTorture : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startStopCycles();
    void programSignalCycles();
    void quitWhileChecksWait();
    void quitWhileHandOverQueued_data();
    void quitWhileHandOverQueued();
    void cleanup();
};

void TestTorture::cleanup()
{
    CheckLauncher::AbortAll();
    QVERIFY(CheckLauncher::WaitForAll(20000));
}

// 200 start-ups and exits; checks every 10 ms overlap each other, starts,
// stops and tests, and outlive the window that launched them.
void TestTorture::startStopCycles()
{
    SlowServer server(40);
    std::mt19937 random(1);
    std::string lastIP = "11.0.0.9";
    WindowFixture f;
    f.env.timerInterval = 10;
    f.env.updateServer = server.Url("");
    for (int cycle = 0; cycle < 200; ++cycle) {
        f.writeFile(QStringLiteral("nuvari.ini"), Fixture(server.Url("/ip"), lastIP));
        TfrmMain& w = f.create();
        QVERIFY(Probe(w).FRunning());
        const int seen = server.Requests();
        const int more = std::uniform_int_distribution<int>(1, 6)(random);
        // A refusal ("nochg") stops the checking early.
        QVERIFY2(QTest::qWaitFor([&] { return server.Requests() >= seen + more || !Probe(w).FRunning(); }, 20000),
                 qPrintable(QStringLiteral("cycle %1").arg(cycle)));
        switch (cycle % 4) {
        case 1:
            Click(Label(w, "lblStatus"));   // stop while checks are out; late outcomes come while stopped
            break;
        case 2:
            Click(Label(w, "lblTest"));
            break;
        case 3:
            Click(Label(w, "lblStatus"));
            Click(Label(w, "lblStatus"));   // stop and start again at once
            break;
        default:
            break;
        }
        const Snapshot at = Take(w);
        if (cycle % 2 == 0) {
            // Stricter than the program: events are handled after FormDestroy
            // has begun, and no hand-over may change anything any more.
            Probe(w).FormDestroy();
            QVERIFY(DrainWorkers(20000));
            QVERIFY(Take(w) == at);
            f.destroy();
        } else {
            // As the program does it: the window goes at once; its checks
            // finish later, against whatever comes next.
            f.destroy();
        }
        QVERIFY(f.errors.isEmpty());
        VerifySettingsFile(f, at);
        if (QTest::currentTestFailed())
            return;
        lastIP = at.lastIP;
    }
}

// The built program itself, ended by SIGTERM at different points of its first
// check: just launched, waiting on the slow server, or anywhere later. The web
// IP page shows the recorded address, so no update is due (the program's own
// update server is not on this machine).
void TestTorture::programSignalCycles()
{
    SlowServer server(300, true);
    std::mt19937 random(2);
    for (int cycle = 0; cycle < 30; ++cycle) {
        WindowFixture f;   // a temporary folder; no window is made here
        f.writeFile(QStringLiteral("nuvari.ini"), Fixture(server.Url("/ip"), "11.0.0.1"));
        QProcess program;
        program.setWorkingDirectory(f.path(QString()));
        program.setProcessChannelMode(QProcess::MergedChannels);
        const int seen = server.Requests();
        program.start(QStringLiteral(NUVARI_BINARY), {});
        QVERIFY(program.waitForStarted(20000));
        // Once "start (...)" is logged the signal handlers are in place and
        // the first check is launched.
        QVERIFY(QTest::qWaitFor([&] { return f.readFile(QStringLiteral("activity.log")).contains("start ("); }, 20000));
        if (cycle % 3 == 1)   // the check waits on the server
            QVERIFY(QTest::qWaitFor([&] { return server.Requests() > seen; }, 20000));
        else if (cycle % 3 == 2)   // anywhere in or after the check
            QTest::qWait(std::uniform_int_distribution<int>(0, 400)(random));
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        QVERIFY2(program.waitForFinished(30000), qPrintable(QStringLiteral("cycle %1").arg(cycle)));
        const QByteArray output = program.readAll();
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0, output.constData());
        const QByteArray ini = f.readFile(QStringLiteral("nuvari.ini"));
        QVERIFY2(ini == Fixture(server.Url("/ip"), "11.0.0.1"), ini.constData());
    }
}

// Many checks hang on a server that never answers (one normal check, with
// ticks waiting behind it, and the options view's tests beside it); the exit
// neither waits for them nor lets them touch the window, and they end once aborted.
void TestTorture::quitWhileChecksWait()
{
    LoopbackServer server;
    server.SetReply("", LoopbackServer::Silence());
    WindowFixture f;
    f.env.timerInterval = 5;
    f.env.updateServer = server.Url("");
    f.writeFile(QStringLiteral("nuvari.ini"),
                Fixture(server.Url("/ip"), "11.0.0.1").replace("autostart=1", "autostart=0"));
    TfrmMain& w = f.create();
    Click(Label(w, "lblStatus"));
    QVERIFY(server.WaitForRequests(1, 20000));
    Click(Label(w, "lblOptions"));
    for (int test = 1; test < 20; ++test)
        Click(Label(w, "lblTest"));
    QVERIFY(QTest::qWaitFor([&] { return server.Requests().size() >= 20; }, 20000));
    const Snapshot at = Take(w);
    const int waiting = static_cast<int>(server.Requests().size());

    f.destroy();
    VerifySettingsFile(f, at);
    CheckLauncher::AbortAll();
    QVERIFY(CheckLauncher::WaitForAll(10000));
    // Every hanging connection was given up by its check.
    QVERIFY(server.WaitForClosed(waiting, 10000));
}

void TestTorture::quitWhileHandOverQueued_data()
{
    QTest::addColumn<bool>("eventsAfterDestroyBegan");
    QTest::newRow("window deleted at once") << false;
    QTest::newRow("events handled during FormDestroy") << true;
}

// A check has finished and its outcome waits for the main thread;
// the exit comes first. The outcome (a new address) must not be applied, and
// the file keeps the address the window had.
void TestTorture::quitWhileHandOverQueued()
{
    QFETCH(bool, eventsAfterDestroyBegan);
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, "Current IP Address: 11.9.9.9"));
    server.SetReply("/nic/update", LoopbackServer::Http(200, "good 11.9.9.9"));
    WindowFixture f;
    f.env.updateServer = server.Url("");
    f.writeFile(QStringLiteral("nuvari.ini"), Fixture(server.Url("/ip"), "11.0.0.1"));
    TfrmMain& w = f.create();
    QVERIFY(Probe(w).FRunning());
    // Blocks the main thread until the first check's outcome waits in its queue.
    QVERIFY(WaitForPostedOutcome(20000));
    const Snapshot at = Take(w);
    QCOMPARE(at.lastIP, std::string("11.0.0.1"));

    if (eventsAfterDestroyBegan) {
        Probe(w).FormDestroy();
        QCoreApplication::sendPostedEvents();
        QVERIFY(DrainWorkers(20000));
        QVERIFY(Take(w) == at);
    }
    f.destroy();
    CheckLauncher::AbortAll();
    QVERIFY(CheckLauncher::WaitForAll(10000));
    QCoreApplication::sendPostedEvents();
    VerifySettingsFile(f, at);
    // The update itself did go out: only its outcome was dropped.
    QVERIFY(server.WaitForRequests(2, 10000));
}

QTEST_MAIN(TestTorture)
#include "test_torture.moc"
