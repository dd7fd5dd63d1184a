// The address sources of "webip": several pages tried in order, and no
// address published that the internet cannot reach. A real Updater against
// loopback pages and a loopback update server, its view a recorder.

#include <QCoreApplication>
#include <QTest>

#include "updater_fixture.h"

using namespace Qt::StringLiterals;

namespace {

// Pages "a", "b", "c" at /a, /b, /c; a page that is not listed answers 404.
using Pages = QMap<QByteArray, QByteArray>;

std::string WebIP(const LoopbackServer& server, const QByteArray& names)
{
    std::string webip;
    for (const QByteArray& name : names.split(' '))
        webip += (webip.empty() ? "" : " ") + server.Url("/" + name.toStdString());
    return webip;
}

// "%a" in a line stands for page a's URL.
QStringList Expand(const LoopbackServer& server, QStringList lines)
{
    for (QString& line : lines)
        for (const char* name : {"a", "b", "c"})
            line.replace(u"%"_s + QLatin1String(name), QString::fromStdString(server.Url(std::string("/") + name)));
    return lines;
}

}   // namespace

class TestSources : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void check_data();
    void check();
    void failedPageTriedAgain();
    void test_data();
    void test();
    void cleanup();
};

void TestSources::cleanup()
{
    CheckLauncher::AbortAll();
    QVERIFY(CheckLauncher::WaitForAll(20000));
}

void TestSources::check_data()
{
    QTest::addColumn<QByteArray>("webip");   // page names, as the setting lists them
    QTest::addColumn<Pages>("pages");
    QTest::addColumn<QStringList>("listed");   // after "start (...)", "%a" for page a's URL
    QTest::addColumn<QByteArray>("sent");      // the update's address; empty: none sent
    QTest::addColumn<int>("status");

    const QByteArray ip = "<html><body>Current IP Address: 203.0.113.7</body></html>";
    const QByteArray ip2 = "Your IP is 198.51.100.4";
    const QStringList good{u"good"_s};

    // One page: the lines as they always were.
    QTest::newRow("one page") << QByteArray("a") << Pages{{"a", ip}} << good << QByteArray("203.0.113.7")
                              << int(stUpdated);
    QTest::newRow("one page down") << QByteArray("a") << Pages{} << QStringList{u"couldn't get ip"_s} << QByteArray()
                                   << int(stNoWebIP);
    QTest::newRow("one page without address")
        << QByteArray("a") << Pages{{"a", "down for maintenance"}} << QStringList{u"bad ip: error"_s, u"stop"_s}
        << QByteArray() << int(stFatal);

    QTest::newRow("first page down, second used")
        << QByteArray("a b") << Pages{{"b", ip}} << QStringList{u"203.0.113.7 from %b"_s} + good
        << QByteArray("203.0.113.7") << int(stUpdated);
    QTest::newRow("first page answers, second not asked")
        << QByteArray("a b") << Pages{{"a", ip}, {"b", ip2}} << QStringList{u"203.0.113.7 from %a"_s} + good
        << QByteArray("203.0.113.7") << int(stUpdated);
    QTest::newRow("first page without address")
        << QByteArray("a b") << Pages{{"a", "down for maintenance"}, {"b", ip2}}
        << QStringList{u"%a gave no address"_s, u"198.51.100.4 from %b"_s} + good << QByteArray("198.51.100.4")
        << int(stUpdated);

    // Each refused block, then the next page.
    const struct {
        const char* address;
        const char* reason;
    } refused[] = {
        {"10.1.2.3", "private"},      {"172.16.5.4", "private"},           {"172.31.255.1", "private"},
        {"192.168.1.1", "private"},   {"100.64.0.1", "carrier-grade nat"}, {"100.127.255.254", "carrier-grade nat"},
        {"127.0.0.1", "loopback"},    {"169.254.10.20", "link-local"},     {"0.0.0.0", "this network"},
        {"224.0.0.251", "multicast"}, {"239.1.2.3", "multicast"},          {"255.255.255.255", "broadcast"},
        {"240.0.0.1", "reserved"},    {"250.1.2.3", "reserved"},           {"198.18.0.1", "benchmarking"},
        {"192.0.0.2", "ds-lite"},     {"192.88.99.1", "6to4 relay"},       {"192.0.0.8", "protocol assignments"},
    };
    for (const auto& r : refused) {
        const QString note =
            u"%a gave "_s + QLatin1String(r.address) + u": "_s + QLatin1String(r.reason) + u", not used"_s;
        QTest::addRow("%s refused, next page", r.address)
            << QByteArray("a b") << Pages{{"a", QByteArray("IP: ") + r.address}, {"b", ip2}}
            << QStringList{note, u"198.51.100.4 from %b"_s} + good << QByteArray("198.51.100.4") << int(stUpdated);
    }
    // Before, the first dotted address was sent whatever it was.
    QTest::newRow("one page, private") << QByteArray("a") << Pages{{"a", "IP: 10.1.2.3"}}
                                       << QStringList{u"%a gave 10.1.2.3: private, not used"_s, u"couldn't get ip"_s}
                                       << QByteArray() << int(stNoWebIP);
    QTest::newRow("all fail") << QByteArray("a b c") << Pages{{"a", "IP: 192.168.0.10"}, {"c", "no address here"}}
                              << QStringList{u"%a gave 192.168.0.10: private, not used"_s, u"%c gave no address"_s,
                                             u"couldn't get ip"_s}
                              << QByteArray() << int(stNoWebIP);
    // The source is named only when the address changes.
    QTest::newRow("second page, unchanged")
        << QByteArray("a b") << Pages{{"b", "IP: 11.0.0.1"}} << QStringList{} << QByteArray() << int(stUnchanged);
}

void TestSources::check()
{
    QFETCH(QByteArray, webip);
    QFETCH(Pages, pages);
    QFETCH(QStringList, listed);
    QFETCH(QByteArray, sent);
    QFETCH(int, status);

    LoopbackServer server;
    for (auto page = pages.cbegin(); page != pages.cend(); ++page)
        server.SetReply("/" + page.key().toStdString(), LoopbackServer::Http(200, page.value()));
    server.SetReply("/nic/update", LoopbackServer::Http(200, "good"));
    UpdaterFixture f(server);   // recorded: 11.0.0.1
    f.settings.WebIP = WebIP(server, webip);
    f.open();

    QVERIFY(f.HandsOverAfter([&] { f.updater->Start(); }));
    QCOMPARE(f.view.lines, QStringList{u"start (host.example.org)"_s} + Expand(server, listed));
    QCOMPARE(int(f.status()), status);
    QCOMPARE(CountRequests(server, "GET /nic/update"), sent.isEmpty() ? 0 : 1);
    if (!sent.isEmpty()) {
        const QByteArray update = server.Requests().constLast();
        QVERIFY2(update.contains("&myip=" + sent + "&"), update.constData());
        QCOMPARE(QByteArray::fromStdString(f.Stored().LastIP), sent);
    }
    // The pages are fetched as they always were, without credentials.
    for (const QByteArray& request : server.Requests())
        if (!request.startsWith("GET /nic/update"))
            QVERIFY(!request.contains("Authorization"));
}

// A page that fails is asked again at the next check, before the others.
void TestSources::failedPageTriedAgain()
{
    LoopbackServer server;
    server.SetReply("/b", LoopbackServer::Http(200, "IP: 203.0.113.7"));
    server.SetReply("/nic/update", LoopbackServer::Http(200, "good"));
    UpdaterFixture f(server);
    f.settings.WebIP = WebIP(server, "a b");
    f.open();

    QVERIFY(f.HandsOverAfter([&] { f.updater->Start(); }));
    QCOMPARE(f.status(), stUpdated);
    server.SetReply("/a", LoopbackServer::Http(200, "IP: 198.51.100.4"));
    QVERIFY(f.HandsOverAfter([&] { f.Tick(); }));
    QCOMPARE(CountRequests(server, "GET /a "), 2);
    QCOMPARE(CountRequests(server, "GET /b "), 1);
    QCOMPARE(f.view.lines.mid(f.view.lines.size() - 2),
             Expand(server, QStringList{u"198.51.100.4 from %a"_s, u"good"_s}));
    QCOMPARE(f.Stored().LastIP, std::string("198.51.100.4"));
}

void TestSources::test_data()
{
    QTest::addColumn<QByteArray>("webip");
    QTest::addColumn<Pages>("pages");
    QTest::addColumn<QString>("result");
    QTest::newRow("second page") << QByteArray("a b") << Pages{{"b", "IP: 203.0.113.7"}} << u"203.0.113.7"_s;
    QTest::newRow("private") << QByteArray("a") << Pages{{"a", "IP: 100.100.1.1"}}
                             << u"100.100.1.1: carrier-grade nat"_s;
    QTest::newRow("all down") << QByteArray("a b") << Pages{} << u"couldn't get ip"_s;
}

// The options view's test, as typed: the address the next check would take.
void TestSources::test()
{
    QFETCH(QByteArray, webip);
    QFETCH(Pages, pages);
    QFETCH(QString, result);

    LoopbackServer server;
    for (auto page = pages.cbegin(); page != pages.cend(); ++page)
        server.SetReply("/" + page.key().toStdString(), LoopbackServer::Http(200, page.value()));
    UpdaterFixture f(server);
    f.open();
    f.updater->Test(WebIP(server, webip));
    QTRY_COMPARE_WITH_TIMEOUT(f.view.tests, QStringList{result}, 20000);
    QVERIFY(f.view.lines.isEmpty());
}

QTEST_GUILESS_MAIN(TestSources)
#include "test_sources.moc"
