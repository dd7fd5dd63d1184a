#include <string>

#include <QTest>

#include "buildconfig.h"
#include "settings/password.h"

namespace {

// The passphrase the known answers were made under: the build's default,
// "%s" included as plain text.
const std::string kDefaultPassphrase = "Obscure42(%s)";

QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

std::string Std(const QByteArray& b) { return std::string(b.constData(), static_cast<std::size_t>(b.size())); }

}   // namespace

class TestPassword : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void knownAnswers_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("stored");
        // Reference texts of the existing stored format (DCPcrypt Twofish,
        // CFB-8, Base64) under the default passphrase.
        QTest::newRow("one byte") << QByteArray("a") << QByteArray("Og==");
        QTest::newRow("four bytes") << QByteArray("abcd") << QByteArray("OpNRvg==");
        QTest::newRow("eight bytes") << QByteArray("password") << QByteArray("K9RO7odKcsQ=");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }

    void knownAnswers()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, stored);
        QCOMPARE(Bytes(EncodePassword(Std(password), kDefaultPassphrase)), stored);
        QCOMPARE(Bytes(DecodePassword(Std(stored), kDefaultPassphrase)), password);
    }

    void lengthAndPadding()
    {
        const std::string pass = kDefaultPassphrase;
        QCOMPARE(EncodePassword("x", pass).size(), 4u);
        QVERIFY(EncodePassword("x", pass).ends_with("=="));
        QCOMPARE(EncodePassword("xy", pass).size(), 4u);
        QVERIFY(EncodePassword("xy", pass).ends_with("=") && !EncodePassword("xy", pass).ends_with("=="));
        QCOMPARE(EncodePassword("xyz", pass).size(), 4u);
        QVERIFY(!EncodePassword("xyz", pass).ends_with("="));
        QCOMPARE(EncodePassword("wxyz", pass).size(), 8u);
    }

    void sameTextEveryTime()
    {
        // A fresh register for every use: nothing carries over between calls.
        const std::string first = EncodePassword("secret", kDefaultPassphrase);
        EncodePassword("something else entirely", kDefaultPassphrase);
        DecodePassword("AAAAAAAA", kDefaultPassphrase);
        QCOMPARE(EncodePassword("secret", kDefaultPassphrase), first);
    }

    void commonPrefixGivesCommonCipherPrefix()
    {
        // CFB-8: byte k of the cipher depends only on bytes up to k. Compare
        // whole 3-byte groups of the Base64 text.
        const std::string a = EncodePassword("abcdefXYZ", kDefaultPassphrase);
        const std::string b = EncodePassword("abcdefQRS", kDefaultPassphrase);
        QCOMPARE(a.substr(0, 8), b.substr(0, 8));
        QVERIFY(a.substr(8) != b.substr(8));
    }

    void everyByteRoundTrips()
    {
        // Lengths 0..300, each password a different run through all 256 byte
        // values, so the zero byte and non-ASCII bytes are in every position.
        for (std::size_t n = 0; n <= 300; ++n) {
            std::string password(n, '\0');
            for (std::size_t i = 0; i < n; ++i)
                password[i] = static_cast<char>((i * 7 + n) & 0xFF);
            const std::string stored = EncodePassword(password, NUVARI_PASSPHRASE);
            QCOMPARE(stored.size(), (n + 2) / 3 * 4);
            if (DecodePassword(stored, NUVARI_PASSPHRASE) != password)
                QFAIL(qPrintable(QStringLiteral("round trip failed at length %1").arg(n)));
        }
    }

    void lenientDecoding_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("same_as");
        QTest::newRow("one extra char") << QByteArray("OpNRvg==x") << QByteArray("OpNRvg==");
        QTest::newRow("three extra chars") << QByteArray("K9RO7odKcsQ=abc") << QByteArray("K9RO7odKcsQ=");
        QTest::newRow("shorter than a group") << QByteArray("Og=") << QByteArray();
        QTest::newRow("single char") << QByteArray("O") << QByteArray();
        // An unknown character keeps the value of its position one group back.
        QTest::newRow("unknown char takes previous group's") << QByteArray("OpNR*g==") << QByteArray("OpNROg==");
        QTest::newRow("unknown chars in a full group") << QByteArray("K9RO!!!!") << QByteArray("K9ROK9RO");
        // ... and zero in the first group.
        QTest::newRow("unknown char in first group") << QByteArray("O.==") << QByteArray("OA==");
        QTest::newRow("non-ASCII byte") << QByteArray("\xe9pNR") << QByteArray("ApNR");
        // Padding does not end the text: the group after it is decoded too.
        QTest::newRow("padding in the middle") << QByteArray("Og==OpNR") << QByteArray("Og==OpNR");
    }

    void lenientDecoding()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, same_as);
        QCOMPARE(Bytes(DecodePassword(Std(stored), kDefaultPassphrase)),
                 Bytes(DecodePassword(Std(same_as), kDefaultPassphrase)));
    }

    void lenientDecodingBytes_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("length");
        QTest::newRow("padding gives one byte") << QByteArray("Og==") << 1;
        QTest::newRow("one pad gives two") << QByteArray("OpN=") << 2;
        QTest::newRow("pad after pad group") << QByteArray("Og==OpN=") << 3;
        QTest::newRow("pad in third place only") << QByteArray("Og=A") << 1;
        QTest::newRow("pad first still gives a byte") << QByteArray("====") << 1;
        QTest::newRow("unknown keeps pad of group before") << QByteArray("Og==Op*A") << 2;
    }

    void lenientDecodingBytes()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, length);
        QCOMPARE(DecodePassword(Std(stored), kDefaultPassphrase).size(), std::size_t(length));
    }

    void paddingValueEntersTheBytes()
    {
        // "=" stands for 255 where it is used: in "A=AA" the 255 in the second
        // place sets the low bits of the first byte and the high bits of the
        // second, unlike "A/AA" (63).
        const std::string a = DecodePassword("A=AA", kDefaultPassphrase);
        const std::string b = DecodePassword("A/AA", kDefaultPassphrase);
        QCOMPARE(a.size(), 3u);
        QCOMPARE(b.size(), 3u);
        // First byte: (0 << 2 | 255 >> 4) = 0x0F against (0 | 63 >> 4) = 0x03.
        QCOMPARE(static_cast<uint8_t>(a[0] ^ b[0]), uint8_t(0x0F ^ 0x03));
    }

    void otherPassphraseGivesOtherText()
    {
        const std::string password = "hunter2";
        const std::string stored = EncodePassword(password, kDefaultPassphrase);
        for (const std::string other : {"obscure42(%s)", "Obscure42()", "Obscure42(x)", ""}) {
            QVERIFY(EncodePassword(password, other) != stored);
            QVERIFY(DecodePassword(stored, other) != password);
            QCOMPARE(DecodePassword(EncodePassword(password, other), other), password);
        }
    }
};

QTEST_APPLESS_MAIN(TestPassword)
#include "test_password.moc"
