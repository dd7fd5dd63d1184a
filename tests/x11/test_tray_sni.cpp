// A StatusNotifier tray (Plasma, GNOME's AppIndicator, XFCE, ...) as the
// real program meets it: a private D-Bus session bus whose watcher takes the
// item's registration and says a host is there, a host that reads the item's
// menu, clicks its entries and activates the item, and a notification server.
// The program runs on the X server that tray_sni.sh starts; the stand-ins run
// in this process.

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "buildconfig.h"
#include "loopback_server.h"
#include "settings/password.h"

using namespace Qt::StringLiterals;

namespace {

const QString kItemInterface = u"org.kde.StatusNotifierItem"_s;
const QString kMenuInterface = u"com.canonical.dbusmenu"_s;
constexpr int kWaitMs = 20000;   // the machine may be busy

}   // namespace

// The watcher of a StatusNotifier tray: it takes items' registrations, and a
// host is always there.
class Watcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    QStringList items() const { return FItems; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

    // The last item registered: its bus name and object path.
    QString service;
    QString path;

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& item)
    {
        // A bus name, or an object path on the caller's own connection.
        const bool isPath = item.startsWith(u'/');
        service = isPath ? message().service() : item;
        path = isPath ? item : u"/StatusNotifierItem"_s;
        FItems << service + path;
        Q_EMIT StatusNotifierItemRegistered(service + path);
    }
    void RegisterStatusNotifierHost(const QString&) {}

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();

private:
    QStringList FItems;
};

// A notification server that keeps what it is sent.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        QString appName, icon, summary, body;
        QVariantMap hints;
    };
    QList<Notice> notices;

public Q_SLOTS:
    uint Notify(const QString& appName, uint, const QString& icon, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int)
    {
        notices.append({appName, icon, summary, body, hints});
        return static_cast<uint>(notices.size());
    }
    QStringList GetCapabilities() { return {u"body"_s}; }
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = u"test"_s;
        version = u"1"_s;
        specVersion = u"1.2"_s;
        return u"stand-in"_s;
    }
    void CloseNotification(uint) {}

Q_SIGNALS:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString& action);
};

namespace {

// One entry of a dbusmenu layout: (ia{sv}av).
struct MenuEntry {
    int id = 0;
    QVariantMap properties;
    QList<MenuEntry> children;
};

MenuEntry ReadEntry(const QDBusArgument& argument)
{
    MenuEntry entry;
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        entry.children << ReadEntry(qvariant_cast<QDBusArgument>(child.variant()));
    }
    argument.endArray();
    argument.endStructure();
    return entry;
}

// Complete settings with auto start: the program starts hidden in the tray and
// checks at once. Without "uselog", which only the program's own write adds.
QByteArray IniBytes(const QByteArray& webIP)
{
    const std::string stored = EncodePassword("pw-not-shown", NUVARI_PASSPHRASE);
    return "[main]\r\nautostart=1\r\nbackground=1\r\nlastip=198.51.100.1\r\naddress=host.example.org\r\n"
           "username=jo\r\nwebip="
        + webIP + "\r\npassword=" + QByteArray::fromStdString(stored) + "\r\n";
}

}   // namespace

class TestTraySni : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void menuIsExported();
    void restores_data();
    void restores();
    void exitFromMenu();
    void noticeNamesItsDesktopEntry();
    void trayComesLate();

private:
    bool Start(const QByteArray& webIP = "http://127.0.0.1:9/", bool waitForItem = true);
    bool SetTray(bool on);
    bool Activate();
    bool WindowShown();
    bool WindowState(const QString& state);
    bool ClickMinimise();
    MenuEntry Layout();
    bool Click(const QString& label);

    QProcess FDaemon;
    QString FAddress;
    Watcher FWatcher;
    NotificationServer FNotifications;
    QTemporaryDir* FDir = nullptr;
    QProcess* FNuvari = nullptr;
};

void TestTraySni::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run by tray_sni.sh, which starts the X server");
    const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
    QVERIFY2(!daemon.isEmpty(), "dbus-daemon is missing (scripts/deps.sh test installs it)");
    // The session configuration lets anyone own any name: this process can
    // be the watcher and the notification server.
    FDaemon.start(daemon, {u"--session"_s, u"--nofork"_s, u"--nopidfile"_s, u"--print-address=1"_s});
    QVERIFY(FDaemon.waitForStarted(kWaitMs));
    QVERIFY(QTest::qWaitFor([this] { return FDaemon.canReadLine(); }, kWaitMs));
    FAddress = QString::fromUtf8(FDaemon.readLine()).trimmed();
    QVERIFY(!FAddress.isEmpty());

    QDBusConnection host = QDBusConnection::connectToBus(FAddress, u"host"_s);
    QVERIFY(host.isConnected());
    QVERIFY(host.registerObject(u"/StatusNotifierWatcher"_s, &FWatcher,
                                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                    | QDBusConnection::ExportAllProperties));
    QVERIFY(host.registerService(u"org.kde.StatusNotifierWatcher"_s));
    QVERIFY(host.registerObject(u"/org/freedesktop/Notifications"_s, &FNotifications,
                                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    QVERIFY(host.registerService(u"org.freedesktop.Notifications"_s));
}

void TestTraySni::init()
{
    FWatcher.service.clear();
    FNotifications.notices.clear();
    FDir = new QTemporaryDir;
    QVERIFY(FDir->isValid());
}

void TestTraySni::cleanup()
{
    if (FNuvari) {
        if (FNuvari->state() != QProcess::NotRunning) {
            FNuvari->terminate();
            if (!FNuvari->waitForFinished(kWaitMs))
                FNuvari->kill();
            FNuvari->waitForFinished(kWaitMs);
        }
        if (QTest::currentTestFailed())
            qWarning("program output: %s", FNuvari->readAll().constData());
        delete FNuvari;
        FNuvari = nullptr;
    }
    delete FDir;
    FDir = nullptr;
}

void TestTraySni::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(u"host"_s);
    if (FDaemon.state() != QProcess::NotRunning) {
        FDaemon.terminate();
        FDaemon.waitForFinished(kWaitMs);
    }
}

// Starts the program in the tray; true once its item is registered, or
// without waitForItem once it runs.
bool TestTraySni::Start(const QByteArray& webIP, bool waitForItem)
{
    QFile ini(FDir->filePath(u"nuvari.ini"_s));
    if (!ini.open(QIODevice::WriteOnly) || ini.write(IniBytes(webIP)) < 0)
        return false;
    ini.close();
    FNuvari = new QProcess;
    FNuvari->setProcessChannelMode(QProcess::MergedChannels);
    FNuvari->setWorkingDirectory(FDir->path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, FAddress);
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    env.insert(u"XDG_CONFIG_HOME"_s, FDir->filePath(u"config"_s));
    FNuvari->setProcessEnvironment(env);
    FNuvari->start(QStringLiteral(NUVARI_BINARY), {});
    if (!FNuvari->waitForStarted(kWaitMs))
        return false;
    return !waitForItem || QTest::qWaitFor([this] { return !FWatcher.service.isEmpty(); }, kWaitMs);
}

// The tray's watcher takes its name on the bus, or lets it go, as a panel
// that starts or ends does.
bool TestTraySni::SetTray(bool on)
{
    QDBusConnection host(u"host"_s);
    return on ? host.registerService(u"org.kde.StatusNotifierWatcher"_s)
              : host.unregisterService(u"org.kde.StatusNotifierWatcher"_s);
}

// A click on the icon, as the host passes it on.
bool TestTraySni::Activate()
{
    QDBusMessage call = QDBusMessage::createMethodCall(FWatcher.service, FWatcher.path, kItemInterface, u"Activate"_s);
    call << 0 << 0;
    return QDBusConnection(u"host"_s).call(call, QDBus::Block, kWaitMs).type() == QDBusMessage::ReplyMessage;
}

// The main window's WM_STATE as the window manager set it (Normal, Iconic);
// false when no such window is managed.
bool TestTraySni::WindowState(const QString& state)
{
    QProcess probe;
    probe.start(u"sh"_s,
                {u"-c"_s,
                 u"for w in $(xdotool search --pid %1); do "
                 u"xwininfo -id $w | grep -q 'Width: 336$' || continue; "
                 u"xprop -id $w WM_STATE | grep -q 'window state: %2' && exit 0; "
                 u"done; exit 1"_s.arg(FNuvari->processId())
                     .arg(state)});
    return probe.waitForFinished(kWaitMs) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// A click on the ".." label, at the window's top right.
bool TestTraySni::ClickMinimise()
{
    QProcess click;
    click.start(u"sh"_s, {u"-c"_s, u"w=$(xdotool search --onlyvisible --pid %1 --name '^Nuvari$' | head -n1) && "
                                   u"eval \"$(xdotool getwindowgeometry --shell $w)\" && "
                                   u"xdotool mousemove $((X + 297)) $((Y + 10)) click 1"_s.arg(FNuvari->processId())});
    return click.waitForFinished(kWaitMs) && click.exitStatus() == QProcess::NormalExit && click.exitCode() == 0;
}

// The program's window as the X server has it: mapped and normal.
bool TestTraySni::WindowShown()
{
    QProcess probe;
    probe.start(u"sh"_s,
                {u"-c"_s,
                 u"for w in $(xdotool search --onlyvisible --pid %1); do "
                 u"xwininfo -id $w | grep -q 'Width: 336$' || continue; "
                 u"xprop -id $w WM_STATE | grep -q 'window state: Normal' && exit 0; "
                 u"done; exit 1"_s.arg(FNuvari->processId())});
    return probe.waitForFinished(kWaitMs) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// The item's menu as a host reads it: the Menu property, then GetLayout.
MenuEntry TestTraySni::Layout()
{
    QDBusConnection host(u"host"_s);
    QDBusMessage get =
        QDBusMessage::createMethodCall(FWatcher.service, FWatcher.path, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << kItemInterface << u"Menu"_s;
    const QDBusMessage menu = host.call(get, QDBus::Block, kWaitMs);
    if (menu.type() != QDBusMessage::ReplyMessage)
        return {};
    const QString path = qvariant_cast<QDBusObjectPath>(menu.arguments().at(0).value<QDBusVariant>().variant()).path();
    QDBusMessage aboutToShow = QDBusMessage::createMethodCall(FWatcher.service, path, kMenuInterface, u"AboutToShow"_s);
    aboutToShow << 0;
    host.call(aboutToShow, QDBus::Block, kWaitMs);
    QDBusMessage layout = QDBusMessage::createMethodCall(FWatcher.service, path, kMenuInterface, u"GetLayout"_s);
    layout << 0 << -1 << QStringList();
    const QDBusMessage reply = host.call(layout, QDBus::Block, kWaitMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return {};
    MenuEntry root = ReadEntry(qvariant_cast<QDBusArgument>(reply.arguments().at(1)));
    root.properties.insert(u"path"_s, path);
    return root;
}

// Clicks the menu entry of that label, as a host does.
bool TestTraySni::Click(const QString& label)
{
    const MenuEntry root = Layout();
    for (const MenuEntry& entry : root.children) {
        if (entry.properties.value(u"label"_s).toString() != label)
            continue;
        QDBusMessage event =
            QDBusMessage::createMethodCall(FWatcher.service, root.properties.value(u"path"_s).toString(),
                                           kMenuInterface, u"Event"_s);
        event << entry.id << u"clicked"_s << QVariant::fromValue(QDBusVariant(QVariant(0))) << 0U;
        return QDBusConnection(u"host"_s).call(event, QDBus::Block, kWaitMs).type() == QDBusMessage::ReplyMessage;
    }
    return false;
}

void TestTraySni::menuIsExported()
{
    QVERIFY(Start());
    const MenuEntry root = Layout();
    QVERIFY2(root.properties.value(u"path"_s).toString() != u"/NO_DBUSMENU"_s, "the item exports no menu");
    QCOMPARE(root.children.size(), 4);
    // The tray menu's own items in their order; dbusmenu marks mnemonics with "_".
    QCOMPARE(root.children[0].properties.value(u"label"_s).toString(), u"_Restore"_s);
    QCOMPARE(root.children[1].properties.value(u"label"_s).toString(), u"_Copy IP"_s);
    QCOMPARE(root.children[2].properties.value(u"type"_s).toString(), u"separator"_s);
    QCOMPARE(root.children[3].properties.value(u"label"_s).toString(), u"E_xit"_s);
    QVERIFY(!WindowShown());   // reading the menu changes nothing
}

void TestTraySni::restores_data()
{
    QTest::addColumn<bool>("activate");
    QTest::newRow("menu's Restore") << false;
    QTest::newRow("a click on the icon (Activate)") << true;
}

void TestTraySni::restores()
{
    QFETCH(bool, activate);
    QVERIFY(Start());
    QVERIFY(!WindowShown());
    if (activate) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(FWatcher.service, FWatcher.path, kItemInterface, u"Activate"_s);
        call << 0 << 0;
        QCOMPARE(QDBusConnection(u"host"_s).call(call, QDBus::Block, kWaitMs).type(), QDBusMessage::ReplyMessage);
    } else {
        QVERIFY(Click(u"_Restore"_s));
    }
    QTRY_VERIFY_WITH_TIMEOUT(WindowShown(), kWaitMs);
    QCOMPARE(FNuvari->state(), QProcess::Running);
}

void TestTraySni::exitFromMenu()
{
    QVERIFY(Start());
    QVERIFY(Click(u"E_xit"_s));
    QVERIFY(FNuvari->waitForFinished(kWaitMs));
    QCOMPARE(FNuvari->exitStatus(), QProcess::NormalExit);
    QCOMPARE(FNuvari->exitCode(), 0);
    QFile ini(FDir->filePath(u"nuvari.ini"_s));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray written = ini.readAll();
    QVERIFY2(written.contains("uselog=0\r\n"), "the settings were not written at exit");
    QVERIFY(written.contains("autostart=1\r\n"));
}

void TestTraySni::noticeNamesItsDesktopEntry()
{
    // A page without an address: the first check stops checking, and the
    // program says so while it sits in the tray.
    LoopbackServer webIP;
    webIP.SetReply("", LoopbackServer::Http(200, "no address here"));
    QVERIFY(Start(QByteArray::fromStdString(webIP.Url("/ip"))));
    QTRY_COMPARE_WITH_TIMEOUT(FNotifications.notices.size(), 1, kWaitMs);
    const NotificationServer::Notice& notice = FNotifications.notices.at(0);
    QCOMPARE(notice.summary, u"Nuvari"_s);
    QVERIFY2(notice.body.startsWith(u"checking stopped: bad ip"_s), qPrintable(notice.body));
    QCOMPARE(notice.hints.value(u"desktop-entry"_s).toString(), u"nuvari"_s);
}

// A panel that starts 5 s after the program (an auto start at login), then
// ends and starts again: the program uses the tray from when it comes.
void TestTraySni::trayComesLate()
{
    QVERIFY(SetTray(false));
    const auto trayBack = qScopeGuard([this] { SetTray(true); });
    QVERIFY(Start("http://127.0.0.1:9/", false));
    // No tray: minimised on the task bar, where it can be reached.
    QTRY_VERIFY_WITH_TIMEOUT(WindowState(u"Iconic"_s), kWaitMs);
    QTest::qWait(5000);
    QVERIFY(FWatcher.service.isEmpty());
    QVERIFY(WindowState(u"Iconic"_s));

    QVERIFY(SetTray(true));
    QTRY_VERIFY_WITH_TIMEOUT(!FWatcher.service.isEmpty(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!WindowState(u"Iconic"_s), kWaitMs);   // off the task bar, into the tray
    QVERIFY(!WindowShown());
    QVERIFY(Activate());
    QTRY_VERIFY_WITH_TIMEOUT(WindowShown(), kWaitMs);

    // The panel ends: ".." minimises to the task bar.
    QVERIFY(SetTray(false));
    QTest::qWait(500);   // the bus tells the program
    QVERIFY(ClickMinimise());
    QTRY_VERIFY_WITH_TIMEOUT(WindowState(u"Iconic"_s), kWaitMs);
    // It comes back: the item registers again and the window goes to it.
    FWatcher.service.clear();
    QVERIFY(SetTray(true));
    QTRY_VERIFY_WITH_TIMEOUT(!FWatcher.service.isEmpty(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!WindowState(u"Iconic"_s), kWaitMs);
    QVERIFY(!WindowShown());
    QVERIFY(Activate());
    QTRY_VERIFY_WITH_TIMEOUT(WindowShown(), kWaitMs);

    // Hidden in the tray as the panel restarts: the icon is there again after.
    QTest::qWait(1000);   // the double-click interval after the restore
    QVERIFY(ClickMinimise());
    QTRY_VERIFY_WITH_TIMEOUT(!WindowShown(), kWaitMs);
    QVERIFY(!WindowState(u"Iconic"_s));
    QVERIFY(SetTray(false));
    FWatcher.service.clear();
    QVERIFY(SetTray(true));
    QTRY_VERIFY_WITH_TIMEOUT(!FWatcher.service.isEmpty(), kWaitMs);
    QVERIFY(Activate());
    QTRY_VERIFY_WITH_TIMEOUT(WindowShown(), kWaitMs);
    QCOMPARE(FNuvari->state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestTraySni)
#include "test_tray_sni.moc"
