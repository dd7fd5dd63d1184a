#include <QTest>

#include "engine/reply.h"

class TestValidReply : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reply_data();
    void reply();
    void outage_data();
    void outage();
    void heldAddress_data();
    void heldAddress();
    void visibleText_data();
    void visibleText();
};

Q_DECLARE_METATYPE(ReplyMeaning)

void TestValidReply::reply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<ReplyMeaning>("meaning");
    const auto taken = ReplyMeaning::Taken, refused = ReplyMeaning::Refused, unknown = ReplyMeaning::Unknown;

    for (const char* code :
         {"!yours", "notfqdn", "abuse", "nohost", "badagent", "badauth", "badsys", "!donator", "numhost"})
        QTest::newRow(code) << QByteArray(code) << refused;
    QTest::newRow("nochg") << QByteArray("nochg") << ReplyMeaning::TakenStop;
    QTest::newRow("nochg and an address") << QByteArray("nochg 1.2.3.4") << taken;
    QTest::newRow("good") << QByteArray("good 1.2.3.4") << taken;
    QTest::newRow("good alone") << QByteArray("good") << taken;
    // As the services send them: a line break after the code, CR LF from
    // No-IP, blanks around it, another letter case.
    QTest::newRow("badauth and a line break") << QByteArray("badauth\n") << refused;
    QTest::newRow("badauth and CR LF") << QByteArray("badauth\r\n") << refused;
    QTest::newRow("abuse and a line break") << QByteArray("abuse\n") << refused;
    QTest::newRow("leading blank") << QByteArray(" nohost") << refused;
    QTest::newRow("leading blank, abuse") << QByteArray(" abuse") << refused;
    QTest::newRow("upper case") << QByteArray("BADAUTH") << refused;
    QTest::newRow("upper case, nohost") << QByteArray("NOHOST") << refused;
    QTest::newRow("tab and CR around") << QByteArray("\t!yours\r") << refused;
    QTest::newRow("code and more text") << QByteArray("badauth bad password") << refused;
    QTest::newRow("nochg and CR LF") << QByteArray("nochg\r\n") << ReplyMeaning::TakenStop;
    QTest::newRow("nochg, an address and CR LF") << QByteArray("nochg 1.2.3.4\r\n") << taken;
    QTest::newRow("GOOD and CR LF") << QByteArray("GOOD 1.2.3.4\r\n") << taken;
    // One line per address or host.
    QTest::newRow("good, then nochg") << QByteArray("good 1.2.3.4\nnochg 2001:db8::1\n") << taken;
    QTest::newRow("good, then nochg alone") << QByteArray("good 1.2.3.4\r\nnochg\r\n") << ReplyMeaning::TakenStop;
    QTest::newRow("good, then a refusal") << QByteArray("good 1.2.3.4\nnohost") << refused;
    QTest::newRow("good, then 911") << QByteArray("good 1.2.3.4\n911") << ReplyMeaning::Outage;
    QTest::newRow("good, then other text") << QByteArray("good 1.2.3.4\nstop") << unknown;
    QTest::newRow("empty lines between") << QByteArray("\r\ngood 1.2.3.4\r\n\r\n") << taken;
    // Nothing a client knows: never taken.
    QTest::newRow("empty") << QByteArray() << unknown;
    QTest::newRow("white space alone") << QByteArray(" \r\n\t") << unknown;
    QTest::newRow("other text") << QByteArray("OK") << unknown;
    QTest::newRow("good run on") << QByteArray("goodness") << unknown;
    QTest::newRow("code with a NUL after it") << QByteArray("badsys\0", 7) << unknown;
    QTest::newRow("an HTML page") << QByteArray("<html><body>good</body></html>") << unknown;
}

void TestValidReply::reply()
{
    QFETCH(QByteArray, reply);
    QFETCH(ReplyMeaning, meaning);
    const std::string text = reply.toStdString();
    QCOMPARE(ReadReply(text), meaning);
    QCOMPARE(ValidReply(text), meaning == ReplyMeaning::Taken);
    QCOMPARE(ServiceTookAddress(text), meaning == ReplyMeaning::Taken || meaning == ReplyMeaning::TakenStop);
}

void TestValidReply::outage_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("down");
    QTest::newRow("911") << QByteArray("911") << true;
    QTest::newRow("911 and a line break") << QByteArray("911\n") << true;
    QTest::newRow("911 and text") << QByteArray("911 maintenance until 14:00") << true;
    QTest::newRow("dnserr") << QByteArray("dnserr") << true;
    QTest::newRow("dnserr and an address") << QByteArray("dnserr 1.2.3.4") << true;
    QTest::newRow("good") << QByteArray("good 1.2.3.4") << false;
    QTest::newRow("blank before 911") << QByteArray(" 911") << true;
    QTest::newRow("upper case") << QByteArray("DNSERR") << true;
    QTest::newRow("91") << QByteArray("91") << false;
    QTest::newRow("9110") << QByteArray("9110") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestValidReply::outage()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, down);
    QCOMPARE(IsServiceOutage(reply.toStdString()), down);
}

// A reply taken that names another address than the one sent: the service
// holds that one, not ours. Addresses compare as addresses, not as text.
void TestValidReply::heldAddress_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("sent4");
    QTest::addColumn<QByteArray>("sent6");
    QTest::addColumn<QByteArray>("mismatch");
    const QByteArray v4 = "203.0.113.7";
    const QByteArray v6 = "2001:db8::1";
    const QByteArray none;
    QTest::newRow("good, the address sent") << QByteArray("good 203.0.113.7") << v4 << none << none;
    QTest::newRow("good, another") << QByteArray("good 10.9.9.9") << v4 << none
                                   << QByteArray("service holds 10.9.9.9, sent 203.0.113.7");
    QTest::newRow("good 127.0.0.1: the request ignored")
        << QByteArray("good 127.0.0.1\r\n") << v4 << none << QByteArray("service holds 127.0.0.1, sent 203.0.113.7");
    QTest::newRow("nochg, another") << QByteArray("NOCHG 10.9.9.9") << v4 << none
                                    << QByteArray("service holds 10.9.9.9, sent 203.0.113.7");
    QTest::newRow("comma form, both as sent") << QByteArray("good 203.0.113.7,2001:DB8:0::1") << v4 << v6 << none;
    QTest::newRow("comma form, another IPv6") << QByteArray("good 203.0.113.7,2001:db8::9") << v4 << v6
                                              << QByteArray("service holds 2001:db8::9, sent 2001:db8::1");
    QTest::newRow("a line per address, the second another")
        << QByteArray("good 203.0.113.7\nnochg 2001:db8:0:0::2\n") << v4 << v6
        << QByteArray("service holds 2001:db8::2, sent 2001:db8::1");
    QTest::newRow("IPv6 alone, as split sends it") << QByteArray("good 2001:db8::1") << none << v6 << none;
    QTest::newRow("a family not sent") << QByteArray("good 2001:db8::9") << v4 << none << none;
    QTest::newRow("no address named") << QByteArray("good") << v4 << none << none;
    QTest::newRow("words, no address") << QByteArray("good ggggg 1.2.3") << v4 << none << none;
    QTest::newRow("not a success line") << QByteArray("911 10.9.9.9") << v4 << none << none;
}

void TestValidReply::heldAddress()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, sent4);
    QFETCH(QByteArray, sent6);
    QFETCH(QByteArray, mismatch);
    QCOMPARE(QByteArray::fromStdString(ReplyMismatch(reply.toStdString(), sent4.toStdString(), sent6.toStdString())),
             mismatch);
}

void TestValidReply::visibleText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("plain") << QByteArray("good 1.2.3.4") << 200 << QByteArray("good 1.2.3.4");
    QTest::newRow("forged log line") << QByteArray("good\r\n5/14/2005 3:07:09 PM stop") << 200
                                     << QByteArray("good\\r\\n5/14/2005 3:07:09 PM stop");
    QTest::newRow("tab, NUL, escape, DEL")
        << QByteArray("a\tb\0c\x1b[2Jd\x7f", 11) << 200 << QByteArray("a\\tb\\x00c\\x1b[2Jd\\x7f");
    // A byte that is no part of UTF-8 is shown as its code: what a reader makes of it is a guess.
    QTest::newRow("eight-bit") << QByteArray("caf\xe9") << 200 << QByteArray("caf\\xe9");
    QTest::newRow("invalid UTF-8") << QByteArray("\xff\xfe\xc3 ok") << 200 << QByteArray("\\xff\\xfe\\xc3 ok");
    // Line breaks and controls beyond ASCII, in UTF-8 and as raw C1 bytes.
    QTest::newRow("U+2028") << QByteArray("good\xe2\x80\xa8stop") << 200 << QByteArray("good\\xe2\\x80\\xa8stop");
    QTest::newRow("U+2029") << QByteArray("a\xe2\x80\xa9") << 200 << QByteArray("a\\xe2\\x80\\xa9");
    QTest::newRow("U+0085") << QByteArray("a\xc2\x85z") << 200 << QByteArray("a\\xc2\\x85z");
    QTest::newRow("UTF-8 CSI") << QByteArray("\xc2\x9b"
                                             "2J")
                               << 200 << QByteArray("\\xc2\\x9b2J");
    QTest::newRow("raw NEL and CSI") << QByteArray("a\x85"
                                                   "b\x9b"
                                                   "2J")
                                     << 200 << QByteArray("a\\x85b\\x9b2J");
    QTest::newRow("raw 0x80 and 0x9f") << QByteArray("\x80\x9f\xa0") << 200 << QByteArray("\\x80\\x9f\\xa0");
    QTest::newRow("UTF-8 text kept") << QByteArray("Gr\xc3\xbc\xc3\x9f"
                                                   "e \xe2\x82\xac \xc4\x85 \xf0\x9f\x98\x80")
                                     << 200
                                     << QByteArray("Gr\xc3\xbc\xc3\x9f"
                                                   "e \xe2\x82\xac \xc4\x85 \xf0\x9f\x98\x80");
    QTest::newRow("overlong NEL") << QByteArray("\xe0\x82\x85") << 200 << QByteArray("\\xe0\\x82\\x85");
    QTest::newRow("cut sequence") << QByteArray("a\xe2\x80") << 200 << QByteArray("a\\xe2\\x80");
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << 200 << QByteArray("\\xed\\xa0\\x80");
    // Bidi controls turn what follows around; zero-width characters hide.
    QTest::newRow("U+202E") << QByteArray("good \xe2\x80\xae"
                                          "4.3.2.1")
                            << 200 << QByteArray("good \\xe2\\x80\\xae4.3.2.1");
    QTest::newRow("U+202A to U+202D") << QByteArray("\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad") << 200
                                      << QByteArray("\\xe2\\x80\\xaa\\xe2\\x80\\xab\\xe2\\x80\\xac\\xe2\\x80\\xad");
    QTest::newRow("U+2066 to U+2069") << QByteArray("\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9") << 200
                                      << QByteArray("\\xe2\\x81\\xa6\\xe2\\x81\\xa7\\xe2\\x81\\xa8\\xe2\\x81\\xa9");
    QTest::newRow("U+200E, U+200F") << QByteArray("\xe2\x80\x8e\xe2\x80\x8f") << 200
                                    << QByteArray("\\xe2\\x80\\x8e\\xe2\\x80\\x8f");
    QTest::newRow("U+061C") << QByteArray("a\xd8\x9c") << 200 << QByteArray("a\\xd8\\x9c");
    QTest::newRow("U+200B to U+200D") << QByteArray("\xe2\x80\x8b\xe2\x80\x8c\xe2\x80\x8d") << 200
                                      << QByteArray("\\xe2\\x80\\x8b\\xe2\\x80\\x8c\\xe2\\x80\\x8d");
    QTest::newRow("U+2060, U+FEFF") << QByteArray("\xe2\x81\xa0\xef\xbb\xbf") << 200
                                    << QByteArray("\\xe2\\x81\\xa0\\xef\\xbb\\xbf");
    // Their neighbours are ordinary text.
    QTest::newRow("U+200A, U+2010, U+2065, U+206A")
        << QByteArray("\xe2\x80\x8a\xe2\x80\x90\xe2\x81\xa5\xe2\x81\xaa") << 200
        << QByteArray("\xe2\x80\x8a\xe2\x80\x90\xe2\x81\xa5\xe2\x81\xaa");
    QTest::newRow("sequence not split at the cap")
        << QByteArray("abcdefgh\xe2\x82\xac") << 10 << QByteArray("abcdefgh...");
    QTest::newRow("backslash kept") << QByteArray("a\\n") << 200 << QByteArray("a\\n");
    QTest::newRow("at the cap") << QByteArray(10, 'x') << 10 << QByteArray(10, 'x');
    QTest::newRow("over the cap") << QByteArray(11, 'x') << 10 << QByteArray(10, 'x') + "...";
    QTest::newRow("escape not split at the cap") << QByteArray("abcdefghi\n") << 10 << QByteArray("abcdefghi...");
    QTest::newRow("a megabyte") << QByteArray(1 << 20, '\n') << 200 << QByteArray("\\n").repeated(100) + "...";
}

void TestValidReply::visibleText()
{
    QFETCH(QByteArray, text);
    QFETCH(int, maxBytes);
    QFETCH(QByteArray, shown);
    QCOMPARE(QByteArray::fromStdString(VisibleText(text.toStdString(), std::size_t(maxBytes))), shown);
}

QTEST_APPLESS_MAIN(TestValidReply)
#include "test_validreply.moc"
