// The update policy without a window: a real Updater against a loopback
// update server, its view a recorder, on QtCore alone.

#include <QCoreApplication>
#include <QTest>

#include "updater_fixture.h"

using namespace Qt::StringLiterals;

namespace {

const QByteArray kIPPage = "<html><body>Current IP Address: 11.1.2.3</body></html>";

}   // namespace

class TestUpdater : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void outcome_data();
    void outcome();
    void pauseHoldsUpdates();
    void oneCheckAtATime();
    void testRunsBesideACheck();
    void renameSendsTheUpdate_data();
    void renameSendsTheUpdate();
    void renamedDuringTheCheck_data();
    void renamedDuringTheCheck();
    void recordOfAnotherNameIgnored_data();
    void recordOfAnotherNameIgnored();
    void cleanup();
};

void TestUpdater::cleanup()
{
    CheckLauncher::AbortAll();
    QVERIFY(CheckLauncher::WaitForAll(20000));
}

void TestUpdater::outcome_data()
{
    QTest::addColumn<QByteArray>("update");    // the update server's reply, raw
    QTest::addColumn<QStringList>("listed");   // after "start (...)"
    QTest::addColumn<bool>("keepsRunning");
    QTest::addColumn<QByteArray>("recorded");   // in memory and on disk (it was 11.0.0.1)
    QTest::addColumn<int>("taken");             // accepted updates told to the view
    const QStringList stop{u"stop"_s};
    const auto ok = [](const QByteArray& body) { return LoopbackServer::Http(200, body).bytes; };
    QTest::newRow("good") << ok("good 11.1.2.3") << QStringList{u"good 11.1.2.3"_s} << true << QByteArray("11.1.2.3")
                          << 1;
    QTest::newRow("badauth") << ok("badauth") << QStringList{u"badauth"_s} + stop << false << QByteArray("11.0.0.1")
                             << 0;
    QTest::newRow("badauth and CR LF") << ok("badauth\r\n") << QStringList{u"badauth\\r\\n"_s} + stop << false
                                       << QByteArray("11.0.0.1") << 0;
    QTest::newRow("nochg") << ok("nochg") << QStringList{u"nochg"_s} + stop << false << QByteArray("11.1.2.3") << 0;
    QTest::newRow("401") << LoopbackServer::Http(401, "").bytes << QStringList{u"bad user/pass"_s} + stop << false
                         << QByteArray("11.0.0.1") << 0;
    QTest::newRow("911") << ok("911") << QStringList{u"911"_s, u"update paused until 15:37"_s} << true
                         << QByteArray("11.0.0.1") << 0;
    QTest::newRow("empty reply") << ok("") << QStringList{QString(), u"update paused until 15:37"_s} << true
                                 << QByteArray("11.0.0.1") << 0;
    QTest::newRow("503") << LoopbackServer::Http(503, "busy").bytes << QStringList{u"update failed: server error 503"_s}
                         << true << QByteArray("11.0.0.1") << 0;
}

// What each reply does to checking and the records, told to the view.
void TestUpdater::outcome()
{
    QFETCH(QByteArray, update);
    QFETCH(QStringList, listed);
    QFETCH(bool, keepsRunning);
    QFETCH(QByteArray, recorded);
    QFETCH(int, taken);

    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    server.SetReply("/nic/update", LoopbackServer::Raw(update));
    UpdaterFixture f(server);
    f.open();

    QVERIFY(f.HandsOverAfter([&] { f.updater->Start(); }));
    QCOMPARE(f.view.lines, QStringList{u"start (host.example.org)"_s} + listed);
    QCOMPARE(f.updater->Running(), keepsRunning);
    QCOMPARE(UpdaterProbe(*f.updater).Timer()->isActive(), keepsRunning);
    QCOMPARE(f.view.running, (keepsRunning ? QList<bool>{true} : QList<bool>{true, false}));
    QCOMPARE(f.view.stopped.size(), keepsRunning ? 0 : 1);   // the notice: not the user's own stop
    QCOMPARE(QByteArray::fromStdString(f.updater->settings().LastIP), recorded);
    QCOMPARE(QByteArray::fromStdString(f.Stored().LastIP), recorded);
    QCOMPARE(f.view.taken, taken);
}

// After "911" no update goes out for 30 minutes of the machine's own clock;
// web IP checks go on; then the update goes out.
void TestUpdater::pauseHoldsUpdates()
{
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    server.SetReply("/nic/update", LoopbackServer::Http(200, "911"));
    UpdaterFixture f(server);
    f.open();
    const qint64 paused = f.uptimeMs;

    QVERIFY(f.HandsOverAfter([&] { f.updater->Start(); }));
    QCOMPARE(UpdaterProbe(*f.updater).FStatus(), stServiceDown);
    server.SetReply("/nic/update", LoopbackServer::Http(200, "good 11.1.2.3"));
    f.uptimeMs = paused + 29 * 60000;
    QVERIFY(f.HandsOverAfter([&] { f.updater->CheckNow(); }));
    QCOMPARE(UpdaterProbe(*f.updater).FStatus(), stUpdateHeld);
    f.uptimeMs = paused + 30 * 60000;
    QVERIFY(f.HandsOverAfter([&] { f.updater->CheckNow(); }));
    QCOMPARE(UpdaterProbe(*f.updater).FStatus(), stUpdated);
    QCOMPARE(CountRequests(server, "GET /nic/update"), 2);
    QCOMPARE(f.Stored().LastIP, std::string("11.1.2.3"));
}

// Ticks far shorter than a slow check bring no second check beside it: a
// refusal goes out once and stops checking.
void TestUpdater::oneCheckAtATime()
{
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    server.SetReply("/nic/update", LoopbackServer::Slow(LoopbackServer::Http(200, "badauth"), 1500));
    UpdaterFixture f(server);
    f.env.timerInterval = 20;
    f.open();

    QVERIFY(f.HandsOverAfter([&] {
        f.updater->Start();
        QVERIFY(server.WaitForRequests(2, 20000));
        f.updater->CheckNow();
        QTest::qWait(500);
        QCOMPARE(CountRequests(server, "GET /ip "), 1);
    }));
    QVERIFY(!f.updater->Running());
    QTest::qWait(300);
    QCOMPARE(CountRequests(server, "GET /ip "), 1);
    QCOMPARE(CountRequests(server, "GET /nic/update"), 1);
}

// The options view's test sends nothing, records nothing and runs beside a check.
void TestUpdater::testRunsBesideACheck()
{
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    server.SetReply("/other", LoopbackServer::Http(200, "IP: 11.9.9.9"));
    server.SetReply("/nic/update", LoopbackServer::Slow(LoopbackServer::Http(200, "good 11.1.2.3"), 1500));
    UpdaterFixture f(server);
    f.open();

    f.updater->Start();
    QVERIFY(server.WaitForRequests(2, 20000));
    f.updater->Test(server.Url("/other"));
    QTRY_COMPARE_WITH_TIMEOUT(f.view.tests, QStringList{u"11.9.9.9"_s}, 20000);
    QCOMPARE(CountRequests(server, "GET /nic/update"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(f.updater->settings().LastIP, std::string("11.1.2.3"), 20000);
    QCOMPARE(CountRequests(server, "GET /nic/update"), 1);
}

namespace {

HostSettings SecondName(const std::string& lastIP)
{
    HostSettings second;
    second.Address = "second.example.org";
    second.UserName = "kim";
    second.Password = "second-pw";
    second.LastIP = lastIP;
    return second;
}

// okay in the options view with the name at `host` renamed, the other as it was.
void RenameInOptions(UpdaterFixture& f, int host)
{
    Settings accepted = f.updater->settings();
    const HostSettings& second = f.updater->Host(1);
    std::vector<HostEdit> more{{1, second.Address, second.UserName, second.Password, false}};
    if (host == 0)
        accepted.Address = "renamed.example.org";
    else
        more[0].Address = "renamed.example.org";
    f.updater->Accept(accepted, more);
}

}   // namespace

void TestUpdater::renameSendsTheUpdate_data()
{
    QTest::addColumn<int>("host");   // the index of the name renamed
    QTest::newRow("first name") << 0;
    QTest::newRow("further name") << 1;
}

// A name renamed in the options view loses the record of its old name, in
// memory and on disk: the next check sends its update although the
// address is the one recorded.
void TestUpdater::renameSendsTheUpdate()
{
    QFETCH(int, host);
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    server.SetReply("/nic/update", LoopbackServer::Http(200, "good 11.1.2.3"));
    UpdaterFixture f(server, "11.1.2.3");
    f.settings.MoreHosts = {SecondName("11.1.2.3")};
    f.open();
    QVERIFY(f.HandsOverAfter([&] { f.updater->Start(); }));
    QCOMPARE(CountRequests(server, "GET /nic/update"), 0);

    RenameInOptions(f, host);
    f.updater->Save();   // the okay's own save
    QCOMPARE(f.updater->Host(std::size_t(host)).LastIP, std::string());
    const Settings stored = f.Stored();
    QCOMPARE(host == 0 ? stored.LastIP : stored.MoreHosts[0].LastIP, std::string());
    QCOMPARE(host == 0 ? stored.MoreHosts[0].LastIP : stored.LastIP, std::string("11.1.2.3"));

    QVERIFY(f.HandsOverAfter([&] { f.updater->CheckNow(); }));
    QCOMPARE(CountRequests(server, "GET /nic/update"), 1);
    QCOMPARE(CountRequests(server, "GET /nic/update?system=dyndns&hostname=renamed.example.org&"), 1);
    QCOMPARE(f.updater->Host(std::size_t(host)).LastIP, std::string("11.1.2.3"));
}

void TestUpdater::renamedDuringTheCheck_data() { renameSendsTheUpdate_data(); }

// The address taken while the name was renamed belongs to the old name: the
// new one is not recorded with it, and its own update goes out next.
void TestUpdater::renamedDuringTheCheck()
{
    QFETCH(int, host);
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    server.SetReply("/nic/update", LoopbackServer::Slow(LoopbackServer::Http(200, "good 11.1.2.3"), 1500));
    UpdaterFixture f(server, host == 0 ? "11.0.0.1" : "11.1.2.3");
    f.settings.MoreHosts = {SecondName(host == 0 ? "11.1.2.3" : "11.0.0.1")};
    f.open();

    f.probe().SetFStatus(UpdaterFixture::kNoOutcome);
    f.updater->Start();
    QVERIFY(QTest::qWaitFor([&] { return CountRequests(server, "GET /nic/update") == 1; }, 20000));
    RenameInOptions(f, host);
    f.updater->Save();
    QVERIFY(f.WaitForHandOver());
    QCOMPARE(f.updater->Host(std::size_t(host)).LastIP, std::string());
    const Settings stored = f.Stored();
    QCOMPARE(host == 0 ? stored.LastIP : stored.MoreHosts[0].LastIP, std::string());

    server.SetReply("/nic/update", LoopbackServer::Http(200, "good 11.1.2.3"));
    QVERIFY(f.HandsOverAfter([&] { f.updater->CheckNow(); }));
    QCOMPARE(CountRequests(server, "GET /nic/update?system=dyndns&hostname=renamed.example.org&"), 1);
    QCOMPARE(f.updater->Host(std::size_t(host)).LastIP, std::string("11.1.2.3"));
}

void TestUpdater::recordOfAnotherNameIgnored_data()
{
    QTest::addColumn<QByteArray>("from");   // a line of the file as the last run wrote it
    QTest::addColumn<QByteArray>("to");     // ... and as edited by hand before this run
    QTest::addColumn<bool>("sent");
    QTest::newRow("nothing edited") << QByteArray() << QByteArray() << false;
    QTest::newRow("address") << QByteArray("address=host.example.org") << QByteArray("address=other.example.org")
                             << true;
    QTest::newRow("update server") << QByteArray("updateserver=SERVER") << QByteArray("updateserver=OTHER") << true;
    QTest::newRow("provider spelled out, the same")
        << QByteArray("updateserver=") << QByteArray("provider=dyndns2\nupdateserver=") << false;
}

// Where the file keeps "lastipfor" (beside an "updateserver" key), a record
// counts only for the name, provider and server it was taken for: one edited
// by hand between runs gets its update at the first check. A record read
// from a file that does not say it gets no "lastipfor" made up for it.
void TestUpdater::recordOfAnotherNameIgnored()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(bool, sent);
    LoopbackServer server;
    LoopbackServer other;
    {
        UpdaterFixture plain(server, "11.1.2.3");
        plain.extraLines = "updateserver=" + QByteArray::fromStdString(server.Url("")) + "\n";
        plain.open();
        QVERIFY(plain.HandsOverAfter([&] { plain.updater->Start(); }));
        plain.updater->Save();
        QVERIFY(!plain.readFile().contains("lastipfor"));
    }
    for (LoopbackServer* s : {&server, &other}) {
        s->SetReply("/ip", LoopbackServer::Http(200, kIPPage));
        s->SetReply("/nic/update", LoopbackServer::Http(200, "good 11.1.2.3"));
    }
    UpdaterFixture f(server);
    f.extraLines = "updateserver=" + QByteArray::fromStdString(server.Url("")) + "\n";
    f.open();
    // The last run: the update taken, its record and what it was taken for saved.
    QVERIFY(f.HandsOverAfter([&] { f.updater->Start(); }));
    QCOMPARE(CountRequests(server, "GET /nic/update"), 1);
    QByteArray file = f.readFile();
    QVERIFY(file.contains("\nlastipfor="));
    const auto place = [&](QByteArray line) {
        return line.replace("SERVER", QByteArray::fromStdString(server.Url("")))
            .replace("OTHER", QByteArray::fromStdString(other.Url("")));
    };
    if (!from.isEmpty())
        file.replace(place(from), place(to));
    {
        QFile ini(QString::fromLatin1(kSettingsFile));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(file);
    }

    f.updater = std::make_unique<Updater>(f.env, f.view);
    f.updater->Load(ReadSettings(kSettingsFile));
    QVERIFY(f.HandsOverAfter([&] { f.updater->Start(); }));
    QCOMPARE(CountRequests(server, "GET /nic/update") + CountRequests(other, "GET /nic/update"), sent ? 2 : 1);
    QCOMPARE(f.Stored().LastIP, std::string("11.1.2.3"));
}

QTEST_GUILESS_MAIN(TestUpdater)
#include "test_updater.moc"
