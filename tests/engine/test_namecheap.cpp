#include <memory>

#include <QTest>

#include "engine/providers/namecheap.h"
#include "engine/reply.h"
#include "provider_check.h"
#include "standin_namecheap.h"

Q_DECLARE_METATYPE(CheckStatus)

namespace {

const QString kPassword = QStringLiteral("7a0354e9ae547b9d30ab0ea4ff0a30f7");

std::unique_ptr<TestCertificates> gCerts;

std::unique_ptr<NamecheapStandIn> MakeStandIn()
{
    auto standIn = std::make_unique<NamecheapStandIn>(gCerts->good(), QStringLiteral("example.com"), kPassword);
    standIn->AddHost(QStringLiteral("home"), QStringLiteral("198.51.100.1"));
    standIn->AddHost(QStringLiteral("@"), QStringLiteral("198.51.100.1"));
    return standIn;
}

CheckRequest RequestFor(const NamecheapStandIn& standIn, const AddressPages& pages)
{
    CheckRequest request;
    request.Service = Provider::Namecheap;
    request.LastIP = "198.51.100.1";
    request.Address = "home.example.com";
    request.UserName = "example.com";
    request.Password = kPassword.toStdString();
    request.WebIP = pages.page4.Url("/ip");
    request.UpdateServer = standIn.Server();
    return request;
}

}   // namespace

class TestNamecheap : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { gCerts = std::make_unique<TestCertificates>(); }
    void cleanupTestCase() { gCerts.reset(); }

    void updateBytes()
    {
        AddressPages pages;
        auto standIn = MakeStandIn();
        const CheckOutcome outcome = RunCheck(RequestFor(*standIn, pages), StandInOptions(*gCerts));
        QCOMPARE(outcome.Status, stUpdated);
        QCOMPARE(QByteArray::fromStdString(*outcome.LastIP), QByteArray("203.0.113.7"));
        QCOMPARE(standIn->Requests(),
                 QByteArrayList{"GET /update?host=home&domain=example.com&password=7a0354e9ae547b9d30ab0ea4ff0a30f7"
                                "&ip=203.0.113.7 HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n"
                                "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n"});
        QCOMPARE(standIn->Held(QStringLiteral("home")), QStringLiteral("203.0.113.7"));
    }

    void outcomes_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QByteArray>("domain");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("scripted");
        QTest::addColumn<CheckStatus>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("recorded");
        QTest::addColumn<QByteArray>("host");   // the host= sent
        QTest::newRow("changed") << QByteArray("home.example.com") << QByteArray("example.com") << kPassword
                                 << QByteArray() << stUpdated << QByteArray("updated") << QByteArray("203.0.113.7")
                                 << QByteArray("home");
        QTest::newRow("host alone") << QByteArray("home") << QByteArray("example.com") << kPassword << QByteArray()
                                    << stUpdated << QByteArray("updated") << QByteArray("203.0.113.7")
                                    << QByteArray("home");
        QTest::newRow("the domain itself")
            << QByteArray("Example.com") << QByteArray("example.com") << kPassword << QByteArray() << stUpdated
            << QByteArray("updated") << QByteArray("203.0.113.7") << QByteArray("%40");
        QTest::newRow("wrong password") << QByteArray("home.example.com") << QByteArray("example.com")
                                        << QStringLiteral("0badc0de") << QByteArray() << stRefused
                                        << QByteArray("Passwords do not match") << QByteArray("198.51.100.1")
                                        << QByteArray("home");
        QTest::newRow("no such host") << QByteArray("away.example.com") << QByteArray("example.com") << kPassword
                                      << QByteArray() << stRefused
                                      << QByteArray("No Records updated. A record not Found;")
                                      << QByteArray("198.51.100.1") << QByteArray("away");
        QTest::newRow("errors without text")
            << QByteArray("home.example.com") << QByteArray("example.com") << kPassword << QByteArray("count2")
            << stRefused << QByteArray("ErrCount 2") << QByteArray("198.51.100.1") << QByteArray("home");
        QTest::newRow("not XML") << QByteArray("home.example.com") << QByteArray("example.com") << kPassword
                                 << QByteArray("html") << stReplyUnknown << QByteArray("<html><p>busy</html>")
                                 << QByteArray("198.51.100.1") << QByteArray("home");
        QTest::newRow("server error") << QByteArray("home.example.com") << QByteArray("example.com") << kPassword
                                      << QByteArray("500") << stUpdateFailed
                                      << QByteArray("update failed: server error 500") << QByteArray("198.51.100.1")
                                      << QByteArray("home");
        // The reply names the address the service set: another one is not recorded.
        QTest::newRow("another address set")
            << QByteArray("home.example.com") << QByteArray("example.com") << kPassword << QByteArray("other")
            << stMismatch << QByteArray("service holds 10.9.9.9, sent 203.0.113.7") << QByteArray("198.51.100.1")
            << QByteArray("home");
        // Bytes that are no UTF-8 show as every reply shows them, not as U+FFFD.
        QTest::newRow("error in an 8-bit code page")
            << QByteArray("home.example.com") << QByteArray("example.com") << kPassword << QByteArray("latin1")
            << stRefused << QByteArray("Domaine \\xe9tranger \\xff\\xfe") << QByteArray("198.51.100.1")
            << QByteArray("home");
        QTest::newRow("error echoes the password")
            << QByteArray("home.example.com") << QByteArray("example.com") << kPassword << QByteArray("echo")
            << stRefused << QByteArray("Bad password *** for home") << QByteArray("198.51.100.1") << QByteArray("home");
    }
    void outcomes()
    {
        QFETCH(QByteArray, address);
        QFETCH(QByteArray, domain);
        QFETCH(QString, password);
        QFETCH(QByteArray, scripted);
        QFETCH(CheckStatus, status);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, recorded);
        QFETCH(QByteArray, host);
        AddressPages pages;
        auto standIn = MakeStandIn();
        if (scripted == "count2")
            standIn->Script(LoopbackServer::Http(
                200,
                "<?xml version=\"1.0\" encoding=\"utf-16\"?><interface-response><ErrCount>2</ErrCount>"
                "</interface-response>"));
        else if (scripted == "html")
            standIn->Script(LoopbackServer::Http(200, "<html><p>busy</html>"));
        else if (scripted == "500")
            standIn->Script(LoopbackServer::Http(500, "error"));
        else if (scripted == "other")
            standIn->Script(LoopbackServer::Http(200, NamecheapStandIn::Answer("10.9.9.9", {})));
        else if (scripted == "latin1")
            standIn->Script(LoopbackServer::Http(200, NamecheapStandIn::Answer({}, "Domaine \xe9tranger \xff\xfe")));
        else if (scripted == "echo")
            standIn->Script(LoopbackServer::Http(
                200, NamecheapStandIn::Answer({}, "Bad password " + kPassword.toLatin1() + " for home")));
        CheckRequest request = RequestFor(*standIn, pages);
        request.Address = address.toStdString();
        request.UserName = domain.toStdString();
        request.Password = password.toStdString();
        const CheckOutcome outcome = RunCheck(request, StandInOptions(*gCerts));
        QCOMPARE(outcome.Status, status);
        QCOMPARE(QByteArray::fromStdString(outcome.Reply), reply);
        QCOMPARE(QByteArray::fromStdString(VisibleText(outcome.Reply)), reply);
        QCOMPARE(QByteArray::fromStdString(*outcome.LastIP), recorded);
        QVERIFY(standIn->Requests().value(0).startsWith("GET /update?host=" + host + "&domain="));
    }

    // IPv4 alone: with webip6 set, no IPv6 page is fetched and nothing of IPv6 is sent or recorded.
    void noIPv6()
    {
        AddressPages pages("203.0.113.7", "2001:db8::5");
        auto standIn = MakeStandIn();
        CheckRequest request = RequestFor(*standIn, pages);
        request.WebIP6 = pages.page6.Url("/ip6");
        request.LastIP = "203.0.113.7";
        request.LastIP6 = "2001:db8::1";
        const CheckOutcome unchanged = RunCheck(request, StandInOptions(*gCerts));
        QCOMPARE(unchanged.Status, stUnchanged);
        QCOMPARE(standIn->Requests().size(), 0);
        QCOMPARE(pages.page6.Requests().size(), 0);
        request.LastIP = "198.51.100.1";
        const CheckOutcome changed = RunCheck(request, StandInOptions(*gCerts));
        QCOMPARE(changed.Status, stUpdated);
        QVERIFY(!changed.SentIP6);
        QCOMPARE(QByteArray::fromStdString(changed.Sent), QByteArray("203.0.113.7"));
        QCOMPARE(QByteArray::fromStdString(*changed.LastIP6), QByteArray("2001:db8::1"));
        QVERIFY(!standIn->Requests().value(0).contains("2001"));
    }

    // The reader alone: the declaration's UTF-16 is passed over for UTF-8 bytes.
    void readAnswer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("error");
        QTest::newRow("success") << NamecheapStandIn::Answer("203.0.113.7", {}) << true << 0 << QString();
        QTest::newRow("error") << NamecheapStandIn::Answer({}, "Passwords do not match") << true << 1
                               << QStringLiteral("Passwords do not match");
        QTest::newRow("UTF-8 beyond ASCII") << NamecheapStandIn::Answer({}, "Domaine \xc3\xa9tranger") << true << 1
                                            << QStringLiteral("Domaine \u00e9tranger");
        QTest::newRow("8-bit code page") << NamecheapStandIn::Answer({}, "Domaine \xe9tranger") << true << 1
                                         << QStringLiteral("Domaine \\xe9tranger");
        QTest::newRow("UTF-8 cut short") << NamecheapStandIn::Answer({}, "Fin \xc3") << true << 1
                                         << QStringLiteral("Fin \\xc3");
        QTest::newRow("one line, no declaration")
            << QByteArray("<interface-response><ErrCount>0</ErrCount><Done>true</Done></interface-response>") << true
            << 0 << QString();
        const QString utf16 = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?><interface-response>"
                                             "<ErrCount>0</ErrCount></interface-response>");
        QTest::newRow("real UTF-16") << QByteArray("\xff\xfe", 2)
                + QByteArray(reinterpret_cast<const char*>(utf16.utf16()), 2 * utf16.size())
                                     << true << 0 << QString();
        QTest::newRow("no count") << QByteArray("<interface-response><Done>true</Done></interface-response>") << false
                                  << -1 << QString();
        QTest::newRow("other root") << QByteArray("<html><ErrCount>0</ErrCount></html>") << false << -1 << QString();
        QTest::newRow("cut short") << QByteArray("<interface-response><ErrCount>0</ErrCount>") << false << 0
                                   << QString();
        QTest::newRow("count not a number")
            << QByteArray("<interface-response><ErrCount>none</ErrCount></interface-response>") << false << -1
            << QString();
    }
    void readAnswer()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, parsed);
        QFETCH(int, count);
        QFETCH(QString, error);
        const NamecheapAnswer answer = ReadNamecheapAnswer(body.toStdString());
        QCOMPARE(answer.parsed, parsed);
        QCOMPARE(answer.errCount, count);
        QCOMPARE(QString::fromStdString(answer.error), error);
    }
};

QTEST_GUILESS_MAIN(TestNamecheap)
#include "test_namecheap.moc"
