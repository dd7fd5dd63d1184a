// nuvari.ini's "provider" as the updater reads it at start: a value it does
// not know, or an API's keys over plain HTTP, keep checking off and say which
// line to mend; dyndns2 keeps its plain-HTTP servers.

#include <memory>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "engine/launcher.h"
#include "loopback_server.h"
#include "settings/config.h"
#include "settings/inifile.h"
#include "settings/password.h"
#include "updater/updater.h"

using namespace Qt::StringLiterals;

namespace {

const char* const kPassphrase = "Obscure42(%s)";

class Recorder : public UpdaterView {
public:
    QStringList lines;
    void LogLine(const std::string& message, bool) override { lines << QString::fromStdString(message); }
    void ListLine(const std::string& message) override { lines << QString::fromStdString(message); }
    void RunningChanged(bool) override {}
    void SkipCounted() override {}
    void AddressTaken(bool, std::size_t) override {}
    void TestFinished(const std::string&) override {}
    void CheckingStopped(const std::string&) override {}
};

}   // namespace

class TestProviderSetting : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup()
    {
        CheckLauncher::AbortAll();
        QVERIFY(CheckLauncher::WaitForAll(20000));
    }

    void atStart_data()
    {
        QTest::addColumn<QByteArray>("provider");   // the line in nuvari.ini, "" for none
        QTest::addColumn<QByteArray>("server");     // "plain": the loopback http server; "" for none
        QTest::addColumn<QStringList>("listed");    // at Start, when checking stays off; empty: it may start
        QTest::newRow("unknown") << QByteArray("provider=route53") << QByteArray()
                                 << QStringList{u"bad provider: route53"_s, u"fix provider in nuvari.ini"_s};
        QTest::newRow("case counts") << QByteArray("provider=Cloudflare") << QByteArray()
                                     << QStringList{u"bad provider: Cloudflare"_s, u"fix provider in nuvari.ini"_s};
        QTest::newRow("control bytes shown safely")
            << QByteArray("provider=duck\x1b[2Jdns") << QByteArray()
            << QStringList{u"bad provider: duck\\x1b[2Jdns"_s, u"fix provider in nuvari.ini"_s};
        QTest::newRow("an API over plain HTTP")
            << QByteArray("provider=cloudflare") << QByteArray("plain")
            << QStringList{u"bad update server: %1"_s, u"fix updateserver in nuvari.ini"_s};
        QTest::newRow("DuckDNS over plain HTTP")
            << QByteArray("provider=duckdns") << QByteArray("plain")
            << QStringList{u"bad update server: %1"_s, u"fix updateserver in nuvari.ini"_s};
        // The build's own dyndns2 server is plain HTTP here: a provider takes its own API instead.
        QTest::newRow("porkbun, its own API") << QByteArray("provider=porkbun") << QByteArray() << QStringList{};
        QTest::newRow("namecheap, its own API") << QByteArray("provider=namecheap") << QByteArray() << QStringList{};
        QTest::newRow("dyndns2 over plain HTTP")
            << QByteArray("provider=dyndns2") << QByteArray("plain") << QStringList{};
        QTest::newRow("none, as before") << QByteArray() << QByteArray() << QStringList{};
        QTest::newRow("empty, as before") << QByteArray("provider=") << QByteArray("plain") << QStringList{};
    }
    void atStart()
    {
        QFETCH(QByteArray, provider);
        QFETCH(QByteArray, server);
        QFETCH(QStringList, listed);
        LoopbackServer plain;
        QTemporaryDir dir;
        const QString old = QDir::currentPath();
        QDir::setCurrent(dir.path());
        QByteArray file = "[main]\r\naddress=host.example.org\r\nusername=user\r\nwebip="
            + QByteArray::fromStdString(plain.Url("/ip")) + "\r\n" + provider + "\r\n";
        if (server == "plain")
            file += "updateserver=" + QByteArray::fromStdString(plain.Url("")) + "\r\n";
        {
            QFile f(QString::fromLatin1(kSettingsFile));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
        }
        UpdaterEnv env;
        env.passphrase = kPassphrase;
        env.monotonicMs = [] { return qint64(0); };
        env.updateServer = plain.Url("");
        Recorder view;
        {
            Updater updater(env, view);
            updater.Load(ReadSettings(kSettingsFile));
            QCOMPARE(updater.SettingsFileBad(), !listed.isEmpty());
            if (!listed.isEmpty()) {
                updater.Start();
                QVERIFY(!updater.Running());
                QStringList expected = listed;
                expected.replaceInStrings(u"%1"_s, QString::fromStdString(plain.Url("")));
                QCOMPARE(view.lines, expected);
            }
            // Read, never written.
            updater.Save();
        }
        QFile f(QString::fromLatin1(kSettingsFile));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll().count("provider"), provider.count("provider"));
        QDir::setCurrent(old);
        QCOMPARE(plain.Requests().size(), 0);
    }

    // Namecheap takes IPv4 alone: with webip6 set, the list says so as checking starts.
    void namecheapSaysNoIPv6()
    {
        LoopbackServer page;
        page.SetReply("/ip", LoopbackServer::Http(200, "203.0.113.7"));
        unsigned short closed = 0;
        {
            LoopbackServer gone;
            closed = gone.Port();
        }
        QTemporaryDir dir;
        const QString old = QDir::currentPath();
        QDir::setCurrent(dir.path());
        {
            QFile f(QString::fromLatin1(kSettingsFile));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[main]\r\naddress=home.example.com\r\nusername=example.com\r\nwebip="
                    + QByteArray::fromStdString(page.Url("/ip")) + "\r\nwebip6=local\r\nprovider=namecheap\r\n"
                    + "updateserver=https://127.0.0.1:" + QByteArray::number(closed) + "\r\n");
        }
        UpdaterEnv env;
        env.passphrase = kPassphrase;
        env.monotonicMs = [] { return qint64(0); };
        env.check.connectTimeoutSeconds = 5;
        Recorder view;
        Updater updater(env, view);
        updater.Load(ReadSettings(kSettingsFile));
        updater.Start();
        QVERIFY(updater.Running());
        QCOMPARE(view.lines.mid(0, 2), (QStringList{u"start (home.example.com)"_s, u"ipv6 not sent to namecheap"_s}));
        updater.Close();
        QDir::setCurrent(old);
    }
};

QTEST_GUILESS_MAIN(TestProviderSetting)
#include "test_provider_setting.moc"
