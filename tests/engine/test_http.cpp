#include <memory>
#include <thread>

#include <QFile>
#include <QTest>

#include <sys/socket.h>
#include <sys/time.h>

#include "engine/http.h"
#include "engine/tlssessions.h"
#include "loopback_server.h"
#include "loopback_socket.h"
#include "test_certificates.h"
#include "test_trust.h"

Q_DECLARE_METATYPE(LoopbackServer::After)

namespace {

CheckOptions QuickOptions()
{
    CheckOptions options;
    options.connectTimeoutSeconds = 10;
    options.totalTimeoutSeconds = 20;
    return options;
}

QByteArray Body(const std::optional<std::string>& body)
{
    return body ? QByteArray::fromStdString(*body) : QByteArray("<failed>");
}

// Made once per run; every TLS test trusts its authority.
std::unique_ptr<TestCertificates> gCerts;

CheckOptions TrustingOptions()
{
    SetTestTrust(gCerts->caFile());
    return QuickOptions();
}

// Answers whatever a connection sends first (a client's TLS hello) with fixed
// bytes, then waits for the client to close. OpenSSL on Debian refuses to
// build a TLS 1.0 or 1.1 server at its security level; the bytes such a
// server sends are simple enough to write out.
class RawAnswerServer {
public:
    // cut: the server ends its side of the connection right after the answer.
    explicit RawAnswerServer(QByteArray answer, bool cut = false)
        : FAnswer(std::move(answer)), FCut(cut), FListener(ListenOnLoopback(4))
    {
        FThread = std::thread([this] { Serve(); });
    }
    ~RawAnswerServer()
    {
        ::shutdown(FListener.fd, SHUT_RDWR);   // ends the accept()
        FThread.join();
        ::close(FListener.fd);
    }
    std::string Url() const { return "https://127.0.0.1:" + std::to_string(FListener.port) + "/nic/update"; }

private:
    void Serve()
    {
        for (;;) {
            const int fd = ::accept(FListener.fd, nullptr, nullptr);
            if (fd < 0)
                return;
            const timeval limit{10, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            char buffer[4096];
            if (::recv(fd, buffer, sizeof buffer, 0) > 0)
                SendAll(fd, std::string_view(FAnswer.constData(), std::size_t(FAnswer.size())));
            if (FCut)
                ::shutdown(fd, SHUT_WR);
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) {}
            ::close(fd);
        }
    }

    QByteArray FAnswer;
    bool FCut;
    LoopbackListener FListener;
    std::thread FThread;
};

// A ServerHello of the given version with TLS_RSA_WITH_AES_128_CBC_SHA, the
// reply of a server that speaks nothing newer.
QByteArray OldServerHello(char minor)
{
    QByteArray hello("\x03", 1);
    hello += minor;
    hello += QByteArray(32, '\x5a');              // random
    hello += QByteArray("\x00\x00\x2f\x00", 4);   // no session id, the cipher suite, no compression
    QByteArray handshake("\x02\x00\x00", 3);
    handshake += char(hello.size());
    handshake += hello;
    QByteArray record("\x16\x03\x01\x00", 4);
    record += char(handshake.size());
    return record + handshake;
}

QByteArray Length3(qsizetype n) { return QByteArray(1, char(n >> 16)) + char((n >> 8) & 0xff) + char(n & 0xff); }

// The first flight of a TLS 1.2 server whose certificate (PEM file) is an
// EC one: its ServerHello (ECDHE-ECDSA-AES128-GCM-SHA256, secure
// renegotiation) and Certificate, and nothing after them.
QByteArray HelloAndCertificate(const std::string& certFile)
{
    QFile file(QString::fromStdString(certFile));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray pem = file.readAll();
    pem = pem.mid(pem.indexOf('\n') + 1);
    pem.truncate(pem.indexOf("-----END"));
    const QByteArray der = QByteArray::fromBase64(pem);

    QByteArray hello("\x03\x03", 2);
    hello += QByteArray(32, '\x5a');                          // random
    hello += QByteArray("\x00\xc0\x2b\x00", 4);               // no session id, the cipher suite, no compression
    hello += QByteArray("\x00\x05\xff\x01\x00\x01\x00", 7);   // renegotiation_info, empty
    const QByteArray chain = Length3(der.size()) + der;
    const QByteArray certificate = Length3(chain.size()) + chain;
    const QByteArray handshake = QByteArray(1, '\x02') + Length3(hello.size()) + hello + QByteArray(1, '\x0b')
        + Length3(certificate.size()) + certificate;
    return QByteArray("\x16\x03\x03", 3) + char(handshake.size() >> 8) + char(handshake.size() & 0xff) + handshake;
}

}   // namespace

class TestHttp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { gCerts = std::make_unique<TestCertificates>(); }
    void init() { SetTestTrust({}); }   // the system's store unless a test says otherwise
    void cleanupTestCase() { gCerts.reset(); }

    void splitUrl_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("root") << QByteArray("http://checkip.example/") << true << QByteArray("checkip.example") << 80
                              << QByteArray("/");
        QTest::newRow("nothing after host")
            << QByteArray("http://checkip.example") << true << QByteArray("checkip.example") << 80 << QByteArray("/");
        QTest::newRow("port") << QByteArray("http://h.example:8080/ip") << true << QByteArray("h.example") << 8080
                              << QByteArray("/ip");
        QTest::newRow("empty port") << QByteArray("http://h:/ip") << true << QByteArray("h") << 80 << QByteArray("/ip");
        QTest::newRow("query kept") << QByteArray("http://h/ip.php?a=1&b=2") << true << QByteArray("h") << 80
                                    << QByteArray("/ip.php?a=1&b=2");
        QTest::newRow("backslashes") << QByteArray("http://h\\a\\b.php") << true << QByteArray("h") << 80
                                     << QByteArray("/a/b.php");
        QTest::newRow("backslash scheme")
            << QByteArray("http:\\\\h\\ip") << true << QByteArray("h") << 80 << QByteArray("/ip");
        QTest::newRow("fragment") << QByteArray("http://h/a/b#top") << true << QByteArray("h") << 80
                                  << QByteArray("/a/b");
        QTest::newRow("fragment after query")
            << QByteArray("http://h/ip?x=1#f") << true << QByteArray("h") << 80 << QByteArray("/ip?x=1");
        QTest::newRow("hash before last segment")
            << QByteArray("http://h/a#x/b") << true << QByteArray("h") << 80 << QByteArray("/a#x/b");
        QTest::newRow("blank and ampersand")
            << QByteArray("http://h/a b&c") << true << QByteArray("h") << 80 << QByteArray("/a b&c");
        QTest::newRow("upper-case scheme")
            << QByteArray("HTTP://h/") << true << QByteArray("h") << 80 << QByteArray("/");
        QTest::newRow("ipv6") << QByteArray("http://[::1]:81/x") << true << QByteArray("[::1]") << 81
                              << QByteArray("/x");
        QTest::newRow("https") << QByteArray("https://h/") << true << QByteArray("h") << 443 << QByteArray("/");
        QTest::newRow("https with port") << QByteArray("HTTPS://h:8443/nic/update?x=1") << true << QByteArray("h")
                                         << 8443 << QByteArray("/nic/update?x=1");
        QTest::newRow("httpss") << QByteArray("httpss://h/") << false << QByteArray() << 0 << QByteArray();
        QTest::newRow("ftp") << QByteArray("ftp://h/") << false << QByteArray() << 0 << QByteArray();
        QTest::newRow("no scheme") << QByteArray("checkip.example/ip") << false << QByteArray() << 0 << QByteArray();
        QTest::newRow("empty") << QByteArray() << false << QByteArray() << 0 << QByteArray();
        QTest::newRow("no host") << QByteArray("http:///ip") << false << QByteArray() << 0 << QByteArray();
        QTest::newRow("bad port") << QByteArray("http://h:8o/") << false << QByteArray() << 0 << QByteArray();
        QTest::newRow("port too big") << QByteArray("http://h:65536/") << false << QByteArray() << 0 << QByteArray();
    }
    void splitUrl()
    {
        QFETCH(QByteArray, url);
        QFETCH(bool, ok);
        const std::optional<HttpUrl> parts = SplitUrl(url.toStdString());
        QCOMPARE(parts.has_value(), ok);
        if (!ok)
            return;
        QFETCH(QByteArray, host);
        QFETCH(int, port);
        QFETCH(QByteArray, target);
        QCOMPARE(parts->secure, url.toLower().startsWith("https"));
        QCOMPARE(QByteArray::fromStdString(parts->hostName), host);
        QCOMPARE(parts->port, long(port));
        QCOMPARE(QByteArray::fromStdString(parts->target), target);
    }

    void parseUpdateServer_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("server");   // empty: refused
        QTest::newRow("https") << QByteArray("https://dynupdate.no-ip.com")
                               << QByteArray("https://dynupdate.no-ip.com");
        QTest::newRow("http and port") << QByteArray("http://127.0.0.1:8080") << QByteArray("http://127.0.0.1:8080");
        QTest::newRow("upper-case scheme") << QByteArray("HTTPS://api.dynu.com") << QByteArray("HTTPS://api.dynu.com");
        QTest::newRow("trailing slash dropped")
            << QByteArray("https://dyn.dns.he.net/") << QByteArray("https://dyn.dns.he.net");
        QTest::newRow("ipv6") << QByteArray("https://[::1]:8443") << QByteArray("https://[::1]:8443");
        QTest::newRow("path") << QByteArray("https://www.ovh.com/nic/update") << QByteArray();
        QTest::newRow("query") << QByteArray("https://h?x=1") << QByteArray();
        QTest::newRow("user info") << QByteArray("https://user:pw@h") << QByteArray();
        QTest::newRow("other scheme") << QByteArray("ftp://h") << QByteArray();
        QTest::newRow("no scheme") << QByteArray("members.dyndns.org") << QByteArray();
        QTest::newRow("empty host") << QByteArray("https://") << QByteArray();
        QTest::newRow("empty port") << QByteArray("https://h:") << QByteArray();
        QTest::newRow("port 0") << QByteArray("https://h:0") << QByteArray();
        QTest::newRow("port too big") << QByteArray("https://h:65536") << QByteArray();
        QTest::newRow("blank") << QByteArray("https://h x") << QByteArray();
        QTest::newRow("CR") << QByteArray("https://h\r") << QByteArray();
        QTest::newRow("two slashes") << QByteArray("https://h//") << QByteArray();
        QTest::newRow("backslash") << QByteArray("https://h\\") << QByteArray();
        // Hosts no check could ever reach.
        QTest::newRow("empty brackets") << QByteArray("https://[]") << QByteArray();
        QTest::newRow("colons only") << QByteArray("https://[:::::]") << QByteArray();
        QTest::newRow("not an IPv6 address") << QByteArray("https://[1:2:3:4:5:6:7:8:9]:443") << QByteArray();
        QTest::newRow("2,000-character host") << "https://" + QByteArray(2000, 'a') << QByteArray();
        QTest::newRow("254 characters") << "https://" + QByteArray(63, 'a') + "." + QByteArray(63, 'b') + "."
                + QByteArray(63, 'c') + "."
                + QByteArray(62, 'd') << QByteArray();
        QTest::newRow("253 characters") << "https://" + QByteArray(63, 'a') + "." + QByteArray(63, 'b') + "."
                + QByteArray(63, 'c') + "." + QByteArray(61, 'd')
                                        << "https://" + QByteArray(63, 'a') + "." + QByteArray(63, 'b') + "."
                + QByteArray(63, 'c') + "." + QByteArray(61, 'd');
        QTest::newRow("64-character label") << "https://" + QByteArray(64, 'a') + ".example" << QByteArray();
        QTest::newRow("trailing dot") << QByteArray("https://members.dyndns.org.:8443")
                                      << QByteArray("https://members.dyndns.org.:8443");
        QTest::newRow("ipv4") << QByteArray("http://127.0.0.1") << QByteArray("http://127.0.0.1");
        QTest::newRow("hyphens inside labels")
            << QByteArray("https://dyn-1.x-y.example") << QByteArray("https://dyn-1.x-y.example");
        QTest::newRow("digits before the last label")
            << QByteArray("https://1.2.3.4.example") << QByteArray("https://1.2.3.4.example");
        QTest::newRow("documentation address")
            << QByteArray("http://203.0.113.9:8080") << QByteArray("http://203.0.113.9:8080");
        // Hosts that are neither a name nor an address.
        QTest::newRow("empty label") << QByteArray("http://a..b") << QByteArray();
        QTest::newRow("two dots") << QByteArray("http://..") << QByteArray();
        QTest::newRow("one dot") << QByteArray("http://.") << QByteArray();
        QTest::newRow("leading dot") << QByteArray("http://.example") << QByteArray();
        QTest::newRow("hyphen") << QByteArray("http://-") << QByteArray();
        QTest::newRow("hyphens") << QByteArray("http://-.-") << QByteArray();
        QTest::newRow("label starts with a hyphen") << QByteArray("http://-a.example") << QByteArray();
        QTest::newRow("label ends with a hyphen") << QByteArray("http://a-.example") << QByteArray();
        QTest::newRow("underscore") << QByteArray("http://a_b.example") << QByteArray();
        QTest::newRow("six parts") << QByteArray("http://1.2.3.4.5.6") << QByteArray();
        QTest::newRow("part over 255") << QByteArray("http://1.2.3.256") << QByteArray();
        QTest::newRow("hexadecimal, short") << QByteArray("http://0x7f.1") << QByteArray();
        QTest::newRow("hexadecimal") << QByteArray("http://0x7f000001") << QByteArray();
        QTest::newRow("hexadecimal parts") << QByteArray("http://0x7f.0x1") << QByteArray();
        QTest::newRow("octal") << QByteArray("http://0177.0.0.1") << QByteArray();
        QTest::newRow("one number") << QByteArray("http://2130706433") << QByteArray();
        QTest::newRow("NUL after an address") << QByteArray("http://127.0.0.1\0@x:80", 22) << QByteArray();
        QTest::newRow("port with leading zeros") << QByteArray("http://127.0.0.1:00080") << QByteArray();
        QTest::newRow("port 0080, ipv6") << QByteArray("https://[::1]:0443") << QByteArray();
    }
    void parseUpdateServer()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, server);
        const std::optional<std::string> parsed = ParseUpdateServer(text.toStdString());
        QCOMPARE(parsed ? QByteArray::fromStdString(*parsed) : QByteArray(), server);
    }

    // The text shown for a refused server never holds its user info.
    void withoutUserInfo_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("none") << QByteArray("https://h:8443/x") << QByteArray("https://h:8443/x");
        QTest::newRow("user and password") << QByteArray("https://u:p@host") << QByteArray("https://***@host");
        QTest::newRow("@ in the password")
            << QByteArray("https://u:p@ss/w@rd@host:443") << QByteArray("https://***@host:443");
        QTest::newRow("\"://\" in the password") << QByteArray("u:pw://x@host") << QByteArray("***@host");
        QTest::newRow("no scheme") << QByteArray("u:pw@host") << QByteArray("***@host");
        QTest::newRow("upper-case scheme") << QByteArray("HTTP://u:pw@host") << QByteArray("HTTP://***@host");
    }
    void withoutUserInfo()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, shown);
        QCOMPARE(QByteArray::fromStdString(WithoutUserInfo(text.toStdString())), shown);
    }

    void basicAuthorization()
    {
        // RFC 7617's example.
        QCOMPARE(QByteArray::fromStdString(BasicAuthorization("Aladdin", "open sesame")),
                 QByteArray("Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="));
        // Bytes as held; a ":" in the user name is not special.
        QCOMPARE(QByteArray::fromStdString(BasicAuthorization("a:b", "\xe9")), QByteArray("Basic YTpiOuk="));
    }

    // Exactly these lines, in this order, and nothing libcurl would add.
    void requestBytes_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("userName");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("request");
        const QByteArray tail =
            "Host: 127.0.0.1\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
        QTest::newRow("no user") << QByteArray("/ip") << QByteArray() << QByteArray("secret")
                                 << "GET /ip HTTP/1.1\r\n" + tail + "\r\n";
        QTest::newRow("user") << QByteArray("/nic/update?hostname=a b&myip=1.2.3.4") << QByteArray("Aladdin")
                              << QByteArray("open sesame")
                              << "GET /nic/update?hostname=a b&myip=1.2.3.4 HTTP/1.1\r\n" + tail
                + "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n";
        QTest::newRow("backslashes and fragment") << QByteArray("\\a\\b.php?x=1#frag") << QByteArray() << QByteArray()
                                                  << "GET /a/b.php?x=1 HTTP/1.1\r\n" + tail + "\r\n";
        QTest::newRow("eight-bit bytes") << QByteArray("/\xe9t\xe9") << QByteArray("\xfc") << QByteArray("\xff")
                                         << "GET /\xe9t\xe9 HTTP/1.1\r\n" + tail + "Authorization: Basic /Dr/\r\n\r\n";
    }
    // The same bytes in the clear and inside TLS.
    void requestBytes()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, userName);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, request);
        LoopbackServer plain;
        LoopbackServer secure(gCerts->good());
        for (LoopbackServer* server : {&plain, &secure}) {
            server->SetReply("", LoopbackServer::Http(200, "ok"));
            HttpClient client(TrustingOptions());
            client.SetCredentials(userName.toStdString(), password.toStdString());
            QCOMPARE(Body(client.Get(server->Url(path.toStdString()))), QByteArray("ok"));
            QVERIFY(server->WaitForClosed(1, 10000));
            QCOMPARE(server->Requests(), QByteArrayList{request});
        }
        QVERIFY(secure.Url().starts_with("https://"));
    }

    // Line breaks and NUL in the credentials go inside the Base64, byte for byte.
    void credentialsByteForByte_data()
    {
        QTest::addColumn<QByteArray>("userName");
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("CR LF in password") << QByteArray("user") << QByteArray("pa\r\nss");
        QTest::newRow("CR in user name") << QByteArray("u\rX") << QByteArray("p");
        QTest::newRow("LF in password") << QByteArray("u") << QByteArray("p\nHost: evil");
        QTest::newRow("NUL in password") << QByteArray("u") << QByteArray("p\0q", 3);
        QTest::newRow("NUL in user name") << QByteArray("\0", 1) << QByteArray("\r\n");
    }
    void credentialsByteForByte()
    {
        QFETCH(QByteArray, userName);
        QFETCH(QByteArray, password);
        LoopbackServer server;
        server.SetReply("", LoopbackServer::Http(200, "good"));
        HttpClient client(QuickOptions());
        client.SetCredentials(userName.toStdString(), password.toStdString());
        QCOMPARE(Body(client.Get(server.Url("/nic/update"))), QByteArray("good"));
        QVERIFY(server.WaitForClosed(1, 10000));
        const QByteArray authorization = "Authorization: Basic " + (userName + ":" + password).toBase64() + "\r\n";
        QCOMPARE(server.Requests(),
                 QByteArrayList{"GET /nic/update HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/html, */*\r\n"
                                "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                                + authorization + "\r\n"});
    }

    // A server that does not verify never sees a byte of the request, the
    // Authorization line included; with no trust given, the system's store
    // decides. The stranger authority bears the trusted one's name, so a
    // hashed folder's lookup by name finds the wrong key.
    void unverifiedServerGetsNothing_data()
    {
        QTest::addColumn<int>("which");   // 0 good, 1 wrong name, 2 untrusted authority
        QTest::addColumn<int>("trust");   // 0 system store, 1 test CA file, 2 test CA in a hashed folder
        QTest::newRow("test authority not trusted") << 0 << 0;
        QTest::newRow("certificate for another name") << 1 << 1;
        QTest::newRow("certificate from another authority") << 2 << 1;
        QTest::newRow("another name, folder") << 1 << 2;
        QTest::newRow("another authority, folder") << 2 << 2;
    }
    void unverifiedServerGetsNothing()
    {
        QFETCH(int, which);
        QFETCH(int, trust);
        CheckOptions options = QuickOptions();
        if (trust == 1)
            SetTestTrust(gCerts->caFile());
        else if (trust == 2)
            SetTestTrust({}, gCerts->caFolder());
        if (trust != 0) {
            // The same trust verifies a good server, so the refusal below is the certificate's doing.
            LoopbackServer good(gCerts->good());
            good.SetReply("", LoopbackServer::Http(200, "good"));
            HttpClient client(options);
            QCOMPARE(Body(client.Get(good.Url("/ip"))), QByteArray("good"));
        }
        const TlsFiles files = which == 0 ? gCerts->good() : which == 1 ? gCerts->wrongName() : gCerts->untrusted();
        LoopbackServer server(files);
        server.SetReply("", LoopbackServer::Http(200, "good"));
        HttpClient client(options);
        client.SetCredentials("user", "secret");
        QVERIFY(!client.Get(server.Url("/nic/update?hostname=h&myip=1.2.3.4")));
        QCOMPARE(client.LastFailure().kind, HttpFailure::Certificate);
        QCOMPARE(QByteArray::fromStdString(FailureText(client.LastFailure())), QByteArray("certificate not trusted"));
        // The name is checked once the handshake is done: then the client closes unheard.
        QTRY_VERIFY_WITH_TIMEOUT(server.FailedHandshakes() == 1 || server.WaitForClosed(1, 0), 10000);
        QCOMPARE(server.Requests().join(), QByteArray());
    }

    // Each check has a client of its own; with the launcher's sessions the
    // second check's handshake resumes the first one's, and still carries
    // the credentials only to the verified server.
    void sessionResumed_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::addColumn<int>("trust");   // 1 test CA file, 2 test CA in a hashed folder
        QTest::newRow("sessions kept, file") << true << 1;
        QTest::newRow("sessions kept, folder") << true << 2;
        QTest::newRow("no sessions") << false << 1;
    }
    void sessionResumed()
    {
        QFETCH(bool, shared);
        QFETCH(int, trust);
        if (trust == 1)
            SetTestTrust(gCerts->caFile());
        else
            SetTestTrust({}, gCerts->caFolder());
        CheckOptions options = QuickOptions();
        if (shared) {
            options.tlsSessions = TlsSessions::Make();
            QVERIFY(options.tlsSessions);
        }
        LoopbackServer server(gCerts->good());
        server.SetReply("", LoopbackServer::Http(200, "good"));
        for (int check = 0; check < 3; ++check) {
            HttpClient client(options);
            client.SetCredentials("user", "secret");
            QCOMPARE(Body(client.Get(server.Url("/nic/update"))), QByteArray("good"));
        }
        QCOMPARE(server.ResumedHandshakes(), shared ? 2 : 0);
        QCOMPARE(server.Requests().size(), 3);
        const QByteArray authorization =
            "\r\nAuthorization: " + QByteArray::fromStdString(BasicAuthorization("user", "secret"));
        for (const QByteArray& request : server.Requests())
            QVERIFY(request.contains(authorization));
    }

    // A kept session never stands in for the host name check: the same
    // server under a name its certificate does not carry is refused.
    void resumedSessionChecksName()
    {
        CheckOptions options = TrustingOptions();
        options.tlsSessions = TlsSessions::Make();
        LoopbackServer server(gCerts->good());
        server.SetReply("", LoopbackServer::Http(200, "good"));
        const std::string port = std::to_string(server.Port());
        HttpClient first(options);
        QCOMPARE(Body(first.Get("https://localhost:" + port + "/ip")), QByteArray("good"));
        // 127.0.0.1 reached through IPv6; the certificate names only the IPv4 address.
        HttpClient second(options);
        second.SetCredentials("user", "secret");
        QVERIFY(!second.Get("https://[::ffff:127.0.0.1]:" + port + "/nic/update"));
        QCOMPARE(second.LastFailure().kind, HttpFailure::Certificate);
        QTRY_VERIFY_WITH_TIMEOUT(server.FailedHandshakes() == 1 || server.WaitForClosed(2, 0), 10000);
        QVERIFY(server.Requests().value(0).startsWith("GET /ip "));
        QCOMPARE(server.Requests().mid(1).join(), QByteArray());   // closed unheard
        QCOMPARE(server.ResumedHandshakes(), 0);
        // The kept session still serves the name it was made for.
        HttpClient third(options);
        QCOMPARE(Body(third.Get("https://localhost:" + port + "/ip")), QByteArray("good"));
        QCOMPARE(server.ResumedHandshakes(), 1);
    }

    // A server that cannot agree on TLS 1.2 or newer, or does not speak TLS at
    // all: no certificate was ever looked at.
    void handshakeFailureNamed_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("TLS 1.0 only") << OldServerHello('\x01');
        QTest::newRow("TLS 1.1 only") << OldServerHello('\x02');
        QTest::newRow("protocol version alert") << QByteArray("\x15\x03\x01\x00\x02\x02\x46", 7);
        QTest::newRow("plain HTTP") << QByteArray("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    }
    void handshakeFailureNamed()
    {
        QFETCH(QByteArray, answer);
        RawAnswerServer server(answer);
        HttpClient client(TrustingOptions());
        client.SetCredentials("user", "secret");
        QVERIFY(!client.Get(server.Url()));
        QCOMPARE(client.LastFailure().kind, HttpFailure::Tls);
        QCOMPARE(QByteArray::fromStdString(FailureText(client.LastFailure())), QByteArray("secure connection failed"));
    }

    // A connection cut right after the server's certificate: a certificate
    // that verified is not called untrusted.
    void cutAfterCertificate_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("trusted certificate") << true << int(HttpFailure::Tls) << QByteArray("secure connection failed");
        QTest::newRow("untrusted certificate")
            << false << int(HttpFailure::Certificate) << QByteArray("certificate not trusted");
    }
    void cutAfterCertificate()
    {
        QFETCH(bool, trusted);
        QFETCH(int, kind);
        QFETCH(QByteArray, text);
        const QByteArray answer = HelloAndCertificate((trusted ? gCerts->good() : gCerts->untrusted()).certFile);
        QVERIFY(!answer.isEmpty());
        RawAnswerServer server(answer, true);
        HttpClient client(TrustingOptions());
        client.SetCredentials("user", "secret");
        QVERIFY(!client.Get(server.Url()));
        QCOMPARE(QByteArray::fromStdString(FailureText(client.LastFailure())), text);
        QCOMPARE(int(client.LastFailure().kind), kind);
    }

    // What each way of failing is called in the list.
    void failureText_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("answered");
        QTest::newRow("503") << QByteArray("HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n") << false
                             << QByteArray("server error 503") << true;
        QTest::newRow("404") << QByteArray("HTTP/1.1 404 No\r\nContent-Length: 0\r\n\r\n") << false
                             << QByteArray("status 404") << true;
        QTest::newRow("401") << QByteArray("HTTP/1.1 401 No\r\nContent-Length: 7\r\n\r\nbadauth") << false
                             << QByteArray("status 401") << true;
        QTest::newRow("dropped before the reply") << QByteArray() << false << QByteArray("connection dropped") << false;
        QTest::newRow("dropped over TLS") << QByteArray() << true << QByteArray("connection dropped") << false;
        QTest::newRow("dropped inside the body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab")
                                                 << false << QByteArray("connection dropped") << false;
        QTest::newRow("not http") << QByteArray("hello\r\n\r\n") << false << QByteArray("bad reply") << false;
    }
    void failureText()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, tls);
        QFETCH(QByteArray, text);
        QFETCH(bool, answered);
        std::unique_ptr<LoopbackServer> server =
            tls ? std::make_unique<LoopbackServer>(gCerts->good()) : std::make_unique<LoopbackServer>();
        server->SetReply("", LoopbackServer::Raw(reply));
        HttpClient client(TrustingOptions());
        QVERIFY(!client.Get(server->Url("/x")));
        QCOMPARE(QByteArray::fromStdString(FailureText(client.LastFailure())), text);
        QCOMPARE(client.LastFailure().Answered(), answered);
    }

    // The Host line never carries the port, though the connection goes there.
    void hostWithoutPort()
    {
        LoopbackServer server;
        server.SetReply("", LoopbackServer::Http(200, "ok"));
        HttpClient client(QuickOptions());
        const std::string url = "http://localhost:" + std::to_string(server.Port()) + "/x";
        QCOMPARE(Body(client.Get(url)), QByteArray("ok"));
        QVERIFY(server.Requests().value(0).startsWith("GET /x HTTP/1.1\r\nHost: localhost\r\n"));
    }

    void successRule_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<LoopbackServer::After>("after");
        QTest::addColumn<QByteArray>("body");   // "<failed>" for a failure
        using A = LoopbackServer::After;
        QTest::newRow("200") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n1.2.3.4\r\n") << A::Close
                             << QByteArray("1.2.3.4\r\n");
        QTest::newRow("204 empty") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << A::Close << QByteArray();
        QTest::newRow("299") << QByteArray("HTTP/1.1 299 X\r\nContent-Length: 2\r\n\r\nok") << A::Close
                             << QByteArray("ok");
        QTest::newRow("200 with Location")
            << QByteArray("HTTP/1.1 200 OK\r\nlocation: /x\r\nContent-Length: 2\r\n\r\nok") << A::Close
            << QByteArray("<failed>");
        QTest::newRow("301") << QByteArray("HTTP/1.1 301 Moved\r\nLocation: /x\r\nContent-Length: 2\r\n\r\nok")
                             << A::Close << QByteArray("<failed>");
        QTest::newRow("302") << QByteArray("HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n")
                             << A::Close << QByteArray("<failed>");
        QTest::newRow("304") << QByteArray("HTTP/1.1 304 Not Modified\r\n\r\n") << A::Close << QByteArray("<failed>");
        QTest::newRow("401") << QByteArray("HTTP/1.1 401 Unauthorized\r\nContent-Length: 7\r\n\r\nbadauth") << A::Close
                             << QByteArray("<failed>");
        QTest::newRow("500") << QByteArray("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n") << A::Close
                             << QByteArray("<failed>");
        QTest::newRow("status not a number")
            << QByteArray("HTTP/1.1 abc OK\r\nContent-Length: 2\r\n\r\nok") << A::Close << QByteArray("<failed>");
        QTest::newRow("not http") << QByteArray("hello\r\n\r\n") << A::Close << QByteArray("<failed>");
        QTest::newRow("chunked") << QByteArray(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n1.2.\r\n3\r\n3.4\r\n0\r\n\r\n")
                                 << A::KeepOpen << QByteArray("1.2.3.4");
        QTest::newRow("chunk extension") << QByteArray(
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;x=1\r\n1.2.\r\n0\r\n\r\n")
                                         << A::KeepOpen << QByteArray("1.2.");
        QTest::newRow("blank in chunk size line")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4 x\r\n1.2.\r\n0\r\n\r\n")
            << A::KeepOpen << QByteArray("1.2.");
        QTest::newRow("until close") << QByteArray("HTTP/1.1 200 OK\r\n\r\nline 1\nline 2 \n") << A::Close
                                     << QByteArray("line 1\nline 2 \n");
        QTest::newRow("http/1.0 until close")
            << QByteArray("HTTP/1.0 200 OK\r\n\r\nabc") << A::Close << QByteArray("abc");
        QTest::newRow("length 0, connection left open")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << A::KeepOpen << QByteArray();
        QTest::newRow("length, connection left open")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc") << A::KeepOpen << QByteArray("abc");
        QTest::newRow("closed before the body ends")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc") << A::Close << QByteArray("<failed>");
        QTest::newRow("body bytes kept") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n")
                + QByteArray("\xe9\0 \r\n ", 6)
                                         << A::Close << QByteArray("\xe9\0 \r\n ", 6);
    }
    void successRule()
    {
        QFETCH(QByteArray, reply);
        QFETCH(LoopbackServer::After, after);
        QFETCH(QByteArray, body);
        LoopbackServer server;
        server.SetReply("", LoopbackServer::Raw(reply, after));
        HttpClient client(QuickOptions());
        const std::optional<std::string> result = client.Get(server.Url("/ip"));
        QCOMPARE(Body(result), body);
    }

    void bodyCap_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("withLength");
        QTest::addColumn<bool>("ok");
        QTest::newRow("at the cap") << 1000 << true << true;
        QTest::newRow("over the cap, announced") << 1001 << true << false;
        QTest::newRow("at the cap, until close") << 1000 << false << true;
        QTest::newRow("over the cap, until close") << 1001 << false << false;
        QTest::newRow("far over the cap") << (4 << 20) << false << false;
    }
    void bodyCap()
    {
        QFETCH(int, size);
        QFETCH(bool, withLength);
        QFETCH(bool, ok);
        LoopbackServer server;
        const QByteArray body(size, '7');
        const QByteArray head = withLength
            ? "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(size) + "\r\n\r\n"
            : QByteArray("HTTP/1.1 200 OK\r\n\r\n");
        server.SetReply("", LoopbackServer::Raw(head + body));
        CheckOptions options = QuickOptions();
        options.maxBodyBytes = 1000;
        HttpClient client(options);
        const std::optional<std::string> result = client.Get(server.Url("/"));
        QCOMPARE(result.has_value(), ok);
        if (ok)
            QCOMPARE(result->size(), std::size_t(size));
    }

    void silentServerTimesOut()
    {
        LoopbackServer server;
        server.SetReply("", LoopbackServer::Silence());
        CheckOptions options = QuickOptions();
        options.totalTimeoutSeconds = 1;
        HttpClient client(options);
        QVERIFY(!client.Get(server.Url("/")));
        QCOMPARE(server.Requests().size(), 1);
        QCOMPARE(QByteArray::fromStdString(FailureText(client.LastFailure())), QByteArray("timed out"));
    }

    // Nothing may reach the wire when a value would split the request.
    void lineBreaksRefused_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("userName");
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("CR LF in target") << QByteArray("/ip\r\nX-Evil: 1") << QByteArray() << QByteArray();
        QTest::newRow("LF in target") << QByteArray("/ip\nGET / HTTP/1.1") << QByteArray() << QByteArray();
        QTest::newRow("NUL in target") << QByteArray("/ip\0x", 5) << QByteArray() << QByteArray();
        QTest::newRow("CR LF in target, with user")
            << QByteArray("/ip\r\nX-Evil: 1") << QByteArray("u") << QByteArray("p");
    }
    void lineBreaksRefused()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, userName);
        QFETCH(QByteArray, password);
        LoopbackServer server;
        server.SetReply("", LoopbackServer::Http(200, "1.2.3.4"));
        HttpClient client(QuickOptions());
        client.SetCredentials(userName.toStdString(), password.toStdString());
        QVERIFY(!client.Get(server.Url(path.toStdString())));
        QCOMPARE(client.LastFailure().kind, HttpFailure::BadRequest);
        // A request that went out would have been answered before Get returned.
        QCOMPARE(server.Requests().size(), 0);
    }

    void refusedBeforeConnecting_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::newRow("ftp") << QByteArray("ftp://127.0.0.1:%1/");
        QTest::newRow("no scheme") << QByteArray("127.0.0.1:%1/");
        QTest::newRow("LF in host") << QByteArray("http://127.0.0.1\n:%1/");
        QTest::newRow("user info") << QByteArray("http://u:p@127.0.0.1:%1/");
    }
    void refusedBeforeConnecting()
    {
        QFETCH(QByteArray, url);
        LoopbackServer server;
        server.SetReply("", LoopbackServer::Http(200, "1.2.3.4"));
        HttpClient client(QuickOptions());
        QVERIFY(!client.Get(QString::fromLatin1(url).arg(server.Port()).toStdString()));
        QCOMPARE(server.Requests().size(), 0);
    }

    void connectionRefused()
    {
        unsigned short port = 0;
        {
            LoopbackServer gone;
            port = gone.Port();
        }
        HttpClient client(QuickOptions());
        QVERIFY(!client.Get("https://127.0.0.1:" + std::to_string(port) + "/"));
        QCOMPARE(QByteArray::fromStdString(FailureText(client.LastFailure())), QByteArray("no connection"));
    }

    void abortedClientSendsNothing()
    {
        LoopbackServer server;
        server.SetReply("", LoopbackServer::Http(200, "1.2.3.4"));
        const std::atomic<bool> abort{true};
        HttpClient client(QuickOptions(), &abort);
        QVERIFY(!client.Get(server.Url("/")));
        QCOMPARE(server.Requests().size(), 0);
    }

    // An API's exchange: the method, our header lines and the body, byte for
    // byte, over TLS; nothing of libcurl's own but Content-Length (no form type).
    void exchangeBytes_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArrayList>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("request");
        const QByteArray head =
            "Host: 127.0.0.1\r\nAccept: */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
        QTest::newRow("GET with a bearer token")
            << QByteArray("GET") << QByteArrayList{"Authorization: Bearer tok-en"} << QByteArray()
            << "GET /client/v4/zones?name=example.com HTTP/1.1\r\n" + head + "Authorization: Bearer tok-en\r\n\r\n";
        QTest::newRow("POST of JSON") << QByteArray("POST") << QByteArrayList{"Content-Type: application/json"}
                                      << QByteArray("{\"a\":\"b\"}")
                                      << "POST /client/v4/zones?name=example.com HTTP/1.1\r\n" + head
                + "Content-Type: application/json\r\nContent-Length: 9\r\n\r\n{\"a\":\"b\"}";
        QTest::newRow("PATCH of JSON") << QByteArray("PATCH")
                                       << QByteArrayList{"Authorization: Bearer t", "Content-Type: application/json"}
                                       << QByteArray("{\"content\":\"192.0.2.1\"}")
                                       << "PATCH /client/v4/zones?name=example.com HTTP/1.1\r\n" + head
                + "Authorization: Bearer t\r\nContent-Type: application/json\r\nContent-Length: 23\r\n\r\n"
                  "{\"content\":\"192.0.2.1\"}";
        QTest::newRow("POST without a type")
            << QByteArray("POST") << QByteArrayList{} << QByteArray("x=1")
            << "POST /client/v4/zones?name=example.com HTTP/1.1\r\n" + head + "Content-Length: 3\r\n\r\nx=1";
    }
    void exchangeBytes()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArrayList, headers);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, request);
        LoopbackServer server(gCerts->good());
        server.SetReply("", LoopbackServer::Http(200, "{}"));
        HttpClient client(TrustingOptions());
        HttpRequest exchange;
        exchange.method = method.toStdString();
        exchange.url = server.Url("/client/v4/zones?name=example.com");
        for (const QByteArray& line : headers)
            exchange.headers.push_back(line.toStdString());
        exchange.body = body.toStdString();
        const std::optional<HttpReply> reply = client.Exchange(exchange);
        QVERIFY(reply);
        QCOMPARE(reply->status, 200L);
        QCOMPARE(QByteArray::fromStdString(reply->body), QByteArray("{}"));
        QVERIFY(server.WaitForClosed(1, 10000));
        QCOMPARE(server.Requests(), QByteArrayList{request});
    }

    // A provider reads its errors from the body of any status.
    void exchangeKeepsEveryStatus_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("location");
        QTest::newRow("400 with JSON") << QByteArray(
            "HTTP/1.1 400 Bad\r\nContent-Length: 18\r\n\r\n{\"status\":\"ERROR\"}")
                                       << 400 << QByteArray("{\"status\":\"ERROR\"}") << false;
        QTest::newRow("403") << QByteArray("HTTP/1.1 403 No\r\nContent-Length: 2\r\n\r\nno") << 403 << QByteArray("no")
                             << false;
        QTest::newRow("429") << QByteArray("HTTP/1.1 429 Slow\r\nContent-Length: 0\r\n\r\n") << 429 << QByteArray()
                             << false;
        QTest::newRow("503") << QByteArray("HTTP/1.1 503 Busy\r\nContent-Length: 4\r\n\r\nbusy") << 503
                             << QByteArray("busy") << false;
        QTest::newRow("302") << QByteArray("HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n") << 302
                             << QByteArray() << true;
    }
    void exchangeKeepsEveryStatus()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, location);
        LoopbackServer server;
        server.SetReply("", LoopbackServer::Raw(reply));
        HttpClient client(QuickOptions());
        HttpRequest request;
        request.method = "POST";
        request.url = server.Url("/api");
        request.body = "{}";
        const std::optional<HttpReply> answer = client.Exchange(request);
        QVERIFY(answer);
        QCOMPARE(answer->status, long(status));
        QCOMPARE(QByteArray::fromStdString(answer->body), body);
        QCOMPARE(answer->hasLocation, location);
        QCOMPARE(client.LastFailure().kind, HttpFailure::None);
    }

    // A line break in a header line or an unknown method: nothing goes out.
    void exchangeRefused_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("CR LF in a header") << QByteArray("GET") << QByteArray("Authorization: Bearer a\r\nX-Evil: 1");
        QTest::newRow("LF in a header") << QByteArray("PATCH") << QByteArray("Authorization: Bearer a\nb");
        QTest::newRow("NUL in a header") << QByteArray("POST") << QByteArray("Authorization: Bearer a\0b", 26);
        QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray("Accept: */*");
    }
    void exchangeRefused()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, header);
        LoopbackServer server;
        server.SetReply("", LoopbackServer::Http(200, "{}"));
        HttpClient client(QuickOptions());
        HttpRequest request;
        request.method = method.toStdString();
        request.url = server.Url("/api");
        request.headers.push_back(header.toStdString());
        request.body = "{}";
        QVERIFY(!client.Exchange(request));
        QCOMPARE(client.LastFailure().kind, HttpFailure::BadRequest);
        QCOMPARE(server.Requests().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestHttp)
#include "test_http.moc"
