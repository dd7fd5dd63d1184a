// The window's side of the updater on the real window: its commands, and
// what it shows of what the updater tells it. What each outcome does:
// tests/updater/test_outcomes.cpp.

#include <functional>
#include <utility>

#include <QApplication>
#include <QTest>

#include "support/loopback_server.h"
#include "support/window_fixture.h"
#include "support/window_probe.h"
#include "ui/widgets.h"

using namespace Qt::StringLiterals;

namespace {

const QColor kBlack(0x00, 0x00, 0x00);
const QColor kRed(0xFF, 0x00, 0x00);
const QColor kWhite(0xFF, 0xFF, 0xFF);

Settings Filled(const std::string& webIP = "http://127.0.0.1:9/ip")
{
    Settings s;
    s.Address = "host.example.org";
    s.WebIP = webIP;
    s.UserName = "user";
    s.Password = "pa55word";
    return s;
}

const QByteArray kIPPage = "<html><body>Current IP Address: 11.1.2.3</body></html>";

// No check reports this status: set before a check, it shows when the hand-over came.
const auto kNoOutcome = static_cast<CheckStatus>(-1);

bool WaitForHandOver(TfrmMain& w)
{
    return QTest::qWaitFor([&w] { return UpdaterOf(w).FStatus() != kNoOutcome; }, 20000);
}

// Whether the check that `act` starts (a timer tick, a click) hands over its outcome.
bool HandsOverAfter(TfrmMain& w, const std::function<void()>& act)
{
    UpdaterOf(w).SetFStatus(kNoOutcome);
    act();
    return WaitForHandOver(w);
}

// The list lines without their "HH:mm: " time.
QStringList Listed(TfrmMain& w)
{
    QStringList listed;
    for (const std::string& line : Probe(w).FMessages())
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

enum class Logging { Off, On };

// A window whose settings point at `server`, its list emptied and no outcome seen yet.
TfrmMain& OpenAgainst(WindowFixture& f, const LoopbackServer& server, const std::string& lastIP,
                      Logging logging = Logging::Off)
{
    f.env.updateServer = server.Url("");
    Settings s = Filled(server.Url("/ip"));
    s.LastIP = lastIP;
    s.UseLog = logging == Logging::On;
    f.writeSettings(s);
    TfrmMain& w = f.create();
    Probe(w).FMessageList().Clear();
    UpdaterOf(w).SetFStatus(kNoOutcome);
    return w;
}

}   // namespace

class TestController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startWithMissingSettings_data();
    void startWithMissingSettings();
    void startLaunchesFirstCheckAtOnce();
    void unchangedOnlyCountsSkips();
    void settingsFileWrittenAtOnce();
    void dualStackUpdate_data();
    void dualStackUpdate();
    void badIP6FormKeepsCheckingOff();
    void updateServerFromSettingsFile_data();
    void updateServerFromSettingsFile();
    void testOutcome_data();
    void testOutcome();
    void testOutcomeWithWebIP6_data();
    void testOutcomeWithWebIP6();
    void logFailureInsideHandOver_data();
    void logFailureInsideHandOver();
    void logFailureInCommands();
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
    QTest::newRow("all four") << QStringList{u"txtAddr"_s, u"txtWebIP"_s, u"txtUser"_s, u"txtPass"_s}
                              << QStringList{u"missing: dyndns address"_s, u"missing: web ip address"_s,
                                             u"missing: dyndns user name"_s, u"missing: dyndns password"_s};
}

void TestController::startWithMissingSettings()
{
    QFETCH(QStringList, empty);
    QFETCH(QStringList, messages);

    WindowFixture f;
    Settings s = Filled();
    s.UseLog = true;
    if (empty.contains(QStringLiteral("txtAddr")))
        s.Address.clear();
    if (empty.contains(QStringLiteral("txtWebIP")))
        s.WebIP.clear();
    if (empty.contains(QStringLiteral("txtUser")))
        s.UserName.clear();
    if (empty.contains(QStringLiteral("txtPass")))
        s.Password.clear();
    f.writeSettings(s);
    TfrmMain& w = f.create();
    Probe(w).FMessageList().Clear();

    QTest::mouseClick(w.findChild<TLabel*>(QStringLiteral("lblStatus")), Qt::LeftButton);

    QCOMPARE(Listed(w), messages);
    QVERIFY(!Probe(w).FRunning());
    QVERIFY(!TimerOf(w)->isActive());
    QCOMPARE(Label(w, "lblStatus")->caption(), QStringLiteral("&Start"));
    QVERIFY(!QFile::exists(f.path(QStringLiteral("activity.log"))));   // nothing logged
    QVERIFY(f.errors.isEmpty());

    const QColor window = QApplication::palette().color(QPalette::Base);
    for (const char* name : {"txtAddr", "txtWebIP", "txtUser", "txtPass"}) {
        const auto* edit = w.findChild<TEdit*>(QLatin1String(name));
        const bool missing = empty.contains(QLatin1String(name));
        QCOMPARE(FieldColour(edit), missing ? kRed : window);
        QCOMPARE(TextColour(edit), missing ? kWhite : kBlack);
    }

    // Filled in again, the next check turns every box back to normal; asked
    // not to report, a failing check adds no message.
    s = Filled();
    s.UseLog = true;
    EnterOptions(w, s);
    QVERIFY(Probe(w).CheckSettings(false));
    s.Password.clear();
    EnterOptions(w, s);
    QVERIFY(!Probe(w).CheckSettings(false));
    QCOMPARE(Listed(w), messages);
    QCOMPARE(FieldColour(w.findChild<TEdit*>(u"txtPass"_s)), kRed);
    s.Password = "pa55word";
    EnterOptions(w, s);
    QVERIFY(Probe(w).CheckSettings(false));
    for (const char* name : {"txtAddr", "txtWebIP", "txtUser", "txtPass"})
        QCOMPARE(FieldColour(w.findChild<TEdit*>(QLatin1String(name))), window);
}

void TestController::startLaunchesFirstCheckAtOnce()
{
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    server.SetReply("/nic/update", LoopbackServer::Http(200, "good 11.1.2.3"));
    WindowFixture f;
    TfrmMain& w = OpenAgainst(f, server, "11.0.0.1", Logging::On);

    QTest::mouseClick(Label(w, "lblStatus"), Qt::LeftButton);

    QCOMPARE(Listed(w), QStringList{u"start (host.example.org)"_s});
    QCOMPARE(Probe(w).FTrayData().szTip, std::string("Nuvari - host.example.org 11.0.0.1"));
    QVERIFY(Probe(w).FRunning());
    QVERIFY(TimerOf(w)->isActive());
    QCOMPARE(TimerOf(w)->interval(), 120000);
    QCOMPARE(Label(w, "lblStatus")->caption(), u"&Stop"_s);

    // The first check runs now, not at the first tick.
    QVERIFY(server.WaitForRequests(1, 20000));
    QVERIFY(server.Requests().at(0).startsWith("GET /ip HTTP/1.1\r\n"));
    QVERIFY(WaitForHandOver(w));
    QCOMPARE(UpdaterOf(w).FStatus(), stUpdated);
    QCOMPARE(Probe(w).FLastIP(), std::string("11.1.2.3"));
    QCOMPARE(Listed(w), (QStringList{u"start (host.example.org)"_s, u"good 11.1.2.3"_s}));
    QCOMPARE(Probe(w).FTrayData().szTip, std::string("Nuvari - host.example.org 11.1.2.3"));
    QVERIFY(Probe(w).FRunning());
    const QByteArray update = server.Requests().at(1);
    QVERIFY(update.startsWith("GET /nic/update?"));
    QVERIFY(update.contains("hostname=host.example.org&myip=11.1.2.3"));
    QCOMPARE(f.readFile(u"activity.log"_s),
             QByteArray("5/14/2005 3:07:09 PM start (host.example.org)\r\n"
                        "5/14/2005 3:07:09 PM good 11.1.2.3\r\n"));
    QVERIFY(f.errors.isEmpty());
}

// An unchanged address raises the list's skip count, which only stopping resets.
void TestController::unchangedOnlyCountsSkips()
{
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    WindowFixture f;
    f.env.timerInterval = 20;
    TfrmMain& w = OpenAgainst(f, server, "11.1.2.3", Logging::On);

    Click(Label(w, "lblStatus"));
    QTRY_VERIFY_WITH_TIMEOUT(Probe(w).FSkipCount() >= 3, 20000);

    QCOMPARE(Listed(w), QStringList{u"start (host.example.org)"_s});
    QCOMPARE(f.readFile(u"activity.log"_s), QByteArray("5/14/2005 3:07:09 PM start (host.example.org)\r\n"));
    QVERIFY(Probe(w).FRunning());

    Click(Label(w, "lblStatus"));
    QCOMPARE(Probe(w).FSkipCount(), 0);
    QCOMPARE(Listed(w), (QStringList{u"start (host.example.org)"_s, u"stop"_s}));
    QVERIFY(!TimerOf(w)->isActive());
}

// Settings accepted with okay and an address the service took are in
// nuvari.ini at once: a kill or a crash must not lose them.
void TestController::settingsFileWrittenAtOnce()
{
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    server.SetReply("/nic/update", LoopbackServer::Http(200, "good 11.1.2.3"));
    WindowFixture f;
    TfrmMain& w = OpenAgainst(f, server, "11.0.0.1");

    Settings s = Filled(server.Url("/ip"));
    s.Address = "other.example.org";
    EnterOptions(w, s);
    QVERIFY(!Probe(w).FOptionsShown());
    const Settings okayed = ReadSettings(f.path(u"nuvari.ini"_s).toStdString());
    QCOMPARE(okayed.Address, std::string("other.example.org"));
    QCOMPARE(DecodePassword(okayed.Password, f.env.passphrase), s.Password);   // not printed

    QVERIFY(HandsOverAfter(w, [&] { Click(Label(w, "lblStatus")); }));
    QCOMPARE(UpdaterOf(w).FStatus(), stUpdated);
    QCOMPARE(ReadSettings(f.path(u"nuvari.ini"_s).toStdString()).LastIP, std::string("11.1.2.3"));

    // A file that cannot be written: the okay is done, the error shows.
    QVERIFY(QFile::setPermissions(f.path(u"nuvari.ini"_s), QFileDevice::ReadOwner));
    s.Address = "third.example.org";
    EnterOptions(w, s);
    QCOMPARE(Probe(w).FAddress(), std::string("third.example.org"));
    QCOMPARE(f.errors, QStringList{u"Unable to write to ./nuvari.ini."_s});
}

void TestController::dualStackUpdate_data()
{
    QTest::addColumn<QByteArray>("page6");   // the IPv6 page's body
    QTest::addColumn<QByteArray>("update");
    QTest::addColumn<QStringList>("listed");   // the lines after "start (...)"
    QTest::addColumn<QByteArray>("tip");
    QTest::newRow("both taken") << QByteArray("2001:db8::1") << QByteArray("good 11.1.2.3,2001:db8::1")
                                << QStringList{u"sent 11.1.2.3,2001:db8::1"_s, u"good 11.1.2.3,2001:db8::1"_s}
                                << QByteArray("Nuvari - host.example.org 11.1.2.3 2001:db8::1");
    QTest::newRow("address too long to fit whole: left out")
        << QByteArray("2001:db8:1111:2222:3333:4444:5555:6666") << QByteArray("good")
        << QStringList{u"sent 11.1.2.3,2001:db8:1111:2222:3333:4444:5555:6666"_s, u"good"_s}
        << QByteArray("Nuvari - host.example.org 11.1.2.3");
    QTest::newRow("refusal") << QByteArray("2001:db8::1") << QByteArray("badauth")
                             << QStringList{u"sent 11.1.2.3,2001:db8::1"_s, u"badauth"_s, u"stop"_s}
                             << QByteArray("Nuvari");
}

// webip6 in nuvari.ini: the window shows what the updater tells it, the list
// lines, the running state and the tip with the IPv6 address when it fits.
// What each outcome records: tests/updater/test_outcomes.cpp.
void TestController::dualStackUpdate()
{
    QFETCH(QByteArray, page6);
    QFETCH(QByteArray, update);
    QFETCH(QStringList, listed);
    QFETCH(QByteArray, tip);

    LoopbackServer page;
    page.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    LoopbackServer server(LoopbackServer::Family::V6);
    server.SetReply("/ip6", LoopbackServer::Http(200, page6));
    server.SetReply("/nic/update", LoopbackServer::Http(200, update));
    WindowFixture f;
    f.env.updateServer = server.Url("");
    Settings s = Filled(page.Url("/ip"));
    s.LastIP = "11.0.0.1";
    s.LastIP6 = "2001:db8::9";
    s.UseLog = true;
    s.WebIP6 = "set";   // so that lastip6 is written
    f.writeSettings(s);
    QFile ini(f.path(u"nuvari.ini"_s));
    QVERIFY(ini.open(QIODevice::Append));
    ini.write("webip6=" + QByteArray::fromStdString(server.Url("/ip6")) + "\n");
    ini.close();
    TfrmMain& w = f.create();
    Probe(w).FMessageList().Clear();

    QVERIFY(HandsOverAfter(w, [&] { Click(Label(w, "lblStatus")); }));
    const QStringList expected = QStringList{u"start (host.example.org)"_s} + listed;
    QCOMPARE(Listed(w), expected);
    QByteArray log;
    for (const QString& line : expected)
        log += "5/14/2005 3:07:09 PM " + line.toLatin1() + "\r\n";
    QCOMPARE(f.readFile(u"activity.log"_s), log);
    const bool running = tip != "Nuvari";
    QCOMPARE(Label(w, "lblStatus")->caption(), running ? u"&Stop"_s : u"&Start"_s);
    QCOMPARE(TimerOf(w)->isActive(), running);
    QCOMPARE(QByteArray::fromStdString(Probe(w).FTrayData().szTip), tip);
    QVERIFY(f.errors.isEmpty());
}

// An ip6form no service takes keeps checking off, as a bad updateserver does:
// sending a form the service does not know could clear a record or count as abuse.
void TestController::badIP6FormKeepsCheckingOff()
{
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    server.SetReply("/nic/update", LoopbackServer::Http(200, "good 11.1.2.3"));
    WindowFixture f;
    f.env.updateServer = server.Url("");
    Settings s = Filled(server.Url("/ip"));
    s.LastIP = "11.0.0.1";
    s.AutoStart = true;
    f.writeSettings(s);
    const QByteArray file = f.readFile(u"nuvari.ini"_s) + "ip6form=Split\r\n";
    f.writeFile(u"nuvari.ini"_s, file);
    f.forceTray(true);
    TfrmMain& w = f.create();

    const QStringList refused{u"bad ip6form: Split"_s, u"fix ip6form in nuvari.ini"_s};
    QVERIFY(!Probe(w).FRunning());
    QCOMPARE(Listed(w), QStringList{u"initalised"_s} + refused);
    Click(Label(w, "lblStatus"));
    QVERIFY(!Probe(w).FRunning());
    QCOMPARE(Listed(w), QStringList{u"initalised"_s} + refused + refused);
    QVERIFY(!TimerOf(w)->isActive());
    QCOMPARE(server.Requests().size(), 0);
    f.destroy();
    QVERIFY(f.readFile(u"nuvari.ini"_s).endsWith("ip6form=Split\r\n"));
}

// "updateserver" in nuvari.ini: a good value takes the update there (with
// auto start too); a bad one keeps checking off, with the reason in the list.
void TestController::updateServerFromSettingsFile_data()
{
    QTest::addColumn<QByteArray>("value");   // "<server>" stands for the test server
    QTest::addColumn<QString>("message");    // empty: checking starts
    QTest::newRow("test server") << QByteArray("<server>") << QString();
    QTest::newRow("test server, trailing slash") << QByteArray("<server>/") << QString();
    QTest::newRow("path") << QByteArray("<server>/nic/update") << u"bad update server: <server>/nic/update"_s;
    // Never shown: the user info may hold the password.
    QTest::newRow("user info") << QByteArray("http://u:s3cr3t@127.0.0.1")
                               << u"bad update server: http://***@127.0.0.1"_s;
    QTest::newRow("user info, @ in the password")
        << QByteArray("https://u:s3cr3t@x@h") << u"bad update server: https://***@h"_s;
    QTest::newRow("hexadecimal host") << QByteArray("http://0x7f.1") << u"bad update server: http://0x7f.1"_s;
    QTest::newRow("empty label") << QByteArray("http://a..b") << u"bad update server: http://a..b"_s;
    QTest::newRow("port with leading zeros")
        << QByteArray("http://127.0.0.1:00080") << u"bad update server: http://127.0.0.1:00080"_s;
    QTest::newRow("other scheme") << QByteArray("ftp://127.0.0.1") << u"bad update server: ftp://127.0.0.1"_s;
    QTest::newRow("no scheme") << QByteArray("members.dyndns.org") << u"bad update server: members.dyndns.org"_s;
    QTest::newRow("control character") << QByteArray("http://h\x01x") << u"bad update server: http://h\\x01x"_s;
    QTest::newRow("empty brackets") << QByteArray("https://[]") << u"bad update server: https://[]"_s;
    QTest::newRow("colons only") << QByteArray("https://[:::::]") << u"bad update server: https://[:::::]"_s;
    QTest::newRow("2,000-character host")
        << "https://" + QByteArray(2000, 'a') << u"bad update server: https://"_s + QString(192, u'a') + u"..."_s;
}

void TestController::updateServerFromSettingsFile()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, message);

    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    server.SetReply("/nic/update", LoopbackServer::Http(200, "good 11.1.2.3"));
    const QByteArray url = QByteArray::fromStdString(server.Url(""));
    value.replace("<server>", url);
    message.replace(u"<server>"_s, QString::fromLatin1(url));

    WindowFixture f;   // the build setting points at a closed port
    Settings s = WindowFixture::completeSettings();
    s.WebIP = server.Url("/ip");
    s.LastIP = "11.0.0.1";
    s.AutoStart = true;
    s.UseLog = true;
    f.writeSettings(s);
    const QByteArray file = f.readFile(u"nuvari.ini"_s) + "updateserver=" + value + "\r\n";
    f.writeFile(u"nuvari.ini"_s, file);
    f.forceTray(true);
    TfrmMain& w = f.create();

    if (message.isEmpty()) {
        QVERIFY(Probe(w).FRunning());
        QTRY_COMPARE_WITH_TIMEOUT(UpdaterOf(w).FStatus(), stUpdated, 20000);
        QCOMPARE(CountRequests(server, "GET /nic/update?system=dyndns&hostname=host.example.org&myip=11.1.2.3"), 1);
    } else {
        const QString hint = u"fix updateserver in nuvari.ini"_s;
        QVERIFY(!Probe(w).FRunning());
        QCOMPARE(Listed(w), (QStringList{u"initalised"_s, message, hint}));
        Click(Label(w, "lblStatus"));   // refused again, with the same reason
        QVERIFY(!Probe(w).FRunning());
        QCOMPARE(Listed(w), (QStringList{u"initalised"_s, message, hint, message, hint}));
        QVERIFY(!TimerOf(w)->isActive());
        QCOMPARE(server.Requests().size(), 0);
        // Reported at start without auto start too, and without complete settings.
        for (const bool complete : {true, false}) {
            f.destroy();
            Settings plain = s;
            plain.AutoStart = false;
            if (!complete)
                plain.Password.clear();
            f.writeSettings(plain);
            f.writeFile(u"nuvari.ini"_s, f.readFile(u"nuvari.ini"_s) + "updateserver=" + value + "\r\n");
            const QByteArray logged = f.readFile(u"activity.log"_s);
            TfrmMain& again = f.create();
            QCOMPARE(Listed(again), (QStringList{u"initalised"_s, message, hint}));
            QCOMPARE(f.readFile(u"activity.log"_s), logged);   // listed only
        }
        QVERIFY(!f.readFile(u"activity.log"_s).contains("s3cr3t"));
        QVERIFY(!f.readFile(u"activity.log"_s).isEmpty());
    }
    // Never written: the line stays as it was (a record taken puts "lastipfor" after it).
    f.destroy();
    QVERIFY(f.readFile(u"nuvari.ini"_s).contains("\nupdateserver=" + value + "\r\n"));
}

void TestController::testOutcome_data()
{
    QTest::addColumn<bool>("serverUp");
    QTest::addColumn<QByteArray>("ipPage");
    QTest::addColumn<bool>("optionsStayOpen");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("caption");

    QTest::newRow("address") << true << kIPPage << true << false << u"11.1.2.3"_s << u"(11.1.2.3)"_s;
    QTest::newRow("no address on the page")
        << true << QByteArray("Current IP Address: 10.1.2") << true << false << u"bad ip"_s << u"(bad ip)"_s;
    QTest::newRow("page unreachable") << false << kIPPage << true << false << u"couldn't get ip"_s
                                      << u"(couldn't get ip)"_s;
    QTest::newRow("options closed meanwhile")
        << true << kIPPage << false << false << u"11.1.2.3"_s << u"(detecting...)"_s;
    QTest::newRow("while checking runs") << true << kIPPage << true << true << u"11.1.2.3"_s << u"(11.1.2.3)"_s;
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
    f.env.updateServer = server.Url("");
    // The settings hold another page than the edit box: the test fetches the box's text.
    Settings s = Filled(server.Url("/settings-page"));
    s.LastIP = "11.9.9.9";
    f.writeSettings(s);
    TfrmMain& w = f.create();
    Probe(w).FMessageList().Clear();
    if (running) {
        server.SetReply("/settings-page", LoopbackServer::Http(200, "11.9.9.9"));
        QVERIFY(HandsOverAfter(w, [&] { Click(Label(w, "lblStatus")); }));
        QCOMPARE(UpdaterOf(w).FStatus(), stUnchanged);
    }
    const QStringList before = Listed(w);
    Click(Label(w, "lblOptions"));
    QVERIFY(Probe(w).FOptionsShown());
    Edit(w, "txtWebIP")->setText(QString::fromStdString(server.Url("/ip")));
    UpdaterOf(w).SetFStatus(kNoOutcome);

    QTest::mouseClick(Label(w, "lblTest"), Qt::LeftButton);
    QCOMPARE(Label(w, "lblTest")->caption(), u"(detecting...)"_s);
    if (!optionsStayOpen)
        Click(Label(w, "lblOptions"));
    QVERIFY(WaitForHandOver(w));

    QCOMPARE(UpdaterOf(w).FStatus(), stTestResult);
    QCOMPARE(QString::fromStdString(UpdaterOf(w).FReply()), reply);
    QCOMPARE(Label(w, "lblTest")->caption(), caption);
    QCOMPARE(Probe(w).FLastIP(), std::string("11.9.9.9"));   // a test never records an address
    QCOMPARE(Listed(w), before);                             // nor logs anything
    QCOMPARE(Probe(w).FRunning(), running);
    QCOMPARE(CountRequests(server, "GET /ip "), 1);
    QCOMPARE(CountRequests(server, "GET /nic/update"), 0);
}

void TestController::testOutcomeWithWebIP6_data()
{
    QTest::addColumn<QByteArray>("page4");   // the IPv4 page's body; empty: a 503
    QTest::addColumn<QByteArray>("page6");   // the IPv6 page's body; empty: a 404
    QTest::addColumn<QString>("result");     // what the test found, in full
    QTest::addColumn<bool>("shortened");     // too wide for the window: the IPv6 part shortened
    QTest::newRow("both") << kIPPage << QByteArray("Your IP: 2001:DB8::1") << u"11.1.2.3, 2001:db8::1"_s << false;
    QTest::newRow("ipv6 page fails") << kIPPage << QByteArray() << u"11.1.2.3, no ipv6"_s << false;
    QTest::newRow("link-local on the ipv6 page") << kIPPage << QByteArray("fe80::1") << u"11.1.2.3, no ipv6"_s << false;
    QTest::newRow("ipv4 page fails, ipv6 still shown")
        << QByteArray() << QByteArray("2001:db8::1") << u"couldn't get ip, 2001:db8::1"_s << false;
    QTest::newRow("longest of both") << QByteArray("123.123.234.210")
                                     << QByteArray("2001:db8:1234:5678:9abc:def0:1234:5678")
                                     << u"123.123.234.210, 2001:db8:1234:5678:9abc:def0:1234:5678"_s << true;
}

// With webip6 in nuvari.ini the test shows what each source gives, beside
// each other; it sends nothing and records nothing.
void TestController::testOutcomeWithWebIP6()
{
    QFETCH(QByteArray, page4);
    QFETCH(QByteArray, page6);
    QFETCH(QString, result);
    QFETCH(bool, shortened);

    LoopbackServer page;
    page.SetReply("/ip", LoopbackServer::Http(page4.isEmpty() ? 503 : 200, page4));
    LoopbackServer server(LoopbackServer::Family::V6);
    if (!page6.isEmpty())
        server.SetReply("/ip6", LoopbackServer::Http(200, page6));
    WindowFixture f;
    f.env.updateServer = server.Url("");
    Settings s = Filled(page.Url("/ip"));
    s.LastIP = "11.9.9.9";
    s.LastIP6 = "2001:db8::9";
    s.WebIP6 = "set";   // so that lastip6 is written
    f.writeSettings(s);
    QFile ini(f.path(u"nuvari.ini"_s));
    QVERIFY(ini.open(QIODevice::Append));
    ini.write("webip6=" + QByteArray::fromStdString(server.Url("/ip6")) + "\n");
    ini.close();
    TfrmMain& w = f.create();
    Probe(w).FMessageList().Clear();
    Click(Label(w, "lblOptions"));
    QVERIFY(Probe(w).FOptionsShown());

    QVERIFY(HandsOverAfter(w, [&] { QTest::mouseClick(Label(w, "lblTest"), Qt::LeftButton); }));
    QCOMPARE(UpdaterOf(w).FStatus(), stTestResult);
    const TLabel* test = Label(w, "lblTest");
    QVERIFY2(test->geometry().right() < w.width(), qPrintable(test->caption()));
    if (shortened) {
        const QString ip4 = result.left(result.indexOf(u','));
        QVERIFY2(test->caption().startsWith(u"("_s + ip4 + u", 2001:"_s), qPrintable(test->caption()));
        QVERIFY2(test->caption().contains(QChar(0x2026)), qPrintable(test->caption()));
        QVERIFY(test->caption().endsWith(u")"_s));
        QCOMPARE(test->toolTip(), u"Verify that this is your IP\n"_s + result);
    } else {
        QCOMPARE(test->caption(), u"("_s + result + u")"_s);
        QCOMPARE(test->toolTip(), u"Verify that this is your IP"_s);
    }
    QCOMPARE(Probe(w).FLastIP(), std::string("11.9.9.9"));
    QCOMPARE(Probe(w).FLastIP6(), std::string("2001:db8::9"));
    QVERIFY(Listed(w).isEmpty());
    QCOMPARE(CountRequests(server, "GET /ip6 "), 1);
    QCOMPARE(CountRequests(server, "GET /nic/update"), 0);
}

void TestController::logFailureInsideHandOver_data()
{
    QTest::addColumn<QByteArray>("update");
    QTest::addColumn<QStringList>("listed");   // after "start (...)"
    QTest::addColumn<bool>("keepsRunning");
    QTest::newRow("refusal code") << LoopbackServer::Http(200, "badauth").bytes << QStringList{u"badauth"_s, u"stop"_s}
                                  << false;
    QTest::newRow("401") << LoopbackServer::Http(401, "").bytes << QStringList{u"bad user/pass"_s, u"stop"_s} << false;
    QTest::newRow("redirect") << LoopbackServer::Http(302, "", "Location: /x\r\n").bytes
                              << QStringList{u"update failed: status 302"_s, u"stop"_s} << false;
    QTest::newRow("911") << LoopbackServer::Http(200, "911").bytes
                         << QStringList{u"911"_s, u"update paused until 15:37"_s} << true;
}

// A log that cannot be written changes nothing of what an outcome does:
// checking stops, or the pause holds, and no error box shows. Three more
// ticks send no further update.
void TestController::logFailureInsideHandOver()
{
    QFETCH(QByteArray, update);
    QFETCH(QStringList, listed);
    QFETCH(bool, keepsRunning);

    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    server.SetReply("/nic/update", LoopbackServer::Raw(update));
    WindowFixture f;
    TfrmMain& w = OpenAgainst(f, server, "11.0.0.1", Logging::On);

    Click(Label(w, "lblStatus"));
    // Before the check can hand over (no event has been handled yet).
    const QByteArray logged = f.readFile(u"activity.log"_s);
    QVERIFY(QFile::setPermissions(f.path(u"activity.log"_s), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    QVERIFY(WaitForHandOver(w));

    QCOMPARE(Listed(w), QStringList{u"start (host.example.org)"_s} + listed);
    QCOMPARE(Probe(w).FRunning(), keepsRunning);
    QCOMPARE(TimerOf(w)->isActive(), keepsRunning);
    QCOMPARE(Probe(w).FLastIP(), std::string("11.0.0.1"));
    for (int tick = 0; tick < 3 && keepsRunning; ++tick) {
        QVERIFY(HandsOverAfter(w, [&] { FireTimer(w); }));
        QCOMPARE(UpdaterOf(w).FStatus(), stUpdateHeld);
    }
    QCOMPARE(CountRequests(server, "GET /nic/update"), 1);
    QVERIFY(f.errors.isEmpty());
    QCOMPARE(f.readFile(u"activity.log"_s), logged);
}

// Start and Stop by the user with a log that cannot be written: each does
// all it does, and its error box shows once.
void TestController::logFailureInCommands()
{
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    WindowFixture f;
    TfrmMain& w = OpenAgainst(f, server, "11.1.2.3", Logging::On);
    f.writeFile(u"activity.log"_s, {});
    QVERIFY(QFile::setPermissions(f.path(u"activity.log"_s), QFileDevice::ReadOwner));
    const QString error = u"I/O error writing activity.log: the file or its folder is read-only."_s;

    QVERIFY(HandsOverAfter(w, [&] { Click(Label(w, "lblStatus")); }));
    QCOMPARE(f.errors, QStringList{error});
    QVERIFY(Probe(w).FRunning());
    QVERIFY(TimerOf(w)->isActive());
    QCOMPARE(Label(w, "lblStatus")->caption(), u"&Stop"_s);
    QCOMPARE(UpdaterOf(w).FStatus(), stUnchanged);
    QCOMPARE(Probe(w).FTrayData().szTip, std::string("Nuvari - host.example.org 11.1.2.3"));

    Click(Label(w, "lblStatus"));
    QCOMPARE(f.errors, (QStringList{error, error}));
    QVERIFY(!Probe(w).FRunning());
    QVERIFY(!TimerOf(w)->isActive());
    QCOMPARE(Probe(w).FTrayData().szTip, std::string("Nuvari"));
    QCOMPARE(Listed(w), (QStringList{u"start (host.example.org)"_s, u"stop"_s}));
    QCOMPARE(f.readFile(u"activity.log"_s), QByteArray());
}

QTEST_MAIN(TestController)
#include "test_controller.moc"
