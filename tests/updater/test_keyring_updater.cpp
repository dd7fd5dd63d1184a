// Passwords in the desktop's keyring, without a window: a real Updater in a
// temporary folder against a real gnome-keyring-daemon on a private session
// bus and a loopback update server. Passwords are compared with QVERIFY, never
// QCOMPARE, and the lines are searched for them, so none is ever printed.

#include <QCoreApplication>
#include <QTest>

#include "secret_service.h"
#include "settings/keyring.h"
#include "updater_fixture.h"

using namespace Qt::StringLiterals;

namespace {

const QByteArray kIPPage = "<html><body>Current IP Address: 11.1.2.3</body></html>";
const std::string kPassword = "Up-kept-9d41c7";
const QString kItem = u"Nuvari: host.example.org"_s;

// The basic credentials the update request carried.
QByteArray Credentials(const std::string& user, const std::string& password)
{
    return "Authorization: Basic " + QByteArray::fromStdString(user + ":" + password).toBase64();
}

bool Sent(const LoopbackServer& server, const QByteArray& credentials)
{
    for (const QByteArray& request : server.Requests())
        if (request.startsWith("GET /nic/update") && request.contains(credentials))
            return true;
    return false;
}

bool Leaks(const Recorder& view) { return view.lines.join(u'\n').contains(QString::fromStdString(kPassword)); }

}   // namespace

class TestKeyringUpdater : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (!FService.StartBus() || !FService.StartKeyring())
            QSKIP(qPrintable(FService.why()));
    }
    void cleanup()
    {
        CheckLauncher::AbortAll();
        QVERIFY(CheckLauncher::WaitForAll(20000));
        QVERIFY(FService.Unlock());
    }

    // Into the keyring and out again, each time written and read back before
    // the old place lets go; the next start reads it from where it is.
    void moveInAndOut()
    {
        LoopbackServer server;
        UpdaterFixture f(server);
        f.settings.Password = kPassword;
        f.env.useKeyring = true;
        f.open();

        Settings accepted = f.updater->settings();
        accepted.PasswordStore = HostSettings::kPasswordInKeyring;
        f.updater->Accept(accepted);
        f.updater->Save();   // the okay's own save: the file still holds it
        QVERIFY(!f.Stored().PasswordInKeyring());
        QTRY_VERIFY_WITH_TIMEOUT(f.view.lines.contains(u"password in keyring"_s), 20000);
        QVERIFY(f.Stored().PasswordInKeyring());
        QVERIFY(f.Stored().Password.empty());
        QVERIFY(f.readFile().contains("password=\n"));
        QCOMPARE(FService.ItemLabel(kItem), kItem);

        // The next start: read from the keyring.
        Recorder view;
        Updater next(f.env, view);
        next.Load(ReadSettings(kSettingsFile));
        QVERIFY(next.PasswordWaiting(0));
        QTRY_VERIFY_WITH_TIMEOUT(!next.PasswordWaiting(0), 20000);
        QVERIFY(next.settings().Password == kPassword);

        // And out: in the file, read back, then the item goes.
        accepted = next.settings();
        accepted.PasswordStore.clear();
        next.Accept(accepted);
        next.Save();
        QTRY_VERIFY_WITH_TIMEOUT(view.lines.contains(u"password in file"_s), 20000);
        QCOMPARE(FService.ItemCount(kItem), 0);
        const Settings disk = ReadSettings(kSettingsFile);
        QVERIFY(!disk.PasswordInKeyring());
        QVERIFY(DecodePassword(disk.Password, f.env.passphrase) == kPassword);
        QVERIFY(!Leaks(f.view) && !Leaks(view));
    }

    // A locked keyring takes nothing: the password stays in the file,
    // untouched, and the list says why.
    void lockedLeavesItInTheFile()
    {
        LoopbackServer server;
        UpdaterFixture f(server);
        f.settings.Password = kPassword;
        f.env.useKeyring = true;
        f.open();
        const QByteArray before = f.readFile();
        QVERIFY(FService.Lock());

        Settings accepted = f.updater->settings();
        accepted.PasswordStore = HostSettings::kPasswordInKeyring;
        f.updater->Accept(accepted);
        f.updater->Save();
        QTRY_VERIFY_WITH_TIMEOUT(f.view.lines.contains(u"password left in file: keyring locked"_s), 20000);
        QCOMPARE(f.readFile(), before);
        QVERIFY(f.updater->settings().Password == kPassword);
        QVERIFY(!f.updater->settings().PasswordInKeyring());
        QVERIFY(FService.Unlock());
        QCOMPARE(FService.ItemCount(kItem), 0);
        QVERIFY(!Leaks(f.view));
    }

    // Locked at start: the list says so, checking waits, and goes on by
    // itself once the keyring opens: no tick, no Start.
    void lockedAtStartThenOpened()
    {
        LoopbackServer server;
        server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
        server.SetReply("/nic/update", LoopbackServer::Http(200, "good 11.1.2.3"));
        Keyring keyring;
        std::optional<KeyringResult> stored;
        keyring.Store("host.example.org", kPassword, [&](KeyringResult r) { stored = r; });
        QTRY_VERIFY_WITH_TIMEOUT(stored.has_value(), 20000);
        QCOMPARE(*stored, KeyringResult::Done);

        UpdaterFixture f(server);
        f.settings.Password.clear();
        f.settings.PasswordStore = HostSettings::kPasswordInKeyring;
        f.env.useKeyring = true;
        QVERIFY(FService.Lock());
        f.open();
        QTRY_COMPARE_WITH_TIMEOUT(f.view.lines, QStringList{u"waiting for the keyring"_s}, 20000);
        QVERIFY(f.updater->PasswordWaiting(0));

        f.updater->Start();
        QCOMPARE(f.view.lines.value(1), u"start (host.example.org)"_s);
        QTRY_COMPARE_WITH_TIMEOUT(f.view.lines.value(2), u"waiting for the keyring"_s, 20000);
        QTest::qWait(300);
        QCOMPARE(server.Requests().size(), 0);

        QVERIFY(FService.Unlock());
        QTRY_COMPARE_WITH_TIMEOUT(f.updater->settings().LastIP, std::string("11.1.2.3"), 20000);
        QVERIFY(Sent(server, Credentials("user", kPassword)));
        // Never fallen back to the file.
        QVERIFY(f.Stored().Password.empty());
        QVERIFY(f.Stored().PasswordInKeyring());
        QVERIFY(!Leaks(f.view));
    }

    // A new password typed while the keyring is locked: used at once, never
    // written to the file, and stored over the old one once the keyring opens.
    void typedWhileLocked()
    {
        LoopbackServer server;
        Keyring keyring;
        std::optional<KeyringResult> stored;
        keyring.Store("host.example.org", kPassword, [&](KeyringResult r) { stored = r; });
        QTRY_VERIFY_WITH_TIMEOUT(stored.has_value(), 20000);
        UpdaterFixture f(server);
        f.settings.Password.clear();
        f.settings.PasswordStore = HostSettings::kPasswordInKeyring;
        f.env.useKeyring = true;
        QVERIFY(FService.Lock());
        f.open();
        QTRY_VERIFY_WITH_TIMEOUT(f.view.lines.contains(u"waiting for the keyring"_s), 20000);

        const std::string typed = "Up-typed-0b7e55";
        Settings accepted = f.updater->settings();
        accepted.Password = typed;
        f.updater->Accept(accepted);
        f.updater->Save();
        QVERIFY(!f.updater->PasswordWaiting(0));
        QVERIFY(f.updater->settings().Password == typed);
        QTRY_VERIFY_WITH_TIMEOUT(f.view.lines.contains(u"password waits for the keyring: keyring locked"_s), 20000);
        QVERIFY(f.Stored().Password.empty());

        QVERIFY(FService.Unlock());
        // Stored by itself once the keyring opened.
        const auto inKeyring = [&keyring] {
            std::optional<std::string> now;
            keyring.Read("host.example.org", [&now](KeyringResult, const std::string& p) { now = p; });
            return QTest::qWaitFor([&now] { return now.has_value(); }, 5000) ? *now : std::string();
        };
        QTRY_VERIFY_WITH_TIMEOUT(inKeyring() == typed, 20000);
        QVERIFY(f.updater->settings().Password == typed);
        QVERIFY(f.Stored().Password.empty());
        QVERIFY(!f.view.lines.join(u'\n').contains(QString::fromStdString(typed)));
    }

    // Two names, the second's password in a locked keyring: the first's
    // update goes out as always, the second's waits for the keyring alone.
    void onlyTheWaitingNameWaits()
    {
        LoopbackServer server;
        server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
        server.SetReply("/nic/update", LoopbackServer::Http(200, "good 11.1.2.3"));
        Keyring keyring;
        std::optional<KeyringResult> stored;
        keyring.Store("second.example.net", kPassword, [&](KeyringResult r) { stored = r; });
        QTRY_VERIFY_WITH_TIMEOUT(stored.has_value(), 20000);
        UpdaterFixture f(server);
        HostSettings second;
        second.Address = "second.example.net";
        second.UserName = "other";
        second.LastIP = "11.0.0.1";
        second.PasswordStore = HostSettings::kPasswordInKeyring;
        f.settings.MoreHosts = {second};
        f.env.useKeyring = true;
        QVERIFY(FService.Lock());
        f.open();
        QTRY_VERIFY_WITH_TIMEOUT(f.view.lines.contains(u"second.example.net: waiting for the keyring"_s), 20000);

        f.updater->Start();
        QTRY_COMPARE_WITH_TIMEOUT(f.updater->Host(0).LastIP, std::string("11.1.2.3"), 20000);
        QVERIFY(Sent(server, Credentials("user", "pa55word")));
        QCOMPARE(CountRequests(server, "GET /nic/update"), 1);
        QCOMPARE(f.updater->Host(1).LastIP, std::string("11.0.0.1"));

        QVERIFY(FService.Unlock());
        QTRY_COMPARE_WITH_TIMEOUT(f.updater->Host(1).LastIP, std::string("11.1.2.3"), 20000);
        QVERIFY(Sent(server, Credentials("other", kPassword)));
        QVERIFY(f.Stored().MoreHosts.at(0).Password.empty());
        QVERIFY(!Leaks(f.view));
    }

    // A name kept in the keyring renamed: its item takes the new name, read
    // back before the old one goes.
    void renamedTakesItsItem()
    {
        LoopbackServer server;
        UpdaterFixture f(server);
        f.settings.Password = kPassword;
        f.env.useKeyring = true;
        f.open();
        Settings accepted = f.updater->settings();
        accepted.PasswordStore = HostSettings::kPasswordInKeyring;
        f.updater->Accept(accepted);
        QTRY_VERIFY_WITH_TIMEOUT(f.view.lines.contains(u"password in keyring"_s), 20000);
        QCOMPARE(FService.ItemCount(kItem), 1);

        accepted = f.updater->settings();
        accepted.Address = "renamed.example.org";
        f.updater->Accept(accepted);
        f.updater->Save();
        QTRY_COMPARE_WITH_TIMEOUT(FService.ItemCount(kItem), 0, 20000);
        QCOMPARE(FService.ItemLabel(u"Nuvari: renamed.example.org"_s), u"Nuvari: renamed.example.org"_s);
        QVERIFY(f.Stored().PasswordInKeyring());
        QVERIFY(f.Stored().Password.empty());

        // The next start finds it under the new name.
        Recorder view;
        Updater next(f.env, view);
        next.Load(ReadSettings(kSettingsFile));
        QTRY_VERIFY_WITH_TIMEOUT(!next.PasswordWaiting(0), 20000);
        QVERIFY(next.settings().Password == kPassword);
        Keyring keyring;
        std::optional<KeyringResult> removed;
        keyring.Remove("renamed.example.org", [&](KeyringResult r) { removed = r; });
        QTRY_VERIFY_WITH_TIMEOUT(removed.has_value(), 20000);
    }

    // A removed name's item leaves the keyring with it; a kept name's stays.
    void removedNameTakesItsItem()
    {
        LoopbackServer server;
        Keyring keyring;
        int stored = 0;
        for (const char* name : {"second.example.net", "third.example.net"})
            keyring.Store(name, kPassword, [&](KeyringResult r) { stored += r == KeyringResult::Done; });
        QTRY_COMPARE_WITH_TIMEOUT(stored, 2, 20000);
        UpdaterFixture f(server);
        HostSettings second;
        second.Address = "second.example.net";
        second.UserName = "other";
        second.PasswordStore = HostSettings::kPasswordInKeyring;
        HostSettings third = second;
        third.Address = "third.example.net";
        f.settings.MoreHosts = {second, third};
        f.env.useKeyring = true;
        f.open();
        QTRY_VERIFY_WITH_TIMEOUT(!f.updater->PasswordWaiting(1) && !f.updater->PasswordWaiting(2), 20000);

        HostEdit kept{2, "third.example.net", "other", f.updater->Host(2).Password, true};
        f.updater->Accept(f.updater->settings(), {kept});
        f.updater->Save();
        QTRY_COMPARE_WITH_TIMEOUT(FService.ItemCount(u"Nuvari: second.example.net"_s), 0, 20000);
        QCOMPARE(FService.ItemCount(u"Nuvari: third.example.net"_s), 1);
        QCOMPARE(f.Stored().MoreHosts.size(), std::size_t(1));
        QVERIFY(f.Stored().MoreHosts.at(0).PasswordInKeyring());
        std::optional<KeyringResult> removed;
        keyring.Remove("third.example.net", [&](KeyringResult r) { removed = r; });
        QTRY_VERIFY_WITH_TIMEOUT(removed.has_value(), 20000);
    }

    // A one-name file that never knew the keyring is not changed by a load and a save.
    void fileWithoutTheKeyUnchanged()
    {
        LoopbackServer server;
        UpdaterFixture f(server);
        f.env.useKeyring = true;
        f.open();
        const QByteArray before = f.readFile();
        f.updater->Accept(f.updater->settings());
        f.updater->Save();
        QCOMPARE(f.readFile(), before);
        QVERIFY(!before.contains("passwordstore"));
    }

    // Last: the service goes away; a move in is refused and the file keeps it.
    void serviceGone()
    {
        LoopbackServer server;
        UpdaterFixture f(server);
        f.settings.Password = kPassword;
        f.env.useKeyring = true;
        f.open();
        FService.StopKeyring();
        QVERIFY(!f.updater->KeyringThere());
        const QByteArray before = f.readFile();
        Settings accepted = f.updater->settings();
        accepted.PasswordStore = HostSettings::kPasswordInKeyring;
        f.updater->Accept(accepted);
        f.updater->Save();
        QTRY_VERIFY_WITH_TIMEOUT(f.view.lines.contains(u"password left in file: no keyring"_s), 20000);
        QCOMPARE(f.readFile(), before);
        QVERIFY(FService.StartKeyring());
    }

private:
    PrivateSecretService FService;
};

QTEST_GUILESS_MAIN(TestKeyringUpdater)
#include "test_keyring_updater.moc"
