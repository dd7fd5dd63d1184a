#include <memory>

#include <QTest>

#include "engine/providers/porkbun.h"
#include "provider_check.h"
#include "standin_porkbun.h"

Q_DECLARE_METATYPE(CheckStatus)

namespace {

const QString kKey = QStringLiteral("pk1_5299b57125c8f3cdf347");
const QString kSecret = QStringLiteral("sk1_7d119e3f656b00ae0429");

std::unique_ptr<TestCertificates> gCerts;

std::unique_ptr<PorkbunStandIn> MakeStandIn()
{
    auto standIn = std::make_unique<PorkbunStandIn>(gCerts->good(), kKey, kSecret, QStringLiteral("example.com"));
    standIn->AddRecord({QStringLiteral("106926659"), QStringLiteral("home.example.com"), QStringLiteral("A"),
                        QStringLiteral("198.51.100.1"), QStringLiteral("3600")});
    standIn->AddRecord({QStringLiteral("106926660"), QStringLiteral("example.com"), QStringLiteral("A"),
                        QStringLiteral("192.0.2.80"), QStringLiteral("600")});
    return standIn;
}

CheckRequest RequestFor(const PorkbunStandIn& standIn, const AddressPages& pages)
{
    CheckRequest request;
    request.Service = Provider::Porkbun;
    request.LastIP = "198.51.100.1";
    request.Address = "home.example.com";
    request.UserName = kKey.toStdString();
    request.Password = kSecret.toStdString();
    request.WebIP = pages.page4.Url("/ip");
    request.UpdateServer = standIn.Server();
    return request;
}

QString Held(const PorkbunStandIn& standIn, const QString& name, const QString& type, QString* ttl = nullptr)
{
    for (const auto& r : standIn.Records())
        if (r.name == name && r.type == type) {
            if (ttl)
                *ttl = r.ttl;
            return r.content;
        }
    return {};
}

}   // namespace

class TestPorkbun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { gCerts = std::make_unique<TestCertificates>(); }
    void cleanupTestCase() { gCerts.reset(); }

    // The record is read first for its TTL, then edited with the same TTL.
    void updateBytes()
    {
        AddressPages pages;
        auto standIn = MakeStandIn();
        const CheckOutcome outcome = RunCheck(RequestFor(*standIn, pages), StandInOptions(*gCerts));
        QCOMPARE(outcome.Status, stUpdated);
        QCOMPARE(QByteArray::fromStdString(outcome.Reply), QByteArray("SUCCESS"));
        QCOMPARE(QByteArray::fromStdString(*outcome.LastIP), QByteArray("203.0.113.7"));
        const QByteArray head = "Host: 127.0.0.1\r\nAccept: */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy "
                                "Library)\r\nContent-Type: application/json\r\n";
        const QByteArray keys = "\"apikey\":\"pk1_5299b57125c8f3cdf347\"";
        const QByteArray secret = "\"secretapikey\":\"sk1_7d119e3f656b00ae0429\"";
        const QByteArray read = "{" + keys + "," + secret + "}";
        const QByteArray edit = "{" + keys + ",\"content\":\"203.0.113.7\"," + secret + ",\"ttl\":\"3600\"}";
        QCOMPARE(standIn->Requests(),
                 (QByteArrayList{"POST /api/json/v3/dns/retrieveByNameType/example.com/A/home HTTP/1.1\r\n" + head
                                     + "Content-Length: " + QByteArray::number(read.size()) + "\r\n\r\n" + read,
                                 "POST /api/json/v3/dns/editByNameType/example.com/A/home HTTP/1.1\r\n" + head
                                     + "Content-Length: " + QByteArray::number(edit.size()) + "\r\n\r\n" + edit}));
        QString ttl;
        QCOMPARE(Held(*standIn, QStringLiteral("home.example.com"), QStringLiteral("A"), &ttl),
                 QStringLiteral("203.0.113.7"));
        QCOMPARE(ttl, QStringLiteral("3600"));
        QCOMPARE(Held(*standIn, QStringLiteral("example.com"), QStringLiteral("A")), QStringLiteral("192.0.2.80"));
    }

    void outcomes_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("change");   // what differs at the service
        QTest::addColumn<CheckStatus>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("recorded");
        QTest::addColumn<QByteArrayList>("steps");
        const QByteArray read = "POST /api/json/v3/dns/retrieveByNameType/example.com/A";
        const QByteArray edit = "POST /api/json/v3/dns/editByNameType/example.com/A";
        QTest::newRow("changed") << QByteArray("home.example.com") << kKey << QByteArray() << stUpdated
                                 << QByteArray("SUCCESS") << QByteArray("203.0.113.7")
                                 << QByteArrayList{read + "/home", edit + "/home"};
        QTest::newRow("the domain itself")
            << QByteArray("example.com") << kKey << QByteArray() << stUpdated << QByteArray("SUCCESS")
            << QByteArray("203.0.113.7") << QByteArrayList{read, edit};
        QTest::newRow("service holds it already")
            << QByteArray("home.example.com") << kKey << QByteArray("holds") << stUpdated << QByteArray("unchanged")
            << QByteArray("203.0.113.7") << QByteArrayList{read + "/home"};
        QTest::newRow("no record") << QByteArray("away.example.com") << kKey << QByteArray() << stRefused
                                   << QByteArray("no A record away.example.com") << QByteArray("198.51.100.1")
                                   << QByteArrayList{read + "/away"};
        QTest::newRow("two records") << QByteArray("home.example.com") << kKey << QByteArray("duplicate") << stRefused
                                     << QByteArray("2 A records home.example.com") << QByteArray("198.51.100.1")
                                     << QByteArrayList{read + "/home"};
        QTest::newRow("invalid API key") << QByteArray("home.example.com") << QStringLiteral("pk1_wrong")
                                         << QByteArray() << stRefused << QByteArray("Invalid API key. (002)")
                                         << QByteArray("198.51.100.1") << QByteArrayList{read + "/home"};
        QTest::newRow("not opted in") << QByteArray("home.example.com") << kKey << QByteArray("optout") << stRefused
                                      << QByteArray("Domain is not opted in to API access.")
                                      << QByteArray("198.51.100.1") << QByteArrayList{read + "/home"};
        QTest::newRow("edit refused") << QByteArray("home.example.com") << kKey << QByteArray("editerror") << stRefused
                                      << QByteArray("Edit error: could not edit") << QByteArray("198.51.100.1")
                                      << QByteArrayList{read + "/home", edit + "/home"};
        QTest::newRow("too many requests")
            << QByteArray("home.example.com") << kKey << QByteArray("429") << stServiceDown
            << QByteArray("too many requests") << QByteArray("198.51.100.1") << QByteArrayList{read + "/home"};
        QTest::newRow("server error") << QByteArray("home.example.com") << kKey << QByteArray("503") << stUpdateFailed
                                      << QByteArray("update failed: server error 503") << QByteArray("198.51.100.1")
                                      << QByteArrayList{read + "/home"};
        // A message that names the key it refused shows no key.
        QTest::newRow("message names the key") << QByteArray("home.example.com") << kKey << QByteArray("echo")
                                               << stRefused << QByteArray("Invalid API key *** or secret ***")
                                               << QByteArray("198.51.100.1") << QByteArrayList{read + "/home"};
    }
    void outcomes()
    {
        QFETCH(QByteArray, address);
        QFETCH(QString, key);
        QFETCH(QByteArray, change);
        QFETCH(CheckStatus, status);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, recorded);
        QFETCH(QByteArrayList, steps);
        AddressPages pages;
        auto standIn = MakeStandIn();
        if (change == "holds")
            standIn = MakeStandInHolding();
        if (change == "duplicate")
            standIn->AddRecord({QStringLiteral("106926661"), QStringLiteral("home.example.com"), QStringLiteral("A"),
                                QStringLiteral("198.51.100.2"), QStringLiteral("600")});
        if (change == "optout")
            standIn->OptOut();
        if (change == "editerror") {
            standIn->Script(JsonReply(
                200,
                QJsonObject{{QStringLiteral("status"), QStringLiteral("SUCCESS")},
                            {QStringLiteral("records"),
                             QJsonArray{QJsonObject{{QStringLiteral("content"), QStringLiteral("198.51.100.1")},
                                                    {QStringLiteral("ttl"), 600}}}}}));
            standIn->Script(PorkbunStandIn::Error(QStringLiteral("Edit error: could not edit")));
        }
        if (change == "429")
            standIn->Script(LoopbackServer::Http(429, ""));
        if (change == "503")
            standIn->Script(LoopbackServer::Http(503, "<html>unavailable</html>"));
        if (change == "echo")
            standIn->Script(PorkbunStandIn::Error(QStringLiteral("Invalid API key ") + kKey
                                                  + QStringLiteral(" or secret ") + kSecret));
        CheckRequest request = RequestFor(*standIn, pages);
        request.Address = address.toStdString();
        request.UserName = key.toStdString();
        const CheckOutcome outcome = RunCheck(request, StandInOptions(*gCerts));
        QCOMPARE(outcome.Status, status);
        QCOMPARE(QByteArray::fromStdString(outcome.Reply), reply);
        QCOMPARE(QByteArray::fromStdString(*outcome.LastIP), recorded);
        QCOMPARE(RequestLines(standIn->Requests()), steps);
    }

    // A record per family: only one that changed is sent, IPv4 first.
    void ipv6()
    {
        AddressPages pages("203.0.113.7", "2001:db8::5");
        auto standIn = MakeStandIn();
        standIn->AddRecord({QStringLiteral("106926662"), QStringLiteral("home.example.com"), QStringLiteral("AAAA"),
                            QStringLiteral("2001:db8::1"), QStringLiteral("600")});
        CheckRequest request = RequestFor(*standIn, pages);
        request.WebIP6 = pages.page6.Url("/ip6");
        request.LastIP6 = "2001:db8::1";
        const CheckOutcome outcome = RunCheck(request, StandInOptions(*gCerts));
        QCOMPARE(outcome.Status, stUpdated);
        QCOMPARE(QByteArray::fromStdString(outcome.FirstSent), QByteArray("203.0.113.7"));
        QCOMPARE(QByteArray::fromStdString(outcome.Sent), QByteArray("2001:db8::5"));
        QCOMPARE(QByteArray::fromStdString(*outcome.LastIP6), QByteArray("2001:db8::5"));
        QCOMPARE(Held(*standIn, QStringLiteral("home.example.com"), QStringLiteral("AAAA")),
                 QStringLiteral("2001:db8::5"));
        QCOMPARE(RequestLines(standIn->Requests()).mid(2),
                 (QByteArrayList{"POST /api/json/v3/dns/retrieveByNameType/example.com/AAAA/home",
                                 "POST /api/json/v3/dns/editByNameType/example.com/AAAA/home"}));
    }

private:
    static std::unique_ptr<PorkbunStandIn> MakeStandInHolding()
    {
        auto standIn = std::make_unique<PorkbunStandIn>(gCerts->good(), kKey, kSecret, QStringLiteral("example.com"));
        standIn->AddRecord({QStringLiteral("106926659"), QStringLiteral("home.example.com"), QStringLiteral("A"),
                            QStringLiteral("203.0.113.7"), QStringLiteral("3600")});
        return standIn;
    }
};

QTEST_GUILESS_MAIN(TestPorkbun)
#include "test_porkbun.moc"
