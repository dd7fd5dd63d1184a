// The desktop around the window: tray notices, a check after waking or after
// the network comes back, and the autostart entry.

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "support/loopback_server.h"
#include "support/window_fixture.h"
#include "support/window_probe.h"
#include "ui/desktop.h"
#include "ui/widgets.h"

using namespace Qt::StringLiterals;

namespace {

using R = QNetworkInformation::Reachability;

const QByteArray kIPPage = "<html><body>Current IP Address: 11.1.2.3</body></html>";

int CountRequests(const LoopbackServer& server, const QByteArray& startOfLine)
{
    int n = 0;
    for (const QByteArray& request : server.Requests())
        n += request.startsWith(startOfLine) ? 1 : 0;
    return n;
}

// A window against `server`, with the tray icon's messages and the desktop's
// events in the test's hands.
class DesktopFixture : public WindowFixture {
public:
    explicit DesktopFixture(const LoopbackServer& server, int wakeDelay = 5000)
    {
        env.updateServer = server.Url("");
        env.wakeCheckDelay = wakeDelay;
        env.trayMessage = [this](QSystemTrayIcon::MessageIcon icon, const QString& text) {
            notices << (icon == QSystemTrayIcon::Warning ? u"warning: "_s : u"information: "_s) + text;
        };
        env.desktopEvents = [this] {
            auto source = std::make_unique<DesktopEvents>();
            events = source.get();
            return source;
        };
        settings = completeSettings();
        settings.WebIP = server.Url("/ip");
        forceTray(true);
    }
    // With auto start the program starts in the tray and checks at once.
    TfrmMain& start(bool inTray)
    {
        settings.AutoStart = inTray;
        writeSettings(settings);
        TfrmMain& w = create();
        if (!inTray) {
            w.ShowCentred();
            Click(Label(w, "lblStatus"));
        }
        return w;
    }

    Settings settings;
    QStringList notices;
    DesktopEvents* events = nullptr;
};

// Until the first check has been handled: "initalised", "start (...)" and then
// either a skip or a line for the outcome.
bool FirstCheckHandled(TfrmMain& w)
{
    return QTest::qWaitFor([&w] { return Probe(w).FSkipCount() > 0 || Probe(w).FMessages().size() > 2; }, 20000);
}

bool Validates(const QByteArray& entry, QString* output)
{
    const QString validator = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
    if (validator.isEmpty()) {
        *output = u"desktop-file-validate is missing (scripts/deps.sh test installs desktop-file-utils)"_s;
        return false;
    }
    QTemporaryDir dir;
    QFile file(dir.filePath(u"nuvari.desktop"_s));
    if (!file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size())
        return false;
    file.close();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(validator, {file.fileName()});
    if (!process.waitForFinished(20000))
        return false;
    *output = QString::fromUtf8(process.readAll());
    // It prints hints and errors; a clean entry gives nothing.
    return process.exitCode() == 0 && output->trimmed().isEmpty();
}

// The autostart folder of the test: XDG_CONFIG_HOME and HOME point into it.
class ConfigHome {
public:
    ConfigHome()
    {
        FOldConfig = qgetenv("XDG_CONFIG_HOME");
        FOldHome = qgetenv("HOME");
        qputenv("XDG_CONFIG_HOME", config().toLocal8Bit());
        qputenv("HOME", FDir.filePath(u"home"_s).toLocal8Bit());
    }
    ~ConfigHome()
    {
        qputenv("XDG_CONFIG_HOME", FOldConfig);
        qputenv("HOME", FOldHome);
    }
    ConfigHome(const ConfigHome&) = delete;
    ConfigHome& operator=(const ConfigHome&) = delete;

    QString config() const { return FDir.filePath(u"config"_s); }
    QString home() const { return FDir.filePath(u"home"_s); }
    QString entry() const { return config() + u"/autostart/nuvari.desktop"_s; }

private:
    QTemporaryDir FDir;
    QByteArray FOldConfig, FOldHome;
};

void OpenOptions(TfrmMain& w)
{
    QTest::mouseClick(Label(w, "lblOptions"), Qt::LeftButton);
    QVERIFY(Probe(w).FOptionsShown());
}

void ClickAutoStart(TfrmMain& w)
{
    TImage* visible = Image(w, "imgAutoTick")->isHidden() ? Image(w, "imgAutoBox") : Image(w, "imgAutoTick");
    QTest::mouseClick(visible, Qt::LeftButton);
}

}   // namespace

class TestDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void notices_data();
    void notices();
    void noNoticeForTheUsersStop();
    void checkAfterWakeOrNetworkReturn_data();
    void checkAfterWakeOrNetworkReturn();
    void autostartEntryText_data();
    void autostartEntryText();
    void okayWritesAndRemovesTheEntry();
    void autostartFolder_data();
    void autostartFolder();
    void entryUntouchedWithoutOkay();
    void entryThatCannotBeWritten();
    void cleanup();
};

void TestDesktop::cleanup()
{
    CheckLauncher::AbortAll();
    QVERIFY(CheckLauncher::WaitForAll(20000));
}

void TestDesktop::notices_data()
{
    QTest::addColumn<QByteArray>("ipPage");
    QTest::addColumn<int>("updateStatus");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("lastIP");
    QTest::addColumn<bool>("inTray");
    QTest::addColumn<QStringList>("notices");

    const QString changed = u"11.0.0.1"_s;
    QTest::newRow("refusal code") << kIPPage << 200 << QByteArray("badauth") << changed << true
                                  << QStringList{u"warning: checking stopped: badauth"_s};
    QTest::newRow("nochg") << kIPPage << 200 << QByteArray("nochg") << changed << true
                           << QStringList{u"warning: checking stopped: nochg"_s};
    QTest::newRow("update server refused") << kIPPage << 401 << QByteArray("badauth") << changed << true
                                           << QStringList{u"warning: checking stopped: bad user/pass"_s};
    QTest::newRow("bad address") << QByteArray("no address here") << 200 << QByteArray("good") << changed << true
                                 << QStringList{u"warning: checking stopped: bad ip: error"_s};
    QTest::newRow("accepted") << kIPPage << 200 << QByteArray("good 11.1.2.3") << changed << true
                              << QStringList{u"information: host.example.org now 11.1.2.3"_s};
    // An empty reply says nothing was taken: updates wait, checking goes on.
    QTest::newRow("empty reply") << kIPPage << 200 << QByteArray() << changed << true << QStringList{};
    // The code refuses with the line break the service sends after it, which never reaches a notice.
    QTest::newRow("code and line break") << kIPPage << 200 << QByteArray("badauth\r\n") << changed << true
                                         << QStringList{u"warning: checking stopped: badauth"_s};
    QTest::newRow("unchanged") << kIPPage << 200 << QByteArray("good") << u"11.1.2.3"_s << true << QStringList{};
    QTest::newRow("page unreachable") << QByteArray() << 200 << QByteArray("good") << changed << true << QStringList{};
    QTest::newRow("refusal, window in view")
        << kIPPage << 200 << QByteArray("badauth") << changed << false << QStringList{};
    QTest::newRow("accepted, window in view")
        << kIPPage << 200 << QByteArray("good 11.1.2.3") << changed << false << QStringList{};
}

void TestDesktop::notices()
{
    QFETCH(QByteArray, ipPage);
    QFETCH(int, updateStatus);
    QFETCH(QByteArray, reply);
    QFETCH(QString, lastIP);
    QFETCH(bool, inTray);
    QFETCH(QStringList, notices);

    LoopbackServer server;   // 404 for anything not set
    if (!ipPage.isEmpty())
        server.SetReply("/ip", LoopbackServer::Http(200, ipPage));
    server.SetReply("/nic/update", LoopbackServer::Http(updateStatus, reply));
    DesktopFixture f(server);
    f.settings.LastIP = lastIP.toStdString();
    TfrmMain& w = f.start(inTray);
    QCOMPARE(Probe(w).FInTray(), inTray);

    QVERIFY(FirstCheckHandled(w));
    QCOMPARE(f.notices, notices);
    QVERIFY(f.errors.isEmpty());
}

// Stopping is the user's own act, also when the outcome of a check already
// under way would have stopped checking.
void TestDesktop::noNoticeForTheUsersStop()
{
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    server.SetReply("/nic/update", LoopbackServer::Http(200, "nochg"));
    DesktopFixture f(server);
    f.settings.LastIP = "11.0.0.1";
    TfrmMain& w = f.start(true);

    Click(Label(w, "lblStatus"));   // before the first check can hand over
    QVERIFY(!Probe(w).FRunning());
    QVERIFY(QTest::qWaitFor([&w] { return Probe(w).FLastIP() == "11.1.2.3"; }, 20000));
    QCOMPARE(f.notices, QStringList{});
    QCOMPARE(UpdaterOf(w).FReply(), std::string("nochg"));
}

void TestDesktop::checkAfterWakeOrNetworkReturn_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<QStringList>("events");   // "wake" or a reachability
    QTest::addColumn<int>("checks");           // checks they bring

    QTest::newRow("wake") << true << QStringList{u"wake"_s} << 1;
    QTest::newRow("network back") << true << QStringList{u"disconnected"_s, u"online"_s} << 1;
    QTest::newRow("from local") << true << QStringList{u"local"_s, u"online"_s} << 1;
    QTest::newRow("from site") << true << QStringList{u"site"_s, u"online"_s} << 1;
    QTest::newRow("network gone") << true << QStringList{u"disconnected"_s} << 0;
    QTest::newRow("first word of the backend") << true << QStringList{u"online"_s} << 0;
    QTest::newRow("still online") << true << QStringList{u"disconnected"_s, u"online"_s, u"online"_s} << 1;
    QTest::newRow("wake and network together")
        << true << QStringList{u"wake"_s, u"disconnected"_s, u"online"_s, u"wake"_s} << 1;
    QTest::newRow("checking off") << false << QStringList{u"wake"_s, u"disconnected"_s, u"online"_s} << 0;
}

void TestDesktop::checkAfterWakeOrNetworkReturn()
{
    QFETCH(bool, running);
    QFETCH(QStringList, events);
    QFETCH(int, checks);

    constexpr int kDelay = 50;
    LoopbackServer server;
    server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
    DesktopFixture f(server, kDelay);
    f.settings.LastIP = "11.1.2.3";   // unchanged: every check is one request and one skip
    TfrmMain& w = f.start(true);
    QVERIFY(f.events);
    QVERIFY(FirstCheckHandled(w));
    if (!running)
        Click(Label(w, "lblStatus"));
    QCOMPARE(Probe(w).FRunning(), running);
    const int before = CountRequests(server, "GET /ip ");
    QCOMPARE(before, 1);

    // Well into the interval, as after sleep: the check must not wait for the tick.
    QTest::qWait(kDelay * 2);
    for (const QString& event : events) {
        if (event == u"wake"_s)
            Q_EMIT f.events->resumed();
        else if (event == u"disconnected"_s)
            Q_EMIT f.events->reachabilityChanged(R::Disconnected);
        else if (event == u"local"_s)
            Q_EMIT f.events->reachabilityChanged(R::Local);
        else if (event == u"site"_s)
            Q_EMIT f.events->reachabilityChanged(R::Site);
        else if (event == u"online"_s)
            Q_EMIT f.events->reachabilityChanged(R::Online);
    }
    if (checks > 0)
        QTRY_COMPARE_WITH_TIMEOUT(Probe(w).FSkipCount(), 1 + checks, 20000);
    QTest::qWait(kDelay * 6);   // nothing more follows
    QCOMPARE(CountRequests(server, "GET /ip "), before + checks);
    QCOMPARE(Probe(w).FRunning(), running);
    if (running && checks > 0) {
        // The usual ticks go on, counted from the check just made.
        QVERIFY(TimerOf(w)->isActive());
        QVERIFY(TimerOf(w)->remainingTime() > 120000 - kDelay * 6 - 5000);
    }
    QCOMPARE(f.notices, QStringList{});
    QVERIFY(f.errors.isEmpty());
}

void TestDesktop::autostartEntryText_data()
{
    QTest::addColumn<QString>("launcher");
    QTest::addColumn<QString>("exec");   // the Exec line, by the desktop entry's quoting rules

    QTest::newRow("installed") << u"/usr/bin/nuvari-launch"_s << u"Exec=/usr/bin/nuvari-launch"_s;
    QTest::newRow("by name") << u"nuvari-launch"_s << u"Exec=nuvari-launch"_s;
    QTest::newRow("blank") << u"/opt/My Apps/nuvari-launch"_s << u"Exec=\"/opt/My Apps/nuvari-launch\""_s;
    QTest::newRow("percent") << u"/opt/50%/nuvari-launch"_s << u"Exec=/opt/50%%/nuvari-launch"_s;
    QTest::newRow("dollar") << u"/opt/a$b/nuvari-launch"_s << u"Exec=\"/opt/a\\\\$b/nuvari-launch\""_s;
    QTest::newRow("quote") << u"/opt/a\"b/nuvari-launch"_s << u"Exec=\"/opt/a\\\\\"b/nuvari-launch\""_s;
    // A literal backslash takes four.
    QTest::newRow("backslash") << u"/opt/a\\b/nuvari-launch"_s << u"Exec=\"/opt/a\\\\\\\\b/nuvari-launch\""_s;
    QTest::newRow("not Latin") << u"/home/Zoë/bin/nuvari-launch"_s << u"Exec=/home/Zoë/bin/nuvari-launch"_s;
}

void TestDesktop::autostartEntryText()
{
    QFETCH(QString, launcher);
    QFETCH(QString, exec);

    const QString entry = DesktopIntegration::AutostartEntry(launcher);
    const QStringList lines = entry.split(u'\n');
    QVERIFY2(lines.contains(exec), qPrintable(entry));
    QCOMPARE(lines.front(), u"[Desktop Entry]"_s);
    QString output;
    QVERIFY2(Validates(entry.toUtf8(), &output), qPrintable(output));
}

void TestDesktop::okayWritesAndRemovesTheEntry()
{
    ConfigHome home;
    LoopbackServer server;
    DesktopFixture f(server);
    TfrmMain& w = f.openComplete(true, f.settings);

    // Ticked and cancelled: nothing.
    OpenOptions(w);
    ClickAutoStart(w);
    QTest::mouseClick(Label(w, "lblCancel"), Qt::LeftButton);
    QVERIFY(!QFileInfo::exists(home.entry()));

    OpenOptions(w);
    ClickAutoStart(w);
    QTest::mouseClick(Label(w, "lblOK"), Qt::LeftButton);
    QVERIFY(Probe(w).FAutoStart());
    QVERIFY(!Probe(w).FOptionsShown());
    QFile file(home.entry());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    QCOMPARE(written, DesktopIntegration::AutostartEntry(DesktopIntegration::Launcher()).toUtf8());
    // Built here, the launcher is not beside the test: the entry names it and
    // TryExec lets the session skip it where it is not installed.
    QVERIFY(written.contains("\nExec=nuvari-launch\nTryExec=nuvari-launch\n"));
    QCOMPARE(file.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther), QFileDevice::Permissions());
    QVERIFY(file.permissions() & QFileDevice::ReadOther);
    QString output;
    QVERIFY2(Validates(written, &output), qPrintable(output));
    // Nothing left beside it by the atomic write.
    QCOMPARE(QDir(home.config() + u"/autostart"_s).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{u"nuvari.desktop"_s});

    // Okay again with the box still ticked keeps it.
    OpenOptions(w);
    QTest::mouseClick(Label(w, "lblOK"), Qt::LeftButton);
    QVERIFY(QFileInfo::exists(home.entry()));

    // Taken back.
    OpenOptions(w);
    ClickAutoStart(w);
    QTest::mouseClick(Label(w, "lblOK"), Qt::LeftButton);
    QVERIFY(!Probe(w).FAutoStart());
    QVERIFY(!QFileInfo::exists(home.entry()));
    QVERIFY(f.errors.isEmpty());
}

void TestDesktop::autostartFolder_data()
{
    QTest::addColumn<QString>("xdgConfigHome");   // "<config>": the test's own folder
    QTest::addColumn<QString>("folder");          // where the entry goes

    QTest::newRow("XDG_CONFIG_HOME") << u"<config>"_s << u"<config>/autostart"_s;
    QTest::newRow("unset") << QString() << u"<home>/.config/autostart"_s;
    // As nuvari-launch has it: a relative value does not count.
    QTest::newRow("relative") << u"relative/config"_s << u"<home>/.config/autostart"_s;
}

// Also with the settings incomplete (the okay keeps the view open): the okay
// took the tick all the same.
void TestDesktop::autostartFolder()
{
    QFETCH(QString, xdgConfigHome);
    QFETCH(QString, folder);

    ConfigHome home;
    const auto expand = [&home](QString text) {
        return text.replace(u"<config>"_s, home.config()).replace(u"<home>"_s, home.home());
    };
    if (xdgConfigHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", expand(xdgConfigHome).toLocal8Bit());
    QCOMPARE(DesktopIntegration::AutostartPath(), expand(folder) + u"/nuvari.desktop"_s);

    LoopbackServer server;
    DesktopFixture f(server);
    f.create();   // no settings: the options view is open
    TfrmMain& w = *f.window;
    QVERIFY(Probe(w).FOptionsShown());
    ClickAutoStart(w);
    QTest::mouseClick(Label(w, "lblOK"), Qt::LeftButton);
    QVERIFY(Probe(w).FOptionsShown());
    QVERIFY(Probe(w).FAutoStart());
    QVERIFY(QFileInfo::exists(expand(folder) + u"/nuvari.desktop"_s));
    QVERIFY(!QFileInfo::exists(f.path(u"relative"_s)));
    QVERIFY(f.errors.isEmpty());
}

// A run that never accepts the options view (as a service runs) neither
// writes nor removes the entry, whatever its Auto Start.
void TestDesktop::entryUntouchedWithoutOkay()
{
    ConfigHome home;
    LoopbackServer server;
    for (const bool autoStart : {true, false}) {
        DesktopFixture f(server);
        f.start(autoStart);
        f.destroy();
        QVERIFY(f.readFile(u"nuvari.ini"_s).contains(autoStart ? "autostart=1" : "autostart=0"));
        QVERIFY(!QFileInfo::exists(home.entry()));
    }

    QVERIFY(QDir().mkpath(home.config() + u"/autostart"_s));
    QFile mine(home.entry());
    QVERIFY(mine.open(QIODevice::WriteOnly));
    mine.write("[Desktop Entry]\nType=Application\nName=mine\nExec=true\n");
    mine.close();
    DesktopFixture f(server);
    f.start(false);
    f.destroy();
    QVERIFY(mine.open(QIODevice::ReadOnly));
    QVERIFY(mine.readAll().contains("Name=mine"));
}

// The error box of a file that cannot be written, after the okay has done
// its part.
void TestDesktop::entryThatCannotBeWritten()
{
    ConfigHome home;
    QVERIFY(QDir().mkpath(home.config()));
    QFile blocker(home.config() + u"/autostart"_s);   // a file where the folder should be
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    LoopbackServer server;
    DesktopFixture f(server);
    TfrmMain& w = f.openComplete(true, f.settings);
    OpenOptions(w);
    ClickAutoStart(w);
    QTest::mouseClick(Label(w, "lblOK"), Qt::LeftButton);

    QCOMPARE(f.errors, QStringList{u"Unable to write to "_s + home.entry() + u"."_s});
    QVERIFY(Probe(w).FAutoStart());
    QVERIFY(!Probe(w).FOptionsShown());
    QVERIFY(QFileInfo(blocker.fileName()).isFile());
}

QTEST_MAIN(TestDesktop)
#include "test_desktop.moc"
