#include <QElapsedTimer>
#include <QTest>

#include "engine/net.h"

class TestExtract : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each refused block at both ends, and its public neighbours.
    void unpublishable_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QByteArray>("reason");   // empty: may be published
        const QByteArray ok;
        QTest::newRow("10/8 first") << QByteArray("10.0.0.0") << QByteArray("private");
        QTest::newRow("10/8 last") << QByteArray("10.255.255.255") << QByteArray("private");
        QTest::newRow("before 10/8") << QByteArray("9.255.255.255") << ok;
        QTest::newRow("after 10/8") << QByteArray("11.0.0.0") << ok;
        QTest::newRow("172.16/12 first") << QByteArray("172.16.0.0") << QByteArray("private");
        QTest::newRow("172.16/12 last") << QByteArray("172.31.255.255") << QByteArray("private");
        QTest::newRow("before 172.16/12") << QByteArray("172.15.255.255") << ok;
        QTest::newRow("after 172.16/12") << QByteArray("172.32.0.0") << ok;
        QTest::newRow("192.168/16 first") << QByteArray("192.168.0.0") << QByteArray("private");
        QTest::newRow("192.168/16 last") << QByteArray("192.168.255.255") << QByteArray("private");
        QTest::newRow("after 192.168/16") << QByteArray("192.169.0.0") << ok;
        QTest::newRow("100.64/10 first") << QByteArray("100.64.0.0") << QByteArray("carrier-grade nat");
        QTest::newRow("100.64/10 last") << QByteArray("100.127.255.255") << QByteArray("carrier-grade nat");
        QTest::newRow("before 100.64/10") << QByteArray("100.63.255.255") << ok;
        QTest::newRow("after 100.64/10") << QByteArray("100.128.0.0") << ok;
        QTest::newRow("127/8") << QByteArray("127.0.0.1") << QByteArray("loopback");
        QTest::newRow("127/8 last") << QByteArray("127.255.255.255") << QByteArray("loopback");
        QTest::newRow("169.254/16") << QByteArray("169.254.1.1") << QByteArray("link-local");
        QTest::newRow("after 169.254/16") << QByteArray("169.255.0.0") << ok;
        QTest::newRow("0/8") << QByteArray("0.0.0.0") << QByteArray("this network");
        QTest::newRow("0/8 last") << QByteArray("0.255.255.255") << QByteArray("this network");
        QTest::newRow("1/8") << QByteArray("1.0.0.0") << ok;
        QTest::newRow("multicast first") << QByteArray("224.0.0.1") << QByteArray("multicast");
        QTest::newRow("multicast last") << QByteArray("239.255.255.255") << QByteArray("multicast");
        QTest::newRow("before multicast") << QByteArray("223.255.255.255") << ok;
        QTest::newRow("broadcast") << QByteArray("255.255.255.255") << QByteArray("broadcast");
        QTest::newRow("next to broadcast") << QByteArray("255.255.255.254") << QByteArray("reserved");
        QTest::newRow("240/4 first") << QByteArray("240.0.0.0") << QByteArray("reserved");
        QTest::newRow("240/4") << QByteArray("240.0.0.1") << QByteArray("reserved");
        QTest::newRow("240/4 middle") << QByteArray("250.1.2.3") << QByteArray("reserved");
        QTest::newRow("198.18/15 first") << QByteArray("198.18.0.0") << QByteArray("benchmarking");
        QTest::newRow("198.18/15") << QByteArray("198.18.0.1") << QByteArray("benchmarking");
        QTest::newRow("198.18/15 last") << QByteArray("198.19.255.255") << QByteArray("benchmarking");
        QTest::newRow("before 198.18/15") << QByteArray("198.17.255.255") << ok;
        QTest::newRow("after 198.18/15") << QByteArray("198.20.0.0") << ok;
        // 192.0.0/24 is refused whole but for the two anycast addresses in it.
        QTest::newRow("before 192.0.0/24") << QByteArray("191.255.255.255") << ok;
        QTest::newRow("ds-lite first") << QByteArray("192.0.0.0") << QByteArray("ds-lite");
        QTest::newRow("ds-lite router") << QByteArray("192.0.0.2") << QByteArray("ds-lite");
        QTest::newRow("ds-lite last") << QByteArray("192.0.0.7") << QByteArray("ds-lite");
        QTest::newRow("dummy address") << QByteArray("192.0.0.8") << QByteArray("protocol assignments");
        QTest::newRow("PCP anycast") << QByteArray("192.0.0.9") << ok;
        QTest::newRow("TURN anycast") << QByteArray("192.0.0.10") << ok;
        QTest::newRow("after TURN anycast") << QByteArray("192.0.0.11") << QByteArray("protocol assignments");
        QTest::newRow("NAT64 discovery") << QByteArray("192.0.0.170") << QByteArray("protocol assignments");
        QTest::newRow("192.0.0/24 last") << QByteArray("192.0.0.255") << QByteArray("protocol assignments");
        QTest::newRow("after 192.0.0/24") << QByteArray("192.0.1.0") << ok;
        QTest::newRow("before 6to4 relay") << QByteArray("192.88.98.255") << ok;
        QTest::newRow("6to4 relay first") << QByteArray("192.88.99.0") << QByteArray("6to4 relay");
        QTest::newRow("6to4 relay") << QByteArray("192.88.99.1") << QByteArray("6to4 relay");
        QTest::newRow("6to4 relay last") << QByteArray("192.88.99.255") << QByteArray("6to4 relay");
        QTest::newRow("after 6to4 relay") << QByteArray("192.88.100.0") << ok;
        // Special blocks the registry marks globally reachable.
        QTest::newRow("AS112") << QByteArray("192.31.196.1") << ok;
        QTest::newRow("AMT") << QByteArray("192.52.193.1") << ok;
        QTest::newRow("AS112 delegation") << QByteArray("192.175.48.1") << ok;
        // Documentation blocks: what tests and examples show.
        QTest::newRow("192.0.2/24") << QByteArray("192.0.2.44") << ok;
        QTest::newRow("192.0.2/24 first") << QByteArray("192.0.2.0") << ok;
        QTest::newRow("192.0.2/24 last") << QByteArray("192.0.2.255") << ok;
        QTest::newRow("198.51.100/24") << QByteArray("198.51.100.7") << ok;
        QTest::newRow("203.0.113/24") << QByteArray("203.0.113.7") << ok;
        QTest::newRow("203.0.113/24 last") << QByteArray("203.0.113.255") << ok;
        QTest::newRow("public") << QByteArray("84.12.34.56") << ok;
        QTest::newRow("no address") << QByteArray("error") << ok;

        // IPv6: 2001::/23 is refused whole but for the reachable blocks in it.
        const QByteArray assignments = "protocol assignments";
        QTest::newRow("before 2001::/23") << QByteArray("2000:ffff:ffff:ffff:ffff:ffff:ffff:ffff") << ok;
        QTest::newRow("2001::/23 first") << QByteArray("2001::") << assignments;
        QTest::newRow("teredo") << QByteArray("2001:0:4136:e378:8000:63bf:3fff:fdd2") << assignments;
        QTest::newRow("before PCP anycast") << QByteArray("2001:1::") << assignments;
        QTest::newRow("PCP anycast 6") << QByteArray("2001:1::1") << ok;
        QTest::newRow("TURN anycast 6") << QByteArray("2001:1::2") << ok;
        QTest::newRow("DNS-SD anycast") << QByteArray("2001:1::3") << ok;
        QTest::newRow("after the anycasts") << QByteArray("2001:1::4") << assignments;
        QTest::newRow("benchmarking 6 first") << QByteArray("2001:2::") << QByteArray("benchmarking");
        QTest::newRow("benchmarking 6") << QByteArray("2001:2::1") << QByteArray("benchmarking");
        QTest::newRow("benchmarking 6 last")
            << QByteArray("2001:2:0:ffff:ffff:ffff:ffff:ffff") << QByteArray("benchmarking");
        QTest::newRow("after benchmarking 6") << QByteArray("2001:2:1::") << assignments;
        QTest::newRow("AMT 6") << QByteArray("2001:3::1") << ok;
        QTest::newRow("AMT 6 last") << QByteArray("2001:3:ffff:ffff:ffff:ffff:ffff:ffff") << ok;
        QTest::newRow("after AMT 6") << QByteArray("2001:4::1") << assignments;
        QTest::newRow("AS112 6") << QByteArray("2001:4:112::1") << ok;
        QTest::newRow("after AS112 6") << QByteArray("2001:4:113::") << assignments;
        QTest::newRow("retired ORCHID") << QByteArray("2001:10::1") << assignments;
        QTest::newRow("before ORCHIDv2") << QByteArray("2001:1f:ffff:ffff:ffff:ffff:ffff:ffff") << assignments;
        QTest::newRow("ORCHIDv2") << QByteArray("2001:20::1") << ok;
        QTest::newRow("drone remote ID last") << QByteArray("2001:3f:ffff:ffff:ffff:ffff:ffff:ffff") << ok;
        QTest::newRow("after drone remote ID") << QByteArray("2001:40::") << assignments;
        QTest::newRow("2001::/23 last") << QByteArray("2001:1ff:ffff:ffff:ffff:ffff:ffff:ffff") << assignments;
        QTest::newRow("after 2001::/23") << QByteArray("2001:200::1") << ok;
        QTest::newRow("AS112 delegation 6") << QByteArray("2620:4f:8000::1") << ok;
        QTest::newRow("6to4") << QByteArray("2002:cb00:7109::1") << ok;
        QTest::newRow("2001:db8::/32") << QByteArray("2001:db8::1") << ok;
        QTest::newRow("3fff::/20 first") << QByteArray("3fff::") << ok;
        QTest::newRow("3fff::/20 last") << QByteArray("3fff:fff:ffff:ffff:ffff:ffff:ffff:ffff") << ok;
        QTest::newRow("6 loopback") << QByteArray("::1") << QByteArray("loopback");
        QTest::newRow("6 unspecified") << QByteArray("::") << QByteArray("unspecified");
        QTest::newRow("6 link-local") << QByteArray("fe80::1") << QByteArray("link-local");
        QTest::newRow("6 unique-local") << QByteArray("fd00::1") << QByteArray("unique-local");
        QTest::newRow("6 multicast") << QByteArray("ff02::1") << QByteArray("multicast");
        QTest::newRow("ipv4-mapped, reserved") << QByteArray("::ffff:240.0.0.1") << QByteArray("ipv4-mapped");
        QTest::newRow("ipv4-mapped, public") << QByteArray("::ffff:84.12.34.56") << QByteArray("ipv4-mapped");
        QTest::newRow("nat64") << QByteArray("64:ff9b::cb00:7109") << QByteArray("not global unicast");
        QTest::newRow("below 2000::/3") << QByteArray("1fff:ffff:ffff:ffff:ffff:ffff:ffff:ffff")
                                        << QByteArray("not global unicast");
        QTest::newRow("above 2000::/3") << QByteArray("4000::") << QByteArray("not global unicast");
    }
    void unpublishable()
    {
        QFETCH(QByteArray, address);
        QFETCH(QByteArray, reason);
        const char* got = UnpublishableReason(address.toStdString());
        QCOMPARE(QByteArray(got), reason);
    }

    void splitSources_data()
    {
        QTest::addColumn<QByteArray>("webip");
        QTest::addColumn<QByteArrayList>("sources");
        QTest::newRow("one") << QByteArray("http://a/ip") << QByteArrayList{"http://a/ip"};
        QTest::newRow("two") << QByteArray("http://a/ip https://b/") << QByteArrayList{"http://a/ip", "https://b/"};
        QTest::newRow("blanks around") << QByteArray("  http://a/  router ") << QByteArrayList{"http://a/", "router"};
        QTest::newRow("blanks alone") << QByteArray("   ") << QByteArrayList{};
        QTest::newRow("empty") << QByteArray() << QByteArrayList{};
    }
    void splitSources()
    {
        QFETCH(QByteArray, webip);
        QFETCH(QByteArrayList, sources);
        QByteArrayList got;
        for (const std::string& s : SplitSources(webip.toStdString()))
            got << QByteArray::fromStdString(s);
        QCOMPARE(got, sources);
    }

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
        // A run of digits and dots that is no address is passed over whole.
        QTest::newRow("five parts") << QByteArray("x1.2.3.4.5") << QByteArray("error");
        QTest::newRow("lone dot") << QByteArray("a.b") << QByteArray("error");
        QTest::newRow("dot at the end") << QByteArray("abc.") << QByteArray("error");
        QTest::newRow("dot at the start") << QByteArray(".x") << QByteArray("error");
        QTest::newRow("double dot") << QByteArray("1..2.3") << QByteArray("error");
        QTest::newRow("html") << QByteArray("<html><body>Current IP Address: 84.12.34.56</body></html>\r\n")
                              << QByteArray("84.12.34.56");
        QTest::newRow("address in the window only") << QByteArray("abcdefgh1.2.3.4") << QByteArray("1.2.3.4");
        QTest::newRow("long first part") << QByteArray("12345.6.7.8") << QByteArray("error");
        QTest::newRow("long last part") << QByteArray("111.222.333.444444444") << QByteArray("error");
        QTest::newRow("nothing fits") << QByteArray("1.2 x.y") << QByteArray("error");
        QTest::newRow("ellipsis before") << QByteArray("Loading... your IP is 203.0.113.9")
                                         << QByteArray("203.0.113.9");
        QTest::newRow("ellipsis glued on") << QByteArray("Loading...203.0.113.9") << QByteArray("203.0.113.9");
        QTest::newRow("end of a sentence") << QByteArray("Your IP is 198.51.100.7.") << QByteArray("198.51.100.7");
        QTest::newRow("out of range, then one")
            << QByteArray("999.999.999.999 1..2.3 192.0.2.44") << QByteArray("192.0.2.44");
        QTest::newRow("out of range alone") << QByteArray("999.999.999.999") << QByteArray("error");
        QTest::newRow("256") << QByteArray("1.2.3.256") << QByteArray("error");
        QTest::newRow("leading zero") << QByteArray("010.1.2.3 10.1.2.3") << QByteArray("10.1.2.3");
        QTest::newRow("zero parts") << QByteArray("0.0.0.0") << QByteArray("0.0.0.0");
        QTest::newRow("port after") << QByteArray("203.0.113.9:8080") << QByteArray("203.0.113.9");
        QTest::newRow("version number first")
            << QByteArray("nginx/1.2.3.4.5 ip 203.0.113.10") << QByteArray("203.0.113.10");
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

    // Pages of dots and digits: the first run that is an address, else "error".
    void extractIPRuns_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("letters and dots first") << QByteArray("a.b.c.d.1.2.3.4") << QByteArray("1.2.3.4");
        QTest::newRow("dots only") << QByteArray("..........") << QByteArray("error");
        QTest::newRow("eight parts") << QByteArray("1.2.3.4.5.6.7.8") << QByteArray("error");
        QTest::newRow("five parts after two") << QByteArray("9.9 9.9.9.9.9") << QByteArray("error");
        QTest::newRow("letter and dot first") << QByteArray("x.1.2.3.4") << QByteArray("1.2.3.4");
        QTest::newRow("three parts") << QByteArray("12.34.5") << QByteArray("error");
        QTest::newRow("six parts after letters") << QByteArray("ab.cd.12.34.56.78.90") << QByteArray("error");
        QTest::newRow("three parts and a dot") << QByteArray("1.2.3.") << QByteArray("error");
        QTest::newRow("dots before") << QByteArray("....1.2.3.4") << QByteArray("1.2.3.4");
    }
    void extractIPRuns()
    {
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, expected);
        QCOMPARE(QByteArray::fromStdString(ExtractIP(page.toStdString())), expected);
    }

    void isValidIP_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("address") << QByteArray("1.2.3.4") << true;
        QTest::newRow("long address") << QByteArray("192.168.100.200") << true;
        QTest::newRow("empty parts") << QByteArray("1..2.3") << false;
        QTest::newRow("dots only") << QByteArray("...") << false;
        QTest::newRow("big numbers") << QByteArray("999.1234.0.5") << false;
        QTest::newRow("all nines") << QByteArray("999.999.999.999") << false;
        QTest::newRow("256") << QByteArray("256.1.1.1") << false;
        QTest::newRow("highest") << QByteArray("255.255.255.255") << true;
        QTest::newRow("zeros") << QByteArray("0.0.0.0") << true;
        QTest::newRow("leading zero") << QByteArray("1.2.3.04") << false;
        QTest::newRow("leading zeros, in range") << QByteArray("001.002.003.004") << false;
        QTest::newRow("four digits") << QByteArray("1.2.3.0004") << false;
        QTest::newRow("empty first part") << QByteArray(".1.2.3") << false;
        QTest::newRow("trailing dot") << QByteArray("1.2.3.4.") << false;
        QTest::newRow("sign") << QByteArray("+1.2.3.4") << false;
        QTest::newRow("hex") << QByteArray("0x7f.0.0.1") << false;
        QTest::newRow("documentation, 192.0.2") << QByteArray("192.0.2.1") << true;
        QTest::newRow("documentation, 198.51.100") << QByteArray("198.51.100.255") << true;
        QTest::newRow("documentation, 203.0.113") << QByteArray("203.0.113.0") << true;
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
        QTest::newRow("link-local") << QByteArray("fe80::1") << QByteArray();
        QTest::newRow("link-local, upper end") << QByteArray("febf::1") << QByteArray();
        QTest::newRow("site-local") << QByteArray("fec0::1") << QByteArray();
        QTest::newRow("unique-local fc") << QByteArray("fc00::1") << QByteArray();
        QTest::newRow("unique-local fd") << QByteArray("fd12:3456::1") << QByteArray();
        QTest::newRow("multicast") << QByteArray("ff02::1") << QByteArray();
        QTest::newRow("ipv4-mapped") << QByteArray("::ffff:192.0.2.1") << QByteArray();
        // Only global unicast (2000::/3) is taken; the first of those on the page.
        QTest::newRow("ipv4-compatible") << QByteArray("::203.0.113.9") << QByteArray();
        QTest::newRow("nat64") << QByteArray("64:ff9b::cb00:7109") << QByteArray();
        QTest::newRow("ipv4-translated") << QByteArray("::ffff:0:cb00:7109") << QByteArray();
        QTest::newRow("css") << QByteArray("a::before { content: '' }") << QByteArray();
        QTest::newRow("c++") << QByteArray("std::cout << x;") << QByteArray();
        QTest::newRow("lowest global") << QByteArray("2000::1") << QByteArray("2000::1");
        QTest::newRow("highest global") << QByteArray("3fff:ffff::1") << QByteArray("3fff:ffff::1");
        QTest::newRow("below global") << QByteArray("1fff::1") << QByteArray();
        QTest::newRow("above global") << QByteArray("4000::1") << QByteArray();
        QTest::newRow("link-local, then global") << QByteArray("fe80::1 2001:db8::7") << QByteArray("2001:db8::7");
        QTest::newRow("benchmarking, then global") << QByteArray("2001:2::1 2001:db8::7") << QByteArray("2001:db8::7");
        QTest::newRow("teredo alone") << QByteArray("2001:0:4136:e378:8000:63bf:3fff:fdd2") << QByteArray();
        QTest::newRow("documentation 3fff::/20") << QByteArray("3fff::1") << QByteArray("3fff::1");
        QTest::newRow("words and others, then global")
            << QByteArray("a::before std::cout ::203.0.113.9 64:ff9b::cb00:7109 ::ffff:0:cb00:7109 fec0::1 ::1 "
                          "2001:db8::9 2001:db8::10")
            << QByteArray("2001:db8::9");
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
        QTest::newRow("site-local") << QByteArray("fec0::1") << false;
        QTest::newRow("nat64") << QByteArray("64:ff9b::cb00:7109") << false;
        QTest::newRow("6to4") << QByteArray("2002:cb00:7109::1") << true;
        QTest::newRow("benchmarking") << QByteArray("2001:2::1") << false;
        QTest::newRow("AMT") << QByteArray("2001:3::1") << true;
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
