// What each update outcome does to checking, the records and what the view
// is told: the update policy against a loopback update server, no window.

#include <utility>

#include <QCoreApplication>
#include <QTest>

#include "updater_fixture.h"

using namespace Qt::StringLiterals;

namespace {

const QByteArray kIPPage = "<html><body>Current IP Address: 11.1.2.3</body></html>";

// Each line as the log gets it while it is on: the outcome's lines from the check.
QList<bool> FromCheckAfterStart(qsizetype outcomeLines) { return QList<bool>{false} + QList<bool>(outcomeLines, true); }

}   // namespace

class TestOutcomes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unchangedOnlyCountsSkips();
    void updateOutcome_data();
    void updateOutcome();
    void refusedUpdateSentAgainAfterStart_data();
    void refusedUpdateSentAgainAfterStart();
    void recordedAddressWrittenAtOnce();
    void failedUpdateRetriedAtNextTick();
    void ticksDuringACheck_data();
    void ticksDuringACheck();
    void startDuringACheck_data();
    void startDuringACheck();
    void servicePauseHoldsUpdates_data();
    void servicePauseHoldsUpdates();
    void namedPauseHoldsUpdates_data();
    void namedPauseHoldsUpdates();
    void heldAddressStopsTheName();
    void dualStackUpdate_data();
    void dualStackUpdate();
    void storedPasswordWithLineBreaks();
    void noWebIPKeepsChecking();
    void lateOutcomeAfterStop();
    void cleanup();
};

// Workers still running against a test's server end with the test.
void TestOutcomes::cleanup()
{
    CheckLauncher::AbortAll();
    QVERIFY(CheckLauncher::WaitForAll(20000));
}

// Ticks come from the timer (shortened here); an unchanged address is neither
// logged nor sent, it only raises the skip count.
void TestOutcomes::unchangedOnlyCountsSkips()
{
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    UpdaterFixture f(server, "11.1.2.3");
    f.env.timerInterval = 20;
    f.settings.UseLog = true;
    Updater& u = f.open();

    u.Start();
    QTRY_VERIFY_WITH_TIMEOUT(f.view.skips >= 3, 20000);

    QCOMPARE(f.view.lines, QStringList{u"start (host.example.org)"_s});
    QCOMPARE(f.view.logged, QStringList{u"start (host.example.org)"_s});
    QCOMPARE(CountRequests(server, "GET /nic/update"), 0);
    QCOMPARE(f.status(), stUnchanged);
    QVERIFY(u.Running());

    const int skips = f.view.skips;
    u.Stop();
    QCOMPARE(f.view.running, (QList<bool>{true, false}));   // the window resets its count here
    QCOMPARE(f.view.skips, skips);
    QCOMPARE(f.view.lines, (QStringList{u"start (host.example.org)"_s, u"stop"_s}));
    QVERIFY(!f.probe().Timer()->isActive());
}

void TestOutcomes::updateOutcome_data()
{
    QTest::addColumn<QByteArray>("ipPage");
    QTest::addColumn<QByteArray>("update");    // the update server's reply, raw; empty: the connection drops
    QTest::addColumn<QStringList>("listed");   // the lines after "start (...)", in the list and the log
    QTest::addColumn<bool>("keepsRunning");
    QTest::addColumn<QByteArray>("recorded");   // FLastIP afterwards (it was 11.0.0.1)

    const QStringList stop{u"stop"_s};
    const auto ok = [](const QByteArray& body) { return LoopbackServer::Http(200, body).bytes; };
    for (const char* code :
         {"!yours", "notfqdn", "abuse", "nohost", "nochg", "badagent", "badauth", "badsys", "!donator", "numhost"})
        // Only "nochg" says the service holds the address; a refusal keeps the old one.
        QTest::newRow(code) << kIPPage << ok(code) << QStringList{QString::fromLatin1(code)} + stop << false
                            << QByteArray(qstrcmp(code, "nochg") == 0 ? "11.1.2.3" : "11.0.0.1");
    // "nochg" with the address sent after it goes on; with another, the
    // service holds that one: nothing recorded, and sent again it would
    // change nothing, so the name stops.
    QTest::newRow("nochg and an address")
        << kIPPage << ok("nochg 1.2.3.4") << QStringList{u"service holds 1.2.3.4, sent 11.1.2.3"_s} + stop << false
        << QByteArray("11.0.0.1");
    QTest::newRow("good and another address")
        << kIPPage << ok("good 127.0.0.1") << QStringList{u"service holds 127.0.0.1, sent 11.1.2.3"_s} + stop << false
        << QByteArray("11.0.0.1");
    // Codes as services send them (No-IP ends its lines with CR LF): they
    // refuse all the same, shown as received.
    QTest::newRow("badauth and a line break")
        << kIPPage << ok("badauth\n") << QStringList{u"badauth\\n"_s} + stop << false << QByteArray("11.0.0.1");
    QTest::newRow("badauth and CR LF") << kIPPage << ok("badauth\r\n") << QStringList{u"badauth\\r\\n"_s} + stop
                                       << false << QByteArray("11.0.0.1");
    QTest::newRow("abuse and a line break")
        << kIPPage << ok("abuse\n") << QStringList{u"abuse\\n"_s} + stop << false << QByteArray("11.0.0.1");
    QTest::newRow("blank before nohost") << kIPPage << ok(" nohost") << QStringList{u" nohost"_s} + stop << false
                                         << QByteArray("11.0.0.1");
    QTest::newRow("BADAUTH") << kIPPage << ok("BADAUTH") << QStringList{u"BADAUTH"_s} + stop << false
                             << QByteArray("11.0.0.1");
    QTest::newRow("nochg and CR LF") << kIPPage << ok("nochg\r\n") << QStringList{u"nochg\\r\\n"_s} + stop << false
                                     << QByteArray("11.1.2.3");
    QTest::newRow("nochg, an address and CR LF")
        << kIPPage << ok("nochg 11.1.2.3\r\n") << QStringList{u"nochg 11.1.2.3\\r\\n"_s} << true
        << QByteArray("11.1.2.3");
    QTest::newRow("good") << kIPPage << ok("good 11.1.2.3") << QStringList{u"good 11.1.2.3"_s} << true
                          << QByteArray("11.1.2.3");
    QTest::newRow("good and CR LF") << kIPPage << ok("good 11.1.2.3\r\n") << QStringList{u"good 11.1.2.3\\r\\n"_s}
                                    << true << QByteArray("11.1.2.3");
    // A reply no client knows: nothing recorded, updates wait as after "911".
    const QString paused = u"update paused until 15:37"_s;
    QTest::newRow("empty reply") << kIPPage << ok("") << QStringList{QString(), paused} << true
                                 << QByteArray("11.0.0.1");
    QTest::newRow("unknown text") << kIPPage << ok("OK") << QStringList{u"OK"_s, paused} << true
                                  << QByteArray("11.0.0.1");
    // A reply cannot add lines of its own to the list or the log.
    QTest::newRow("forged lines") << kIPPage << ok("good 11.1.2.3\r\n5/14/2005 3:07:09 PM stop\r\n")
                                  << QStringList{u"good 11.1.2.3\\r\\n5/14/2005 3:07:09 PM stop\\r\\n"_s, paused}
                                  << true << QByteArray("11.0.0.1");
    QTest::newRow("long reply cut") << kIPPage << ok("good " + QByteArray(5000, 'g'))
                                    << QStringList{u"good "_s + QString(195, u'g') + u"..."_s} << true
                                    << QByteArray("11.1.2.3");
    // The service refused the credentials: nothing recorded, stopped.
    QTest::newRow("401") << kIPPage << LoopbackServer::Http(401, "badauth").bytes
                         << QStringList{u"bad user/pass"_s} + stop << false << QByteArray("11.0.0.1");
    QTest::newRow("page address fails the shape test")
        << QByteArray("no address here") << ok("good") << QStringList{u"bad ip: error"_s} + stop << false
        << QByteArray("11.0.0.1");
    // No answer of the service: nothing recorded, the next tick tries again.
    QTest::newRow("503") << kIPPage << LoopbackServer::Http(503, "busy").bytes
                         << QStringList{u"update failed: server error 503"_s} << true << QByteArray("11.0.0.1");
    QTest::newRow("connection dropped") << kIPPage << QByteArray()
                                        << QStringList{u"update failed: connection dropped"_s} << true
                                        << QByteArray("11.0.0.1");
    // An answer that is not the service's: nothing recorded, stopped.
    QTest::newRow("404") << kIPPage << LoopbackServer::Http(404, "").bytes
                         << QStringList{u"update failed: status 404"_s} + stop << false << QByteArray("11.0.0.1");
    QTest::newRow("redirect") << kIPPage << LoopbackServer::Http(302, "", "Location: /x\r\n").bytes
                              << QStringList{u"update failed: status 302"_s} + stop << false << QByteArray("11.0.0.1");
    // The service's own outage: nothing recorded, updates wait 30 minutes.
    QTest::newRow("911") << kIPPage << ok("911") << QStringList{u"911"_s, u"update paused until 15:37"_s} << true
                         << QByteArray("11.0.0.1");
    QTest::newRow("dnserr and more") << kIPPage << ok("dnserr\r\nx")
                                     << QStringList{u"dnserr\\r\\nx"_s, u"update paused until 15:37"_s} << true
                                     << QByteArray("11.0.0.1");
}

void TestOutcomes::updateOutcome()
{
    QFETCH(QByteArray, ipPage);
    QFETCH(QByteArray, update);
    QFETCH(QStringList, listed);
    QFETCH(bool, keepsRunning);
    QFETCH(QByteArray, recorded);

    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, ipPage));
    server.SetReply("/nic/update", LoopbackServer::Raw(update));
    UpdaterFixture f(server);
    f.settings.UseLog = true;
    Updater& u = f.open();

    u.Start();
    QVERIFY(f.WaitForHandOver());

    const QStringList expected = QStringList{u"start (host.example.org)"_s} + listed;
    QCOMPARE(f.view.lines, expected);
    QCOMPARE(f.view.logged, expected);
    // The outcome's lines come from the check: a log that fails there is not reported.
    QCOMPARE(f.view.fromCheck, FromCheckAfterStart(listed.size()));
    QCOMPARE(QByteArray::fromStdString(u.settings().LastIP), recorded);
    QCOMPARE(u.Running(), keepsRunning);
    QCOMPARE(f.probe().Timer()->isActive(), keepsRunning);
    QCOMPARE(f.view.Running(), keepsRunning);
    // Stopped by the outcome: the view gives the notice, with the reply.
    QCOMPARE(f.view.stopped.size(), keepsRunning ? 0 : 1);
}

void TestOutcomes::refusedUpdateSentAgainAfterStart_data()
{
    QTest::addColumn<QByteArray>("refusal");
    QTest::newRow("badauth") << LoopbackServer::Http(200, "badauth").bytes;
    QTest::newRow("abuse") << LoopbackServer::Http(200, "abuse").bytes;
    QTest::newRow("401") << LoopbackServer::Http(401, "").bytes;
}

// Refused, the address is not the service's: once the user has mended the
// account and starts again, the update goes out again.
void TestOutcomes::refusedUpdateSentAgainAfterStart()
{
    QFETCH(QByteArray, refusal);
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    server.SetReply("/nic/update", LoopbackServer::Raw(refusal));
    UpdaterFixture f(server);
    Updater& u = f.open();

    QVERIFY(f.HandsOverAfter([&] { u.Start(); }));
    QVERIFY(!u.Running());
    QCOMPARE(u.settings().LastIP, std::string("11.0.0.1"));
    QCOMPARE(f.Stored().LastIP, std::string("11.0.0.1"));

    server.SetReply("/nic/update", LoopbackServer::Http(200, "good 11.1.2.3"));
    QVERIFY(f.HandsOverAfter([&] { u.Start(); }));
    QCOMPARE(f.status(), stUpdated);
    QCOMPARE(u.settings().LastIP, std::string("11.1.2.3"));
    QCOMPARE(CountRequests(server, "GET /nic/update?system=dyndns&hostname=host.example.org&myip=11.1.2.3&"), 2);
}

// An address the service took is in nuvari.ini at once: a kill or a crash must not lose it.
void TestOutcomes::recordedAddressWrittenAtOnce()
{
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    server.SetReply("/nic/update", LoopbackServer::Http(200, "good 11.1.2.3"));
    UpdaterFixture f(server);
    Updater& u = f.open();

    QVERIFY(f.HandsOverAfter([&] { u.Start(); }));
    QCOMPARE(f.status(), stUpdated);
    QCOMPARE(f.Stored().LastIP, std::string("11.1.2.3"));
    QCOMPARE(DecodePassword(f.Stored().Password, f.env.passphrase), f.settings.Password);   // not printed
    QCOMPARE(f.view.taken, 1);
}

// A failed update is sent again at the next tick, and recorded once the service answers.
void TestOutcomes::failedUpdateRetriedAtNextTick()
{
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    server.SetReply("/nic/update", LoopbackServer::Raw({}));
    UpdaterFixture f(server);
    Updater& u = f.open();

    u.Start();
    QVERIFY(f.WaitForHandOver());
    QCOMPARE(f.status(), stUpdateFailed);
    QCOMPARE(u.settings().LastIP, std::string("11.0.0.1"));

    server.SetReply("/nic/update", LoopbackServer::Http(200, "good 11.1.2.3"));
    QVERIFY(f.HandsOverAfter([&] { f.Tick(); }));
    QCOMPARE(f.status(), stUpdated);
    QCOMPARE(u.settings().LastIP, std::string("11.1.2.3"));
    QCOMPARE(CountRequests(server, "GET /nic/update"), 2);
    QCOMPARE(f.view.lines,
             (QStringList{u"start (host.example.org)"_s, u"update failed: connection dropped"_s, u"good 11.1.2.3"_s}));
    QVERIFY(f.view.Running());
    QCOMPARE(f.view.taken, 1);
}

void TestOutcomes::ticksDuringACheck_data()
{
    QTest::addColumn<int>("pageMs");     // how long the web IP page takes to answer
    QTest::addColumn<int>("updateMs");   // how long the update server takes
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("keepsRunning");
    QTest::addColumn<int>("status");   // of the last check
    QTest::newRow("slow update, badauth") << 0 << 1500 << QByteArray("badauth") << false << int(stRefused);
    QTest::newRow("slow page and update, badauth") << 800 << 800 << QByteArray("badauth") << false << int(stRefused);
    QTest::newRow("slow update, 911") << 0 << 1500 << QByteArray("911") << true << int(stUpdateHeld);
    QTest::newRow("slow update, good") << 0 << 1500 << QByteArray("good 11.1.2.3") << true << int(stUnchanged);
}

// Ticks far shorter than a check: never a second check beside the one
// waiting on the network, so a refused update goes out once. The ticks that
// came meanwhile bring one check when it ends, if checking is still on.
void TestOutcomes::ticksDuringACheck()
{
    QFETCH(int, pageMs);
    QFETCH(int, updateMs);
    QFETCH(QByteArray, reply);
    QFETCH(bool, keepsRunning);
    QFETCH(int, status);

    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Slow(LoopbackServer::Http(200, kIPPage), pageMs));
    server.SetReply("/nic/update", LoopbackServer::Slow(LoopbackServer::Http(200, reply), updateMs));
    UpdaterFixture f(server);
    f.env.timerInterval = 20;
    Updater& u = f.open();

    u.Start();
    QVERIFY(server.WaitForRequests(2, 20000));
    QTest::qWait(updateMs / 2);   // a dozen ticks while the update waits
    QCOMPARE(CountRequests(server, "GET /ip "), 1);
    QVERIFY(f.WaitForHandOver());
    QCOMPARE(u.Running(), keepsRunning);
    if (keepsRunning) {
        QTRY_VERIFY_WITH_TIMEOUT(CountRequests(server, "GET /ip ") >= 3, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(int(f.status()), status, 20000);
    } else {
        QTest::qWait(500);   // a stopped timer brings nothing
        QCOMPARE(CountRequests(server, "GET /ip "), 1);
    }
    QCOMPARE(CountRequests(server, "GET /nic/update"), 1);
    QCOMPARE(f.view.lines.front(), u"start (host.example.org)"_s);
    QCOMPARE(f.view.lines.at(1), QString::fromLatin1(reply));
}

void TestOutcomes::startDuringACheck_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<bool>("keepsRunning");
    QTest::addColumn<int>("status");   // of the Start's own check
    const QStringList restarted{u"start (host.example.org)"_s, u"stop"_s, u"start (host.example.org)"_s};
    // Checking is on again when the refusal arrives: it stops, and the Start's check is not made.
    QTest::newRow("badauth") << QByteArray("badauth") << restarted + QStringList{u"badauth"_s, u"stop"_s} << false
                             << int(stRefused);
    QTest::newRow("911") << QByteArray("911") << restarted + QStringList{u"911"_s, u"update paused until 15:37"_s}
                         << true << int(stUpdateHeld);
    QTest::newRow("good") << QByteArray("good 11.1.2.3") << restarted + QStringList{u"good 11.1.2.3"_s} << true
                          << int(stUnchanged);
}

// Stop and Start while a check waits on the network: the Start's check
// waits for it to end instead of going out beside it.
void TestOutcomes::startDuringACheck()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, listed);
    QFETCH(bool, keepsRunning);
    QFETCH(int, status);

    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    server.SetReply("/nic/update", LoopbackServer::Slow(LoopbackServer::Http(200, reply), 1500));
    UpdaterFixture f(server);
    Updater& u = f.open();

    u.Start();
    QVERIFY(server.WaitForRequests(2, 20000));
    u.Stop();
    u.Start();
    QVERIFY(u.Running());
    QTest::qWait(500);
    QCOMPARE(CountRequests(server, "GET /ip "), 1);
    QVERIFY(f.WaitForHandOver());
    QCOMPARE(u.Running(), keepsRunning);
    // The Start's own check follows the first, unless that one stopped checking.
    if (keepsRunning)
        QTRY_COMPARE_WITH_TIMEOUT(CountRequests(server, "GET /ip "), 2, 20000);
    else
        QTest::qWait(500);
    QCOMPARE(CountRequests(server, "GET /ip "), keepsRunning ? 2 : 1);
    QTRY_COMPARE_WITH_TIMEOUT(int(f.status()), status, 20000);
    QCOMPARE(CountRequests(server, "GET /nic/update"), 1);
    QCOMPARE(f.view.lines, listed);
}

void TestOutcomes::servicePauseHoldsUpdates_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("listed");
    QTest::newRow("911") << QByteArray("911") << int(stServiceDown) << u"911"_s;
    QTest::newRow("911 and CR LF") << QByteArray("911\r\n") << int(stServiceDown) << u"911\\r\\n"_s;
    // No client knows what such a reply did: never hammered.
    QTest::newRow("empty reply") << QByteArray() << int(stReplyUnknown) << QString();
    QTest::newRow("unknown text") << QByteArray("Accepted") << int(stReplyUnknown) << u"Accepted"_s;
}

// After "911" web IP checks go on but no update goes out for 30 minutes of
// the machine's own clock, whatever the wall clock does meanwhile (a step
// back or forward after a resume); then the update goes out if the address
// still differs.
void TestOutcomes::servicePauseHoldsUpdates()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    QFETCH(QString, listed);

    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    server.SetReply("/nic/update", LoopbackServer::Http(200, reply));
    UpdaterFixture f(server);
    Updater& u = f.open();

    u.Start();
    QVERIFY(f.WaitForHandOver());
    QCOMPARE(int(f.status()), status);
    server.SetReply("/nic/update", LoopbackServer::Http(200, "good 11.1.2.3"));

    const QDateTime wall = f.clock;
    const qint64 paused = f.uptimeMs;
    // {wall clock step, minutes passed}
    for (const auto& [step, minutes] : {std::pair{-120, 0}, {3600, 1}, {-86400, 2}, {0, 29}}) {
        f.clock = wall.addSecs(step);
        f.uptimeMs = paused + minutes * 60000;
        QVERIFY(f.HandsOverAfter([&] { f.Tick(); }));
        QCOMPARE(f.status(), stUpdateHeld);
    }
    // Stopping and starting again does not end the service's pause.
    u.Stop();
    QVERIFY(f.HandsOverAfter([&] { u.Start(); }));
    QCOMPARE(f.status(), stUpdateHeld);
    QCOMPARE(CountRequests(server, "GET /ip "), 6);
    QCOMPARE(CountRequests(server, "GET /nic/update"), 1);
    QCOMPARE(u.settings().LastIP, std::string("11.0.0.1"));

    f.uptimeMs = paused + 30 * 60000;
    QVERIFY(f.HandsOverAfter([&] { f.Tick(); }));
    QCOMPARE(f.status(), stUpdated);
    QCOMPARE(u.settings().LastIP, std::string("11.1.2.3"));
    QCOMPARE(CountRequests(server, "GET /nic/update"), 2);
    QCOMPARE(f.view.lines,
             (QStringList{u"start (host.example.org)"_s, listed, u"update paused until 15:37"_s, u"stop"_s,
                          u"start (host.example.org)"_s, u"good 11.1.2.3"_s}));
}

void TestOutcomes::namedPauseHoldsUpdates_data()
{
    QTest::addColumn<QByteArray>("update");   // raw, with its Retry-After
    QTest::addColumn<QString>("listed");
    QTest::addColumn<QString>("until");
    QTest::addColumn<int>("minutes");   // the pause, on the machine's own clock
    const auto named = [](const QByteArray& status, const QByteArray& retryAfter, const QByteArray& body) {
        return "HTTP/1.1 " + status + "\r\nRetry-After: " + retryAfter
            + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    QTest::newRow("911, two hours") << named("200 OK", "7200", "911") << u"911"_s << u"17:07"_s << 120;
    QTest::newRow("911, less than the usual pause") << named("200 OK", "600", "911") << u"911"_s << u"15:37"_s << 30;
    QTest::newRow("911, as an HTTP date")
        << named("200 OK", "Sat, 14 May 2005 20:00:00 GMT\r\nDate: Sat, 14 May 2005 15:00:00 GMT", "911") << u"911"_s
        << u"20:07"_s << 300;
    // A day at most, whatever the service names: the end is on another day.
    QTest::newRow("911, a week: a day") << named("200 OK", "604800", "911") << u"911"_s << u"5/15/2005 15:07"_s
                                        << 24 * 60;
    QTest::newRow("503, an hour") << named("503 Busy", "3600", "") << u"update failed: server error 503"_s << u"16:07"_s
                                  << 60;
}

// A pause the service names, longer than the usual one, holds the name's
// updates that long (a day at most), on the machine's own clock; the list
// names its real end.
void TestOutcomes::namedPauseHoldsUpdates()
{
    QFETCH(QByteArray, update);
    QFETCH(QString, listed);
    QFETCH(QString, until);
    QFETCH(int, minutes);

    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    server.SetReply("/nic/update", LoopbackServer::Raw(update));
    UpdaterFixture f(server);
    Updater& u = f.open();

    QVERIFY(f.HandsOverAfter([&] { u.Start(); }));
    QCOMPARE(f.status(), stServiceDown);
    QCOMPARE(f.view.lines, (QStringList{u"start (host.example.org)"_s, listed, u"update paused until "_s + until}));
    server.SetReply("/nic/update", LoopbackServer::Http(200, "good 11.1.2.3"));

    const qint64 paused = f.uptimeMs;
    f.uptimeMs = paused + (minutes - 1) * 60000;
    QVERIFY(f.HandsOverAfter([&] { f.Tick(); }));
    QCOMPARE(f.status(), stUpdateHeld);
    QCOMPARE(CountRequests(server, "GET /nic/update"), 1);

    f.uptimeMs = paused + minutes * 60000;
    QVERIFY(f.HandsOverAfter([&] { f.Tick(); }));
    QCOMPARE(f.status(), stUpdated);
    QCOMPARE(CountRequests(server, "GET /nic/update"), 2);
    QCOMPARE(u.settings().LastIP, std::string("11.1.2.3"));
}

// The service says it holds another address than the one sent: nothing is
// recorded, that name alone stops with a notice naming both, and it stays
// stopped: no tick sends its update again. The other name goes on.
void TestOutcomes::heldAddressStopsTheName()
{
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    server.SetReply("/nic/update?system=dyndns&hostname=host.example.org&", LoopbackServer::Http(200, "good 10.9.9.9"));
    server.SetReply("/nic/update?system=dyndns&hostname=second.example.org&", LoopbackServer::Http(200, "good"));
    UpdaterFixture f(server);
    HostSettings second;
    second.Address = "second.example.org";
    second.UserName = "user2";
    second.Password = "pa55word2";
    second.LastIP = "11.0.0.1";
    f.settings.MoreHosts = {second};
    Updater& u = f.open();

    QVERIFY(f.HandsOverAfter([&] { u.Start(); }));
    QVERIFY(!u.HostActive(0));
    QVERIFY(u.HostActive(1));
    QVERIFY(u.Running());
    QCOMPARE(f.view.stopped, QStringList{u"host.example.org: service holds 10.9.9.9, sent 11.1.2.3"_s});
    QVERIFY(f.view.lines.contains(u"host.example.org: service holds 10.9.9.9, sent 11.1.2.3"_s));
    QVERIFY(f.view.lines.contains(u"host.example.org: stop"_s));
    QCOMPARE(u.settings().LastIP, std::string("11.0.0.1"));
    QCOMPARE(f.Stored().LastIP, std::string("11.0.0.1"));
    QCOMPARE(f.Stored().MoreHosts.at(0).LastIP, std::string("11.1.2.3"));

    server.SetReply("/ip", LoopbackServer::Http(200, "Current IP Address: 11.1.2.4"));
    for (int tick = 0; tick < 3; ++tick)
        QVERIFY(f.HandsOverAfter([&] { f.Tick(); }));
    QCOMPARE(CountRequests(server, "GET /nic/update?system=dyndns&hostname=host.example.org&"), 1);
    QCOMPARE(CountRequests(server, "GET /nic/update?system=dyndns&hostname=second.example.org&"), 2);
    QVERIFY(!u.HostActive(0));
    QVERIFY(u.HostActive(1));
    QCOMPARE(u.settings().LastIP, std::string("11.0.0.1"));
}

void TestOutcomes::dualStackUpdate_data()
{
    QTest::addColumn<QByteArray>("form");    // ip6form's line; empty: none
    QTest::addColumn<QByteArray>("page6");   // the IPv6 page's body; empty: a 404
    QTest::addColumn<QByteArray>("update");
    QTest::addColumn<QByteArray>("update6");   // to an update naming the IPv6 address alone
    QTest::addColumn<QStringList>("listed");   // the lines after "start (...)"
    QTest::addColumn<QByteArray>("recorded");
    QTest::addColumn<QByteArray>("recorded6");
    QTest::addColumn<bool>("keepsRunning");   // the tray tip then names the address
    QTest::addColumn<int>("firstOfTwo");      // IPv4 requests of two taken, told to the view
    QTest::newRow("both taken") << QByteArray() << QByteArray("2001:db8::1") << QByteArray("good 11.1.2.3,2001:db8::1")
                                << QByteArray()
                                << QStringList{u"sent 11.1.2.3,2001:db8::1"_s, u"good 11.1.2.3,2001:db8::1"_s}
                                << QByteArray("11.1.2.3") << QByteArray("2001:db8::1") << true << 0;
    QTest::newRow("ipv6 page fails: the recorded address goes along")
        << QByteArray() << QByteArray() << QByteArray("good") << QByteArray()
        << QStringList{u"sent 11.1.2.3,2001:db8::9"_s, u"good"_s} << QByteArray("11.1.2.3") << QByteArray("2001:db8::9")
        << true << 0;
    QTest::newRow("address too long to fit whole: left out")
        << QByteArray() << QByteArray("2001:db8:1111:2222:3333:4444:5555:6666") << QByteArray("good") << QByteArray()
        << QStringList{u"sent 11.1.2.3,2001:db8:1111:2222:3333:4444:5555:6666"_s, u"good"_s} << QByteArray("11.1.2.3")
        << QByteArray("2001:db8:1111:2222:3333:4444:5555:6666") << true << 0;
    QTest::newRow("refusal keeps both records")
        << QByteArray() << QByteArray("2001:db8::1") << QByteArray("badauth") << QByteArray()
        << QStringList{u"sent 11.1.2.3,2001:db8::1"_s, u"badauth"_s, u"stop"_s} << QByteArray("11.0.0.1")
        << QByteArray("2001:db8::9") << false << 0;
    QTest::newRow("myipv6 listed as the comma form")
        << QByteArray("ip6form=myipv6") << QByteArray("2001:db8::1") << QByteArray("good") << QByteArray()
        << QStringList{u"sent 11.1.2.3,2001:db8::1"_s, u"good"_s} << QByteArray("11.1.2.3") << QByteArray("2001:db8::1")
        << true << 0;
    QTest::newRow("split: each request and its reply")
        << QByteArray("ip6form=split") << QByteArray("2001:db8::1") << QByteArray("good 11.1.2.3")
        << QByteArray("good 2001:db8::1")
        << QStringList{u"sent 11.1.2.3"_s, u"good 11.1.2.3"_s, u"sent 2001:db8::1"_s, u"good 2001:db8::1"_s}
        << QByteArray("11.1.2.3") << QByteArray("2001:db8::1") << true << 1;
    QTest::newRow("split: ipv6 refused, ipv4 kept")
        << QByteArray("ip6form=split") << QByteArray("2001:db8::1") << QByteArray("good 11.1.2.3")
        << QByteArray("nohost")
        << QStringList{u"sent 11.1.2.3"_s, u"good 11.1.2.3"_s, u"sent 2001:db8::1"_s, u"nohost"_s, u"stop"_s}
        << QByteArray("11.1.2.3") << QByteArray("2001:db8::9") << false << 1;
    QTest::newRow("split: ipv4 refused, nothing more sent")
        << QByteArray("ip6form=split") << QByteArray("2001:db8::1") << QByteArray("!yours") << QByteArray("good")
        << QStringList{u"!yours"_s, u"stop"_s} << QByteArray("11.0.0.1") << QByteArray("2001:db8::9") << false << 0;
}

// webip6 in nuvari.ini: one update names both addresses; what the service
// took is recorded and written at once.
void TestOutcomes::dualStackUpdate()
{
    QFETCH(QByteArray, form);
    QFETCH(QByteArray, page6);
    QFETCH(QByteArray, update);
    QFETCH(QByteArray, update6);
    QFETCH(QStringList, listed);
    QFETCH(QByteArray, recorded);
    QFETCH(QByteArray, recorded6);
    QFETCH(bool, keepsRunning);
    QFETCH(int, firstOfTwo);

    LoopbackServer page;
    page.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    LoopbackServer server(LoopbackServer::Family::V6);
    if (!page6.isEmpty())
        server.SetReply("/ip6", LoopbackServer::Http(200, page6));
    server.SetReply("/nic/update", LoopbackServer::Http(200, update));
    server.SetReply("/nic/update?system=dyndns&hostname=host.example.org&myip=2001:",
                    LoopbackServer::Http(200, update6));
    UpdaterFixture f(server);
    f.settings.WebIP = page.Url("/ip");
    f.settings.LastIP6 = "2001:db8::9";
    f.settings.WebIP6 = "set";   // so that lastip6 is written
    f.extraLines = "webip6=" + QByteArray::fromStdString(server.Url("/ip6")) + "\n";
    if (!form.isEmpty())
        f.extraLines += form + "\n";
    Updater& u = f.open();

    QVERIFY(f.HandsOverAfter([&] { u.Start(); }));
    QCOMPARE(f.view.lines, QStringList{u"start (host.example.org)"_s} + listed);
    QCOMPARE(QByteArray::fromStdString(u.settings().LastIP), recorded);
    QCOMPARE(QByteArray::fromStdString(u.settings().LastIP6), recorded6);
    const Settings stored = f.Stored();
    QCOMPARE(QByteArray::fromStdString(stored.LastIP), recorded);
    QCOMPARE(QByteArray::fromStdString(stored.LastIP6), recorded6);
    QCOMPARE(stored.WebIP6, server.Url("/ip6"));
    QCOMPARE(f.view.Running(), keepsRunning);
    QCOMPARE(f.view.firstOfTwo, firstOfTwo);
    f.updater.reset();
    QVERIFY(form.isEmpty() || f.readFile().contains("\n" + form + "\n"));   // never written
}

// Credentials holding CR, LF or NUL (a hand-edited file, a pasted line break)
// still authenticate: they go only into the Base64 of the Authorization line.
void TestOutcomes::storedPasswordWithLineBreaks()
{
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    server.SetReply("/nic/update", LoopbackServer::Http(200, "good 11.1.2.3"));
    UpdaterFixture f(server);
    f.settings.UserName = "us\ter";
    f.settings.Password = std::string("pa\r\nss\0w", 8);
    Updater& u = f.open();
    QCOMPARE(u.settings().Password, f.settings.Password);
    QVERIFY(f.HandsOverAfter([&] { u.Start(); }));
    QCOMPARE(f.status(), stUpdated);
    const QByteArray update = server.Requests().value(1);
    const QByteArray expected = "\r\nAuthorization: Basic "
        + QByteArray::fromStdString("us\ter:" + f.settings.Password).toBase64() + "\r\n\r\n";
    QVERIFY(update.endsWith(expected));   // not printed: it holds the password
}

void TestOutcomes::noWebIPKeepsChecking()
{
    LoopbackServer server;   // answers 404 to everything
    UpdaterFixture f(server, "");
    f.env.timerInterval = 20;
    Updater& u = f.open();

    u.Start();
    QTRY_VERIFY_WITH_TIMEOUT(f.view.lines.size() >= 4, 20000);

    const QStringList listed = f.view.lines;
    QCOMPARE(listed.front(), u"start (host.example.org)"_s);
    for (qsizetype i = 1; i < listed.size(); ++i)
        QCOMPARE(listed.at(i), u"couldn't get ip"_s);
    QVERIFY(u.Running());
    QVERIFY(f.probe().Timer()->isActive());
    QCOMPARE(f.status(), stNoWebIP);
    QCOMPARE(f.view.skips, 0);
}

// Stopped before the check hands over: its outcome is stored, the address it
// recorded replaces FLastIP, but nothing is logged and nothing stops again.
void TestOutcomes::lateOutcomeAfterStop()
{
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    server.SetReply("/nic/update", LoopbackServer::Http(200, "nochg"));
    UpdaterFixture f(server);
    f.settings.UseLog = true;
    Updater& u = f.open();

    u.Start();
    u.Stop();   // no event is handled in between, so no hand-over either
    QVERIFY(f.WaitForHandOver());

    QCOMPARE(f.status(), stRefused);
    QCOMPARE(f.probe().FReply(), std::string("nochg"));
    QCOMPARE(u.settings().LastIP, std::string("11.1.2.3"));
    QCOMPARE(f.view.lines, (QStringList{u"start (host.example.org)"_s, u"stop"_s}));
    QCOMPARE(f.view.logged, (QStringList{u"start (host.example.org)"_s, u"stop"_s}));
    QVERIFY(!u.Running());
    QCOMPARE(f.view.running, (QList<bool>{true, false}));
    QVERIFY(f.view.stopped.isEmpty());   // the user's own stop: no notice
}

QTEST_GUILESS_MAIN(TestOutcomes)
#include "test_outcomes.moc"
