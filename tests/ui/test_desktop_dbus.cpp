// The platform's wake-up signal for real: logind's PrepareForSleep on a private
// D-Bus daemon that stands in for the system bus. Each test function runs in a
// process of its own (see desktop.cmake): Qt keeps one system bus connection
// per process.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "ui/desktop.h"

using namespace Qt::StringLiterals;

namespace {

QDBusMessage PrepareForSleep(bool start)
{
    QDBusMessage signal = QDBusMessage::createSignal(u"/org/freedesktop/login1"_s, u"org.freedesktop.login1.Manager"_s,
                                                     u"PrepareForSleep"_s);
    signal << start;
    return signal;
}

}   // namespace

class TestDesktopDBus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resumeFromLogind();
    void withoutSystemBus();
    void cleanupTestCase();

private:
    QProcess FDaemon;
};

void TestDesktopDBus::cleanupTestCase()
{
    if (FDaemon.state() != QProcess::NotRunning) {
        FDaemon.terminate();
        FDaemon.waitForFinished(5000);
    }
}

void TestDesktopDBus::resumeFromLogind()
{
    const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
    QVERIFY2(!daemon.isEmpty(), "dbus-daemon is missing (scripts/deps.sh test installs it)");
    // The session configuration lets any client own any name, so this test can
    // be logind.
    FDaemon.start(daemon, {u"--session"_s, u"--nofork"_s, u"--nopidfile"_s, u"--print-address=1"_s});
    QVERIFY(FDaemon.waitForStarted(10000));
    QVERIFY(QTest::qWaitFor([this] { return FDaemon.canReadLine(); }, 10000));
    const QString address = QString::fromUtf8(FDaemon.readLine()).trimmed();
    QVERIFY(!address.isEmpty());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());

    QDBusConnection logind = QDBusConnection::connectToBus(address, u"logind"_s);
    QVERIFY(logind.isConnected());
    QVERIFY(logind.registerService(u"org.freedesktop.login1"_s));
    QDBusConnection stranger = QDBusConnection::connectToBus(address, u"stranger"_s);
    QVERIFY(stranger.isConnected());

    std::unique_ptr<DesktopEvents> events = SystemDesktopEvents();
    QVERIFY(QDBusConnection::systemBus().isConnected());
    QSignalSpy resumed(events.get(), &DesktopEvents::resumed);
    // No NetworkManager on this bus: reachability stays silent.
    QCOMPARE(events->reachability(), QNetworkInformation::Reachability::Unknown);

    QVERIFY(logind.send(PrepareForSleep(true)));    // going to sleep: nothing yet
    QVERIFY(logind.send(PrepareForSleep(false)));   // awake
    QTRY_COMPARE_WITH_TIMEOUT(resumed.size(), 1, 10000);

    // Only logind's own word counts, not a signal of the same name from elsewhere.
    QVERIFY(stranger.send(PrepareForSleep(false)));
    QVERIFY(logind.send(PrepareForSleep(true)));
    QVERIFY(logind.send(PrepareForSleep(false)));
    QTRY_COMPARE_WITH_TIMEOUT(resumed.size(), 2, 10000);
    QTest::qWait(200);
    QCOMPARE(resumed.size(), 2);

    // Gone with its owner: a later signal reaches no destroyed source (the
    // sanitizer build would see it).
    events.reset();
    QVERIFY(logind.send(PrepareForSleep(false)));
    QTest::qWait(200);

    QDBusConnection::disconnectFromBus(u"logind"_s);
    QDBusConnection::disconnectFromBus(u"stranger"_s);
}

// DBUS_SYSTEM_BUS_ADDRESS points nowhere (desktop.cmake): the feature is off,
// without a word.
void TestDesktopDBus::withoutSystemBus()
{
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    std::unique_ptr<DesktopEvents> events = SystemDesktopEvents();
    QVERIFY(!QDBusConnection::systemBus().isConnected());
    QCOMPARE(events->reachability(), QNetworkInformation::Reachability::Unknown);
}

QTEST_GUILESS_MAIN(TestDesktopDBus)
#include "test_desktop_dbus.moc"
