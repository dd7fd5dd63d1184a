// The built program as a real process with its password in the desktop's
// keyring: gnome-keyring-daemon on a private session bus, a loopback update
// server that records the exact requests. It reads the password from the
// keyring; a keyring locked at its start holds its checks until it opens;
// the service going away while it runs never brings the password into the
// file; and a file of one name that never knew the keyring is byte for byte
// the same after a run. The password is looked for in every output and never
// printed.

#include <csignal>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "buildconfig.h"
#include "loopback_server.h"
#include "secret_service.h"
#include "settings/config.h"
#include "settings/keyring.h"
#include "settings/password.h"

using namespace Qt::StringLiterals;

namespace {

const std::string kPassword = "E2e-kept-41f0d3";
const std::string kItemId = "e2e-item-5a1c";
const QByteArray kIPPage = "Current IP Address: 11.1.2.3";

QByteArray Ini(const LoopbackServer& server, const std::string& passwordValue, bool inKeyring)
{
    QByteArray ini = "[main]\r\nuselog=0\r\nautostart=1\r\nbackground=1\r\nlastip=198.51.100.1\r\n"
                     "address=host.example.org\r\nusername=jo\r\nwebip="
        + QByteArray::fromStdString(server.Url("/ip")) + "\r\npassword=" + QByteArray::fromStdString(passwordValue)
        + "\r\nupdateserver=" + QByteArray::fromStdString(server.Url("")) + "\r\n";
    if (inKeyring)
        ini += "passwordstore=keyring\r\npasswordid=" + QByteArray::fromStdString(kItemId) + "\r\n";
    return ini;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int Updates(const LoopbackServer& server)
{
    int n = 0;
    for (const QByteArray& request : server.Requests())
        n += request.startsWith("GET /nic/update") ? 1 : 0;
    return n;
}

bool SentWithPassword(const LoopbackServer& server)
{
    const QByteArray credentials =
        "Authorization: Basic " + QByteArray::fromStdString("jo:" + kPassword).toBase64() + "\r\n";
    for (const QByteArray& request : server.Requests())
        if (request.startsWith("GET /nic/update") && request.contains(credentials))
            return true;
    return false;
}

// Neither the password nor its stored form shows in what the program wrote.
bool Leaks(const QByteArray& text)
{
    return text.contains(QByteArray::fromStdString(kPassword))
        || text.contains(QByteArray::fromStdString(EncodePassword(kPassword, NUVARI_PASSPHRASE)));
}

}   // namespace

class TestProgramKeyring : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (!FService.StartBus() || !FService.StartKeyring())
            QSKIP(qPrintable(FService.why()));
        // As an earlier run that moved it there left it.
        Keyring keyring;
        std::optional<KeyringResult> stored;
        keyring.Store({kItemId, "host.example.org"}, kPassword, [&](KeyringResult r) { stored = r; });
        QTRY_VERIFY_WITH_TIMEOUT(stored.has_value(), 20000);
        QCOMPARE(*stored, KeyringResult::Done);
    }
    void cleanup()
    {
        if (FNuvari.state() != QProcess::NotRunning) {
            FNuvari.kill();
            FNuvari.waitForFinished(10000);
        }
        QVERIFY(!Leaks(FOutput));
        FOutput.clear();
    }

    // Read from the keyring: the update carries it; the file never does.
    void readsFromTheKeyring()
    {
        LoopbackServer server;
        server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
        server.SetReply("/nic/update", LoopbackServer::Http(200, "good 11.1.2.3"));
        QTemporaryDir dir;
        QVERIFY(WriteFile(dir.filePath(u"nuvari.ini"_s), Ini(server, "", true)));
        Start(dir.path());
        QTRY_VERIFY_WITH_TIMEOUT(Updates(server) == 1, 30000);
        QVERIFY(SentWithPassword(server));
        QVERIFY(Stop());
        const QByteArray ini = ReadFile(dir.filePath(u"nuvari.ini"_s));
        QVERIFY(ini.contains("\r\npassword=\r\n"));
        QVERIFY(ini.contains("\r\npasswordstore=keyring\r\n"));
        QVERIFY(ini.contains("\r\nlastip=11.1.2.3\r\n"));
        QVERIFY(!Leaks(ini));
    }

    // Locked as the program starts (a login that has not opened it yet):
    // nothing goes out, until the keyring opens; then the check runs by itself.
    void lockedAtStartThenOpened()
    {
        LoopbackServer server;
        server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
        server.SetReply("/nic/update", LoopbackServer::Http(200, "good 11.1.2.3"));
        QTemporaryDir dir;
        QVERIFY(WriteFile(dir.filePath(u"nuvari.ini"_s), Ini(server, "", true)));
        QVERIFY(FService.Lock());
        Start(dir.path());
        QTest::qWait(1500);
        QCOMPARE(server.Requests().size(), 0);
        QVERIFY(FService.Unlock());
        QTRY_VERIFY_WITH_TIMEOUT(Updates(server) == 1, 30000);
        QVERIFY(SentWithPassword(server));
        QVERIFY(Stop());
        const QByteArray ini = ReadFile(dir.filePath(u"nuvari.ini"_s));
        QVERIFY(ini.contains("\r\npassword=\r\n"));
        QVERIFY(!Leaks(ini));
    }

    // The service goes away while the program runs: it keeps what it read,
    // and the file still never gets the password.
    void serviceGoesAwayWhileRunning()
    {
        LoopbackServer server;
        server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
        server.SetReply("/nic/update", LoopbackServer::Http(200, "good 11.1.2.3"));
        QTemporaryDir dir;
        QVERIFY(WriteFile(dir.filePath(u"nuvari.ini"_s), Ini(server, "", true)));
        Start(dir.path());
        QTRY_VERIFY_WITH_TIMEOUT(Updates(server) == 1, 30000);
        FService.StopKeyring();
        QVERIFY(Stop());
        const QByteArray ini = ReadFile(dir.filePath(u"nuvari.ini"_s));
        QVERIFY(ini.contains("\r\npassword=\r\n"));
        QVERIFY(ini.contains("\r\npasswordstore=keyring\r\n"));
        QVERIFY(!Leaks(ini));

        // Started again without the service: it waits, and sends nothing.
        LoopbackServer later;
        later.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
        QVERIFY(WriteFile(dir.filePath(u"nuvari.ini"_s), Ini(later, "", true)));
        Start(dir.path());
        QTest::qWait(1500);
        QCOMPARE(later.Requests().size(), 0);
        QVERIFY(Stop());
        QCOMPARE(ReadFile(dir.filePath(u"nuvari.ini"_s)), Ini(later, "", true));
        QVERIFY(FService.StartKeyring());
    }

    // A file of one name without the keyring's key, as the original program
    // wrote it: a whole run (a check, the exit's save) leaves every byte.
    void fileWithoutTheKeyUnchanged()
    {
        LoopbackServer server;
        server.SetReply("/ip", LoopbackServer::Http(200, "Current IP Address: 198.51.100.1"));
        QTemporaryDir dir;
        const QByteArray ini = Ini(server, EncodePassword(kPassword, NUVARI_PASSPHRASE), false)
                                   .replace("autostart=1\r\nbackground=1\r\n", "background=1\r\nautostart=1\r\n");
        QVERIFY(WriteFile(dir.filePath(u"nuvari.ini"_s), ini));
        Start(dir.path());
        QVERIFY(server.WaitForRequests(1, 30000));
        QVERIFY(Stop());
        QCOMPARE(ReadFile(dir.filePath(u"nuvari.ini"_s)), ini);
        QCOMPARE(FService.ItemCount(u"Nuvari: host.example.org"_s), 1);   // the one stored above, alone
    }

private:
    void Start(const QString& folder)
    {
        FNuvari.setWorkingDirectory(folder);
        QProcessEnvironment env = FService.environment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        FNuvari.setProcessEnvironment(env);
        FNuvari.setProcessChannelMode(QProcess::MergedChannels);
        FNuvari.start(QStringLiteral(NUVARI_BINARY), {});
        QVERIFY(FNuvari.waitForStarted(10000));
    }
    bool Stop()
    {
        FNuvari.terminate();
        const bool ended = FNuvari.waitForFinished(20000);
        FOutput += FNuvari.readAll();
        return ended && FNuvari.exitStatus() == QProcess::NormalExit;
    }

    PrivateSecretService FService;
    QProcess FNuvari;
    QByteArray FOutput;
};

QTEST_GUILESS_MAIN(TestProgramKeyring)
#include "test_program_keyring.moc"
