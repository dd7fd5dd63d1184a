// The built program as a real process: a signal while a check waits on a
// silent server ends it at once, normally, with its settings saved.

#include "settings/password.h"

#include "buildconfig.h"

#include <csignal>
#include <vector>

#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <sys/types.h>

class TestShutdown : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signalDuringHangingCheck_data();
    void signalDuringHangingCheck();
};

void TestShutdown::signalDuringHangingCheck_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestShutdown::signalDuringHangingCheck()
{
    QFETCH(int, signal);

    // The web IP page: accepts the request and never answers.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    std::vector<QTcpSocket*> kept;
    connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = silent.nextPendingConnection())
            kept.push_back(s);
    });
    QSignalSpy connected(&silent, &QTcpServer::newConnection);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string stored = EncodePassword("pw-not-shown", NUVARI_PASSPHRASE);
    const QByteArray ini = "[main]\r\nuselog=0\r\nautostart=1\r\nbackground=1\r\nlastip=198.51.100.1\r\n"
                           "address=host.example.org\r\nusername=jo\r\nwebip=http://127.0.0.1:"
        + QByteArray::number(silent.serverPort()) + "/\r\npassword=" + QByteArray::fromStdString(stored) + "\r\n";
    {
        QFile f(dir.filePath(QStringLiteral("nuvari.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }

    QProcess nuvari;
    nuvari.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    nuvari.setProcessEnvironment(env);
    nuvari.start(QStringLiteral(NUVARI_BINARY), {});
    QVERIFY(nuvari.waitForStarted(10000));

    // The first check is out and waiting for the page.
    QVERIFY(connected.wait(20000));
    QVERIFY(::kill(pid_t(nuvari.processId()), signal) == 0);

    // Well inside the check's own time-outs (20 s to connect, 60 s per exchange).
    QVERIFY(nuvari.waitForFinished(15000));
    const QByteArray errors = nuvari.readAllStandardError();
    QCOMPARE(nuvari.exitStatus(), QProcess::NormalExit);
    QCOMPARE(nuvari.exitCode(), 0);
    QVERIFY2(!errors.contains("Destroyed while"), errors.constData());
    QVERIFY(!errors.contains("pw-not-shown"));

    QFile f(dir.filePath(QStringLiteral("nuvari.ini")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    QVERIFY(saved.contains("autostart=1"));
    QVERIFY(saved.contains("lastip=198.51.100.1"));
    QVERIFY(saved.contains("address=host.example.org"));
    QVERIFY(!saved.contains("pw-not-shown"));
}

QTEST_GUILESS_MAIN(TestShutdown)
#include "test_shutdown.moc"
