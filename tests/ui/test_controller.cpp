// The update controller on the real window.

#include "support/loopback_server.h"
#include "support/window_fixture.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QColor kBlack(0x00, 0x00, 0x00);
const QColor kRed(0xFF, 0x00, 0x00);
const QColor kWhite(0xFF, 0xFF, 0xFF);

void FillSettings(TfrmMain& w, const std::string& webIP = "http://127.0.0.1:9/ip")
{
    w.FAddress = "host.example.org";
    w.FWebIP = webIP;
    w.FUserName = "user";
    w.FPassword = "pa55word";
}

const QByteArray kIPPage = "<html><body>Current IP Address: 10.1.2.3</body></html>";

// No check reports this status: set before a check, it shows when the hand-over came.
const auto kNoOutcome = static_cast<CheckStatus>(-1);

bool WaitForHandOver(TfrmMain& w)
{
    return QTest::qWaitFor([&w] { return w.FStatus != kNoOutcome; }, 20000);
}

// The list lines without their "HH:mm: " time.
QStringList Listed(const TfrmMain& w)
{
    QStringList listed;
    for (const std::string& line : w.FMessages)
        listed << QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())).mid(7);
    return listed;
}

int CountRequests(const LoopbackServer& server, const QByteArray& startOfLine)
{
    int n = 0;
    for (const QByteArray& request : server.Requests())
        n += request.startsWith(startOfLine) ? 1 : 0;
    return n;
}

TLabel* Label(TfrmMain& w, const char* name)
{
    return w.findChild<TLabel*>(QLatin1String(name));
}

} // namespace

class TestController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startWithMissingSettings_data();
    void startWithMissingSettings();
    void startLaunchesFirstCheckAtOnce();
    void unchangedOnlyCountsSkips();
    void updateOutcome_data();
    void updateOutcome();
    void noWebIPKeepsChecking();
    void lateOutcomeAfterStop();
    void testOutcome_data();
    void testOutcome();
    void readOnlyLogInsideHandOver_data();
    void readOnlyLogInsideHandOver();
    void cleanup();
};

// Workers still running against a test's server end with the test.
void TestController::cleanup()
{
    CheckLauncher::AbortAll();
    QVERIFY(CheckLauncher::WaitForAll(20000));
}

void TestController::startWithMissingSettings_data()
{
    QTest::addColumn<QStringList>("empty");      // settings left empty
    QTest::addColumn<QStringList>("messages");   // what the list receives, in order

    QTest::newRow("address") << QStringList{u"txtAddr"_s} << QStringList{u"missing: dyndns address"_s};
    QTest::newRow("web ip") << QStringList{u"txtWebIP"_s} << QStringList{u"missing: web ip address"_s};
    QTest::newRow("user name") << QStringList{u"txtUser"_s} << QStringList{u"missing: dyndns user name"_s};
    QTest::newRow("password") << QStringList{u"txtPass"_s} << QStringList{u"missing: dyndns password"_s};
    QTest::newRow("all four")
        << QStringList{u"txtAddr"_s, u"txtWebIP"_s, u"txtUser"_s, u"txtPass"_s}
        << QStringList{u"missing: dyndns address"_s, u"missing: web ip address"_s, u"missing: dyndns user name"_s,
                       u"missing: dyndns password"_s};
}

void TestController::startWithMissingSettings()
{
    QFETCH(QStringList, empty);
    QFETCH(QStringList, messages);

    WindowFixture f;
    TfrmMain& w = f.create();
    FillSettings(w);
    w.FUseLog = true;
    if (empty.contains(QStringLiteral("txtAddr")))
        w.FAddress.clear();
    if (empty.contains(QStringLiteral("txtWebIP")))
        w.FWebIP.clear();
    if (empty.contains(QStringLiteral("txtUser")))
        w.FUserName.clear();
    if (empty.contains(QStringLiteral("txtPass")))
        w.FPassword.clear();
    w.FMessages.clear();

    QTest::mouseClick(w.findChild<TLabel*>(QStringLiteral("lblStatus")), Qt::LeftButton);

    QCOMPARE(Listed(w), messages);
    QVERIFY(!w.FRunning);
    QVERIFY(!w.Timer->isActive());
    QCOMPARE(w.lblStatus->caption(), QStringLiteral("&Start"));
    QVERIFY(!QFile::exists(f.path(QStringLiteral("activity.log"))));   // nothing logged
    QVERIFY(f.errors.isEmpty());

    const QColor window = QApplication::palette().color(QPalette::Base);
    for (const char* name : {"txtAddr", "txtWebIP", "txtUser", "txtPass"}) {
        const auto* edit = w.findChild<TEdit*>(QLatin1String(name));
        const bool missing = empty.contains(QLatin1String(name));
        QCOMPARE(edit->fieldColour(), missing ? kRed : window);
        QCOMPARE(edit->textColour(), missing ? kWhite : kBlack);
    }

    // Filled in again, the next check turns every box back to normal; asked
    // not to report, a failing check adds no message.
    FillSettings(w);
    QVERIFY(w.CheckSettings(false));
    w.FPassword.clear();
    QVERIFY(!w.CheckSettings(false));
    QCOMPARE(Listed(w), messages);
    QCOMPARE(w.findChild<TEdit*>(u"txtPass"_s)->fieldColour(), kRed);
    w.FPassword = "pa55word";
    QVERIFY(w.CheckSettings(false));
    for (const char* name : {"txtAddr", "txtWebIP", "txtUser", "txtPass"})
        QCOMPARE(w.findChild<TEdit*>(QLatin1String(name))->fieldColour(), window);
}

void TestController::startLaunchesFirstCheckAtOnce()
{
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    server.SetReply("/nic/update", LoopbackServer::Http(200, "good 10.1.2.3"));
    WindowFixture f;
    f.env.check.updateServer = server.Url("");
    TfrmMain& w = f.create();
    FillSettings(w, server.Url("/ip"));
    w.FLastIP = "10.0.0.1";
    w.FUseLog = true;
    w.FMessages.clear();
    w.FStatus = kNoOutcome;

    QTest::mouseClick(Label(w, "lblStatus"), Qt::LeftButton);

    QCOMPARE(Listed(w), QStringList{u"start (host.example.org)"_s});
    QCOMPARE(w.FTrayData.szTip, std::string("Nuvari - host.example.org 10.0.0.1"));
    QVERIFY(w.FRunning);
    QVERIFY(w.Timer->isActive());
    QCOMPARE(w.Timer->interval(), 120000);
    QCOMPARE(Label(w, "lblStatus")->caption(), u"&Stop"_s);

    // The first check runs now, not at the first tick.
    QVERIFY(server.WaitForRequests(1, 20000));
    QVERIFY(server.Requests().at(0).startsWith("GET /ip HTTP/1.1\r\n"));
    QVERIFY(WaitForHandOver(w));
    QCOMPARE(w.FStatus, stUpdated);
    QCOMPARE(w.FLastIP, std::string("10.1.2.3"));
    QCOMPARE(Listed(w), (QStringList{u"start (host.example.org)"_s, u"good 10.1.2.3"_s}));
    QCOMPARE(w.FTrayData.szTip, std::string("Nuvari - host.example.org 10.1.2.3"));
    QVERIFY(w.FRunning);
    const QByteArray update = server.Requests().at(1);
    QVERIFY(update.startsWith("GET /nic/update?"));
    QVERIFY(update.contains("hostname=host.example.org&myip=10.1.2.3"));
    QCOMPARE(f.readFile(u"activity.log"_s),
             QByteArray("5/14/2005 3:07:09 PM start (host.example.org)\r\n"
                        "5/14/2005 3:07:09 PM good 10.1.2.3\r\n"));
    QVERIFY(f.errors.isEmpty());
}

// Ticks come from the timer (shortened here); an unchanged address is neither
// logged nor sent, it only raises the skip count, which only stopping resets.
void TestController::unchangedOnlyCountsSkips()
{
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    WindowFixture f;
    f.env.check.updateServer = server.Url("");
    f.env.timerInterval = 20;
    TfrmMain& w = f.create();
    FillSettings(w, server.Url("/ip"));
    w.FLastIP = "10.1.2.3";
    w.FUseLog = true;
    w.FMessages.clear();

    w.StartStop();
    QTRY_VERIFY_WITH_TIMEOUT(w.FSkipCount >= 3, 20000);

    QCOMPARE(Listed(w), QStringList{u"start (host.example.org)"_s});
    QCOMPARE(f.readFile(u"activity.log"_s), QByteArray("5/14/2005 3:07:09 PM start (host.example.org)\r\n"));
    QCOMPARE(CountRequests(server, "GET /nic/update"), 0);
    QCOMPARE(w.FStatus, stUnchanged);
    QVERIFY(w.FRunning);

    w.StartStop();
    QCOMPARE(w.FSkipCount, 0);
    QCOMPARE(Listed(w), (QStringList{u"start (host.example.org)"_s, u"stop"_s}));
    QVERIFY(!w.Timer->isActive());
}

void TestController::updateOutcome_data()
{
    QTest::addColumn<QByteArray>("ipPage");
    QTest::addColumn<int>("updateStatus");     // HTTP status of the update request
    QTest::addColumn<QByteArray>("reply");     // its body
    QTest::addColumn<QString>("logged");       // the outcome's list line
    QTest::addColumn<bool>("keepsRunning");

    for (const char* code : {"!yours", "notfqdn", "abuse", "nohost", "nochg", "badagent", "badauth", "badsys"})
        QTest::newRow(code) << kIPPage << 200 << QByteArray(code) << QString::fromLatin1(code) << false;
    // Only the exact code refuses.
    QTest::newRow("nochg and an address") << kIPPage << 200 << QByteArray("nochg 1.2.3.4") << u"nochg 1.2.3.4"_s << true;
    QTest::newRow("badauth and a line break") << kIPPage << 200 << QByteArray("badauth\n") << u"badauth\n"_s << true;
    QTest::newRow("empty reply") << kIPPage << 200 << QByteArray() << QString() << true;
    QTest::newRow("good") << kIPPage << 200 << QByteArray("good 10.1.2.3") << u"good 10.1.2.3"_s << true;
    // stFatal outcomes.
    QTest::newRow("update refused") << kIPPage << 401 << QByteArray("badauth") << u"bad user/pass"_s << false;
    QTest::newRow("page address fails the shape test")
        << QByteArray("no address here") << 200 << QByteArray("good") << u"bad ip: error"_s << false;
}

void TestController::updateOutcome()
{
    QFETCH(QByteArray, ipPage);
    QFETCH(int, updateStatus);
    QFETCH(QByteArray, reply);
    QFETCH(QString, logged);
    QFETCH(bool, keepsRunning);

    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, ipPage));
    server.SetReply("/nic/update", LoopbackServer::Http(updateStatus, reply));
    WindowFixture f;
    f.env.check.updateServer = server.Url("");
    TfrmMain& w = f.create();
    FillSettings(w, server.Url("/ip"));
    w.FLastIP = "10.0.0.1";
    w.FMessages.clear();
    w.FStatus = kNoOutcome;

    w.StartStop();
    QVERIFY(WaitForHandOver(w));

    QCOMPARE(w.FRunning, keepsRunning);
    QCOMPARE(w.Timer->isActive(), keepsRunning);
    if (keepsRunning) {
        QCOMPARE(w.FStatus, stUpdated);
        QCOMPARE(Listed(w), (QStringList{u"start (host.example.org)"_s, logged}));
        QCOMPARE(w.FTrayData.szTip, std::string("Nuvari - host.example.org 10.1.2.3"));
        QCOMPARE(Label(w, "lblStatus")->caption(), u"&Stop"_s);
    } else {
        // The reply, then the stop it caused.
        QCOMPARE(Listed(w), (QStringList{u"start (host.example.org)"_s, logged, u"stop"_s}));
        QCOMPARE(w.FTrayData.szTip, std::string("Nuvari"));
        QCOMPARE(Label(w, "lblStatus")->caption(), u"&Start"_s);
    }
    QVERIFY(f.errors.isEmpty());
}

void TestController::noWebIPKeepsChecking()
{
    LoopbackServer server;   // answers 404 to everything
    WindowFixture f;
    f.env.check.updateServer = server.Url("");
    f.env.timerInterval = 20;
    TfrmMain& w = f.create();
    FillSettings(w, server.Url("/ip"));
    w.FMessages.clear();

    w.StartStop();
    QTRY_VERIFY_WITH_TIMEOUT(w.FMessages.size() >= 4, 20000);

    const QStringList listed = Listed(w);
    QCOMPARE(listed.front(), u"start (host.example.org)"_s);
    for (qsizetype i = 1; i < listed.size(); ++i)
        QCOMPARE(listed.at(i), u"couldn't get ip"_s);
    QVERIFY(w.FRunning);
    QVERIFY(w.Timer->isActive());
    QCOMPARE(w.FStatus, stNoWebIP);
    QCOMPARE(w.FSkipCount, 0);
}

// Stopped before the check hands over: its outcome is stored, the address it
// recorded replaces FLastIP, but nothing is logged and nothing stops again.
void TestController::lateOutcomeAfterStop()
{
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    server.SetReply("/nic/update", LoopbackServer::Http(200, "nochg"));
    WindowFixture f;
    f.env.check.updateServer = server.Url("");
    TfrmMain& w = f.create();
    FillSettings(w, server.Url("/ip"));
    w.FLastIP = "10.0.0.1";
    w.FUseLog = true;
    w.FMessages.clear();
    w.FStatus = kNoOutcome;

    w.StartStop();
    w.StartStop();   // no event is handled in between, so no hand-over either
    QVERIFY(WaitForHandOver(w));

    QCOMPARE(w.FStatus, stUpdated);
    QCOMPARE(w.FReply, std::string("nochg"));
    QCOMPARE(w.FLastIP, std::string("10.1.2.3"));
    QCOMPARE(Listed(w), (QStringList{u"start (host.example.org)"_s, u"stop"_s}));
    QCOMPARE(f.readFile(u"activity.log"_s),
             QByteArray("5/14/2005 3:07:09 PM start (host.example.org)\r\n"
                        "5/14/2005 3:07:09 PM stop\r\n"));
    QVERIFY(!w.FRunning);
    QCOMPARE(w.FTrayData.szTip, std::string("Nuvari"));
}

void TestController::testOutcome_data()
{
    QTest::addColumn<bool>("serverUp");
    QTest::addColumn<QByteArray>("ipPage");
    QTest::addColumn<bool>("optionsStayOpen");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("caption");

    QTest::newRow("address") << true << kIPPage << true << false << u"10.1.2.3"_s << u"(10.1.2.3)"_s;
    QTest::newRow("no address on the page")
        << true << QByteArray("Current IP Address: 10.1.2") << true << false << u"bad ip"_s << u"(bad ip)"_s;
    QTest::newRow("page unreachable") << false << kIPPage << true << false << u"couldn't get ip"_s
                                      << u"(couldn't get ip)"_s;
    QTest::newRow("options closed meanwhile") << true << kIPPage << false << false << u"10.1.2.3"_s
                                              << u"(detecting...)"_s;
    QTest::newRow("while checking runs") << true << kIPPage << true << true << u"10.1.2.3"_s << u"(10.1.2.3)"_s;
}

void TestController::testOutcome()
{
    QFETCH(bool, serverUp);
    QFETCH(QByteArray, ipPage);
    QFETCH(bool, optionsStayOpen);
    QFETCH(bool, running);
    QFETCH(QString, reply);
    QFETCH(QString, caption);

    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(serverUp ? 200 : 503, ipPage));
    WindowFixture f;
    f.env.check.updateServer = server.Url("");
    TfrmMain& w = f.create();
    // The settings hold another page than the edit box: the test fetches the box's text.
    FillSettings(w, server.Url("/settings-page"));
    w.FLastIP = "10.9.9.9";
    w.FMessages.clear();
    if (running) {
        server.SetReply("/settings-page", LoopbackServer::Http(200, "10.9.9.9"));
        w.FStatus = kNoOutcome;
        w.StartStop();
        QVERIFY(WaitForHandOver(w));
        QCOMPARE(w.FStatus, stUnchanged);
    }
    const QStringList before = Listed(w);
    w.FOptionsShown = true;
    w.lblTest->show();
    w.txtWebIP->setText(QString::fromStdString(server.Url("/ip")));
    w.FStatus = kNoOutcome;

    QTest::mouseClick(Label(w, "lblTest"), Qt::LeftButton);
    QCOMPARE(Label(w, "lblTest")->caption(), u"(detecting...)"_s);
    if (!optionsStayOpen)
        w.FOptionsShown = false;
    QVERIFY(WaitForHandOver(w));

    QCOMPARE(w.FStatus, stTestResult);
    QCOMPARE(QString::fromStdString(w.FReply), reply);
    QCOMPARE(Label(w, "lblTest")->caption(), caption);
    QCOMPARE(w.FLastIP, std::string("10.9.9.9"));   // a test never records an address
    QCOMPARE(Listed(w), before);                     // nor logs anything
    QCOMPARE(w.FRunning, running);
    QCOMPARE(CountRequests(server, "GET /ip "), 1);
    QCOMPARE(CountRequests(server, "GET /nic/update"), 0);
}

void TestController::readOnlyLogInsideHandOver_data()
{
    QTest::addColumn<int>("updateStatus");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("refusal code") << 200 << QByteArray("badauth");
    QTest::newRow("update failed") << 401 << QByteArray();
}

// A failing log write inside the hand-over ends the handling silently: the
// outcome is stored, but checking does not stop and no error box shows.
void TestController::readOnlyLogInsideHandOver()
{
    QFETCH(int, updateStatus);
    QFETCH(QByteArray, reply);

    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    server.SetReply("/nic/update", LoopbackServer::Http(updateStatus, reply));
    WindowFixture f;
    f.env.check.updateServer = server.Url("");
    TfrmMain& w = f.create();
    FillSettings(w, server.Url("/ip"));
    w.FLastIP = "10.0.0.1";
    w.FUseLog = true;
    w.FMessages.clear();
    w.FStatus = kNoOutcome;

    w.StartStop();
    // Before the check can hand over (no event has been handled yet).
    const QByteArray logged = f.readFile(u"activity.log"_s);
    QVERIFY(QFile::setPermissions(f.path(u"activity.log"_s), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    QVERIFY(WaitForHandOver(w));

    QCOMPARE(w.FLastIP, std::string("10.1.2.3"));
    QVERIFY(w.FStatus == stUpdated || w.FStatus == stFatal);
    QCOMPARE(Listed(w), QStringList{u"start (host.example.org)"_s});
    QVERIFY(w.FRunning);
    QVERIFY(w.Timer->isActive());
    QCOMPARE(Label(w, "lblStatus")->caption(), u"&Stop"_s);
    QVERIFY(f.errors.isEmpty());
    QCOMPARE(f.readFile(u"activity.log"_s), logged);
}

QTEST_MAIN(TestController)
#include "test_controller.moc"
