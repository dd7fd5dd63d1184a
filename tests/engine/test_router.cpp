// The router as an address source, against Debian's miniupnpd in network
// namespaces of the test's own (tests/support/router_lab.h). Root only;
// skips otherwise.

#include <memory>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

#include "buildconfig.h"
#include "engine/net.h"
#include "engine/router.h"
#include "loopback_server.h"
#include "router_lab.h"
#include "settings/password.h"

using namespace Qt::StringLiterals;

namespace {

// miniupnpd refuses to serve an external address from the reserved blocks,
// the documentation ones among them: this one is public, and lives only
// inside the router namespace.
constexpr const char* kExternal = "84.12.34.56";
constexpr const char* kPrivateExternal = "10.7.0.2";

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
    std::unique_ptr<RouterLab> FLab;
};

void TestRouter::initTestCase()
{
    FLab = std::make_unique<RouterLab>();
    QString why;
    if (!FLab->Make(why))
        QSKIP(qPrintable(why));
}

void TestRouter::cleanupTestCase() { FLab.reset(); }

void TestRouter::init() { ForgetRouter(); }

void TestRouter::cleanup()
{
    if (FLab)
        FLab->Stop();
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
        QVERIFY(FLab->Start(kExternal, true, false));
    else if (router == u"natpmp"_s)
        QVERIFY(FLab->Start(kExternal, false, true));
    else if (router == u"private"_s)
        QVERIFY(FLab->Start(kPrivateExternal, true, true));

    LoopbackServer server;
    server.SetReply("/page", LoopbackServer::Http(200, "IP: 198.51.100.4"));
    server.SetReply("/nic/update", LoopbackServer::Http(200, "good"));
    const QByteArray page = QByteArray::fromStdString(server.Url("/page"));
    webip.replace("%page", page).replace("%dead", QByteArray::fromStdString(server.Url("/dead")));
    foundBy.replace("%page", page);

    QElapsedTimer clock;
    clock.start();
    const CheckOutcome outcome = RunCheck(Request(webip.toStdString(), server), Options());
    // Discovery ends within about 1 s and NAT-PMP within 2 s: well inside
    // 6 s, where searching every device type took 8 s with no router at all.
    QVERIFY2(clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));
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
    QVERIFY(FLab->Start(kExternal, true, true));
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
