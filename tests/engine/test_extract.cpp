#include <QElapsedTimer>
#include <QTest>

#include "engine/net.h"

class TestExtract : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void extractIP_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("label before") << QByteArray("Current IP Address: 84.12.34.56") << QByteArray("84.12.34.56");
        QTest::newRow("short label") << QByteArray("IP: 10.0.0.1") << QByteArray("10.0.0.1");
        QTest::newRow("sentence") << QByteArray("Your IP address is 192.168.100.200") << QByteArray("192.168.100.200");
        QTest::newRow("starts with address") << QByteArray("1.2.3.4") << QByteArray("1.2.3.4");
        QTest::newRow("no dot") << QByteArray("no address here") << QByteArray("error");
        QTest::newRow("empty page") << QByteArray() << QByteArray("error");
        QTest::newRow("version first") << QByteArray("ver 1.0 ip 8.8.8.8") << QByteArray("8.8.8.8");
        QTest::newRow("dots between letters") << QByteArray("a.b.c 12.34.56.78") << QByteArray("12.34.56.78");
        QTest::newRow("five parts") << QByteArray("x1.2.3.4.5") << QByteArray(".3.4.5");
        QTest::newRow("lone dot") << QByteArray("a.b") << QByteArray(".");
        QTest::newRow("dot at the end") << QByteArray("abc.") << QByteArray(".");
        QTest::newRow("dot at the start") << QByteArray(".x") << QByteArray(".");
        QTest::newRow("double dot") << QByteArray("1..2.3") << QByteArray("1..2.3");
        QTest::newRow("html") << QByteArray("<html><body>Current IP Address: 84.12.34.56</body></html>\r\n")
                              << QByteArray("84.12.34.56");
        QTest::newRow("address in the window only") << QByteArray("abcdefgh1.2.3.4") << QByteArray("1.2.3.4");
        // The window reaches four characters before the dot: a fifth digit is lost.
        QTest::newRow("long first part") << QByteArray("12345.6.7.8") << QByteArray("2345.6.7.8");
        // At most 18 characters from the window's start.
        QTest::newRow("window length") << QByteArray("111.222.333.444444444") << QByteArray("111.222.333.444444");
        QTest::newRow("last candidate tried") << QByteArray("1.2 x.y") << QByteArray(".");
        QTest::newRow("several failing candidates") << QByteArray("a..5.6.7 1.2.3.4") << QByteArray("1.2.3.4");
        QTest::newRow("trailing text") << QByteArray("1.2.3.4abc") << QByteArray("1.2.3.4");
    }
    void extractIP()
    {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, expected);
        const std::string text = page.toStdString();
        QCOMPARE(QByteArray::fromStdString(ExtractIP(text)), expected);
    }

    // The result must be what cutting the page at every dot gives.
    void extractIPMatchesCuttingPage()
    {
        const char* pages[] = {"a.b.c.d.1.2.3.4",      "..........", "1.2.3.4.5.6.7.8",
                               "9.9 9.9.9.9.9",        "x.1.2.3.4",  "12.34.5",
                               "ab.cd.12.34.56.78.90", "1.2.3.",     "....1.2.3.4"};
        for (const char* page : pages) {
            std::string text = page;
            std::string candidate = "error";
            std::size_t p = text.find('.');
            while (p != std::string::npos) {
                const std::size_t start = p >= 4 ? p - 4 : 0;
                std::string piece = text.substr(start, 18);
                const std::size_t first = piece.find_first_of("0123456789.");
                piece = first == std::string::npos ? std::string() : piece.substr(first);
                const std::size_t stop = piece.find_first_not_of("0123456789.");
                if (stop != std::string::npos)
                    piece.resize(stop);
                candidate = piece;
                text.erase(0, p + 2);
                if (IsValidIP(candidate))
                    break;
                p = text.find('.');
            }
            QCOMPARE(QByteArray::fromStdString(ExtractIP(page)), QByteArray::fromStdString(candidate));
        }
    }

    void isValidIP_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("address") << QByteArray("1.2.3.4") << true;
        QTest::newRow("long address") << QByteArray("192.168.100.200") << true;
        QTest::newRow("empty parts") << QByteArray("1..2.3") << true;
        QTest::newRow("dots only") << QByteArray("...") << true;
        QTest::newRow("big numbers") << QByteArray("999.1234.0.5") << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("two dots") << QByteArray("1.2.3") << false;
        QTest::newRow("four dots") << QByteArray("1.2.3.4.5") << false;
        QTest::newRow("trailing blank") << QByteArray("1.2.3.4 ") << false;
        QTest::newRow("letter") << QByteArray("1.2.3.a") << false;
        QTest::newRow("error") << QByteArray("error") << false;
        QTest::newRow("line break") << QByteArray("1.2.3.4\n") << false;
    }
    void isValidIP()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QCOMPARE(IsValidIP(text.toStdString()), valid);
    }
    void extractIP6_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("expected");   // empty: none taken
        QTest::newRow("bare") << QByteArray("2001:db8::1") << QByteArray("2001:db8::1");
        QTest::newRow("html, canonical form")
            << QByteArray("<html><body>Your IP: 2001:0DB8:0000:0000:0000:0000:0000:00A1</body></html>\r\n")
            << QByteArray("2001:db8::a1");
        QTest::newRow("label glued on") << QByteArray("IPv6:2001:db8::1") << QByteArray("2001:db8::1");
        QTest::newRow("word label glued on") << QByteArray("address:2001:db8::2") << QByteArray("2001:db8::2");
        QTest::newRow("end of a sentence") << QByteArray("You are 2001:db8::3.") << QByteArray("2001:db8::3");
        QTest::newRow("first of two") << QByteArray("2001:db8::4 2001:db8::5") << QByteArray("2001:db8::4");
        QTest::newRow("time and mac skipped")
            << QByteArray("12:30:45 00:1a:2b:3c:4d:5e 2001:db8::6") << QByteArray("2001:db8::6");
        QTest::newRow("embedded ipv4") << QByteArray("2001:db8::192.0.2.1") << QByteArray("2001:db8::c000:201");
        QTest::newRow("ipv4 only") << QByteArray("84.12.34.56") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("too long a run") << QByteArray("2001:db8:0:0:0:0:0:1:2001:db8:0:0:0:0:0:1") << QByteArray();
        // The first address decides: one that must never be sent gives none.
        QTest::newRow("loopback") << QByteArray("::1") << QByteArray();
        QTest::newRow("unspecified") << QByteArray("::") << QByteArray();
        QTest::newRow("link-local") << QByteArray("fe80::1 2001:db8::7") << QByteArray();
        QTest::newRow("link-local, upper end") << QByteArray("febf::1") << QByteArray();
        QTest::newRow("just past link-local") << QByteArray("fec0::1") << QByteArray("fec0::1");
        QTest::newRow("unique-local fc") << QByteArray("fc00::1") << QByteArray();
        QTest::newRow("unique-local fd") << QByteArray("fd12:3456::1") << QByteArray();
        QTest::newRow("multicast") << QByteArray("ff02::1") << QByteArray();
        QTest::newRow("ipv4-mapped") << QByteArray("::ffff:192.0.2.1") << QByteArray();
    }
    void extractIP6()
    {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, expected);
        QCOMPARE(QByteArray::fromStdString(ExtractIP6(page.toStdString())), expected);
    }

    // Pages as large as the body cap, made of what the search looks at
    // longest, finish at once: the search is linear.
    void extractIP6Linear_data()
    {
        QTest::addColumn<QByteArray>("unit");
        QTest::newRow("one endless run") << QByteArray("a:");
        QTest::newRow("many short runs") << QByteArray("1:2:3:4:5:6:7 ");
        QTest::newRow("labels glued on") << QByteArray("x1:2:3:4:5:6:7:8:9:0");
    }
    void extractIP6Linear()
    {
        QFETCH(QByteArray, unit);
        const std::string page = unit.repeated((1 << 20) / unit.size()).toStdString() + " 2001:db8::8";
        QElapsedTimer timer;
        timer.start();
        const std::string found = ExtractIP6(page);
        QVERIFY2(timer.elapsed() < 2000, "took too long");
        QCOMPARE(QByteArray::fromStdString(found), QByteArray("2001:db8::8"));
    }

    void isUsableIP6_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("usable");
        QTest::newRow("global") << QByteArray("2001:db8::1") << true;
        QTest::newRow("not canonical") << QByteArray("2001:DB8::1") << false;
        QTest::newRow("with more text") << QByteArray("2001:db8::1&x=1") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("ipv4") << QByteArray("84.12.34.56") << false;
        QTest::newRow("unique-local") << QByteArray("fd00::2") << false;
    }
    void isUsableIP6()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, usable);
        QCOMPARE(IsUsableIP6(text.toStdString()), usable);
    }
};

QTEST_APPLESS_MAIN(TestExtract)
#include "test_extract.moc"
