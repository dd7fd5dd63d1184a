// Several host names in one updater: the address sources read once per
// check, then each name's own update by its own provider's rules, each name
// refused, paused or failing on its own, and the records of each on disk.

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <QTest>
#include <QUrlQuery>

#include "standin_duckdns.h"
#include "test_trust.h"
#include "updater_fixture.h"

using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<TestCertificates> gCerts;

const QByteArray kHead =
    "Host: 127.0.0.1\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
const char* const kToken = "a7c4d0ad-114e-40ef-ba1d-d217904a50f2";

// A dyndns2 server holding an account for each name, and the web IP page.
// Unless told otherwise it takes every update.
class Service {
public:
    Service()
    {
        server.SetHandler([this](const QByteArray& request) { return Answer(request); });
    }
    void ServeAddress(const QByteArray& ip)
    {
        const std::lock_guard guard(FLock);
        FAddress = ip;
    }
    void ReplyTo(const QByteArray& host, LoopbackServer::Reply reply)
    {
        const std::lock_guard guard(FLock);
        FReplies[host] = std::move(reply);
    }
    // The update requests that named this host, whole.
    QByteArrayList UpdatesOf(const QByteArray& host) const
    {
        QByteArrayList updates;
        for (const QByteArray& r : server.Requests())
            if (r.startsWith("GET /nic/update?system=dyndns&hostname=" + host + "&"))
                updates << r;
        return updates;
    }

    LoopbackServer server;

private:
    LoopbackServer::Reply Answer(const QByteArray& request)
    {
        const std::lock_guard guard(FLock);
        if (request.startsWith("GET /ip "))
            return LoopbackServer::Http(200, "Current IP Address: " + FAddress);
        const QByteArray target = request.mid(4, request.indexOf(' ', 4) - 4);
        const QUrlQuery query(QString::fromLatin1(target.mid(target.indexOf('?') + 1)));
        const QByteArray host = query.queryItemValue(u"hostname"_s).toLatin1();
        const auto reply = FReplies.find(host);
        return reply != FReplies.end() ? reply->second : LoopbackServer::Http(200, "good " + FAddress);
    }

    mutable std::mutex FLock;
    QByteArray FAddress = "11.1.2.3";
    std::map<QByteArray, LoopbackServer::Reply> FReplies;
};

HostSettings Second()
{
    HostSettings h;
    h.Address = "second.example.org";
    h.UserName = "user2";
    h.Password = "secret2";
    h.LastIP = "11.0.0.1";
    return h;
}

QByteArray UpdateRequest(const QByteArray& host, const QByteArray& ip, const QByteArray& user,
                         const QByteArray& password)
{
    return "GET /nic/update?system=dyndns&hostname=" + host + "&myip=" + ip + "&wildcard=off HTTP/1.1\r\n" + kHead
        + "Authorization: Basic " + (user + ":" + password).toBase64() + "\r\n\r\n";
}

}   // namespace

class TestHosts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { gCerts = std::make_unique<TestCertificates>(); }
    void cleanupTestCase() { gCerts.reset(); }
    void cleanup()
    {
        CheckLauncher::AbortAll();
        QVERIFY(CheckLauncher::WaitForAll(20000));
    }
    void eachNameItsOwnUpdate();
    void namesIndependent_data();
    void namesIndependent();
    void startRestartsTheStopped();
    void unchangedNamesCountOneSkip();
    void oneNameFileUnchangedAfterARun();
    void removedNameGoneFromFile();
    void nameRemovedDuringACheck();
    void stoppedNameNotSentOnceTheOthersGo();
    void takenRecordOnDiskBeforeTheCheckEnds_data();
    void takenRecordOnDiskBeforeTheCheckEnds();
    void sameAddressTwiceStaysOff();
};

// Three names, each with its own account: two dyndns2 names on servers of
// their own, one at DuckDNS over HTTPS. The page is fetched once; each
// update carries its own name's credentials and no other's; each record is
// on disk once the check is in.
void TestHosts::eachNameItsOwnUpdate()
{
    Service first;
    Service second;
    DuckDnsStandIn duck(gCerts->good(), QString::fromLatin1(kToken), u"third"_s);
    SetTestTrust(gCerts->caFile());
    UpdaterFixture f(first.server);
    HostSettings h2 = Second();
    h2.UpdateServer = second.server.Url("");
    HostSettings h3;
    h3.Address = "third";
    h3.Password = kToken;
    h3.Provider = "duckdns";
    h3.UpdateServer = duck.Server();
    f.settings.MoreHosts = {h2, h3};
    Updater& u = f.open();

    u.Start();
    QVERIFY(f.WaitForHandOver());

    QCOMPARE(CountRequests(first.server, "GET /ip "), 1);
    QCOMPARE(first.server.Requests().size(), 2);
    QCOMPARE(first.UpdatesOf("host.example.org"),
             QByteArrayList{UpdateRequest("host.example.org", "11.1.2.3", "user", "pa55word")});
    QCOMPARE(second.server.Requests(),
             QByteArrayList{UpdateRequest("second.example.org", "11.1.2.3", "user2", "secret2")});
    QCOMPARE(duck.Requests(),
             QByteArrayList{"GET /update?domains=third&token=" + QByteArray(kToken)
                            + "&ip=11.1.2.3&verbose=true HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n"
                              "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n"});
    QCOMPARE(f.view.lines,
             (QStringList{u"start (host.example.org, second.example.org, third)"_s,
                          u"host.example.org: good 11.1.2.3"_s, u"second.example.org: good 11.1.2.3"_s,
                          u"third: UPDATED"_s}));
    QCOMPARE(f.view.takenBy, (QList<int>{0, 1, 2}));

    const Settings stored = f.Stored();
    QCOMPARE(stored.LastIP, std::string("11.1.2.3"));
    QCOMPARE(stored.MoreHosts.size(), std::size_t(2));
    QCOMPARE(stored.MoreHosts[0].LastIP, std::string("11.1.2.3"));
    QCOMPARE(stored.MoreHosts[1].LastIP, std::string("11.1.2.3"));
    QCOMPARE(stored.MoreHosts[1].Provider, std::string("duckdns"));
    // Stored as [main]'s: encoded, never in the clear.
    QVERIFY(!f.readFile().contains("secret2"));
    QVERIFY(!f.readFile().contains(kToken));
    QCOMPARE(DecodePassword(stored.MoreHosts[0].Password, f.env.passphrase), std::string("secret2"));
}

void TestHosts::namesIndependent_data()
{
    QTest::addColumn<int>("failing");          // the name whose update fails: 0 or 1
    QTest::addColumn<QByteArray>("reply");     // its update's reply, raw
    QTest::addColumn<QStringList>("listed");   // its lines after its reply, without its name
    QTest::addColumn<bool>("stops");           // its checking stops
    QTest::addColumn<bool>("paused");          // its updates wait
    QTest::addColumn<bool>("sentAgain");       // at the next tick
    const auto ok = [](const QByteArray& body) { return LoopbackServer::Http(200, body).bytes; };
    for (int failing : {0, 1}) {
        const QByteArray who = failing == 0 ? "first " : "second ";
        QTest::newRow(who + "refused") << failing << ok("badauth") << QStringList{u"badauth"_s, u"stop"_s} << true
                                       << false << false;
        QTest::newRow(who + "credentials refused")
            << failing << LoopbackServer::Http(401, "").bytes << QStringList{u"bad user/pass"_s, u"stop"_s} << true
            << false << false;
        QTest::newRow(who + "paused") << failing << ok("911") << QStringList{u"911"_s, u"update paused until 15:37"_s}
                                      << false << true << false;
        QTest::newRow(who + "server error")
            << failing << LoopbackServer::Http(503, "busy").bytes << QStringList{u"update failed: server error 503"_s}
            << false << false << true;
    }
}

// A refusal, a pause or a failure of one name never stops, pauses or delays
// the other, whichever of the two it is; its own record stays as it was.
void TestHosts::namesIndependent()
{
    QFETCH(int, failing);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, listed);
    QFETCH(bool, stops);
    QFETCH(bool, paused);
    QFETCH(bool, sentAgain);

    Service service;
    const QByteArray names[] = {"host.example.org", "second.example.org"};
    service.ReplyTo(names[failing], LoopbackServer::Raw(reply));
    UpdaterFixture f(service.server);
    f.settings.MoreHosts = {Second()};
    Updater& u = f.open();

    u.Start();
    QVERIFY(f.WaitForHandOver());

    const int going = 1 - failing;
    QStringList expected{u"start (host.example.org, second.example.org)"_s};
    QStringList failingLines;
    for (const QString& line : listed)
        failingLines << QString::fromLatin1(names[failing]) + u": "_s + line;
    const QString goingLine = QString::fromLatin1(names[going]) + u": good 11.1.2.3"_s;
    expected += failing == 0 ? failingLines + QStringList{goingLine} : QStringList{goingLine} + failingLines;
    QCOMPARE(f.view.lines, expected);
    QVERIFY(u.Running());
    QVERIFY(f.probe().Timer()->isActive());
    QCOMPARE(u.HostActive(std::size_t(failing)), !stops);
    QVERIFY(u.HostActive(std::size_t(going)));
    QCOMPARE(u.HostPaused(std::size_t(failing)), paused);
    QVERIFY(!u.HostPaused(std::size_t(going)));
    QCOMPARE(f.view.running, QList<bool>{true});
    QCOMPARE(f.view.stopped,
             stops ? QStringList{QString::fromLatin1(names[failing]) + u": "_s + listed.front()} : QStringList());
    const Settings stored = f.Stored();
    const std::string records[] = {stored.LastIP, stored.MoreHosts.at(0).LastIP};
    QCOMPARE(records[going], std::string("11.1.2.3"));
    QCOMPARE(records[failing], std::string("11.0.0.1"));

    // The next tick, with a new address: the other name is updated at once.
    service.ServeAddress("11.1.2.4");
    QVERIFY(f.HandsOverAfter([&] { f.Tick(); }));
    QCOMPARE(service.UpdatesOf(names[going]).size(), 2);
    QCOMPARE(service.UpdatesOf(names[failing]).size(), sentAgain ? 2 : 1);
    const Settings later = f.Stored();
    const std::string laterRecords[] = {later.LastIP, later.MoreHosts.at(0).LastIP};
    QCOMPARE(laterRecords[going], std::string("11.1.2.4"));
    QCOMPARE(laterRecords[failing], std::string("11.0.0.1"));
    QVERIFY(u.Running());
}

// Checking ends with the last name stopped; Start starts the stopped ones
// again, and while one runs, Start starts the others and leaves it be.
void TestHosts::startRestartsTheStopped()
{
    Service service;
    service.ReplyTo("host.example.org", LoopbackServer::Http(200, "badauth"));
    service.ReplyTo("second.example.org", LoopbackServer::Http(200, "abuse"));
    UpdaterFixture f(service.server);
    f.settings.MoreHosts = {Second()};
    Updater& u = f.open();

    u.Start();
    QVERIFY(f.WaitForHandOver());
    QVERIFY(!u.Running());
    QVERIFY(!f.probe().Timer()->isActive());
    QCOMPARE(f.view.running, (QList<bool>{true, false}));
    QCOMPARE(f.view.stopped, (QStringList{u"host.example.org: badauth"_s, u"second.example.org: abuse"_s}));

    // The first name mended: it runs from here on.
    service.ReplyTo("host.example.org", LoopbackServer::Http(200, "good 11.1.2.3"));
    QVERIFY(f.HandsOverAfter([&] { u.Start(); }));
    QCOMPARE(f.view.lines.mid(5),
             (QStringList{u"start (host.example.org, second.example.org)"_s, u"host.example.org: good 11.1.2.3"_s,
                          u"second.example.org: abuse"_s, u"second.example.org: stop"_s}));
    QVERIFY(u.Running());
    QVERIFY(u.HostActive(0));
    QVERIFY(!u.HostActive(1));

    service.ReplyTo("second.example.org", LoopbackServer::Http(200, "good 11.1.2.3"));
    QVERIFY(f.HandsOverAfter([&] { u.Start(); }));
    QCOMPARE(f.view.lines.mid(9),
             (QStringList{u"start (second.example.org)"_s, u"second.example.org: good 11.1.2.3"_s}));
    QCOMPARE(service.UpdatesOf("host.example.org").size(), 2);
    QCOMPARE(service.UpdatesOf("second.example.org").size(), 3);
    QVERIFY(u.HostActive(0));
    QVERIFY(u.HostActive(1));
    QCOMPARE(f.view.running, (QList<bool>{true, false, true}));
}

// A check that finds no name changed is one skip, as a check of one name is.
void TestHosts::unchangedNamesCountOneSkip()
{
    Service service;
    UpdaterFixture f(service.server, "11.1.2.3");
    HostSettings h2 = Second();
    h2.LastIP = "11.1.2.3";
    f.settings.MoreHosts = {h2};
    Updater& u = f.open();

    u.Start();
    QVERIFY(f.WaitForHandOver());
    QCOMPARE(f.view.skips, 1);
    QVERIFY(f.HandsOverAfter([&] { f.Tick(); }));
    QCOMPARE(f.view.skips, 2);
    QCOMPARE(CountRequests(service.server, "GET /ip "), 2);
    QCOMPARE(service.server.Requests().size(), 2);
    QCOMPARE(f.view.lines, QStringList{u"start (host.example.org, second.example.org)"_s});
}

// A file of one name, as the program writes it, is the same byte for byte
// after a run that found the address unchanged and the save at exit.
void TestHosts::oneNameFileUnchangedAfterARun()
{
    Service service;
    UpdaterFixture f(service.server, "11.1.2.3");
    f.extraLines = "; by hand\n[other]\nhost2=x\n";
    Updater& u = f.open();
    const QByteArray before = f.readFile();
    QVERIFY(!before.contains("[host"));

    u.Start();
    QVERIFY(f.WaitForHandOver());
    QCOMPARE(f.status(), stUnchanged);
    u.Stop();
    u.Save();
    QCOMPARE(f.readFile(), before);
}

// A name removed in the options view: its section leaves the file at the
// next save, the later name moves up a number and keeps its own record.
void TestHosts::removedNameGoneFromFile()
{
    Service service;
    UpdaterFixture f(service.server);
    HostSettings h3 = Second();
    h3.Address = "third.example.org";
    h3.LastIP = "11.0.0.3";
    f.settings.MoreHosts = {Second(), h3};
    Updater& u = f.open();
    QVERIFY(f.readFile().contains("[host3]"));

    Settings accepted = u.settings();
    u.Accept(accepted, {HostEdit{std::size_t(2), "third.example.org", "user3", "secret3"}});
    u.Save();
    const QByteArray file = f.readFile();
    QVERIFY(!file.contains("[host3]"));
    QVERIFY(!file.contains("second.example.org"));
    const Settings stored = f.Stored();
    QCOMPARE(stored.MoreHosts.size(), std::size_t(1));
    QCOMPARE(stored.MoreHosts[0].Address, std::string("third.example.org"));
    QCOMPARE(stored.MoreHosts[0].UserName, std::string("user3"));
    QCOMPARE(stored.MoreHosts[0].LastIP, std::string("11.0.0.3"));
    QCOMPARE(u.HostCount(), std::size_t(2));

    // Checked from here on under its new place.
    u.Start();
    QVERIFY(f.WaitForHandOver());
    QCOMPARE(service.UpdatesOf("third.example.org"),
             QByteArrayList{UpdateRequest("third.example.org", "11.1.2.3", "user3", "secret3")});
    QVERIFY(service.UpdatesOf("second.example.org").isEmpty());
    QCOMPARE(f.Stored().MoreHosts.at(0).LastIP, std::string("11.1.2.3"));
}

// A name removed while its check waits on the network: its outcome is
// dropped, and the names after it, moved up a place, get their own.
void TestHosts::nameRemovedDuringACheck()
{
    Service service;
    service.ReplyTo("second.example.org", LoopbackServer::Slow(LoopbackServer::Http(200, "badauth"), 1500));
    UpdaterFixture f(service.server);
    HostSettings h3 = Second();
    h3.Address = "third.example.org";
    f.settings.MoreHosts = {Second(), h3};
    Updater& u = f.open();

    u.Start();
    QTRY_COMPARE_WITH_TIMEOUT(service.UpdatesOf("second.example.org").size(), 1, 20000);
    u.Accept(u.settings(), {HostEdit{std::size_t(2), "third.example.org", "user2", "secret2"}});
    QVERIFY(f.WaitForHandOver());

    QCOMPARE(f.view.lines,
             (QStringList{u"start (host.example.org, second.example.org, third.example.org)"_s,
                          u"host.example.org: good 11.1.2.3"_s, u"third.example.org: good 11.1.2.3"_s}));
    QVERIFY(f.view.stopped.isEmpty());
    QCOMPARE(u.HostCount(), std::size_t(2));
    QVERIFY(u.HostActive(1));
    QCOMPARE(u.Host(1).LastIP, std::string("11.1.2.3"));
    const Settings stored = f.Stored();
    QCOMPARE(stored.MoreHosts.size(), std::size_t(1));
    QCOMPARE(stored.MoreHosts[0].Address, std::string("third.example.org"));
    QCOMPARE(stored.MoreHosts[0].LastIP, std::string("11.1.2.3"));
}

// A refused name stays stopped when the name still checking is removed:
// checking ends, and no tick or wake-up sends its refused update again;
// Start does.
void TestHosts::stoppedNameNotSentOnceTheOthersGo()
{
    Service service;
    service.ReplyTo("host.example.org", LoopbackServer::Http(200, "badauth"));
    UpdaterFixture f(service.server);
    f.settings.MoreHosts = {Second()};
    Updater& u = f.open();
    u.Start();
    QVERIFY(f.WaitForHandOver());
    QVERIFY(!u.HostActive(0));
    QVERIFY(u.HostActive(1));

    u.Accept(u.settings(), {});
    QVERIFY(!u.Running());
    QVERIFY(!f.probe().Timer()->isActive());
    QCOMPARE(f.view.running, (QList<bool>{true, false}));
    for (int tick = 0; tick < 3; ++tick)
        f.Tick();
    u.CheckNow();
    // Any check launched has ended and been handed over.
    QVERIFY(CheckLauncher::WaitForAll(20000));
    QCoreApplication::processEvents();
    QCOMPARE(service.UpdatesOf("host.example.org").size(), 1);
    QCOMPARE(CountRequests(service.server, "GET /ip "), 1);

    service.ReplyTo("host.example.org", LoopbackServer::Http(200, "good 11.1.2.3"));
    QVERIFY(f.HandsOverAfter([&] { u.Start(); }));
    QCOMPARE(service.UpdatesOf("host.example.org").size(), 2);
    QVERIFY(u.Running());
}

void TestHosts::takenRecordOnDiskBeforeTheCheckEnds_data()
{
    QTest::addColumn<bool>("closed");   // the updater closes while the record waits to be handed over
    QTest::newRow("running") << false;
    QTest::newRow("closed") << true;
}

// A name's update taken while the next name's server never answers: its
// record is on disk at once, the check's lines and notices wait for its end.
// Closed meanwhile, the record waiting in the queue is dropped.
void TestHosts::takenRecordOnDiskBeforeTheCheckEnds()
{
    QFETCH(bool, closed);
    Service service;
    LoopbackServer silent;
    silent.SetReply("", LoopbackServer::Silence());
    UpdaterFixture f(service.server);
    HostSettings h2 = Second();
    h2.UpdateServer = silent.Url("");
    f.settings.MoreHosts = {h2};
    Updater& u = f.open();

    u.Start();
    // Blocks without handling events: [main]'s record waits in the queue.
    QVERIFY(silent.WaitForRequests(1, 20000));
    if (closed) {
        u.Close();
        QCoreApplication::processEvents();
        QCOMPARE(f.Stored().LastIP, std::string("11.0.0.1"));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(f.Stored().LastIP, std::string("11.1.2.3"), 20000);
    QCOMPARE(f.Stored().MoreHosts.at(0).LastIP, std::string("11.0.0.1"));
    QCOMPARE(u.Host(0).LastIP, std::string("11.1.2.3"));
    QCOMPARE(f.status(), UpdaterFixture::kNoOutcome);
    QCOMPARE(f.view.lines, QStringList{u"start (host.example.org, second.example.org)"_s});
    QCOMPARE(f.view.taken, 0);
    QCOMPARE(service.UpdatesOf("host.example.org").size(), 1);
}

// One host name in two sections, told apart by case and a trailing dot
// alone: the later one is listed as the bad keys are and stays off, the
// others start.
void TestHosts::sameAddressTwiceStaysOff()
{
    Service service;
    UpdaterFixture f(service.server);
    HostSettings twice = Second();
    twice.Address = "Host.Example.org.";
    f.settings.MoreHosts = {twice, Second()};
    Updater& u = f.open();
    QVERIFY(u.SettingsFileBad());
    u.ReportBadSettingsFile(false);
    const QStringList listed{u"Host.Example.org.: same address as [main]"_s, u"fix address in [host2] of nuvari.ini"_s};
    QCOMPARE(f.view.lines, listed);

    u.Start();
    QVERIFY(f.WaitForHandOver());
    QCOMPARE(f.view.lines.mid(2, 3), listed + QStringList{u"start (host.example.org, second.example.org)"_s});
    QVERIFY(u.HostActive(0));
    QVERIFY(!u.HostActive(1));
    QVERIFY(u.HostActive(2));
    QCOMPARE(service.UpdatesOf("host.example.org").size(), 1);
    QCOMPARE(service.UpdatesOf("second.example.org").size(), 1);
    QCOMPARE(service.server.Requests().size(), 3);
    QCOMPARE(f.Stored().MoreHosts.at(0).LastIP, std::string("11.0.0.1"));
}

QTEST_GUILESS_MAIN(TestHosts)
#include "test_hosts.moc"
