#include <atomic>
#include <memory>
#include <stdexcept>
#include <utility>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include "engine/launcher.h"
#include "engine/net.h"
#include "launcher_probe.h"
#include "loopback_server.h"
#include "test_certificates.h"
#include "test_trust.h"

namespace {

// The main thread's side of a check, as the window implements it.
class Receiver : public CheckReceiver {
public:
    QByteArrayList calls;
    QByteArray lastIP = "<not handed over>";
    QByteArray reply;
    int status = -1;
    bool offMainThread = false;
    bool throwInReportResult = false;

    void ReportResult(const CheckOutcome& outcome) override
    {
        Note("ReportResult");
        if (outcome.LastIP)
            lastIP = QByteArray::fromStdString(*outcome.LastIP);
        reply = QByteArray::fromStdString(outcome.Reply);
        status = outcome.Status;
        if (throwInReportResult)
            throw std::runtime_error("log file not writable");
    }
    int Handled() const { return int(calls.count("ReportResult")); }

private:
    void Note(const char* call)
    {
        calls.append(call);
        offMainThread = offMainThread || QThread::currentThread() != QCoreApplication::instance()->thread();
    }
};

struct CheckInput {
    bool testOnly = false;
    QByteArray lastIP;
    QByteArray address = "home.example.org";
    QByteArray userName = "user";
    QByteArray password = "pass";
    std::string webIP;
    std::string updateServer;
};

void Start(CheckLauncher& launcher, const CheckInput& in)
{
    CheckRequest request;
    request.TestOnly = in.testOnly;
    request.LastIP = in.lastIP.toStdString();
    request.Address = in.address.toStdString();
    request.UserName = in.userName.toStdString();
    request.Password = in.password.toStdString();
    request.WebIP = in.webIP;
    request.UpdateServer = in.updateServer;
    launcher.Launch(std::move(request));
}

CheckOptions OptionsFor(const LoopbackServer&)
{
    CheckOptions options;
    options.connectTimeoutSeconds = 10;
    options.totalTimeoutSeconds = 30;
    return options;
}

const QByteArray kHead =
    "Host: 127.0.0.1\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";

}   // namespace

class TestNet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // Among others "QThread: Destroyed while thread is still running".
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }

    void cleanup()
    {
        // Every worker ends and is freed: no thread or object outlives a test.
        QVERIFY(CheckLauncher::WaitForAll(30000));
        SetTestTrust({});
    }

    void outcomes_data()
    {
        QTest::addColumn<bool>("testOnly");
        QTest::addColumn<QByteArray>("lastIP");
        QTest::addColumn<QByteArray>("page");     // the web IP page's reply
        QTest::addColumn<QByteArray>("update");   // the update server's reply
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("recorded");   // what the hand-over gives as the recorded address
        QTest::addColumn<QByteArray>("myip");       // the address in the update request; empty: none sent

        const QByteArray page = "HTTP/1.1 200 OK\r\nContent-Length: 23\r\n\r\nCurrent IP: 84.12.34.56";
        const QByteArray good = "HTTP/1.1 200 OK\r\nContent-Length: 17\r\n\r\ngood 84.12.34.56\n";
        const QByteArray refused = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 7\r\n\r\nbadauth";
        const QByteArray none = "<not handed over>";

        QTest::newRow("unchanged") << false << QByteArray("84.12.34.56") << page << good << QByteArray()
                                   << int(stUnchanged) << QByteArray("84.12.34.56") << QByteArray();
        QTest::newRow("changed") << false << QByteArray("1.2.3.4") << page << good << QByteArray("good 84.12.34.56\n")
                                 << int(stUpdated) << QByteArray("84.12.34.56") << QByteArray("84.12.34.56");
        QTest::newRow("nothing recorded") << false << QByteArray() << page << good << QByteArray("good 84.12.34.56\n")
                                          << int(stUpdated) << QByteArray("84.12.34.56") << QByteArray("84.12.34.56");
        // Nothing that is no address is ever sent or recorded.
        QTest::newRow("nothing recorded, no address on page")
            << false << QByteArray() << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nnone!") << good
            << QByteArray("bad ip: error") << int(stFatal) << QByteArray() << QByteArray();
        QTest::newRow("nothing recorded, dots but no address")
            << false << QByteArray() << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\na.b") << good
            << QByteArray("bad ip: error") << int(stFatal) << QByteArray() << QByteArray();
        QTest::newRow("nothing recorded, out of range")
            << false << QByteArray()
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 22\r\n\r\n999.999.999.999 1..2.3") << good
            << QByteArray("bad ip: error") << int(stFatal) << QByteArray() << QByteArray();
        QTest::newRow("address after an ellipsis")
            << false << QByteArray()
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 33\r\n\r\nLoading... your IP is 203.0.113.9")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 17\r\n\r\ngood 203.0.113.9\n")
            << QByteArray("good 203.0.113.9\n") << int(stUpdated) << QByteArray("203.0.113.9")
            << QByteArray("203.0.113.9");
        // A recorded text that is no address (an earlier version's) is replaced, not a stop.
        QTest::newRow("error recorded") << false << QByteArray("error") << page << good
                                        << QByteArray("good 84.12.34.56\n") << int(stUpdated)
                                        << QByteArray("84.12.34.56") << QByteArray("84.12.34.56");
        QTest::newRow("dots recorded") << false << QByteArray("...") << page << good << QByteArray("good 84.12.34.56\n")
                                       << int(stUpdated) << QByteArray("84.12.34.56") << QByteArray("84.12.34.56");
        QTest::newRow("bad new address") << false << QByteArray("1.2.3.4")
                                         << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nv 1.2.3") << good
                                         << QByteArray("bad ip: error") << int(stFatal) << QByteArray("1.2.3.4")
                                         << QByteArray();
        QTest::newRow("page not found") << false << QByteArray("1.2.3.4")
                                        << QByteArray("HTTP/1.1 404 X\r\nContent-Length: 0\r\n\r\n") << good
                                        << QByteArray("couldn't get ip") << int(stNoWebIP) << QByteArray("1.2.3.4")
                                        << QByteArray();
        QTest::newRow("page redirected") << false << QByteArray("1.2.3.4")
                                         << QByteArray(
                                                "HTTP/1.1 302 Found\r\nLocation: /other\r\nContent-Length: 0\r\n\r\n")
                                         << good << QByteArray("couldn't get ip") << int(stNoWebIP)
                                         << QByteArray("1.2.3.4") << QByteArray();
        // A refusal: the service does not hold the address, the old one stays.
        QTest::newRow("update refused") << false << QByteArray("1.2.3.4") << page << refused
                                        << QByteArray("bad user/pass") << int(stFatal) << QByteArray("1.2.3.4")
                                        << QByteArray("84.12.34.56");
        // No answer of the service, or its own failure: nothing recorded, checking goes on.
        QTest::newRow("update 503") << false << QByteArray("1.2.3.4") << page
                                    << QByteArray("HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n")
                                    << QByteArray("update failed: server error 503") << int(stUpdateFailed)
                                    << QByteArray("1.2.3.4") << QByteArray("84.12.34.56");
        QTest::newRow("update dropped") << false << QByteArray("1.2.3.4") << page << QByteArray()
                                        << QByteArray("update failed: connection dropped") << int(stUpdateFailed)
                                        << QByteArray("1.2.3.4") << QByteArray("84.12.34.56");
        QTest::newRow("update dropped, nothing recorded")
            << false << QByteArray() << page << QByteArray() << QByteArray("update failed: connection dropped")
            << int(stUpdateFailed) << QByteArray() << QByteArray("84.12.34.56");
        // An answer that is not the service's: nothing recorded, checking stops.
        QTest::newRow("update 404") << false << QByteArray("1.2.3.4") << page
                                    << QByteArray("HTTP/1.1 404 No\r\nContent-Length: 0\r\n\r\n")
                                    << QByteArray("update failed: status 404") << int(stFatal) << QByteArray("1.2.3.4")
                                    << QByteArray("84.12.34.56");
        // The service's own outage.
        QTest::newRow("911") << false << QByteArray("1.2.3.4") << page
                             << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n911") << QByteArray("911")
                             << int(stServiceDown) << QByteArray("1.2.3.4") << QByteArray("84.12.34.56");
        QTest::newRow("dnserr and more") << false << QByteArray("1.2.3.4") << page
                                         << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\ndnserr 42")
                                         << QByteArray("dnserr 42") << int(stServiceDown) << QByteArray("1.2.3.4")
                                         << QByteArray("84.12.34.56");
        QTest::newRow("badauth as text") << false << QByteArray("1.2.3.4") << page
                                         << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nbadauth")
                                         << QByteArray("badauth") << int(stRefused) << QByteArray("1.2.3.4")
                                         << QByteArray("84.12.34.56");
        // Read as dyndns2 clients read them: line ends, blanks and letter case do not count.
        QTest::newRow("badauth and CR LF as text")
            << false << QByteArray("1.2.3.4") << page
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nbadauth\r\n") << QByteArray("badauth\r\n")
            << int(stRefused) << QByteArray("1.2.3.4") << QByteArray("84.12.34.56");
        QTest::newRow("NOCHG, an address and CR LF")
            << false << QByteArray("1.2.3.4") << page
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 19\r\n\r\nNOCHG 84.12.34.56\r\n")
            << QByteArray("NOCHG 84.12.34.56\r\n") << int(stUpdated) << QByteArray("84.12.34.56")
            << QByteArray("84.12.34.56");
        // A reply no client knows, an empty one among them: nothing recorded.
        QTest::newRow("empty reply") << false << QByteArray("1.2.3.4") << page
                                     << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << QByteArray()
                                     << int(stReplyUnknown) << QByteArray("1.2.3.4") << QByteArray("84.12.34.56");
        QTest::newRow("unknown text") << false << QByteArray("1.2.3.4") << page
                                      << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK")
                                      << QByteArray("OK") << int(stReplyUnknown) << QByteArray("1.2.3.4")
                                      << QByteArray("84.12.34.56");
        QTest::newRow("nochg") << false << QByteArray("1.2.3.4") << page
                               << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nnochg") << QByteArray("nochg")
                               << int(stRefused) << QByteArray("84.12.34.56") << QByteArray("84.12.34.56");
        // Taken, but the service names another address than the one sent:
        // nothing recorded, and the list says both.
        QTest::newRow("good, another address")
            << false << QByteArray("1.2.3.4") << page
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 14\r\n\r\ngood 10.9.9.9\n")
            << QByteArray("service holds 10.9.9.9, sent 84.12.34.56") << int(stMismatch) << QByteArray("1.2.3.4")
            << QByteArray("84.12.34.56");
        QTest::newRow("nochg, another address")
            << false << QByteArray("1.2.3.4") << page
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\nnochg 10.9.9.9\r\n")
            << QByteArray("service holds 10.9.9.9, sent 84.12.34.56") << int(stMismatch) << QByteArray("1.2.3.4")
            << QByteArray("84.12.34.56");
        // A pause the server names: 911 with it, and a 503 or 429 that says how long.
        QTest::newRow("503 with Retry-After")
            << false << QByteArray("1.2.3.4") << page
            << QByteArray("HTTP/1.1 503 Busy\r\nRetry-After: 3600\r\nContent-Length: 0\r\n\r\n")
            << QByteArray("update failed: server error 503") << int(stServiceDown) << QByteArray("1.2.3.4")
            << QByteArray("84.12.34.56");
        QTest::newRow("429 with Retry-After")
            << false << QByteArray("1.2.3.4") << page
            << QByteArray("HTTP/1.1 429 Slow down\r\nRetry-After: 120\r\nContent-Length: 0\r\n\r\n")
            << QByteArray("update failed: status 429") << int(stServiceDown) << QByteArray("1.2.3.4")
            << QByteArray("84.12.34.56");
        QTest::newRow("test mode") << true << QByteArray("1.2.3.4") << page << good << QByteArray("84.12.34.56")
                                   << int(stTestResult) << none << QByteArray();
        QTest::newRow("test mode, bad address")
            << true << QByteArray() << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\na.b") << good
            << QByteArray("bad ip") << int(stTestResult) << none << QByteArray();
        QTest::newRow("test mode, page not found")
            << true << QByteArray() << QByteArray("HTTP/1.1 500 X\r\nContent-Length: 0\r\n\r\n") << good
            << QByteArray("couldn't get ip") << int(stTestResult) << none << QByteArray();
    }
    void outcomes()
    {
        QFETCH(bool, testOnly);
        QFETCH(QByteArray, lastIP);
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, update);
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(QByteArray, recorded);
        QFETCH(QByteArray, myip);

        LoopbackServer server;
        server.SetReply("/ip", LoopbackServer::Raw(page));
        server.SetReply("/nic/update", LoopbackServer::Raw(update));
        Receiver receiver;
        CheckLauncher launcher(receiver, OptionsFor(server));
        CheckInput in;
        in.updateServer = server.Url("");
        in.testOnly = testOnly;
        in.lastIP = lastIP;
        in.webIP = server.Url("/ip");
        Start(launcher, in);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.Handled(), 1, 30000);

        QCOMPARE(receiver.reply, reply);
        QCOMPARE(receiver.status, status);
        QCOMPARE(receiver.lastIP, recorded);
        QCOMPARE(receiver.calls, QByteArrayList{"ReportResult"});
        QVERIFY(!receiver.offMainThread);

        const QByteArrayList requests = server.Requests();
        QVERIFY(requests.value(0).startsWith("GET /ip HTTP/1.1\r\n"));
        if (myip.isEmpty()) {
            QCOMPARE(requests.size(), 1);
        } else {
            QCOMPARE(requests.size(), 2);
            QVERIFY2(requests.value(1).contains("&myip=" + myip + "&wildcard=off HTTP/1.1\r\n"),
                     requests.value(1).constData());
        }
    }

    // The same outcomes from the check called on this thread: no worker, no hand-over.
    void outcomesWithoutThread_data() { outcomes_data(); }
    void outcomesWithoutThread()
    {
        QFETCH(bool, testOnly);
        QFETCH(QByteArray, lastIP);
        QFETCH(QByteArray, page);
        QFETCH(QByteArray, update);
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(QByteArray, recorded);
        QFETCH(QByteArray, myip);

        LoopbackServer server;
        server.SetReply("/ip", LoopbackServer::Raw(page));
        server.SetReply("/nic/update", LoopbackServer::Raw(update));
        CheckRequest request;
        request.TestOnly = testOnly;
        request.LastIP = lastIP.toStdString();
        request.Address = "home.example.org";
        request.UserName = "user";
        request.Password = "pass";
        request.WebIP = server.Url("/ip");
        request.UpdateServer = server.Url("");
        const std::atomic<bool> abort{false};
        const CheckOutcome outcome = RunCheck(request, OptionsFor(server), &abort);

        QCOMPARE(QByteArray::fromStdString(outcome.Reply), reply);
        QCOMPARE(int(outcome.Status), status);
        QCOMPARE(outcome.LastIP ? QByteArray::fromStdString(*outcome.LastIP) : QByteArray("<not handed over>"),
                 recorded);
        const QByteArrayList requests = server.Requests();
        QCOMPARE(requests.size(), myip.isEmpty() ? 1 : 2);
        if (!myip.isEmpty())
            QVERIFY(requests.value(1).contains("&myip=" + myip + "&wildcard=off HTTP/1.1\r\n"));
    }

    // A service that echoes the credentials it was sent, in whatever form:
    // the list, activity.log and the stop notice show "***" in their place,
    // and the reply still means what it said.
    void echoedPassword_data()
    {
        QTest::addColumn<QByteArray>("password");
        // "{auth}": the request's Authorization value; "{b64}": its credentials, "{b64lower}" in lower case
        QTest::addColumn<QByteArray>("echo");
        QTest::addColumn<QByteArray>("shown");
        QTest::addColumn<int>("status");
        const QByteArray password = "Op3n/Ses+ame \xc3\xa9t\xc3\xa9";
        const auto jsonEscaped = [](const QByteArray& text) {
            QByteArray escaped;
            for (const QChar unit : QString::fromUtf8(text))
                escaped += "\\u" + QByteArray::number(unit.unicode(), 16).rightJustified(4, '0');
            return escaped;
        };
        QTest::newRow("as it is") << password << "badauth user:" + password << QByteArray("badauth user:***")
                                  << int(stRefused);
        QTest::newRow("percent-encoded") << password << "badauth password=" + password.toPercentEncoding() + "&x=1"
                                         << QByteArray("badauth password=***&x=1") << int(stRefused);
        QTest::newRow("percent-encoded, small hex, + for blank")
            << password << QByteArray("badauth p=Op3n%2fSes%2bame+%c3%a9t%c3%a9") << QByteArray("badauth p=***")
            << int(stRefused);
        QTest::newRow("Basic header") << password << QByteArray("badauth Authorization: {auth}")
                                      << QByteArray("badauth Authorization: Basic ***") << int(stRefused);
        QTest::newRow("Base64 alone") << password << QByteArray("badauth {b64}") << QByteArray("badauth ***")
                                      << int(stRefused);
        QTest::newRow("Base64 alone, lower case")
            << password << QByteArray("badauth {b64lower}.") << QByteArray("badauth ***.") << int(stRefused);
        QTest::newRow("upper case") << password << "badauth " + QString::fromUtf8(password).toUpper().toUtf8()
                                    << QByteArray("badauth ***") << int(stRefused);
        QTest::newRow("JSON escapes") << password << "{\"error\":\"" + jsonEscaped(password) + "\"}"
                                      << QByteArray("{\"error\":\"***\"}") << int(stReplyUnknown);
        QTest::newRow("JSON's \\/") << password << QByteArray("badauth \"Op3n\\/Ses+ame \xc3\xa9t\xc3\xa9\"")
                                    << QByteArray("badauth \"***\"") << int(stRefused);
        QTest::newRow("XML references") << password << QByteArray("badauth <p>Op3n&#x2F;Ses&#43;ame &#233;t&#xe9;</p>")
                                        << QByteArray("badauth <p>***</p>") << int(stRefused);
        QTest::newRow("on a line of its own") << password << "badauth\r\n" + password + "\r\n"
                                              << QByteArray("badauth\r\n***\r\n") << int(stRefused);
        // A short password: the code word stays readable, and keeps its meaning.
        QTest::newRow("short password, in the code word")
            << QByteArray("a") << QByteArray("badauth user:a") << QByteArray("badauth user:***") << int(stRefused);
        // Read as it came: the service holds another address, whatever the password hides in it.
        QTest::newRow("short password, another address")
            << QByteArray("1") << QByteArray("good 10.9.1.9")
            << QByteArray("service holds ***0.9.***.9, sent 84.***2.34.56") << int(stMismatch);
        QTest::newRow("short password, good") << QByteArray("o") << QByteArray("good 84.12.34.56 for bob")
                                              << QByteArray("good 84.12.34.56 f***r b***b") << int(stUpdated);
    }
    void echoedPassword()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, echo);
        QFETCH(QByteArray, shown);
        QFETCH(int, status);

        LoopbackServer server;
        server.SetHandler([echo](const QByteArray& request) {
            const qsizetype at = request.indexOf("\r\nAuthorization: ");
            if (at < 0)
                return LoopbackServer::Http(200, "Current IP: 84.12.34.56");
            const qsizetype from = at + 17;
            const QByteArray auth = request.mid(from, request.indexOf("\r\n", from) - from);
            const QByteArray b64 = auth.mid(auth.indexOf(' ') + 1);
            QByteArray body = echo;
            body.replace("{auth}", auth).replace("{b64lower}", b64.toLower()).replace("{b64}", b64);
            return LoopbackServer::Http(200, body);
        });
        CheckRequest request;
        request.LastIP = "1.2.3.4";
        request.Address = "home.example.org";
        request.UserName = "user";
        request.Password = password.toStdString();
        request.WebIP = server.Url("/ip");
        request.UpdateServer = server.Url("");
        const CheckOutcome outcome = RunCheck(request, OptionsFor(server));

        // Compared without printing: a failure must not show the password.
        const QByteArray reply = QByteArray::fromStdString(outcome.Reply);
        QVERIFY2(reply == shown, "the reply as shown differs");
        QCOMPARE(int(outcome.Status), status);
        QCOMPARE(server.Requests().size(), 2);
    }

    // Both requests byte for byte; the update goes over a connection of its own.
    void requestBytes_data()
    {
        QTest::addColumn<QByteArray>("webPath");
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QByteArray>("userName");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("fetch");
        QTest::addColumn<QByteArray>("update");
        QTest::newRow("with user name")
            << QByteArray("/ip") << QByteArray("home.example.org") << QByteArray("Aladdin") << QByteArray("open sesame")
            << "GET /ip HTTP/1.1\r\n" + kHead + "\r\n"
            << "GET /nic/update?system=dyndns&hostname=home.example.org&myip=84.12.34.56&wildcard=off HTTP/1.1\r\n"
                + kHead + "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n";
        QTest::newRow("no user name")
            << QByteArray("/ip") << QByteArray("home.example.org") << QByteArray() << QByteArray("pw")
            << "GET /ip HTTP/1.1\r\n" + kHead + "\r\n"
            << "GET /nic/update?system=dyndns&hostname=home.example.org&myip=84.12.34.56&wildcard=off HTTP/1.1\r\n"
                + kHead + "\r\n";
        QTest::newRow("blank and ampersand in host name, odd web path")
            << QByteArray("\\ip\\check.php?a=1#top") << QByteArray("my home&x") << QByteArray("u") << QByteArray("p")
            << "GET /ip/check.php?a=1 HTTP/1.1\r\n" + kHead + "\r\n"
            << "GET /nic/update?system=dyndns&hostname=my home&x&myip=84.12.34.56&wildcard=off HTTP/1.1\r\n" + kHead
                + "Authorization: Basic dTpw\r\n\r\n";
        QTest::newRow("hash in host name cuts the target")
            << QByteArray("/ip") << QByteArray("a#b") << QByteArray() << QByteArray()
            << "GET /ip HTTP/1.1\r\n" + kHead + "\r\n"
            << "GET /nic/update?system=dyndns&hostname=a HTTP/1.1\r\n" + kHead + "\r\n";
    }
    void requestBytes()
    {
        QFETCH(QByteArray, webPath);
        QFETCH(QByteArray, address);
        QFETCH(QByteArray, userName);
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, fetch);
        QFETCH(QByteArray, update);

        LoopbackServer server;
        // The page's connection stays open: the update must not reuse it.
        server.SetReply("/ip",
                        LoopbackServer::Raw("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n84.12.34.56",
                                            LoopbackServer::After::KeepOpen));
        server.SetReply("/nic/update", LoopbackServer::Http(200, "good 84.12.34.56"));
        Receiver receiver;
        CheckLauncher launcher(receiver, OptionsFor(server));
        CheckInput in;
        in.updateServer = server.Url("");
        in.lastIP = "1.2.3.4";
        in.address = address;
        in.userName = userName;
        in.password = password;
        in.webIP = server.Url(webPath.toStdString());
        Start(launcher, in);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.Handled(), 1, 30000);
        QCOMPARE(receiver.status, int(stUpdated));
        QVERIFY(server.WaitForClosed(2, 10000));
        QCOMPARE(server.Requests(), (QByteArrayList{fetch, update}));
    }

    // Both families in one update: the IPv6 page and the update server on ::1,
    // the update request compared byte for byte.
    void dualStack_data()
    {
        QTest::addColumn<bool>("withWebIP6");
        QTest::addColumn<QByteArray>("lastIP");
        QTest::addColumn<QByteArray>("lastIP6");
        QTest::addColumn<QByteArray>("page6");    // the IPv6 page's body; empty: a 404
        QTest::addColumn<QByteArray>("update");   // the update server's reply body
        QTest::addColumn<QByteArray>("myip");     // empty: no update sent
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("recorded");
        QTest::addColumn<QByteArray>("recorded6");
        const QByteArray v4 = "84.12.34.56";
        QTest::newRow("no webip6: ipv4 alone, as before")
            << false << QByteArray("1.2.3.4") << QByteArray("2001:db8::9") << QByteArray("2001:db8::1")
            << QByteArray("good") << v4 << int(stUpdated) << v4 << QByteArray("2001:db8::9");
        QTest::newRow("both new") << true << QByteArray("1.2.3.4") << QByteArray() << QByteArray("2001:db8::1")
                                  << QByteArray("good 84.12.34.56,2001:db8::1") << v4 + ",2001:db8::1" << int(stUpdated)
                                  << v4 << QByteArray("2001:db8::1");
        QTest::newRow("only ipv6 changed")
            << true << v4 << QByteArray("2001:db8::9") << QByteArray("Your IP: 2001:DB8::1\n") << QByteArray("good")
            << v4 + ",2001:db8::1" << int(stUpdated) << v4 << QByteArray("2001:db8::1");
        QTest::newRow("neither changed") << true << v4 << QByteArray("2001:db8::1") << QByteArray("2001:db8::1")
                                         << QByteArray("good") << QByteArray() << int(stUnchanged) << v4
                                         << QByteArray("2001:db8::1");
        QTest::newRow("ipv6 page fails: the recorded address goes along")
            << true << QByteArray("1.2.3.4") << QByteArray("2001:db8::9") << QByteArray() << QByteArray("good")
            << v4 + ",2001:db8::9" << int(stUpdated) << v4 << QByteArray("2001:db8::9");
        QTest::newRow("ipv6 page fails, none recorded: ipv4 alone")
            << true << QByteArray("1.2.3.4") << QByteArray() << QByteArray() << QByteArray("good") << v4
            << int(stUpdated) << v4 << QByteArray();
        QTest::newRow("ipv6 page fails, ipv4 unchanged: nothing sent")
            << true << v4 << QByteArray("2001:db8::9") << QByteArray() << QByteArray("good") << QByteArray()
            << int(stUnchanged) << v4 << QByteArray("2001:db8::9");
        QTest::newRow("link-local on the page counts as failed")
            << true << QByteArray("1.2.3.4") << QByteArray("2001:db8::9") << QByteArray("fe80::1") << QByteArray("good")
            << v4 + ",2001:db8::9" << int(stUpdated) << v4 << QByteArray("2001:db8::9");
        QTest::newRow("unusable recorded address never sent")
            << true << QByteArray("1.2.3.4") << QByteArray("fd00::1&x") << QByteArray() << QByteArray("good") << v4
            << int(stUpdated) << v4 << QByteArray("fd00::1&x");
        QTest::newRow("nochg records both")
            << true << QByteArray("1.2.3.4") << QByteArray("2001:db8::9") << QByteArray("2001:db8::1")
            << QByteArray("nochg") << v4 + ",2001:db8::1" << int(stRefused) << v4 << QByteArray("2001:db8::1");
        QTest::newRow("refusal keeps both records")
            << true << QByteArray("1.2.3.4") << QByteArray("2001:db8::9") << QByteArray("2001:db8::1")
            << QByteArray("badauth") << v4 + ",2001:db8::1" << int(stRefused) << QByteArray("1.2.3.4")
            << QByteArray("2001:db8::9");
        QTest::newRow("911 keeps both records")
            << true << QByteArray("1.2.3.4") << QByteArray("2001:db8::9") << QByteArray("2001:db8::1")
            << QByteArray("911") << v4 + ",2001:db8::1" << int(stServiceDown) << QByteArray("1.2.3.4")
            << QByteArray("2001:db8::9");
    }
    void dualStack()
    {
        QFETCH(bool, withWebIP6);
        QFETCH(QByteArray, lastIP);
        QFETCH(QByteArray, lastIP6);
        QFETCH(QByteArray, page6);
        QFETCH(QByteArray, update);
        QFETCH(QByteArray, myip);
        QFETCH(int, status);
        QFETCH(QByteArray, recorded);
        QFETCH(QByteArray, recorded6);

        LoopbackServer page;
        page.SetReply("/ip", LoopbackServer::Http(200, "84.12.34.56"));
        LoopbackServer server(LoopbackServer::Family::V6);
        if (!page6.isEmpty())
            server.SetReply("/ip6", LoopbackServer::Http(200, page6));
        server.SetReply("/nic/update", LoopbackServer::Http(200, update));
        CheckRequest request;
        request.LastIP = lastIP.toStdString();
        request.LastIP6 = lastIP6.toStdString();
        request.Address = "home.example.org";
        request.UserName = "user";
        request.Password = "pass";
        request.WebIP = page.Url("/ip");
        if (withWebIP6)
            request.WebIP6 = server.Url("/ip6");
        request.UpdateServer = server.Url("");
        const CheckOutcome outcome = RunCheck(request, OptionsFor(server));

        QCOMPARE(int(outcome.Status), status);
        QVERIFY(outcome.LastIP && outcome.LastIP6);
        QCOMPARE(QByteArray::fromStdString(*outcome.LastIP), recorded);
        QCOMPARE(QByteArray::fromStdString(*outcome.LastIP6), recorded6);
        const QByteArray head6 =
            "Host: [::1]\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
        QByteArrayList expected;
        if (withWebIP6)
            expected.append("GET /ip6 HTTP/1.1\r\n" + head6 + "\r\n");
        if (!myip.isEmpty())
            expected.append("GET /nic/update?system=dyndns&hostname=home.example.org&myip=" + myip
                            + "&wildcard=off HTTP/1.1\r\n" + head6 + "Authorization: Basic dXNlcjpwYXNz\r\n\r\n");
        QVERIFY(server.WaitForRequests(int(expected.size()), 10000));
        QCOMPARE(server.Requests(), expected);
        QCOMPARE(QByteArray::fromStdString(outcome.Sent), myip);
    }

    // The forms "ip6form" chooses, each request byte for byte. With one request
    // per family, each address is recorded from its own reply, and the IPv6
    // request goes only after the IPv4 one was taken with checking going on.
    void ip6Forms_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QByteArray>("lastIP");
        QTest::addColumn<QByteArray>("lastIP6");
        QTest::addColumn<QByteArray>("page6");         // the IPv6 page's body; empty: a 404
        QTest::addColumn<QByteArray>("reply4");        // to an update whose myip begins with the IPv4 address
        QTest::addColumn<QByteArray>("reply6");        // to one whose myip is the IPv6 address
        QTest::addColumn<QByteArrayList>("queries");   // each update's query from myip on
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("recorded");
        QTest::addColumn<QByteArray>("recorded6");
        QTest::addColumn<QByteArray>("first");   // FirstSent " / " FirstReply; empty: none
        QTest::addColumn<QByteArray>("sent");
        const int comma = int(IP6Form::Comma), myipv6 = int(IP6Form::MyIPv6), split = int(IP6Form::Split);
        const QByteArray v4 = "84.12.34.56", old4 = "1.2.3.4", v6 = "2001:db8::1", old6 = "2001:db8::9";
        const QByteArray good4 = "good 84.12.34.56", good6 = "good 2001:db8::1";
        const auto q = [](const QByteArray& myip) { return "myip=" + myip + "&wildcard=off"; };

        QTest::newRow("comma: both in myip")
            << comma << old4 << old6 << v6 << QByteArray("good") << QByteArray() << QByteArrayList{q(v4 + "," + v6)}
            << int(stUpdated) << v4 << v6 << QByteArray() << v4 + "," + v6;
        QTest::newRow("myipv6: both new")
            << myipv6 << old4 << old6 << v6 << QByteArray("good") << QByteArray()
            << QByteArrayList{q(v4 + "&myipv6=" + v6)} << int(stUpdated) << v4 << v6 << QByteArray() << v4 + "," + v6;
        QTest::newRow("myipv6: only ipv6 changed")
            << myipv6 << v4 << old6 << v6 << QByteArray("good") << QByteArray()
            << QByteArrayList{q(v4 + "&myipv6=" + v6)} << int(stUpdated) << v4 << v6 << QByteArray() << v4 + "," + v6;
        QTest::newRow("myipv6: ipv6 page fails, the recorded address goes along")
            << myipv6 << old4 << old6 << QByteArray() << QByteArray("good") << QByteArray()
            << QByteArrayList{q(v4 + "&myipv6=" + old6)} << int(stUpdated) << v4 << old6 << QByteArray()
            << v4 + "," + old6;
        QTest::newRow("myipv6: none recorded, page fails: ipv4 alone as before")
            << myipv6 << old4 << QByteArray() << QByteArray() << QByteArray("good") << QByteArray()
            << QByteArrayList{q(v4)} << int(stUpdated) << v4 << QByteArray() << QByteArray() << v4;
        QTest::newRow("myipv6: refusal keeps both records")
            << myipv6 << old4 << old6 << v6 << QByteArray("!yours") << QByteArray()
            << QByteArrayList{q(v4 + "&myipv6=" + v6)} << int(stRefused) << old4 << old6 << QByteArray()
            << v4 + "," + v6;
        QTest::newRow("split: both changed, both taken")
            << split << old4 << old6 << v6 << good4 << good6 << QByteArrayList{q(v4), q(v6)} << int(stUpdated) << v4
            << v6 << v4 + " / " + good4 << v6;
        QTest::newRow("split: none recorded yet")
            << split << QByteArray() << QByteArray() << v6 << good4 << good6 << QByteArrayList{q(v4), q(v6)}
            << int(stUpdated) << v4 << v6 << v4 + " / " + good4 << v6;
        QTest::newRow("split: ipv4 taken, ipv6 refused")
            << split << old4 << old6 << v6 << good4 << QByteArray("nohost") << QByteArrayList{q(v4), q(v6)}
            << int(stRefused) << v4 << old6 << v4 + " / " + good4 << v6;
        QTest::newRow("split: ipv4 taken, ipv6 nochg recorded")
            << split << old4 << old6 << v6 << good4 << QByteArray("nochg") << QByteArrayList{q(v4), q(v6)}
            << int(stRefused) << v4 << v6 << v4 + " / " + good4 << v6;
        QTest::newRow("split: ipv4 taken, ipv6 911")
            << split << old4 << old6 << v6 << good4 << QByteArray("911") << QByteArrayList{q(v4), q(v6)}
            << int(stServiceDown) << v4 << old6 << v4 + " / " + good4 << v6;
        QTest::newRow("split: ipv4 refused, no ipv6 request")
            << split << old4 << old6 << v6 << QByteArray("badauth") << good6 << QByteArrayList{q(v4)} << int(stRefused)
            << old4 << old6 << QByteArray() << v4;
        QTest::newRow("split: ipv4 nochg stops, no ipv6 request")
            << split << old4 << old6 << v6 << QByteArray("nochg") << good6 << QByteArrayList{q(v4)} << int(stRefused)
            << v4 << old6 << QByteArray() << v4;
        QTest::newRow("split: ipv4 911, no ipv6 request")
            << split << old4 << old6 << v6 << QByteArray("911") << good6 << QByteArrayList{q(v4)} << int(stServiceDown)
            << old4 << old6 << QByteArray() << v4;
        // The reply names what the service holds: another address than the
        // one sent, in any form, records nothing of that request.
        QTest::newRow("comma: reply names another ipv6")
            << comma << old4 << old6 << v6 << QByteArray("good 84.12.34.56,2001:db8::7") << QByteArray()
            << QByteArrayList{q(v4 + "," + v6)} << int(stMismatch) << old4 << old6 << QByteArray() << v4 + "," + v6;
        QTest::newRow("comma: ipv6 as sent, written another way")
            << comma << old4 << old6 << v6 << QByteArray("good 84.12.34.56,2001:DB8:0::1") << QByteArray()
            << QByteArrayList{q(v4 + "," + v6)} << int(stUpdated) << v4 << v6 << QByteArray() << v4 + "," + v6;
        QTest::newRow("myipv6: a line per address, ipv4 another")
            << myipv6 << old4 << old6 << v6 << QByteArray("good 10.9.9.9\nnochg 2001:db8::1") << QByteArray()
            << QByteArrayList{q(v4 + "&myipv6=" + v6)} << int(stMismatch) << old4 << old6 << QByteArray()
            << v4 + "," + v6;
        QTest::newRow("split: ipv4 taken, ipv6 another")
            << split << old4 << old6 << v6 << good4 << QByteArray("good 2001:db8::7") << QByteArrayList{q(v4), q(v6)}
            << int(stMismatch) << v4 << old6 << v4 + " / " + good4 << v6;
        QTest::newRow("split: ipv4 another, no ipv6 request")
            << split << old4 << old6 << v6 << QByteArray("nochg 10.9.9.9") << good6 << QByteArrayList{q(v4)}
            << int(stMismatch) << old4 << old6 << QByteArray() << v4;
        QTest::newRow("split: only ipv6 changed, only ipv6 sent")
            << split << v4 << old6 << v6 << good4 << good6 << QByteArrayList{q(v6)} << int(stUpdated) << v4 << v6
            << QByteArray() << v6;
        QTest::newRow("split: only ipv4 changed, the ipv4 request as before")
            << split << old4 << v6 << v6 << good4 << good6 << QByteArrayList{q(v4)} << int(stUpdated) << v4 << v6
            << QByteArray() << v4;
        QTest::newRow("split: ipv6 page fails, the recorded address not sent again")
            << split << old4 << old6 << QByteArray() << good4 << good6 << QByteArrayList{q(v4)} << int(stUpdated) << v4
            << old6 << QByteArray() << v4;
    }
    void ip6Forms()
    {
        QFETCH(int, form);
        QFETCH(QByteArray, lastIP);
        QFETCH(QByteArray, lastIP6);
        QFETCH(QByteArray, page6);
        QFETCH(QByteArray, reply4);
        QFETCH(QByteArray, reply6);
        QFETCH(QByteArrayList, queries);
        QFETCH(int, status);
        QFETCH(QByteArray, recorded);
        QFETCH(QByteArray, recorded6);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, sent);

        const std::string update = "/nic/update?system=dyndns&hostname=home.example.org&myip=";
        LoopbackServer page;
        page.SetReply("/ip", LoopbackServer::Http(200, "84.12.34.56"));
        LoopbackServer server(LoopbackServer::Family::V6);
        if (!page6.isEmpty())
            server.SetReply("/ip6", LoopbackServer::Http(200, page6));
        server.SetReply(update, LoopbackServer::Http(200, reply4));
        server.SetReply(update + "2001:", LoopbackServer::Http(200, reply6));
        CheckRequest request;
        request.LastIP = lastIP.toStdString();
        request.LastIP6 = lastIP6.toStdString();
        request.Address = "home.example.org";
        request.UserName = "user";
        request.Password = "pass";
        request.WebIP = page.Url("/ip");
        request.WebIP6 = server.Url("/ip6");
        request.UpdateServer = server.Url("");
        request.Form6 = IP6Form(form);
        const CheckOutcome outcome = RunCheck(request, OptionsFor(server));

        QCOMPARE(int(outcome.Status), status);
        QCOMPARE(QByteArray::fromStdString(outcome.LastIP.value_or("<none>")), recorded);
        QCOMPARE(QByteArray::fromStdString(outcome.LastIP6.value_or("<none>")), recorded6);
        const QByteArray head6 =
            "Host: [::1]\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
        QByteArrayList expected{"GET /ip6 HTTP/1.1\r\n" + head6 + "\r\n"};
        for (const QByteArray& query : queries)
            expected.append("GET /nic/update?system=dyndns&hostname=home.example.org&" + query + " HTTP/1.1\r\n" + head6
                            + "Authorization: Basic dXNlcjpwYXNz\r\n\r\n");
        QVERIFY(server.WaitForRequests(int(expected.size()), 10000));
        QCOMPARE(server.Requests(), expected);
        QCOMPARE(QByteArray::fromStdString(outcome.Sent), sent);
        const QByteArray firstGot = outcome.FirstSent.empty()
            ? QByteArray()
            : QByteArray::fromStdString(outcome.FirstSent + " / " + outcome.FirstReply);
        QCOMPARE(firstGot, first);
    }

    // A pause the service names, in seconds or as an HTTP date (against the
    // reply's own Date when it has one), goes to the updater with the outcome.
    void retryAfter_data()
    {
        QTest::addColumn<QByteArray>("update");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("seconds");
        const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n";
        QTest::newRow("911, seconds") << ok + "Retry-After: 7200\r\n\r\n911" << int(stServiceDown) << qint64(7200);
        QTest::newRow("911, a date against the reply's Date")
            << ok + "Date: Sat, 14 May 2005 15:07:09 GMT\r\nRetry-After: Sat, 14 May 2005 18:07:09 GMT\r\n\r\n911"
            << int(stServiceDown) << qint64(3 * 3600);
        QTest::newRow("911, a date passed")
            << ok + "Date: Sat, 14 May 2005 15:07:09 GMT\r\nRetry-After: Sat, 14 May 2005 15:00:00 GMT\r\n\r\n911"
            << int(stServiceDown) << qint64(0);
        QTest::newRow("911, neither") << ok + "Retry-After: soon\r\n\r\n911" << int(stServiceDown) << qint64(0);
        QTest::newRow("503, seconds") << QByteArray(
            "HTTP/1.1 503 Busy\r\nRetry-After: 900\r\nContent-Length: 0\r\n\r\n")
                                      << int(stServiceDown) << qint64(900);
        QTest::newRow("503 without it: tried again at the next check")
            << QByteArray("HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n") << int(stUpdateFailed) << qint64(0);
    }
    void retryAfter()
    {
        QFETCH(QByteArray, update);
        QFETCH(int, status);
        QFETCH(qint64, seconds);
        LoopbackServer server;
        server.SetReply("/ip", LoopbackServer::Http(200, "84.12.34.56"));
        server.SetReply("/nic/update", LoopbackServer::Raw(update));
        CheckRequest request;
        request.LastIP = "1.2.3.4";
        request.Address = "home.example.org";
        request.UserName = "user";
        request.Password = "pass";
        request.WebIP = server.Url("/ip");
        request.UpdateServer = server.Url("");
        const CheckOutcome outcome = RunCheck(request, OptionsFor(server));
        QCOMPARE(int(outcome.Status), status);
        QCOMPARE(qint64(outcome.RetryAfter), seconds);
        QCOMPARE(QByteArray::fromStdString(*outcome.LastIP), QByteArray("1.2.3.4"));
    }

    // The IPv6 page is reached over IPv6 alone: a name that also leads to
    // 127.0.0.1 never reaches the server listening there.
    void ipv6PageOverIPv6Only()
    {
        LoopbackServer page;
        page.SetReply("/ip", LoopbackServer::Http(200, "84.12.34.56"));
        LoopbackServer ipv4Only;
        ipv4Only.SetReply("/ip6", LoopbackServer::Http(200, "2001:db8::1"));
        LoopbackServer update(LoopbackServer::Family::V6);
        update.SetReply("/nic/update", LoopbackServer::Http(200, "good"));
        CheckRequest request;
        request.LastIP = "84.12.34.56";
        request.LastIP6 = "2001:db8::9";
        request.Address = "home.example.org";
        request.WebIP = page.Url("/ip");
        request.WebIP6 = "http://localhost:" + std::to_string(ipv4Only.Port()) + "/ip6";
        request.UpdateServer = update.Url("");
        const CheckOutcome outcome = RunCheck(request, OptionsFor(update));
        QCOMPARE(int(outcome.Status), int(stUnchanged));
        QCOMPARE(QByteArray::fromStdString(outcome.LastIP6.value_or("")), QByteArray("2001:db8::9"));
        QCOMPARE(ipv4Only.Requests().size(), 0);
        QCOMPARE(update.Requests().size(), 0);
    }

    // The service asked for a pause: the page is fetched and compared, nothing is sent.
    void heldUpdateSendsNothing()
    {
        LoopbackServer server;
        server.SetReply("/ip", LoopbackServer::Http(200, "84.12.34.56"));
        server.SetReply("/nic/update", LoopbackServer::Http(200, "good"));
        Receiver receiver;
        CheckLauncher launcher(receiver, OptionsFor(server));
        for (const QByteArray lastIP : {"1.2.3.4", "84.12.34.56"}) {
            CheckRequest request;
            request.LastIP = lastIP.toStdString();
            request.Address = "home.example.org";
            request.WebIP = server.Url("/ip");
            request.UpdateServer = server.Url("");
            request.HoldUpdate = true;
            launcher.Launch(std::move(request));
            QTRY_COMPARE_WITH_TIMEOUT(receiver.Handled(), lastIP == "1.2.3.4" ? 1 : 2, 30000);
            QCOMPARE(receiver.status, int(lastIP == "1.2.3.4" ? stUpdateHeld : stUnchanged));
            QCOMPARE(receiver.reply, QByteArray());
            QCOMPARE(receiver.lastIP, lastIP);
        }
        QCOMPARE(server.Requests().size(), 2);
        QVERIFY(server.Requests().at(1).startsWith("GET /ip "));
    }

    // Both exchanges over TLS, to the update server the settings name: the same
    // bytes as in the clear; an update server that does not verify gets nothing.
    void checkOverTls_data()
    {
        QTest::addColumn<bool>("updateVerifies");
        QTest::newRow("verified") << true;
        QTest::newRow("update server unverified") << false;
    }
    void checkOverTls()
    {
        QFETCH(bool, updateVerifies);
        const TestCertificates certs;
        LoopbackServer page(certs.good());
        LoopbackServer update(updateVerifies ? certs.good() : certs.wrongName());
        page.SetReply("/ip", LoopbackServer::Http(200, "84.12.34.56"));
        update.SetReply("/nic/update", LoopbackServer::Http(200, "good 84.12.34.56"));
        Receiver receiver;
        CheckOptions options = OptionsFor(page);
        SetTestTrust(certs.caFile());
        CheckLauncher launcher(receiver, options);
        CheckRequest request;
        request.LastIP = "1.2.3.4";
        request.Address = "home.example.org";
        request.UserName = "Aladdin";
        request.Password = "open sesame";
        request.WebIP = page.Url("/ip");
        request.UpdateServer = update.Url("");
        launcher.Launch(std::move(request));
        QTRY_COMPARE_WITH_TIMEOUT(receiver.Handled(), 1, 30000);

        QVERIFY(page.WaitForClosed(1, 10000));
        QCOMPARE(page.Requests(), QByteArrayList{"GET /ip HTTP/1.1\r\n" + kHead + "\r\n"});
        if (updateVerifies) {
            QCOMPARE(receiver.reply, QByteArray("good 84.12.34.56"));
            QCOMPARE(receiver.status, int(stUpdated));
            QCOMPARE(receiver.lastIP, QByteArray("84.12.34.56"));
            QVERIFY(update.WaitForClosed(1, 10000));
            QCOMPARE(update.Requests(),
                     QByteArrayList{
                         "GET /nic/update?system=dyndns&hostname=home.example.org&myip=84.12.34.56&wildcard=off "
                         "HTTP/1.1\r\n"
                         + kHead + "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n"});
        } else {
            QCOMPARE(receiver.reply, QByteArray("update failed: certificate not trusted"));
            QCOMPARE(receiver.status, int(stUpdateFailed));
            QCOMPARE(receiver.lastIP, QByteArray("1.2.3.4"));
            QCOMPARE(update.Requests().join(), QByteArray());
        }
    }

    // A launcher's checks, one after another or overlapping, resume the TLS
    // sessions of earlier ones; a check that outlives its launcher still has them.
    void checksResumeSessions()
    {
        const TestCertificates certs;
        LoopbackServer server(certs.good());
        server.SetReply("/ip", LoopbackServer::Http(200, "84.12.34.56"));
        server.SetReply("/nic/update", LoopbackServer::Http(200, "good 84.12.34.56"));
        SetTestTrust(certs.caFile());
        Receiver receiver;
        auto launcher = std::make_unique<CheckLauncher>(receiver, OptionsFor(server));
        CheckInput in;
        in.lastIP = "1.2.3.4";
        in.webIP = server.Url("/ip");
        in.updateServer = server.Url("");
        Start(*launcher, in);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.Handled(), 1, 30000);
        QCOMPARE(receiver.status, int(stUpdated));
        QCOMPARE(server.ResumedHandshakes(), 1);   // the update, after the page's full handshake
        Start(*launcher, in);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.Handled(), 2, 30000);
        QCOMPARE(receiver.status, int(stUpdated));
        QCOMPARE(server.ResumedHandshakes(), 3);
        // Overlapping checks share the sessions under their lock. Now and
        // then one of them does a full handshake (about one run in ten).
        for (int i = 0; i < 3; ++i)
            Start(*launcher, in);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.Handled(), 5, 30000);
        QCOMPARE(receiver.status, int(stUpdated));
        QVERIFY(server.ResumedHandshakes() > 3);

        server.SetReply("/ip", LoopbackServer::Silence());
        Start(*launcher, in);
        QVERIFY(server.WaitForRequests(11, 30000));
        launcher.reset();
        CheckLauncher::AbortAll();
        QVERIFY(CheckLauncher::WaitForAll(30000));
        QCOMPARE(receiver.Handled(), 5);
    }

    void lineBreakInHostNameFailsUpdate()
    {
        LoopbackServer server;
        server.SetReply("/ip", LoopbackServer::Http(200, "84.12.34.56"));
        server.SetReply("/nic/update", LoopbackServer::Http(200, "good"));
        Receiver receiver;
        CheckLauncher launcher(receiver, OptionsFor(server));
        CheckInput in;
        in.updateServer = server.Url("");
        in.lastIP = "1.2.3.4";
        in.address = "home\r\nX-Injected: 1";
        in.webIP = server.Url("/ip");
        Start(launcher, in);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.Handled(), 1, 30000);
        QCOMPARE(receiver.reply, QByteArray("update failed: bad request"));
        QCOMPARE(receiver.status, int(stFatal));
        QCOMPARE(receiver.lastIP, QByteArray("1.2.3.4"));
        QCOMPARE(server.Requests().size(), 1);
    }

    // Hand-overs of overlapping checks run one after the other.
    void overlappingChecks()
    {
        LoopbackServer server;
        server.SetReply("/ip", LoopbackServer::Http(200, "84.12.34.56"));
        Receiver receiver;
        CheckLauncher launcher(receiver, OptionsFor(server));
        CheckInput in;
        in.updateServer = server.Url("");
        in.lastIP = "84.12.34.56";
        in.webIP = server.Url("/ip");
        for (int i = 0; i < 4; ++i)
            Start(launcher, in);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.Handled(), 4, 30000);
        QCOMPARE(receiver.calls, QByteArrayList(4, "ReportResult"));
    }

    // An error thrown inside the hand-over is dropped; the worker still ends.
    void errorInHandOverDropped()
    {
        LoopbackServer server;
        server.SetReply("/ip", LoopbackServer::Http(200, "84.12.34.56"));
        Receiver receiver;
        receiver.throwInReportResult = true;
        CheckLauncher launcher(receiver, OptionsFor(server));
        CheckInput in;
        in.updateServer = server.Url("");
        in.testOnly = true;
        in.webIP = server.Url("/ip");
        Start(launcher, in);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.Handled(), 1, 30000);
        QVERIFY(CheckLauncher::WaitForAll(10000));
    }

    // ---- shutdown: the window closes its launcher first, the program then aborts and waits ----

    void closeWhileHandOverQueued_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("close") << QStringLiteral("close");
        QTest::newRow("destroy") << QStringLiteral("destroy");
        QTest::newRow("abort all") << QStringLiteral("abort");
    }
    void closeWhileHandOverQueued()
    {
        QFETCH(QString, step);
        LoopbackServer server;
        server.SetReply("/ip", LoopbackServer::Http(200, "84.12.34.56"));
        Receiver receiver;
        auto launcher = std::make_unique<CheckLauncher>(receiver, OptionsFor(server));
        CheckInput in;
        in.updateServer = server.Url("");
        in.lastIP = "84.12.34.56";
        in.webIP = server.Url("/ip");
        Start(*launcher, in);
        // The main thread handles no events here, so the outcome stays queued.
        QVERIFY(WaitForPostedOutcome(30000));
        if (step == u"destroy")
            launcher.reset();
        else if (step == u"close")
            launcher->Close();
        else
            CheckLauncher::AbortAll();
        // The queued call runs, and finds the launcher gone or the check aborted.
        QCoreApplication::processEvents();
        QCOMPARE(receiver.calls, QByteArrayList());
        QVERIFY(CheckLauncher::WaitForAll(10000));
    }

    // Closed while the worker still waits on the network: its outcome is never reported.
    void closeBeforeHandOver()
    {
        LoopbackServer server;
        server.SetReply("/ip", LoopbackServer::Silence());
        Receiver receiver;
        CheckOptions options = OptionsFor(server);
        options.totalTimeoutSeconds = 1;
        CheckLauncher launcher(receiver, options);
        CheckInput in;
        in.updateServer = server.Url("");
        in.webIP = server.Url("/ip");
        Start(launcher, in);
        QVERIFY(server.WaitForRequests(1, 30000));
        launcher.Close();
        QVERIFY(CheckLauncher::WaitForAll(30000));
        SetTestTrust({});
        QCoreApplication::processEvents();
        QCOMPARE(receiver.calls, QByteArrayList());
    }

    // A silent server would hold the check for its whole time-out; AbortAll ends it now.
    void abortAllEndsSilentExchange()
    {
        LoopbackServer server;
        server.SetReply("/ip", LoopbackServer::Silence());
        Receiver receiver;
        CheckOptions options = OptionsFor(server);
        options.connectTimeoutSeconds = 600;
        options.totalTimeoutSeconds = 600;
        CheckLauncher launcher(receiver, options);
        CheckInput in;
        in.updateServer = server.Url("");
        in.webIP = server.Url("/ip");
        Start(launcher, in);
        Start(launcher, in);
        QVERIFY(server.WaitForRequests(2, 30000));
        CheckLauncher::AbortAll();
        QVERIFY(CheckLauncher::WaitForAll(30000));
        SetTestTrust({});
        QCoreApplication::processEvents();
        QCOMPARE(receiver.calls, QByteArrayList());   // aborted checks hand nothing over

        // Workers started later are not affected.
        server.SetReply("/ip", LoopbackServer::Http(200, "84.12.34.56"));
        in.testOnly = true;
        Start(launcher, in);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.Handled(), 1, 30000);
        QCOMPARE(receiver.reply, QByteArray("84.12.34.56"));
    }

    void silentServerTimesOut()
    {
        LoopbackServer server;
        server.SetReply("/ip", LoopbackServer::Silence());
        Receiver receiver;
        CheckOptions options = OptionsFor(server);
        options.totalTimeoutSeconds = 1;
        CheckLauncher launcher(receiver, options);
        CheckInput in;
        in.updateServer = server.Url("");
        in.lastIP = "1.2.3.4";
        in.webIP = server.Url("/ip");
        Start(launcher, in);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.Handled(), 1, 30000);
        QCOMPARE(receiver.reply, QByteArray("couldn't get ip"));
        QCOMPARE(receiver.status, int(stNoWebIP));
        QCOMPARE(receiver.lastIP, QByteArray("1.2.3.4"));
    }
};

QTEST_GUILESS_MAIN(TestNet)
#include "test_net.moc"
