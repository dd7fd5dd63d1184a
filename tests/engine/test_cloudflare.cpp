#include <algorithm>
#include <memory>

#include <QTest>

#include "engine/providers/cloudflare.h"
#include "provider_check.h"
#include "standin_cloudflare.h"

Q_DECLARE_METATYPE(CheckStatus)

namespace {

const QString kToken = QStringLiteral("cf-token-5ecret");
const QString kMixedToken = QStringLiteral("Cf-Token-5eCRET");
const QString kZone = QStringLiteral("023e105f4ecef8ad9ca31a8372d0c353");
const QString kOther = QStringLiteral("9a7806061c88ada191ed06f989cc3dac");

std::unique_ptr<TestCertificates> gCerts;

// A zone with the record to keep, its TTL and proxied flag set by the user,
// and a record of another name beside it.
std::unique_ptr<CloudflareStandIn> MakeStandIn(const QString& content = QStringLiteral("198.51.100.1"))
{
    auto standIn = std::make_unique<CloudflareStandIn>(gCerts->good(), kToken);
    standIn->AddZone(kOther, QStringLiteral("example.net"));
    standIn->AddZone(kZone, QStringLiteral("example.com"));
    standIn->AddRecord({QStringLiteral("372e67954025e0ba6aaa6d586b9e0b59"), kZone, QStringLiteral("home.example.com"),
                        QStringLiteral("A"), content, 120, true});
    standIn->AddRecord({QStringLiteral("0b59372e67954025e0ba6aaa6d586b9e"), kZone, QStringLiteral("www.example.com"),
                        QStringLiteral("A"), QStringLiteral("192.0.2.80"), 1, false});
    return standIn;
}

CheckRequest RequestFor(const CloudflareStandIn& standIn, const AddressPages& pages, const QString& zone = {})
{
    CheckRequest request;
    request.Service = Provider::Cloudflare;
    request.LastIP = "198.51.100.1";
    request.Address = "home.example.com";
    request.UserName = zone.toStdString();
    request.Password = kToken.toStdString();
    request.WebIP = pages.page4.Url("/ip");
    request.UpdateServer = standIn.Server();
    return request;
}

const CloudflareStandIn::Record* Find(const std::vector<CloudflareStandIn::Record>& records, const QString& name,
                                      const QString& type)
{
    for (const auto& r : records)
        if (r.name == name && r.type == type)
            return &r;
    return nullptr;
}

}   // namespace

class TestCloudflare : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { gCerts = std::make_unique<TestCertificates>(); }
    void init() { ForgetCloudflareRecords(); }
    void cleanupTestCase() { gCerts.reset(); }

    // The first update of a run, byte for byte: the zone found from the
    // record's name (its own name first), the record, then its content alone.
    void firstUpdateBytes()
    {
        AddressPages pages;
        auto standIn = MakeStandIn();
        const CheckOutcome outcome = RunCheck(RequestFor(*standIn, pages), StandInOptions(*gCerts));
        QCOMPARE(outcome.Status, stUpdated);
        QCOMPARE(QByteArray::fromStdString(outcome.Reply), QByteArray("updated"));
        QCOMPARE(QByteArray::fromStdString(*outcome.LastIP), QByteArray("203.0.113.7"));
        const QByteArray head = "Host: 127.0.0.1\r\nAccept: */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy "
                                "Library)\r\nAuthorization: Bearer cf-token-5ecret\r\n";
        const QByteArrayList expected{
            "GET /client/v4/zones?name=home.example.com HTTP/1.1\r\n" + head + "\r\n",
            "GET /client/v4/zones?name=example.com HTTP/1.1\r\n" + head + "\r\n",
            "GET /client/v4/zones/023e105f4ecef8ad9ca31a8372d0c353/dns_records?type=A&name=home.example.com "
            "HTTP/1.1\r\n"
                + head + "\r\n",
            "PATCH /client/v4/zones/023e105f4ecef8ad9ca31a8372d0c353/dns_records/372e67954025e0ba6aaa6d586b9e0b59 "
            "HTTP/1.1\r\n"
                + head + "Content-Type: application/json\r\nContent-Length: 25\r\n\r\n{\"content\":\"203.0.113.7\"}",
        };
        QCOMPARE(standIn->Requests(), expected);
        // Proxied and TTL stay as the user set them; the other record is untouched.
        const auto records = standIn->Records();
        const auto* home = Find(records, QStringLiteral("home.example.com"), QStringLiteral("A"));
        QVERIFY(home);
        QCOMPARE(home->content, QStringLiteral("203.0.113.7"));
        QCOMPARE(home->ttl, 120);
        QVERIFY(home->proxied);
        QCOMPARE(Find(records, QStringLiteral("www.example.com"), QStringLiteral("A"))->content,
                 QStringLiteral("192.0.2.80"));
    }

    // Each way a check ends, with the steps taken. Nothing is ever created or deleted.
    void outcomes_data()
    {
        QTest::addColumn<QString>("zone");          // the User Name field
        QTest::addColumn<QString>("held");          // the record's content at the service ("": no record)
        QTest::addColumn<bool>("duplicate");        // a second A record of the name
        QTest::addColumn<QString>("token");         // the Password field
        QTest::addColumn<QByteArray>("scripted");   // a reply the service gives first ("": none)
        QTest::addColumn<CheckStatus>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("recorded");
        QTest::addColumn<QByteArrayList>("steps");
        const QByteArray zones = "GET /client/v4/zones?name=example.com";
        const QByteArray list =
            "GET /client/v4/zones/" + kZone.toLatin1() + "/dns_records?type=A&name=home.example.com";
        const QByteArray patch =
            "PATCH /client/v4/zones/" + kZone.toLatin1() + "/dns_records/372e67954025e0ba6aaa6d586b9e0b59";
        const QString ok = QStringLiteral("198.51.100.1");
        QTest::newRow("changed, zone named")
            << QStringLiteral("example.com") << ok << false << kToken << QByteArray() << stUpdated
            << QByteArray("updated") << QByteArray("203.0.113.7") << QByteArrayList{zones, list, patch};
        QTest::newRow("changed, zone id")
            << kZone << ok << false << kToken << QByteArray() << stUpdated << QByteArray("updated")
            << QByteArray("203.0.113.7") << QByteArrayList{list, patch};
        QTest::newRow("service holds it already")
            << kZone << QStringLiteral("203.0.113.7") << false << kToken << QByteArray() << stUpdated
            << QByteArray("unchanged") << QByteArray("203.0.113.7") << QByteArrayList{list};
        QTest::newRow("no record") << kZone << QString() << false << kToken << QByteArray() << stRefused
                                   << QByteArray("no A record home.example.com") << QByteArray("198.51.100.1")
                                   << QByteArrayList{list};
        QTest::newRow("two records") << kZone << ok << true << kToken << QByteArray() << stRefused
                                     << QByteArray("2 A records home.example.com") << QByteArray("198.51.100.1")
                                     << QByteArrayList{list};
        QTest::newRow("no such zone") << QStringLiteral("example.org") << ok << false << kToken << QByteArray()
                                      << stRefused << QByteArray("no zone for home.example.com")
                                      << QByteArray("198.51.100.1")
                                      << QByteArrayList{"GET /client/v4/zones?name=example.org"};
        QTest::newRow("authentication error")
            << kZone << ok << false << QStringLiteral("wrong-token") << QByteArray() << stRefused
            << QByteArray("Authentication error (10000)") << QByteArray("198.51.100.1") << QByteArrayList{list};
        QTest::newRow("rate limited") << kZone << ok << false << kToken << QByteArray("429") << stServiceDown
                                      << QByteArray("Rate limited (971)") << QByteArray("198.51.100.1")
                                      << QByteArrayList{list};
        QTest::newRow("server error") << kZone << ok << false << kToken << QByteArray("500") << stUpdateFailed
                                      << QByteArray("update failed: server error 500") << QByteArray("198.51.100.1")
                                      << QByteArrayList{list};
        // A list that names another record than the name's own of the type:
        // it is never changed, and the name stops as without a record.
        QTest::newRow("list names another name")
            << kZone << ok << false << kToken << QByteArray("other name") << stRefused
            << QByteArray("no A record home.example.com") << QByteArray("198.51.100.1") << QByteArrayList{list};
        QTest::newRow("list names a CNAME")
            << kZone << ok << false << kToken << QByteArray("cname") << stRefused
            << QByteArray("no A record home.example.com") << QByteArray("198.51.100.1") << QByteArrayList{list};
        QTest::newRow("the name written otherwise")
            << kZone << ok << false << kToken << QByteArray("name case") << stUpdated << QByteArray("updated")
            << QByteArray("203.0.113.7") << QByteArrayList{list, patch};
        // Errors mean what they say whatever the status.
        QTest::newRow("authentication error with 200")
            << kZone << ok << false << kToken << QByteArray("200 auth") << stRefused
            << QByteArray("Authentication error (10000)") << QByteArray("198.51.100.1") << QByteArrayList{list};
        QTest::newRow("rate limited with 200")
            << kZone << ok << false << kToken << QByteArray("200 rate") << stServiceDown
            << QByteArray("Rate limited (971)") << QByteArray("198.51.100.1") << QByteArrayList{list};
        // The record as the service holds it after the change names another address.
        QTest::newRow("changed to another address")
            << kZone << ok << false << kToken << QByteArray("patched other") << stMismatch
            << QByteArray("service holds 10.9.9.9, sent 203.0.113.7") << QByteArray("198.51.100.1")
            << QByteArrayList{list, patch};
        // Cloudflare's firewall, not the API: no answer about the token; tried again at the next check.
        QTest::newRow("firewall page") << kZone << ok << false << kToken << QByteArray("firewall") << stUpdateFailed
                                       << QByteArray("blocked by cloudflare: 403 page") << QByteArray("198.51.100.1")
                                       << QByteArrayList{list};
        QTest::newRow("not the API") << kZone << ok << false << kToken << QByteArray("html") << stReplyUnknown
                                     << QByteArray("<html>captive portal</html>") << QByteArray("198.51.100.1")
                                     << QByteArrayList{list};
    }
    void outcomes()
    {
        QFETCH(QString, zone);
        QFETCH(QString, held);
        QFETCH(bool, duplicate);
        QFETCH(QString, token);
        QFETCH(QByteArray, scripted);
        QFETCH(CheckStatus, status);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, recorded);
        QFETCH(QByteArrayList, steps);

        AddressPages pages;
        auto standIn = std::make_unique<CloudflareStandIn>(gCerts->good(), kToken);
        standIn->AddZone(kZone, QStringLiteral("example.com"));
        if (!held.isEmpty())
            standIn->AddRecord({QStringLiteral("372e67954025e0ba6aaa6d586b9e0b59"), kZone,
                                QStringLiteral("home.example.com"), QStringLiteral("A"), held, 120, true});
        if (duplicate)
            standIn->AddRecord({QStringLiteral("9e0b59372e67954025e0ba6aaa6d586b"), kZone,
                                QStringLiteral("home.example.com"), QStringLiteral("A"), held, 120, true});
        if (scripted == "429")
            standIn->Script(CloudflareStandIn::Error(429, 971, QStringLiteral("Rate limited")));
        else if (scripted == "500")
            standIn->Script(LoopbackServer::Http(500, "<html>Internal Server Error</html>"));
        else if (scripted == "html")
            standIn->Script(LoopbackServer::Http(200, "<html>captive portal</html>"));
        else if (scripted == "200 auth")
            standIn->Script(CloudflareStandIn::Error(200, 10000, QStringLiteral("Authentication error")));
        else if (scripted == "200 rate")
            standIn->Script(CloudflareStandIn::Error(200, 971, QStringLiteral("Rate limited")));
        else if (scripted == "firewall")
            standIn->Script(CloudflareStandIn::FirewallPage());
        const auto listing = [&](const QString& name, const QString& type, const QString& content) {
            CloudflareStandIn::Record r{QStringLiteral("372e67954025e0ba6aaa6d586b9e0b59"), kZone, name, type, content};
            return CloudflareStandIn::Success(QJsonArray{CloudflareStandIn::Json(r)});
        };
        if (scripted == "other name")
            standIn->Script(listing(QStringLiteral("other.example.com"), QStringLiteral("A"), held));
        else if (scripted == "cname")
            standIn->Script(listing(QStringLiteral("home.example.com"), QStringLiteral("CNAME"),
                                    QStringLiteral("home.example.net")));
        else if (scripted == "name case")
            standIn->Script(listing(QStringLiteral("Home.Example.com."), QStringLiteral("A"), held));
        if (scripted == "patched other") {
            standIn->Script(listing(QStringLiteral("home.example.com"), QStringLiteral("A"), held));
            CloudflareStandIn::Record r{QStringLiteral("372e67954025e0ba6aaa6d586b9e0b59"), kZone,
                                        QStringLiteral("home.example.com"), QStringLiteral("A"),
                                        QStringLiteral("10.9.9.9")};
            standIn->Script(CloudflareStandIn::Success(CloudflareStandIn::Json(r)));
        }
        CheckRequest request = RequestFor(*standIn, pages, zone);
        request.Password = token.toStdString();
        const CheckOutcome outcome = RunCheck(request, StandInOptions(*gCerts));

        QCOMPARE(outcome.Status, status);
        QCOMPARE(QByteArray::fromStdString(outcome.Reply), reply);
        QCOMPARE(QByteArray::fromStdString(*outcome.LastIP), recorded);
        QCOMPARE(RequestLines(standIn->Requests()), steps);
        QVERIFY(outcome.Reply.find(kToken.toStdString()) == std::string::npos);
        const auto records = standIn->Records();
        QCOMPARE(records.size(), std::size_t(held.isEmpty() ? 0 : duplicate ? 2 : 1));
        // Scripted replies stand for the service's: its record was never reached.
        if (!scripted.isEmpty() && !records.empty() && status != stUpdated)
            QCOMPARE(records.front().content, held);
    }

    // A rate limit that names its wait, in seconds, hands it on with the pause.
    void namedPause_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("Retry-After") << QByteArray("Retry-After: 5400\r\n") << qint64(5400);
        QTest::newRow("none") << QByteArray() << qint64(0);
    }
    void namedPause()
    {
        QFETCH(QByteArray, headers);
        QFETCH(qint64, seconds);
        AddressPages pages;
        auto standIn = MakeStandIn();
        standIn->Script(CloudflareStandIn::Error(429, 971, QStringLiteral("Rate limited"), headers));
        const CheckOutcome outcome = RunCheck(RequestFor(*standIn, pages, kZone), StandInOptions(*gCerts));
        QCOMPARE(outcome.Status, stServiceDown);
        QCOMPARE(qint64(outcome.RetryAfter), seconds);
    }

    // A reply that names the token, in another letter case or in JSON's
    // escapes, shows "***" in its place.
    void echoedToken_data()
    {
        QTest::addColumn<QByteArray>("body");   // the service's reply
        QTest::addColumn<int>("status");        // its HTTP status
        QTest::addColumn<QByteArray>("shown");
        QTest::addColumn<CheckStatus>("outcome");
        const QByteArray token = kMixedToken.toUtf8();
        QByteArray escaped;
        for (const char c : token.toLower())
            escaped += "\\u00" + QByteArray(1, c).toHex();
        const auto envelope = [](const QByteArray& message) {
            return "{\"success\":false,\"errors\":[{\"code\":10000,\"message\":\"" + message
                + "\"}],\"messages\":[],\"result\":null}";
        };
        QTest::newRow("lower case in the message") << envelope("Invalid token " + token.toLower()) << 403
                                                   << QByteArray("Invalid token *** (10000)") << stRefused;
        QTest::newRow("upper case in the message") << envelope("Invalid token " + token.toUpper()) << 403
                                                   << QByteArray("Invalid token *** (10000)") << stRefused;
        QTest::newRow("escaped, not the API") << "{\"error\":\"token " + escaped + " unknown\"}" << 200
                                              << QByteArray("{\"error\":\"token *** unknown\"}") << stReplyUnknown;
        QTest::newRow("some letters escaped, not the API") << "<p>" + token.toLower().replace("t", "\\u0054") + "</p>"
                                                           << 200 << QByteArray("<p>***</p>") << stReplyUnknown;
    }
    void echoedToken()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, shown);
        QFETCH(CheckStatus, outcome);
        AddressPages pages;
        auto standIn = std::make_unique<CloudflareStandIn>(gCerts->good(), kMixedToken);
        standIn->AddZone(kZone, QStringLiteral("example.com"));
        standIn->Script(LoopbackServer::Http(status, body, "Content-Type: application/json\r\n"));
        CheckRequest request = RequestFor(*standIn, pages, kZone);
        request.Password = kMixedToken.toStdString();
        const CheckOutcome result = RunCheck(request, StandInOptions(*gCerts));
        // Compared without printing: a failure must not show the token.
        QVERIFY2(QByteArray::fromStdString(result.Reply) == shown, "the reply as shown differs");
        QCOMPARE(result.Status, outcome);
    }

    // The ids are kept for the run: a later update is one PATCH. A record made
    // anew (a new id) is looked up again once, after 404 or a route error.
    void recordIdRefresh_data()
    {
        QTest::addColumn<bool>("renewed");
        QTest::addColumn<bool>("routeError");
        QTest::newRow("record known") << false << false;
        QTest::newRow("record made anew") << true << false;
        QTest::newRow("object identifier is invalid") << false << true;
    }
    void recordIdRefresh()
    {
        QFETCH(bool, renewed);
        QFETCH(bool, routeError);
        AddressPages pages;
        auto standIn = MakeStandIn();
        CheckRequest request = RequestFor(*standIn, pages, kZone);
        const CheckOutcome first = RunCheck(request, StandInOptions(*gCerts));
        QCOMPARE(first.Status, stUpdated);
        if (renewed)
            standIn->RenewId(QStringLiteral("372e67954025e0ba6aaa6d586b9e0b59"), QStringLiteral("5ffe1c0a"));
        if (routeError)
            standIn->Script(CloudflareStandIn::Error(
                400, 7003,
                QStringLiteral(
                    "Could not route to /zones/x/dns_records/y, perhaps your object identifier is invalid?")));
        pages.Serve("203.0.113.8");
        request.LastIP = *first.LastIP;
        const CheckOutcome second = RunCheck(request, StandInOptions(*gCerts));
        QCOMPARE(second.Status, stUpdated);
        QCOMPARE(QByteArray::fromStdString(*second.LastIP), QByteArray("203.0.113.8"));
        const QByteArray list =
            "GET /client/v4/zones/" + kZone.toLatin1() + "/dns_records?type=A&name=home.example.com";
        const QByteArray base = "PATCH /client/v4/zones/" + kZone.toLatin1() + "/dns_records/";
        QByteArrayList steps = RequestLines(standIn->Requests()).mid(2);
        if (!renewed && !routeError)
            QCOMPARE(steps, (QByteArrayList{base + "372e67954025e0ba6aaa6d586b9e0b59"}));
        else
            QCOMPARE(steps,
                     (QByteArrayList{base + "372e67954025e0ba6aaa6d586b9e0b59", list,
                                     base + (renewed ? "5ffe1c0a" : "372e67954025e0ba6aaa6d586b9e0b59")}));
        QCOMPARE(Find(standIn->Records(), QStringLiteral("home.example.com"), QStringLiteral("A"))->content,
                 QStringLiteral("203.0.113.8"));
    }

    // A record deleted for good: looked up once more, then refused; nothing created.
    void recordGone()
    {
        AddressPages pages;
        auto standIn = MakeStandIn();
        CheckRequest request = RequestFor(*standIn, pages, kZone);
        QCOMPARE(RunCheck(request, StandInOptions(*gCerts)).Status, stUpdated);
        standIn->Remove(QStringLiteral("372e67954025e0ba6aaa6d586b9e0b59"));
        pages.Serve("203.0.113.8");
        request.LastIP = "203.0.113.7";
        const CheckOutcome outcome = RunCheck(request, StandInOptions(*gCerts));
        QCOMPARE(outcome.Status, stRefused);
        QCOMPARE(QByteArray::fromStdString(outcome.Reply), QByteArray("no A record home.example.com"));
        QCOMPARE(QByteArray::fromStdString(*outcome.LastIP), QByteArray("203.0.113.7"));
        QCOMPARE(standIn->Requests().size(), 4);
    }

    // Each family is a record of its own: only one that changed is sent, IPv4
    // first; each address recorded from its own reply.
    void ipv6_data()
    {
        QTest::addColumn<QByteArray>("lastIP");
        QTest::addColumn<QByteArray>("lastIP6");
        QTest::addColumn<bool>("aaaa");   // the AAAA record exists
        QTest::addColumn<CheckStatus>("status");
        QTest::addColumn<QByteArray>("recorded6");
        QTest::addColumn<QByteArray>("firstSent");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("patches");
        QTest::newRow("both changed") << QByteArray("198.51.100.1") << QByteArray("2001:db8::1") << true << stUpdated
                                      << QByteArray("2001:db8::5") << QByteArray("203.0.113.7")
                                      << QByteArray("2001:db8::5") << 2;
        QTest::newRow("IPv6 alone changed")
            << QByteArray("203.0.113.7") << QByteArray("2001:db8::1") << true << stUpdated << QByteArray("2001:db8::5")
            << QByteArray() << QByteArray("2001:db8::5") << 1;
        QTest::newRow("no AAAA record") << QByteArray("198.51.100.1") << QByteArray("2001:db8::1") << false << stRefused
                                        << QByteArray("2001:db8::1") << QByteArray("203.0.113.7")
                                        << QByteArray("2001:db8::5") << 1;
    }
    void ipv6()
    {
        QFETCH(QByteArray, lastIP);
        QFETCH(QByteArray, lastIP6);
        QFETCH(bool, aaaa);
        QFETCH(CheckStatus, status);
        QFETCH(QByteArray, recorded6);
        QFETCH(QByteArray, firstSent);
        QFETCH(QByteArray, sent);
        QFETCH(int, patches);
        AddressPages pages("203.0.113.7", "2001:db8::5");
        auto standIn = MakeStandIn();
        if (aaaa)
            standIn->AddRecord({QStringLiteral("aaaa0000aaaa0000aaaa0000aaaa0000"), kZone,
                                QStringLiteral("home.example.com"), QStringLiteral("AAAA"),
                                QStringLiteral("2001:db8::1"), 1, false});
        CheckRequest request = RequestFor(*standIn, pages, kZone);
        request.LastIP = lastIP.toStdString();
        request.LastIP6 = lastIP6.toStdString();
        request.WebIP6 = pages.page6.Url("/ip6");
        const CheckOutcome outcome = RunCheck(request, StandInOptions(*gCerts));
        QCOMPARE(outcome.Status, status);
        QCOMPARE(QByteArray::fromStdString(*outcome.LastIP), QByteArray("203.0.113.7"));
        QCOMPARE(QByteArray::fromStdString(*outcome.LastIP6), recorded6);
        QCOMPARE(QByteArray::fromStdString(outcome.FirstSent), firstSent);
        QCOMPARE(QByteArray::fromStdString(outcome.Sent), sent);
        QVERIFY(outcome.SentIP6);
        const QByteArrayList lines = RequestLines(standIn->Requests());
        QCOMPARE(int(std::count_if(lines.begin(), lines.end(),
                                   [](const QByteArray& l) { return l.startsWith("PATCH"); })),
                 patches);
        if (aaaa)
            QCOMPARE(Find(standIn->Records(), QStringLiteral("home.example.com"), QStringLiteral("AAAA"))->content,
                     QStringLiteral("2001:db8::5"));
    }

    // The token travels only over verified TLS.
    void plainHttpRefused()
    {
        AddressPages pages;
        LoopbackServer plain;
        plain.SetReply("", LoopbackServer::Http(200, "{}"));
        CheckRequest request;
        request.Service = Provider::Cloudflare;
        request.LastIP = "198.51.100.1";
        request.Address = "home.example.com";
        request.Password = kToken.toStdString();
        request.WebIP = pages.page4.Url("/ip");
        request.UpdateServer = plain.Url("");
        const CheckOutcome outcome = RunCheck(request, StandInOptions(*gCerts));
        QCOMPARE(outcome.Status, stFatal);
        QCOMPARE(plain.Requests().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestCloudflare)
#include "test_cloudflare.moc"
