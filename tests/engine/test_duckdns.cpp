#include <memory>

#include <QTest>

#include "engine/providers/duckdns.h"
#include "provider_check.h"
#include "standin_duckdns.h"

Q_DECLARE_METATYPE(CheckStatus)

namespace {

const QString kToken = QStringLiteral("a7c4d0ad-114e-40ef-ba1d-d217904a50f2");

std::unique_ptr<TestCertificates> gCerts;

CheckRequest RequestFor(const DuckDnsStandIn& standIn, const AddressPages& pages)
{
    CheckRequest request;
    request.Service = Provider::DuckDns;
    request.LastIP = "198.51.100.1";
    request.Address = "myhome";
    request.Password = kToken.toStdString();
    request.WebIP = pages.page4.Url("/ip");
    request.UpdateServer = standIn.Server();
    return request;
}

}   // namespace

class TestDuckDns : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { gCerts = std::make_unique<TestCertificates>(); }
    void cleanupTestCase() { gCerts.reset(); }

    // The address always goes along: else the service takes the request's source.
    void updateBytes()
    {
        AddressPages pages;
        DuckDnsStandIn standIn(gCerts->good(), kToken, QStringLiteral("myhome"));
        const CheckOutcome outcome = RunCheck(RequestFor(standIn, pages), StandInOptions(*gCerts));
        QCOMPARE(outcome.Status, stUpdated);
        QCOMPARE(QByteArray::fromStdString(outcome.Reply), QByteArray("UPDATED"));
        QCOMPARE(QByteArray::fromStdString(*outcome.LastIP), QByteArray("203.0.113.7"));
        QCOMPARE(standIn.Requests(),
                 QByteArrayList{"GET /update?domains=myhome&token=a7c4d0ad-114e-40ef-ba1d-d217904a50f2&ip=203.0.113.7"
                                "&verbose=true HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n"
                                "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n"});
        QCOMPARE(standIn.Held(QStringLiteral("myhome")).v4, QStringLiteral("203.0.113.7"));
    }

    void outcomes_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("held");          // the service's IPv4 address before
        QTest::addColumn<QByteArray>("scripted");   // a reply the service gives instead ("": none)
        QTest::addColumn<CheckStatus>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("recorded");
        QTest::newRow("changed") << QByteArray("myhome") << kToken << QString() << QByteArray() << stUpdated
                                 << QByteArray("UPDATED") << QByteArray("203.0.113.7");
        QTest::newRow("full name") << QByteArray("MyHome.DuckDNS.org.") << kToken << QString() << QByteArray()
                                   << stUpdated << QByteArray("UPDATED") << QByteArray("203.0.113.7");
        QTest::newRow("service holds it already")
            << QByteArray("myhome") << kToken << QStringLiteral("203.0.113.7") << QByteArray() << stUpdated
            << QByteArray("NOCHANGE") << QByteArray("203.0.113.7");
        QTest::newRow("wrong token") << QByteArray("myhome") << QStringLiteral("0000") << QString() << QByteArray()
                                     << stRefused << QByteArray("KO") << QByteArray("198.51.100.1");
        QTest::newRow("not the account's") << QByteArray("yourhome") << kToken << QString() << QByteArray() << stRefused
                                           << QByteArray("KO") << QByteArray("198.51.100.1");
        QTest::newRow("server error") << QByteArray("myhome") << kToken << QString() << QByteArray("500")
                                      << stUpdateFailed << QByteArray("update failed: server error 502")
                                      << QByteArray("198.51.100.1");
        QTest::newRow("too many requests")
            << QByteArray("myhome") << kToken << QString() << QByteArray("429") << stServiceDown
            << QByteArray("too many requests") << QByteArray("198.51.100.1");
        // An error page that echoes the request: its token is never shown.
        QTest::newRow("echo of the query")
            << QByteArray("myhome") << kToken << QString() << QByteArray("echo") << stReplyUnknown
            << QByteArray("bad request: /update?domains=myhome&token=***&ip=…") << QByteArray("198.51.100.1");
        // The verbose reply names what the service holds: not the address sent.
        QTest::newRow("verbose, another address")
            << QByteArray("myhome") << kToken << QString() << QByteArray("other") << stMismatch
            << QByteArray("service holds 10.9.9.9, sent 203.0.113.7") << QByteArray("198.51.100.1");
        QTest::newRow("verbose, an IPv6 address not sent")
            << QByteArray("myhome") << kToken << QString() << QByteArray("other6") << stUpdated << QByteArray("UPDATED")
            << QByteArray("203.0.113.7");
        QTest::newRow("KO and more lines") << QByteArray("myhome") << kToken << QString() << QByteArray("ko more")
                                           << stRefused << QByteArray("KO") << QByteArray("198.51.100.1");
        QTest::newRow("OK without a verdict")
            << QByteArray("myhome") << kToken << QString() << QByteArray("odd") << stReplyUnknown
            << QByteArray("OK\n203.0.113.7\n\nMAYBE") << QByteArray("198.51.100.1");
    }
    void outcomes()
    {
        QFETCH(QByteArray, address);
        QFETCH(QString, token);
        QFETCH(QString, held);
        QFETCH(QByteArray, scripted);
        QFETCH(CheckStatus, status);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, recorded);
        AddressPages pages;
        DuckDnsStandIn standIn(gCerts->good(), kToken, QStringLiteral("myhome"));
        standIn.Hold(QStringLiteral("myhome"), {held, {}});
        if (scripted == "500")
            standIn.Script(LoopbackServer::Http(502, "<html>Bad Gateway</html>"));
        else if (scripted == "429")
            standIn.Script(LoopbackServer::Http(429, "slow down"));
        else if (scripted == "echo")
            standIn.Script(LoopbackServer::Http(200,
                                                "bad request: /update?domains=myhome&token=" + kToken.toLatin1()
                                                    + "&ip=\xe2\x80\xa6"));
        else if (scripted == "other")
            standIn.Script(LoopbackServer::Http(200, "OK\n10.9.9.9\n\nUPDATED"));
        else if (scripted == "other6")
            standIn.Script(LoopbackServer::Http(200, "OK\n203.0.113.7\n2001:db8::9\nUPDATED"));
        else if (scripted == "ko more")
            standIn.Script(LoopbackServer::Http(200, "KO\n\n\nNOCHANGE"));
        else if (scripted == "odd")
            standIn.Script(LoopbackServer::Http(200, "OK\n203.0.113.7\n\nMAYBE"));
        CheckRequest request = RequestFor(standIn, pages);
        request.Address = address.toStdString();
        request.Password = token.toStdString();
        const CheckOutcome outcome = RunCheck(request, StandInOptions(*gCerts));
        QCOMPARE(outcome.Status, status);
        QCOMPARE(QByteArray::fromStdString(outcome.Reply), reply);
        QCOMPARE(QByteArray::fromStdString(*outcome.LastIP), recorded);
        QCOMPARE(standIn.Requests().size(), 1);
        QVERIFY(standIn.Requests().at(0).contains("&ip=203.0.113.7&"));
    }

    // Both families in the one request; a failed IPv6 source sends IPv4 alone.
    void ipv6_data()
    {
        QTest::addColumn<QByteArray>("page6");   // empty: the IPv6 page fails
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("recorded6");
        QTest::newRow("both") << QByteArray("2001:db8::5") << QByteArray("&ip=203.0.113.7&ipv6=2001:db8::5&")
                              << QByteArray("203.0.113.7,2001:db8::5") << QByteArray("2001:db8::5");
        QTest::newRow("IPv6 page fails") << QByteArray() << QByteArray("&ip=203.0.113.7&verbose")
                                         << QByteArray("203.0.113.7") << QByteArray("2001:db8::1");
    }
    void ipv6()
    {
        QFETCH(QByteArray, page6);
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, recorded6);
        AddressPages pages("203.0.113.7", page6);
        DuckDnsStandIn standIn(gCerts->good(), kToken, QStringLiteral("myhome"));
        CheckRequest request = RequestFor(standIn, pages);
        request.WebIP6 = pages.page6.Url("/ip6");
        request.LastIP6 = "2001:db8::1";
        const CheckOutcome outcome = RunCheck(request, StandInOptions(*gCerts));
        QCOMPARE(outcome.Status, stUpdated);
        QCOMPARE(QByteArray::fromStdString(outcome.Sent), sent);
        QCOMPARE(QByteArray::fromStdString(*outcome.LastIP6), recorded6);
        QVERIFY(standIn.Requests().value(0).contains(query));
        if (!page6.isEmpty())
            QCOMPARE(standIn.Held(QStringLiteral("myhome")).v6, QString::fromLatin1(page6));
    }

    // The reader alone, on the replies the documentation shows and their neighbours.
    void readAnswer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("answer");
        QTest::newRow("OK") << QByteArray("OK") << int(DuckDnsAnswer::Updated);
        QTest::newRow("KO") << QByteArray("KO") << int(DuckDnsAnswer::Refused);
        QTest::newRow("verbose, updated")
            << QByteArray("OK\n127.0.0.2\n2002:db7::21f\nUPDATED") << int(DuckDnsAnswer::Updated);
        QTest::newRow("verbose, no change, CR LF")
            << QByteArray("OK\r\n127.0.0.2\r\n\r\nNOCHANGE\r\n") << int(DuckDnsAnswer::NoChange);
        // The verbose reply may add lines after "KO": a refusal all the same.
        QTest::newRow("KO with more") << QByteArray("KO\nUPDATED") << int(DuckDnsAnswer::Refused);
        QTest::newRow("KO, verbose") << QByteArray("KO\n\n\n") << int(DuckDnsAnswer::Refused);
        QTest::newRow("lower case") << QByteArray("ok") << int(DuckDnsAnswer::Unknown);
        QTest::newRow("empty") << QByteArray() << int(DuckDnsAnswer::Unknown);
        QTest::newRow("html") << QByteArray("<html>OK</html>") << int(DuckDnsAnswer::Unknown);
    }
    void readAnswer()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, answer);
        QCOMPARE(int(ReadDuckDnsAnswer(body.toStdString())), answer);
    }
};

QTEST_GUILESS_MAIN(TestDuckDns)
#include "test_duckdns.moc"
