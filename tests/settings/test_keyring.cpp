#include <optional>
#include <string>
#include <utility>

#include <QSignalSpy>
#include <QTest>

#include "hanging_secret_service.h"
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

const KeyringItem kA{"id-a", "a.example.org"};
const KeyringItem kB{"id-b", "b.example.net"};

KeyringResult StateNow(Keyring& keyring)
{
    std::optional<KeyringResult> result;
    keyring.State([&](KeyringResult r) { result = r; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 30000))
        return KeyringResult::Failed;
    return *result;
}

KeyringResult StoreNow(Keyring& keyring, const KeyringItem& item, const std::string& password)
{
    std::optional<KeyringResult> result;
    keyring.Store(item, password, [&](KeyringResult r) { result = r; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 30000))
        return KeyringResult::Failed;
    return *result;
}

std::pair<KeyringResult, std::string> ReadNow(Keyring& keyring, const KeyringItem& item)
{
    std::optional<std::pair<KeyringResult, std::string>> result;
    keyring.Read(item, [&](KeyringResult r, const std::string& p) { result.emplace(r, p); });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 30000))
        return {KeyringResult::Failed, {}};
    return *result;
}

KeyringResult RemoveNow(Keyring& keyring, const KeyringItem& item)
{
    std::optional<KeyringResult> result;
    keyring.Remove(item, [&](KeyringResult r) { result = r; });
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
        QVERIFY(keyring.There());
        QCOMPARE(StateNow(keyring), KeyringResult::Done);
        QCOMPARE(StoreNow(keyring, kA, kFirst), KeyringResult::Done);
        QCOMPARE(StoreNow(keyring, kB, kSecond), KeyringResult::Done);
        // What the keyring's own window shows the user.
        QCOMPARE(FService.LabelOf({{QStringLiteral("id"), QStringLiteral("id-a")}}),
                 QStringLiteral("Nuvari: a.example.org"));
        QCOMPARE(FService.LabelOf({{QStringLiteral("id"), QStringLiteral("id-b")}}),
                 QStringLiteral("Nuvari: b.example.net"));

        const auto [readA, passA] = ReadNow(keyring, kA);
        QCOMPARE(readA, KeyringResult::Done);
        QVERIFY(passA == kFirst);
        const auto [readB, passB] = ReadNow(keyring, kB);
        QCOMPARE(readB, KeyringResult::Done);
        QVERIFY(passB == kSecond);

        // Stored again: one item, the new password.
        QCOMPARE(StoreNow(keyring, kA, kSecond), KeyringResult::Done);
        QCOMPARE(FService.ItemCount(QStringLiteral("Nuvari: a.example.org")), 1);
        QVERIFY(ReadNow(keyring, kA).second == kSecond);

        QCOMPARE(RemoveNow(keyring, kA), KeyringResult::Done);
        QCOMPARE(FService.ItemCount(QStringLiteral("Nuvari: a.example.org")), 0);
        QCOMPARE(ReadNow(keyring, kA).first, KeyringResult::NotFound);
        // The other name's item is its own.
        QVERIFY(ReadNow(keyring, kB).second == kSecond);
        QCOMPARE(RemoveNow(keyring, kB), KeyringResult::Done);
    }

    // Two names of one host: two items under one label, each its own
    // password; one stored under a new name keeps its id and takes the label.
    void sameHostTwoItems()
    {
        Keyring keyring;
        const KeyringItem one{"id-one", "same.example.org"};
        const KeyringItem two{"id-two", "same.example.org"};
        QCOMPARE(StoreNow(keyring, one, kFirst), KeyringResult::Done);
        QCOMPARE(StoreNow(keyring, two, kSecond), KeyringResult::Done);
        QCOMPARE(FService.ItemCount(QStringLiteral("Nuvari: same.example.org")), 2);
        QVERIFY(ReadNow(keyring, one).second == kFirst);
        QVERIFY(ReadNow(keyring, two).second == kSecond);
        QCOMPARE(RemoveNow(keyring, two), KeyringResult::Done);
        QVERIFY(ReadNow(keyring, one).second == kFirst);

        QCOMPARE(StoreNow(keyring, {"id-one", "moved.example.org"}, kFirst), KeyringResult::Done);
        QCOMPARE(FService.ItemCount(QStringLiteral("Nuvari: same.example.org")), 0);
        QCOMPARE(FService.ItemCount(QStringLiteral("Nuvari: moved.example.org")), 1);
        // Read under a name it does not carry yet, it takes that one.
        QVERIFY(ReadNow(keyring, {"id-one", "again.example.org"}).second == kFirst);
        QTRY_COMPARE_WITH_TIMEOUT(FService.ItemCount(QStringLiteral("Nuvari: again.example.org")), 1, 20000);
        QCOMPARE(RemoveNow(keyring, one), KeyringResult::Done);
    }

    // Passwords are 8-bit text: every byte beyond ASCII comes back as it
    // was, kept as the text the keyring's window shows.
    void latin1Password()
    {
        Keyring keyring;
        const KeyringItem item{"id-c", "c.example.org"};
        const std::string password = "Kr-\xe9\xfc\xa7-\xff";
        QCOMPARE(StoreNow(keyring, item, password), KeyringResult::Done);
        QVERIFY(ReadNow(keyring, item).second == password);
        QCOMPARE(RemoveNow(keyring, item), KeyringResult::Done);
    }

    // What another program put there is taken only when it is the very
    // password: else refused, never changed on the way.
    void itemTextRefused_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("nul") << QByteArray("ab\0cd", 5);
        QTest::newRow("euro") << QByteArray("\xe2\x82\xacuro");
        QTest::newRow("not utf-8") << QByteArray("ab\xff!cd");
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf!abcd");
    }
    void itemTextRefused()
    {
        QFETCH(QByteArray, stored);
        Keyring keyring;
        QVERIFY(FService.PutItem(QStringLiteral("Nuvari: f.example.org"),
                                 {{QStringLiteral("xdg:schema"), QStringLiteral("org.nuvari.Password")},
                                  {QStringLiteral("id"), QStringLiteral("id-f")}},
                                 stored));
        const auto [read, password] = ReadNow(keyring, {"id-f", "f.example.org"});
        QCOMPARE(read, KeyringResult::Unusable);
        QVERIFY(password.empty());
        QCOMPARE(RemoveNow(keyring, {"id-f", "f.example.org"}), KeyringResult::Done);
    }

    // A collection locked at login waits for the user: no prompt, no item
    // made, and the unlock is told by the bus.
    void lockedThenOpened()
    {
        Keyring keyring;
        const KeyringItem d{"id-d", "d.example.org"};
        QCOMPARE(StoreNow(keyring, d, kFirst), KeyringResult::Done);
        QVERIFY(FService.Lock());
        QCOMPARE(StateNow(keyring), KeyringResult::Locked);
        QCOMPARE(ReadNow(keyring, d).first, KeyringResult::Locked);
        QCOMPARE(StoreNow(keyring, {"id-e", "e.example.org"}, kSecond), KeyringResult::Locked);
        QCOMPARE(RemoveNow(keyring, d), KeyringResult::Locked);

        keyring.Watch(true);
        QSignalSpy changed(&keyring, &Keyring::Changed);
        QVERIFY(FService.Unlock());
        QVERIFY(changed.wait(20000) || changed.count() > 0);
        QCOMPARE(StateNow(keyring), KeyringResult::Done);
        const auto [read, password] = ReadNow(keyring, d);
        QCOMPARE(read, KeyringResult::Done);
        QVERIFY(password == kFirst);
        QCOMPARE(FService.ItemCount(QStringLiteral("Nuvari: e.example.org")), 0);
        keyring.Watch(false);
        QCOMPARE(RemoveNow(keyring, d), KeyringResult::Done);
    }

    // A service that takes calls and never answers: every call returns at
    // once, and the answer, when it comes, says the keyring failed.
    void hangingService()
    {
        FService.StopKeyring();
        {
            HangingSecretService hanging(FService.address());
            QVERIFY(hanging.Start());
            Keyring keyring;
            std::optional<KeyringResult> read;
            keyring.Read(kA, [&](KeyringResult r, const std::string&) { read = r; });
            QTRY_VERIFY_WITH_TIMEOUT(hanging.asked() > 0, 20000);
            QVERIFY(!read.has_value());
            QTRY_VERIFY_WITH_TIMEOUT(read.has_value(), 60000);
            QCOMPARE(*read, KeyringResult::Failed);
        }
        QVERIFY(FService.StartKeyring());
    }

    // Last: the service goes away for good.
    void serviceGoesAway()
    {
        Keyring keyring;
        keyring.Watch(true);
        QSignalSpy changed(&keyring, &Keyring::Changed);
        FService.StopKeyring();
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() > 0, 20000);
        QVERIFY(!keyring.There());
        QCOMPARE(StateNow(keyring), KeyringResult::NoService);
        QCOMPARE(ReadNow(keyring, kA).first, KeyringResult::NoService);
        QCOMPARE(StoreNow(keyring, kA, kFirst), KeyringResult::NoService);
        QCOMPARE(RemoveNow(keyring, kA), KeyringResult::NoService);
    }

private:
    PrivateSecretService FService;
};

QTEST_GUILESS_MAIN(TestKeyring)
#include "test_keyring.moc"
