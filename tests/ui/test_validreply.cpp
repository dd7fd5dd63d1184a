/*
 * Table test of ValidReply: each row pairs a raw reply with the expected verdict. The bare refusal
 * codes must give false; the other rows, such as the empty reply or a code with one byte more,
 * must give true.
 */
#include "engine/reply.h"

#include <QTest>

class TestValidReply : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reply_data();
    void reply();
};

void TestValidReply::reply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("accepted");

    for (const char* code : {"!yours", "notfqdn", "abuse", "nohost", "nochg", "badagent", "badauth", "badsys"})
        QTest::newRow(code) << QByteArray(code) << false;
    // Only the whole, exact code refuses.
    QTest::newRow("nochg and an address") << QByteArray("nochg 1.2.3.4") << true;
    QTest::newRow("badauth and a line break") << QByteArray("badauth\n") << true;
    QTest::newRow("nochg and CR LF") << QByteArray("nochg\r\n") << true;
    QTest::newRow("leading blank") << QByteArray(" abuse") << true;
    QTest::newRow("upper case") << QByteArray("NOHOST") << true;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("good") << QByteArray("good 1.2.3.4") << true;
    // The length 7 keeps the zero byte: six letters plus one. Without it the row would hold plain
    // badsys, which is refused.
    QTest::newRow("code with a NUL after it") << QByteArray("badsys\0", 7) << true;
}

void TestValidReply::reply()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, accepted);
    QCOMPARE(ValidReply(reply.toStdString()), accepted);
}

QTEST_APPLESS_MAIN(TestValidReply)
#include "test_validreply.moc"
