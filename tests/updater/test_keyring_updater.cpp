// Passwords in the desktop's keyring, without a window: a real Updater in a
// temporary folder against a real gnome-keyring-daemon on a private session
// bus and a loopback update server. Passwords are compared with QVERIFY, never
// QCOMPARE, and the lines are searched for them, so none is ever printed.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>

#include <qt6keychain/keychain.h>

#include "hanging_secret_service.h"
#include "secret_service.h"
#include "settings/keyring.h"
#include "updater_fixture.h"

using namespace Qt::StringLiterals;

namespace {

const QByteArray kIPPage = "<html><body>Current IP Address: 11.1.2.3</body></html>";
const std::string kPassword = "Up-kept-9d41c7";
const std::string kOther = "Up-other-52e8aa";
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

bool Leaks(const Recorder& view)
{
    const QString lines = view.lines.join(u'\n');
    return lines.contains(QString::fromStdString(kPassword)) || lines.contains(QString::fromStdString(kOther));
}

// An item as an earlier run left it, under an id its section names.
void StoreItem(const std::string& id, const std::string& host, const std::string& password)
{
    Keyring keyring;
    std::optional<KeyringResult> stored;
    keyring.Store({id, host}, password, [&](KeyringResult r) { stored = r; });
    QTRY_VERIFY_WITH_TIMEOUT(stored.has_value(), 20000);
    QCOMPARE(*stored, KeyringResult::Done);
}

// A further name with its password in the file.
HostSettings FileName(const std::string& address, const std::string& password)
{
    HostSettings h;
    h.Address = address;
    h.UserName = "other";
    h.Password = password;
    return h;
}

// A further name whose password an earlier run put in the keyring.
HostSettings KeptName(const std::string& address, const std::string& id = {})
{
    HostSettings h;
    h.Address = address;
    h.UserName = "other";
    h.LastIP = "11.0.0.1";
    h.PasswordStore = HostSettings::kPasswordInKeyring;
    h.PasswordId = id;
    return h;
}

// Ticked in the options and okay: in the keyring, the file naming its item.
void MoveIn(Updater& updater, Recorder& view, const QString& line = u"password in keyring"_s, int lines = 1)
{
    Settings accepted = updater.settings();
    accepted.PasswordStore = HostSettings::kPasswordInKeyring;
    std::vector<HostEdit> more;
    for (std::size_t i = 1; i < updater.HostCount(); ++i)
        more.push_back({i, updater.Host(i).Address, updater.Host(i).UserName, updater.Host(i).Password, true});
    updater.Accept(accepted, more);
    updater.Save();
    QTRY_COMPARE_WITH_TIMEOUT(view.lines.count(line), lines, 20000);
}

// A one-name folder whose password the options moved into the keyring.
void OpenMovedIn(UpdaterFixture& f, const std::string& password)
{
    f.settings.Password = password;
    f.env.useKeyring = true;
    f.open();
    MoveIn(*f.updater, f.view);
}

// The next start in the working folder: every password read.
std::unique_ptr<Updater> Restart(const UpdaterEnv& env, Recorder& view)
{
    auto next = std::make_unique<Updater>(env, view);
    next->Load(ReadSettings(kSettingsFile));
    const auto read = [&next] {
        for (std::size_t i = 0; i < next->HostCount(); ++i)
            if (next->PasswordWaiting(i))
                return false;
        return true;
    };
    if (!QTest::qWaitFor(read, 20000))
        qWarning("a password was not read");
    return next;
}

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
        FService.RemoveAll();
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
        StoreItem("id-main", "host.example.org", kPassword);

        UpdaterFixture f(server);
        f.settings.Password.clear();
        f.settings.PasswordStore = HostSettings::kPasswordInKeyring;
        f.settings.PasswordId = "id-main";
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
        StoreItem("id-main", "host.example.org", kPassword);
        Keyring keyring;
        UpdaterFixture f(server);
        f.settings.Password.clear();
        f.settings.PasswordStore = HostSettings::kPasswordInKeyring;
        f.settings.PasswordId = "id-main";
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
            keyring.Read({"id-main", "host.example.org"}, [&now](KeyringResult, const std::string& p) { now = p; });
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
        StoreItem("id-second", "second.example.net", kPassword);
        UpdaterFixture f(server);
        HostSettings second = KeptName("second.example.net", "id-second");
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
    }

    // A removed name's item leaves the keyring with it; a kept name's stays.
    void removedNameTakesItsItem()
    {
        LoopbackServer server;
        StoreItem("id-second", "second.example.net", kPassword);
        StoreItem("id-third", "third.example.net", kPassword);
        UpdaterFixture f(server);
        HostSettings second = KeptName("second.example.net", "id-second");
        HostSettings third = second;
        third.Address = "third.example.net";
        third.PasswordId = "id-third";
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

    // Two settings folders with the same host name: two items, each
    // folder's next start reads its own password.
    void twoFoldersKeepTwoPasswords()
    {
        LoopbackServer server;
        UpdaterFixture a(server);
        OpenMovedIn(a, kPassword);
        UpdaterFixture b(server);
        OpenMovedIn(b, kOther);
        QCOMPARE(FService.ItemCount(kItem), 2);

        QVERIFY(QDir::setCurrent(a.folder()));
        Recorder viewA;
        const auto nextA = Restart(a.env, viewA);
        QVERIFY(nextA->settings().Password == kPassword);
        QVERIFY(QDir::setCurrent(b.folder()));
        Recorder viewB;
        const auto nextB = Restart(b.env, viewB);
        QVERIFY(nextB->settings().Password == kOther);
        QVERIFY(!Leaks(a.view) && !Leaks(b.view) && !Leaks(viewA) && !Leaks(viewB));
    }

    // [main] and [host2] with the same host name: two items; taking one out
    // of the keyring leaves the other's.
    void sameHostTwiceInOneFile()
    {
        LoopbackServer server;
        UpdaterFixture f(server);
        f.settings.Password = kPassword;
        HostSettings second = FileName("host.example.org", kOther);
        f.settings.MoreHosts = {second};
        f.env.useKeyring = true;
        f.open();
        MoveIn(*f.updater, f.view, u"host.example.org: password in keyring"_s, 2);
        QCOMPARE(FService.ItemCount(kItem), 2);

        Recorder view;
        const auto next = Restart(f.env, view);
        QVERIFY(next->Host(0).Password == kPassword);
        QVERIFY(next->Host(1).Password == kOther);

        // The second back into the file.
        HostEdit out{1, "host.example.org", "other", kOther, false};
        next->Accept(next->settings(), {out});
        next->Save();
        QTRY_VERIFY_WITH_TIMEOUT(view.lines.contains(u"host.example.org: password in file"_s), 20000);
        QCOMPARE(FService.ItemCount(kItem), 1);
        Recorder again;
        const auto last = Restart(f.env, again);
        QVERIFY(last->Host(0).Password == kPassword);
        QVERIFY(last->Host(1).Password == kOther);
        QVERIFY(!Leaks(f.view) && !Leaks(view) && !Leaks(again));
    }

    // A name removed in one folder takes its own item, never another
    // folder's of the same host name.
    void removedInOneFolderLeavesTheOther()
    {
        LoopbackServer server;
        UpdaterFixture a(server);
        HostSettings second = FileName("second.example.net", kPassword);
        a.settings.MoreHosts = {second};
        a.env.useKeyring = true;
        a.open();
        Settings accepted = a.updater->settings();
        a.updater->Accept(accepted, {{1, "second.example.net", "other", kPassword, true}});
        a.updater->Save();
        QTRY_VERIFY_WITH_TIMEOUT(a.view.lines.contains(u"second.example.net: password in keyring"_s), 20000);
        UpdaterFixture b(server);
        b.settings.Address = "second.example.net";
        OpenMovedIn(b, kOther);
        const QString label = u"Nuvari: second.example.net"_s;
        const int before = FService.ItemCount(label);

        QVERIFY(QDir::setCurrent(a.folder()));
        a.updater->Accept(a.updater->settings(), {});
        a.updater->Save();
        QTRY_VERIFY_WITH_TIMEOUT(FService.ItemCount(label) != before, 20000);
        QVERIFY(QDir::setCurrent(b.folder()));
        Recorder view;
        const auto next = Restart(b.env, view);
        QVERIFY(next->settings().Password == kOther);
        QCOMPARE(FService.ItemCount(label), 1);
    }

    // Renamed while the keyring is locked, and the program ends before it
    // opens: the next start still finds the password, and the item takes
    // the new name.
    void renamedWhileLockedSurvivesTheExit()
    {
        LoopbackServer server;
        UpdaterFixture f(server);
        OpenMovedIn(f, kPassword);
        f.updater.reset();
        QVERIFY(FService.Lock());
        {
            Recorder view;
            Updater locked(f.env, view);
            locked.Load(ReadSettings(kSettingsFile));
            QTRY_VERIFY_WITH_TIMEOUT(view.lines.contains(u"waiting for the keyring"_s), 20000);
            Settings accepted = locked.settings();
            accepted.Address = "renamed.example.org";
            locked.Accept(accepted);
            locked.Save();
            locked.Close();
        }
        QVERIFY(FService.Unlock());
        QCOMPARE(f.Stored().Address, std::string("renamed.example.org"));
        Recorder view;
        const auto next = Restart(f.env, view);
        QVERIFY(next->settings().Password == kPassword);
        QTRY_COMPARE_WITH_TIMEOUT(FService.ItemCount(u"Nuvari: renamed.example.org"_s), 1, 20000);
        QCOMPARE(FService.ItemCount(kItem), 0);
        QVERIFY(!Leaks(view));
    }

    // What the keyring holds is sent as it is or not at all: an item that
    // would change on its way (a NUL, a character beyond Latin-1, a byte
    // that is no UTF-8) is refused with a line, and that name sends nothing.
    void unusableItemRefused_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("nul") << QByteArray("ab\0cd", 5);
        QTest::newRow("euro") << QByteArray("\xe2\x82\xacuro");
        QTest::newRow("not utf-8") << QByteArray("ab\xff!cd");
    }
    void unusableItemRefused()
    {
        QFETCH(QByteArray, stored);
        LoopbackServer server;
        server.SetReply("/ip", LoopbackServer::Http(200, kIPPage));
        server.SetReply("/nic/update", LoopbackServer::Http(200, "good 11.1.2.3"));
        // As an earlier version found it: by its label, QtKeychain's "server".
        QVERIFY(FService.PutItem(
            u"Nuvari: second.example.net"_s,
            {{u"server"_s, u"Nuvari: second.example.net"_s}, {u"user"_s, QString()}, {u"type"_s, u"plaintext"_s}},
            stored));
        UpdaterFixture f(server);
        HostSettings second = KeptName("second.example.net");
        f.settings.MoreHosts = {second};
        f.env.useKeyring = true;
        f.open();
        const QString refused = u"second.example.net: password in keyring cannot be sent as it is"_s;
        QTRY_VERIFY_WITH_TIMEOUT(f.view.lines.contains(refused) || !f.updater->PasswordWaiting(1), 20000);

        QVERIFY(f.HandsOverAfter([&] { f.updater->Start(); }));
        QVERIFY(f.view.lines.contains(refused));
        QCOMPARE(CountRequests(server, "GET /nic/update"), 1);
        QVERIFY(Sent(server, Credentials("user", "pa55word")));
        QCOMPARE(f.updater->Host(1).LastIP, std::string("11.0.0.1"));
        QCOMPARE(f.view.lines.count(refused), 1);
    }

    // An item stored by a version that found it by the host name alone is
    // read once, moved to an item of its own, and the file names that one.
    void itemOfTheAddressMovesToItsOwn()
    {
        {
            QKeychain::WritePasswordJob job(kItem);
            job.setAutoDelete(false);
            job.setInsecureFallback(false);
            job.setKey(QString());
            job.setTextData(QString::fromStdString(kPassword));
            QEventLoop loop;
            connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
            job.start();
            loop.exec();
            QCOMPARE(job.error(), QKeychain::NoError);
        }
        const QMap<QString, QString> byLabel{{u"server"_s, kItem}};
        QCOMPARE(FService.CountOf(byLabel), 1);
        LoopbackServer server;
        UpdaterFixture f(server);
        f.settings.Password.clear();
        f.settings.PasswordStore = HostSettings::kPasswordInKeyring;
        f.env.useKeyring = true;
        f.open();
        QTRY_VERIFY_WITH_TIMEOUT(!f.updater->PasswordWaiting(0), 20000);
        QVERIFY(f.updater->settings().Password == kPassword);
        QTRY_VERIFY_WITH_TIMEOUT(!f.Stored().PasswordId.empty(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(FService.CountOf(byLabel), 0, 20000);
        QCOMPARE(FService.ItemCount(kItem), 1);
        QVERIFY(f.Stored().PasswordInKeyring());
        QVERIFY(f.Stored().Password.empty());

        Recorder view;
        const auto next = Restart(f.env, view);
        QVERIFY(next->settings().Password == kPassword);
        QVERIFY(!Leaks(f.view) && !Leaks(view));
    }

    // A name removed while the keyring is locked: the list says its item
    // waits, and it goes once the keyring opens.
    void removedWhileLockedGoesOnUnlock()
    {
        LoopbackServer server;
        StoreItem("id-second", "second.example.net", kPassword);
        UpdaterFixture f(server);
        HostSettings second = KeptName("second.example.net", "id-second");
        f.settings.MoreHosts = {second};
        f.env.useKeyring = true;
        f.open();
        QTRY_VERIFY_WITH_TIMEOUT(!f.updater->PasswordWaiting(1), 20000);
        QVERIFY(FService.Lock());

        f.updater->Accept(f.updater->settings(), {});
        f.updater->Save();
        QTRY_VERIFY_WITH_TIMEOUT(f.view.lines.contains(
                                     u"second.example.net: removal waits for the keyring: keyring locked"_s),
                                 20000);
        QVERIFY(FService.Unlock());
        QTRY_VERIFY_WITH_TIMEOUT(f.view.lines.contains(u"second.example.net: password removed from keyring"_s), 20000);
        QCOMPARE(FService.ItemCount(u"Nuvari: second.example.net"_s), 0);
    }

    // A Secret Service that takes calls and never answers: the start and
    // the ticks go on at once, the names wait, nothing is sent.
    void hangingServiceBlocksNothing()
    {
        LoopbackServer server;
        FService.StopKeyring();
        auto hanging = std::make_unique<HangingSecretService>(FService.address());
        QVERIFY(hanging->Start());
        UpdaterFixture f(server);
        f.settings.Password.clear();
        f.settings.PasswordStore = HostSettings::kPasswordInKeyring;
        f.settings.PasswordId = "id-main";
        HostSettings second = KeptName("second.example.net", "id-second");
        f.settings.MoreHosts = {second, second};
        f.env.useKeyring = true;

        // Each would hold the loop for as long as the service is waited for.
        QElapsedTimer held;
        held.start();
        f.open();
        f.Tick();
        QVERIFY2(held.elapsed() < 2500, "the start waited on the keyring");
        int turns = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&turns] { ++turns; });
        timer.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(hanging->asked() >= 3 && turns >= 10, 20000);
        held.restart();
        f.Tick();
        QVERIFY2(held.elapsed() < 2500, "a tick waited on the keyring");
        for (std::size_t i = 0; i < 3; ++i)
            QVERIFY(f.updater->PasswordWaiting(i));
        QCOMPARE(server.Requests().size(), 0);
        f.updater.reset();
        hanging.reset();
        QVERIFY(FService.StartKeyring());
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
