// The options view's "Keep password in keyring", per name, against a real
// gnome-keyring-daemon on a private session bus: ticked and accepted, the
// password goes into the keyring and out of nuvari.ini; unticked, back. No
// Secret Service: the view says so and shows no tick. Passwords are never
// compared with QCOMPARE, so a failure never prints one.

#include <algorithm>

#include <QElapsedTimer>
#include <QTest>

#include "hanging_secret_service.h"
#include "secret_service.h"
#include "support/window_fixture.h"

using namespace Qt::StringLiterals;

namespace {

const std::string kPassword = "Win-kept-5e20aa";
const QString kItem = u"Nuvari: host.example.org"_s;

bool Listed(TfrmMain& w, const std::string& line)
{
    const auto& m = Probe(w).FMessages();
    return std::any_of(m.begin(), m.end(), [&](const std::string& s) { return s.ends_with(" " + line); });
}

bool Leaks(TfrmMain& w)
{
    const auto& m = Probe(w).FMessages();
    return std::any_of(m.begin(), m.end(), [](const std::string& s) { return s.find(kPassword) != s.npos; });
}

}   // namespace

class TestKeyringWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (!FService.StartBus() || !FService.StartKeyring())
            QSKIP(qPrintable(FService.why()));
    }

    void tickMovesInAndOut()
    {
        WindowFixture f;
        f.env.useKeyring = true;
        Settings s = WindowFixture::completeSettings();
        s.Password = kPassword;
        TfrmMain& w = f.openComplete(true, s);

        Click(Label(w, "lblOptions"));
        QCOMPARE(Label(w, "lblKeyring")->caption(), u"Keep password in keyring"_s);
        QVERIFY(!Image(w, "imgKeyBox")->isHidden());
        QVERIFY(Image(w, "imgKeyTick")->isHidden());
        Click(Image(w, "imgKeyBox"));
        QVERIFY(!Image(w, "imgKeyTick")->isHidden());
        Click(Label(w, "lblOK"));
        QTRY_VERIFY_WITH_TIMEOUT(Listed(w, "password in keyring"), 20000);
        Settings disk = ReadSettings(kSettingsFile);
        QVERIFY(disk.PasswordInKeyring());
        QVERIFY(disk.Password.empty());
        QCOMPARE(FService.ItemLabel(kItem), kItem);

        // The view shows where it is; unticked, it comes back to the file.
        Click(Label(w, "lblOptions"));
        QVERIFY(!Image(w, "imgKeyTick")->isHidden());
        Click(Image(w, "imgKeyTick"));
        Click(Label(w, "lblOK"));
        QTRY_VERIFY_WITH_TIMEOUT(Listed(w, "password in file"), 20000);
        disk = ReadSettings(kSettingsFile);
        QVERIFY(!disk.PasswordInKeyring());
        QVERIFY(DecodePassword(disk.Password, f.env.passphrase) == kPassword);
        QCOMPARE(FService.ItemCount(kItem), 0);
        QVERIFY(!Leaks(w));
    }

    // Locked at start: the settings count as complete, the list says why the
    // name waits, and the file never gets the password.
    void lockedAtStart()
    {
        WindowFixture f;
        f.env.useKeyring = true;
        Settings s = WindowFixture::completeSettings();
        s.Password = kPassword;
        TfrmMain& first = f.openComplete(true, s);
        Click(Label(first, "lblOptions"));
        Click(Image(first, "imgKeyBox"));
        Click(Label(first, "lblOK"));
        QTRY_VERIFY_WITH_TIMEOUT(Listed(first, "password in keyring"), 20000);
        f.destroy();

        QVERIFY(FService.Lock());
        TfrmMain& w = f.create();
        QVERIFY(!Probe(w).FOptionsShown());
        QTRY_VERIFY_WITH_TIMEOUT(Listed(w, "waiting for the keyring"), 20000);
        Click(Label(w, "lblOptions"));
        QVERIFY(!Image(w, "imgKeyTick")->isHidden());
        Click(Label(w, "lblOK"));   // nothing typed: nothing moves
        QVERIFY(FService.Unlock());
        QTRY_VERIFY_WITH_TIMEOUT(Probe(w).FPassword() == kPassword, 20000);
        f.destroy();
        QVERIFY(ReadSettings(kSettingsFile).Password.empty());
        QVERIFY(ReadSettings(kSettingsFile).PasswordInKeyring());
    }

    // A Secret Service that takes calls and never answers: the window opens,
    // and the options view opens and closes, each at once; the name waits.
    void hangingService()
    {
        FService.StopKeyring();
        auto hanging = std::make_unique<HangingSecretService>(FService.address());
        QVERIFY(hanging->Start());
        {
            WindowFixture f;
            f.env.useKeyring = true;
            Settings s = WindowFixture::completeSettings();
            s.Password.clear();
            s.PasswordStore = HostSettings::kPasswordInKeyring;
            s.PasswordId = "id-window";
            // Each step would hold the window for as long as the service is waited for.
            QElapsedTimer held;
            held.start();
            TfrmMain& w = f.openComplete(true, s);
            QVERIFY2(held.elapsed() < 2500, "the window waited on the keyring as it opened");
            QTRY_VERIFY_WITH_TIMEOUT(hanging->asked() > 0, 20000);
            held.restart();
            Click(Label(w, "lblOptions"));
            QCOMPARE(Label(w, "lblKeyring")->caption(), u"Keep password in keyring"_s);
            Click(Label(w, "lblOK"));
            QVERIFY2(held.elapsed() < 2500, "the options view waited on the keyring");
            QVERIFY(!Probe(w).FOptionsShown());
            QVERIFY(Probe(w).FPassword().empty());
        }
        hanging.reset();
        QVERIFY(FService.StartKeyring());
    }

    // Last: no Secret Service at all.
    void noService()
    {
        FService.StopKeyring();
        WindowFixture f;
        f.env.useKeyring = true;
        TfrmMain& w = f.openComplete();
        Click(Label(w, "lblOptions"));
        QCOMPARE(Label(w, "lblKeyring")->caption(), u"no keyring"_s);
        QVERIFY(!Label(w, "lblKeyring")->isHidden());
        QVERIFY(Image(w, "imgKeyBox")->isHidden());
        QVERIFY(Image(w, "imgKeyTick")->isHidden());
        const QByteArray before = f.readFile(u"nuvari.ini"_s);
        Click(Label(w, "lblOK"));
        QCOMPARE(f.readFile(u"nuvari.ini"_s), before);
    }

private:
    PrivateSecretService FService;
};

QTEST_MAIN(TestKeyringWindow)
#include "test_keyring_window.moc"
