#include <optional>
#include <string>
#include <utility>

#include <QSignalSpy>
#include <QTest>

#include "secret_service.h"
#include "settings/keyring.h"

// Against a real gnome-keyring-daemon on a private session bus: storing,
// reading and removing a name's password in an open collection, a locked
// collection answered without a prompt and opened later, and the service
// going away. Passwords are compared with QVERIFY, never QCOMPARE, so a
// failure never prints one.

namespace {

const std::string kFirst = "Kr-first-3c9e1f";
const std::string kSecond = "Kr-second-77ab02";

KeyringResult StoreNow(Keyring& keyring, const std::string& host, const std::string& password)
{
    std::optional<KeyringResult> result;
    keyring.Store(host, password, [&](KeyringResult r) { result = r; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 30000))
        return KeyringResult::Failed;
    return *result;
}

std::pair<KeyringResult, std::string> ReadNow(Keyring& keyring, const std::string& host)
{
    std::optional<std::pair<KeyringResult, std::string>> result;
    keyring.Read(host, [&](KeyringResult r, const std::string& p) { result.emplace(r, p); });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 30000))
        return {KeyringResult::Failed, {}};
    return *result;
}

KeyringResult RemoveNow(Keyring& keyring, const std::string& host)
{
    std::optional<KeyringResult> result;
    keyring.Remove(host, [&](KeyringResult r) { result = r; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 30000))
        return KeyringResult::Failed;
    return *result;
}

}   // namespace

class TestKeyring : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (!FService.StartBus() || !FService.StartKeyring())
            QSKIP(qPrintable(FService.why()));
    }

    void storeReadRemove()
    {
        Keyring keyring;
        QCOMPARE(keyring.State(), KeyringResult::Done);
        QCOMPARE(StoreNow(keyring, "a.example.org", kFirst), KeyringResult::Done);
        QCOMPARE(StoreNow(keyring, "b.example.net", kSecond), KeyringResult::Done);
        // What the keyring's own window shows the user.
        QCOMPARE(FService.ItemLabel(QStringLiteral("Nuvari: a.example.org")), QStringLiteral("Nuvari: a.example.org"));
        QCOMPARE(FService.ItemLabel(QStringLiteral("Nuvari: b.example.net")), QStringLiteral("Nuvari: b.example.net"));

        const auto [readA, passA] = ReadNow(keyring, "a.example.org");
        QCOMPARE(readA, KeyringResult::Done);
        QVERIFY(passA == kFirst);
        const auto [readB, passB] = ReadNow(keyring, "b.example.net");
        QCOMPARE(readB, KeyringResult::Done);
        QVERIFY(passB == kSecond);

        // Stored again: one item, the new password.
        QCOMPARE(StoreNow(keyring, "a.example.org", kSecond), KeyringResult::Done);
        QCOMPARE(FService.ItemCount(QStringLiteral("Nuvari: a.example.org")), 1);
        QVERIFY(ReadNow(keyring, "a.example.org").second == kSecond);

        QCOMPARE(RemoveNow(keyring, "a.example.org"), KeyringResult::Done);
        QCOMPARE(FService.ItemCount(QStringLiteral("Nuvari: a.example.org")), 0);
        QCOMPARE(ReadNow(keyring, "a.example.org").first, KeyringResult::NotFound);
        // The other name's item is its own.
        QVERIFY(ReadNow(keyring, "b.example.net").second == kSecond);
        QCOMPARE(RemoveNow(keyring, "b.example.net"), KeyringResult::Done);
    }

    // Passwords are 8-bit text: every byte beyond ASCII comes back as it was.
    void latin1Password()
    {
        Keyring keyring;
        const std::string password = "Kr-\xe9\xfc\xa7-\xff";
        QCOMPARE(StoreNow(keyring, "c.example.org", password), KeyringResult::Done);
        QVERIFY(ReadNow(keyring, "c.example.org").second == password);
        QCOMPARE(RemoveNow(keyring, "c.example.org"), KeyringResult::Done);
    }

    // A collection locked at login waits for the user: no prompt, no item
    // made, and the unlock is told by the bus.
    void lockedThenOpened()
    {
        Keyring keyring;
        QCOMPARE(StoreNow(keyring, "d.example.org", kFirst), KeyringResult::Done);
        QVERIFY(FService.Lock());
        QCOMPARE(keyring.State(), KeyringResult::Locked);
        QCOMPARE(ReadNow(keyring, "d.example.org").first, KeyringResult::Locked);
        QCOMPARE(StoreNow(keyring, "e.example.org", kSecond), KeyringResult::Locked);
        QCOMPARE(RemoveNow(keyring, "d.example.org"), KeyringResult::Locked);

        keyring.Watch(true);
        QSignalSpy changed(&keyring, &Keyring::Changed);
        QVERIFY(FService.Unlock());
        QVERIFY(changed.wait(20000) || changed.count() > 0);
        QCOMPARE(keyring.State(), KeyringResult::Done);
        const auto [read, password] = ReadNow(keyring, "d.example.org");
        QCOMPARE(read, KeyringResult::Done);
        QVERIFY(password == kFirst);
        QCOMPARE(FService.ItemCount(QStringLiteral("Nuvari: e.example.org")), 0);
        keyring.Watch(false);
        QCOMPARE(RemoveNow(keyring, "d.example.org"), KeyringResult::Done);
    }

    // Last: the service goes away for good.
    void serviceGoesAway()
    {
        Keyring keyring;
        keyring.Watch(true);
        QSignalSpy changed(&keyring, &Keyring::Changed);
        FService.StopKeyring();
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() > 0, 20000);
        QCOMPARE(keyring.State(), KeyringResult::NoService);
        QCOMPARE(ReadNow(keyring, "a.example.org").first, KeyringResult::NoService);
        QCOMPARE(StoreNow(keyring, "a.example.org", kFirst), KeyringResult::NoService);
        QCOMPARE(RemoveNow(keyring, "a.example.org"), KeyringResult::NoService);
    }

private:
    PrivateSecretService FService;
};

QTEST_GUILESS_MAIN(TestKeyring)
#include "test_keyring.moc"
