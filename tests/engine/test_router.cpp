// The router as an address source, against Debian's miniupnpd in network
// namespaces of the test's own: a client namespace (this test's main thread
// and what it starts) and a router namespace, joined by a veth pair, with the
// router's external side on a second veth pair. Root only; skips otherwise.

#include <memory>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include "buildconfig.h"
#include "engine/net.h"
#include "engine/router.h"
#include "loopback_server.h"
#include "settings/password.h"

using namespace Qt::StringLiterals;

namespace {

// miniupnpd refuses to serve an external address from the reserved blocks,
// the documentation ones among them: this one is public, and lives only
// inside the router namespace.
constexpr const char* kExternal = "84.12.34.56";
constexpr const char* kPrivateExternal = "10.7.0.2";

bool Run(const QStringList& command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(command.front(), command.mid(1));
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s: %s", qPrintable(command.join(u' ')), process.readAll().constData());
        return false;
    }
    return true;
}

bool Ip(const QString& arguments) { return Run(QStringList{u"ip"_s} + arguments.split(u' ')); }

CheckRequest Request(const std::string& webip, const LoopbackServer& server)
{
    CheckRequest request;
    request.LastIP = "198.51.100.1";
    request.Address = "host.example.org";
    request.UserName = "user";
    request.Password = "pa55word";
    request.WebIP = webip;
    request.UpdateServer = server.Url("");
    return request;
}

CheckOptions Options()
{
    CheckOptions options;
    options.connectTimeoutSeconds = 10;
    options.totalTimeoutSeconds = 20;
    return options;
}

}   // namespace

class TestRouter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void router_data();
    void router();
    void programReadsRouter();

private:
    bool StartRouter(const char* external, bool upnp, bool natpmp);
    void StopRouter();

    QString FClient;
    QString FRouter;
    QString FMiniupnpd;
    int FHomeNet = -1;
    bool FMade = false;
    std::unique_ptr<QTemporaryDir> FDir;
    QProcess FDaemon;
};

void TestRouter::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("network namespaces need root");
    FMiniupnpd = QStandardPaths::findExecutable(u"miniupnpd"_s, {u"/usr/sbin"_s, u"/usr/bin"_s});
    if (FMiniupnpd.isEmpty())
        QSKIP("miniupnpd is not installed (scripts/deps.sh test)");
    if (QStandardPaths::findExecutable(u"ip"_s, {u"/usr/sbin"_s, u"/usr/bin"_s, u"/sbin"_s, u"/bin"_s}).isEmpty())
        QSKIP("iproute2's ip is not installed");
    FDir = std::make_unique<QTemporaryDir>();
    const QString tag = QString::number(::getpid());
    FClient = u"nvr-client-"_s + tag;
    FRouter = u"nvr-router-"_s + tag;
    if (!Ip(u"netns add "_s + FClient))
        QSKIP("no network namespace may be made here");
    FMade = true;
    const QString lan = u"nvl"_s + tag;   // its peer: nvp<pid>
    QVERIFY(Ip(u"netns add "_s + FRouter));
    QVERIFY(Ip(u"link add %1 type veth peer name nvp%2"_s.arg(lan, tag)));
    QVERIFY(Ip(u"link set %1 netns %2"_s.arg(lan, FClient)));
    QVERIFY(Ip(u"link set nvp%1 netns %2"_s.arg(tag, FRouter)));
    QVERIFY(Ip(u"-n %1 link set lo up"_s.arg(FClient)));
    QVERIFY(Ip(u"-n %1 addr add 192.168.77.2/24 dev %2"_s.arg(FClient, lan)));
    QVERIFY(Ip(u"-n %1 link set %2 up"_s.arg(FClient, lan)));
    QVERIFY(Ip(u"-n %1 route add default via 192.168.77.1"_s.arg(FClient)));
    QVERIFY(Ip(u"-n %1 link set lo up"_s.arg(FRouter)));
    QVERIFY(Ip(u"-n %1 addr add 192.168.77.1/24 dev nvp%2"_s.arg(FRouter, tag)));
    QVERIFY(Ip(u"-n %1 link set nvp%2 up"_s.arg(FRouter, tag)));
    // The external side: a veth pair inside the router (no dummy module needed).
    QVERIFY(Ip(u"-n %1 link add ext0 type veth peer name ext1"_s.arg(FRouter)));
    QVERIFY(Ip(u"-n %1 link set ext0 up"_s.arg(FRouter)));
    QVERIFY(Ip(u"-n %1 link set ext1 up"_s.arg(FRouter)));

    // From here on this thread, its loopback servers and the processes it
    // starts live in the client namespace.
    FHomeNet = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    QVERIFY(FHomeNet >= 0);
    const int client = ::open(QFile::encodeName(u"/run/netns/"_s + FClient).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(client >= 0);
    QVERIFY(::setns(client, CLONE_NEWNET) == 0);
    ::close(client);
}

void TestRouter::cleanupTestCase()
{
    StopRouter();
    if (FHomeNet >= 0) {
        static_cast<void>(::setns(FHomeNet, CLONE_NEWNET));
        ::close(FHomeNet);
    }
    if (FMade) {
        static_cast<void>(Ip(u"netns del "_s + FClient));
        static_cast<void>(Ip(u"netns del "_s + FRouter));
    }
}

void TestRouter::init() { ForgetRouter(); }

void TestRouter::cleanup() { StopRouter(); }

bool TestRouter::StartRouter(const char* external, bool upnp, bool natpmp)
{
    if (!Ip(u"-n %1 addr flush dev ext0"_s.arg(FRouter))
        || !Ip(u"-n %1 addr add %2/24 dev ext0"_s.arg(FRouter, QLatin1String(external))))
        return false;
    const QString conf = FDir->filePath(u"miniupnpd.conf"_s);
    QFile file(conf);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write("ext_ifname=ext0\nlistening_ip=nvp" + QByteArray::number(::getpid())
               + "\nenable_upnp=" + (upnp ? "yes" : "no") + "\nenable_natpmp=" + (natpmp ? "yes" : "no")
               + "\nsecure_mode=yes\nuuid=3d3cec3a-8cf0-11e0-98ee-001a6b9a3711\n"
                 "allow 1024-65535 192.168.77.0/24 1024-65535\ndeny 0-65535 0.0.0.0/0 0-65535\n");
    file.close();
    FDaemon.setProcessChannelMode(QProcess::MergedChannels);
    FDaemon.start(u"ip"_s,
                  {u"netns"_s, u"exec"_s, FRouter, FMiniupnpd, u"-d"_s, u"-f"_s, conf, u"-P"_s,
                   FDir->filePath(u"miniupnpd.pid"_s)});
    // Its last word before it serves; "-d" keeps it in the foreground, ours to end.
    QByteArray said;
    const QByteArray ready = natpmp ? "Listening for NAT-PMP" : "HTTP listening on port";
    const bool up = QTest::qWaitFor(
        [&] {
            said += FDaemon.readAll();
            return said.contains(ready) || FDaemon.state() == QProcess::NotRunning;
        },
        20000);
    if (!up || FDaemon.state() != QProcess::Running) {
        qWarning("miniupnpd: %s", said.constData());
        return false;
    }
    return true;
}

void TestRouter::StopRouter()
{
    if (FDaemon.state() == QProcess::NotRunning)
        return;
    FDaemon.terminate();
    if (!FDaemon.waitForFinished(10000)) {
        FDaemon.kill();
        FDaemon.waitForFinished(10000);
    }
}

void TestRouter::router_data()
{
    QTest::addColumn<QString>("router");     // "upnp", "natpmp", "private" or "none"
    QTest::addColumn<QByteArray>("webip");   // "%page" for a loopback page showing 198.51.100.4
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("foundBy");
    QTest::newRow("upnp") << u"upnp"_s << QByteArray("router") << QByteArray(kExternal) << QByteArray();
    QTest::newRow("natpmp, upnp off") << u"natpmp"_s << QByteArray("router") << QByteArray(kExternal) << QByteArray();
    QTest::newRow("router first in the list")
        << u"upnp"_s << QByteArray("router %page") << QByteArray(kExternal) << QByteArray("router");
    QTest::newRow("page first, router after it fails")
        << u"upnp"_s << QByteArray("%dead router") << QByteArray(kExternal) << QByteArray("router");
    // Double NAT: this daemon will not tell an external address in a
    // reserved block at all; nothing private is sent, the page answers.
    QTest::newRow("private external address")
        << u"private"_s << QByteArray("router %page") << QByteArray("198.51.100.4") << QByteArray("%page");
    QTest::newRow("no router") << u"none"_s << QByteArray("router %page") << QByteArray("198.51.100.4")
                               << QByteArray("%page");
    QTest::newRow("no router, alone") << u"none"_s << QByteArray("router") << QByteArray() << QByteArray();
}

void TestRouter::router()
{
    QFETCH(QString, router);
    QFETCH(QByteArray, webip);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, foundBy);

    if (router == u"upnp"_s)
        QVERIFY(StartRouter(kExternal, true, false));
    else if (router == u"natpmp"_s)
        QVERIFY(StartRouter(kExternal, false, true));
    else if (router == u"private"_s)
        QVERIFY(StartRouter(kPrivateExternal, true, true));

    LoopbackServer server;
    server.SetReply("/page", LoopbackServer::Http(200, "IP: 198.51.100.4"));
    server.SetReply("/nic/update", LoopbackServer::Http(200, "good"));
    const QByteArray page = QByteArray::fromStdString(server.Url("/page"));
    webip.replace("%page", page).replace("%dead", QByteArray::fromStdString(server.Url("/dead")));
    foundBy.replace("%page", page);

    QElapsedTimer clock;
    clock.start();
    const CheckOutcome outcome = RunCheck(Request(webip.toStdString(), server), Options());
    // Discovery waits about 2 s, NAT-PMP at most as long; generous beside them.
    QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    if (sent.isEmpty()) {
        QCOMPARE(outcome.Status, stNoWebIP);
        QCOMPARE(outcome.Reply, std::string("couldn't get ip"));
        return;
    }
    QCOMPARE(outcome.Status, stUpdated);
    QCOMPARE(QByteArray::fromStdString(outcome.Sent), sent);
    QCOMPARE(QByteArray::fromStdString(outcome.FoundBy), foundBy);
    QVERIFY(server.Requests().constLast().contains("&myip=" + sent + "&"));
    // Nothing private went anywhere, whatever the router said.
    for (const QByteArray& request : server.Requests())
        QVERIFY(!request.contains(kPrivateExternal));

    // Found once, asked again without discovery while the program runs.
    if (router == u"upnp"_s) {
        clock.restart();
        const CheckOutcome again = RunCheck(Request(webip.toStdString(), server), Options());
        QCOMPARE(QByteArray::fromStdString(again.Sent), sent);
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    }
}

// The real program with webip=router: started hidden with checking on, it
// sends the router's address to the update server.
void TestRouter::programReadsRouter()
{
    QVERIFY(StartRouter(kExternal, true, true));
    LoopbackServer server;
    server.SetReply("/nic/update", LoopbackServer::Http(200, "good"));
    QTemporaryDir folder;
    QFile ini(folder.filePath(u"nuvari.ini"_s));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[main]\r\nuselog=0\r\nautostart=1\r\nbackground=1\r\nlastip=198.51.100.1\r\naddress=host.example.org"
              "\r\nusername=jo\r\nwebip=router\r\npassword="
              + QByteArray::fromStdString(EncodePassword("pw-not-shown", NUVARI_PASSPHRASE))
              + "\r\nupdateserver=" + QByteArray::fromStdString(server.Url("")) + "\r\n");
    ini.close();

    QProcess nuvari;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, folder.path());
    nuvari.setProcessEnvironment(env);
    nuvari.setWorkingDirectory(folder.path());
    nuvari.setProcessChannelMode(QProcess::MergedChannels);
    nuvari.start(QStringLiteral(NUVARI_BINARY), {});
    const auto stored = [&] {
        QFile file(folder.filePath(u"nuvari.ini"_s));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const bool sentOne = server.WaitForRequests(1, 30000);
    const bool recorded = QTest::qWaitFor([&] { return stored().contains("lastip=" + QByteArray(kExternal)); }, 20000);
    ::kill(pid_t(nuvari.processId()), SIGTERM);
    QVERIFY(nuvari.waitForFinished(10000));
    QVERIFY2(sentOne, nuvari.readAll().constData());
    QVERIFY2(server.Requests().front().startsWith("GET /nic/update?system=dyndns&hostname=host.example.org&myip="
                                                  + QByteArray(kExternal) + "&wildcard=off HTTP/1.1\r\n"),
             server.Requests().front().constData());
    QVERIFY(recorded);
}

QTEST_GUILESS_MAIN(TestRouter)
#include "test_router.moc"
