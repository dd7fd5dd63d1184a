// The router as an address source, against Debian's miniupnpd in network
// namespaces of the test's own (tests/support/router_lab.h), and against a
// hostile router in its place. Root only; skips otherwise.

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "buildconfig.h"
#include "engine/net.h"
#include "engine/router.h"
#include "loopback_server.h"
#include "loopback_socket.h"
#include "router_lab.h"
#include "settings/password.h"

using namespace Qt::StringLiterals;

namespace {

// miniupnpd refuses to serve an external address from the reserved blocks,
// the documentation ones among them: this one is public, and lives only
// inside the router namespace.
constexpr const char* kExternal = "84.12.34.56";
constexpr const char* kPrivateExternal = "10.7.0.2";

CheckRequest Request(const std::string& webip, const LoopbackServer& server)
{
    CheckRequest request;
    request.LastIP = "198.51.100.1";
    request.Address = "host.example.org";
    request.UserName = "user";
    request.Password = "pa55word";
    request.WebIP = webip;
    request.UpdateServer = server.Url("");
    return request;
}

CheckOptions Options()
{
    CheckOptions options;
    options.connectTimeoutSeconds = 10;
    options.totalTimeoutSeconds = 20;
    return options;
}

// A router of the test's own in the router namespace, in miniupnpd's place:
// it answers searches and serves a description and GetExternalIPAddress as
// `behaviour` says, each connection on a thread of its own, until Stop().
class HostileRouter {
public:
    enum Behaviour {
        Answers,              // a description and an answer as a gateway gives them
        Flood,                // search answers every 50 ms, naming a description that is not there
        DripDescription,      // the description one byte a second
        DripAnswer,           // the answer one byte a second
        EndlessDescription,   // a description that never ends
        EndlessAnswer,        // an answer that never ends
        DeadDescriptions,     // 40 search answers whose descriptions never answer
    };

    HostileRouter(const RouterLab& lab, Behaviour behaviour, std::string address)
        : FBehaviour(behaviour), FAddress(std::move(address))
    {
        FSsdp = lab.RouterSocket(SOCK_DGRAM);
        FHttp = lab.RouterSocket(SOCK_STREAM);
        sockaddr_in ssdp{};
        ssdp.sin_family = AF_INET;
        ssdp.sin_port = htons(1900);
        sockaddr_in http{};
        http.sin_family = AF_INET;
        ::inet_pton(AF_INET, RouterLab::kLanAddress, &http.sin_addr);
        ip_mreq group{};
        ::inet_pton(AF_INET, "239.255.255.250", &group.imr_multiaddr);
        group.imr_interface = http.sin_addr;
        socklen_t length = sizeof http;
        FReady = FSsdp >= 0 && FHttp >= 0 && ::bind(FSsdp, reinterpret_cast<sockaddr*>(&ssdp), sizeof ssdp) == 0
            && ::setsockopt(FSsdp, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) == 0
            && ::bind(FHttp, reinterpret_cast<sockaddr*>(&http), sizeof http) == 0 && ::listen(FHttp, 64) == 0
            && ::getsockname(FHttp, reinterpret_cast<sockaddr*>(&http), &length) == 0;
        FPort = ntohs(http.sin_port);
        if (FReady)
            FMain = std::thread([this] { Serve(); });
    }
    ~HostileRouter() { Stop(); }

    bool Ready() const { return FReady; }

    void Stop()
    {
        FStop = true;
        if (FMain.joinable())
            FMain.join();
        const std::lock_guard<std::mutex> hold(FLock);
        for (std::thread& connection : FConnections)
            connection.join();
        FConnections.clear();
        for (int* fd : {&FSsdp, &FHttp}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

private:
    std::string Location(const std::string& path) const
    {
        return "http://" + std::string(RouterLab::kLanAddress) + ":" + std::to_string(FPort) + path;
    }

    // Sleeps up to ms; false once the router stops.
    bool Pause(int ms) const
    {
        for (int slept = 0; slept < ms && !FStop; slept += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return !FStop;
    }

    void Serve()
    {
        sockaddr_in searcher{};
        bool searched = false;
        while (!FStop) {
            pollfd fds[2] = {{FSsdp, POLLIN, 0}, {FHttp, POLLIN, 0}};
            if (::poll(fds, 2, 50) < 0)
                break;
            if (fds[0].revents & POLLIN) {
                char search[2048];
                socklen_t length = sizeof searcher;
                const ssize_t n =
                    ::recvfrom(FSsdp, search, sizeof search, 0, reinterpret_cast<sockaddr*>(&searcher), &length);
                if (n > 0 && std::string_view(search, std::size_t(n)).starts_with("M-SEARCH")) {
                    searched = true;
                    if (FBehaviour == Answers || FBehaviour == DripDescription || FBehaviour == DripAnswer
                        || FBehaviour == EndlessDescription || FBehaviour == EndlessAnswer)
                        SearchAnswer(searcher, "/desc");
                    else if (FBehaviour == DeadDescriptions)
                        for (int i = 0; i < 40; ++i)
                            SearchAnswer(searcher, "/dead" + std::to_string(i));
                }
            }
            if (FBehaviour == Flood && searched)
                SearchAnswer(searcher, "/flood");
            if (fds[1].revents & POLLIN) {
                const int connection = ::accept4(FHttp, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0) {
                    const std::lock_guard<std::mutex> hold(FLock);
                    FConnections.emplace_back([this, connection] {
                        Answer(connection);
                        ::close(connection);
                    });
                }
            }
        }
    }

    void SearchAnswer(const sockaddr_in& searcher, const std::string& path)
    {
        const std::string answer = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: " + std::string(kGateway)
            + "\r\nUSN: uuid:3d3cec3a-8cf0-11e0-98ee-001a6b9a3711::" + kGateway
            + "\r\nEXT:\r\nSERVER: Linux UPnP/1.1 "
              "hostile/1\r\nLOCATION: "
            + Location(path) + "\r\n\r\n";
        ::sendto(FSsdp, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&searcher), sizeof searcher);
    }

    void Answer(int fd)
    {
        std::string request = ReadRequestHead(fd);
        const std::size_t lengthAt = request.find("Content-Length: ");
        const std::size_t head = request.find("\r\n\r\n");
        if (head == std::string::npos)
            return;
        if (lengthAt != std::string::npos) {
            const std::size_t length = std::stoul(request.substr(lengthAt + 16));
            char buffer[4096];
            while (request.size() < head + 4 + length) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return;
                request.append(buffer, std::size_t(n));
            }
        }
        const bool description = request.starts_with("GET /desc ");
        if (request.starts_with("GET /dead")) {
            while (Pause(1000)) {}
            return;
        }
        if (!description && !request.starts_with("POST /ctl ")) {
            SendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        std::string body;
        if (description) {
            body = "<?xml version=\"1.0\"?>\r\n<root "
                   "xmlns=\"urn:schemas-upnp-org:device-1-0\"><specVersion><major>1</major>"
                   "<minor>0</minor></specVersion><device><deviceType>"
                + std::string(kGateway)
                + "</deviceType><deviceList><device><deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>"
                  "<serviceList><service><serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1"
                  "</serviceType><serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId><controlURL>/cif"
                  "</controlURL><eventSubURL>/evt</eventSubURL><SCPDURL>/cif.xml</SCPDURL></service></serviceList>"
                  "<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>"
                  "<serviceList><service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
                  "<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId><controlURL>/ctl</controlURL>"
                  "<eventSubURL>/evt</eventSubURL><SCPDURL>/scpd.xml</SCPDURL></service></serviceList></device>"
                  "</deviceList></device></deviceList></device></root>\r\n";
        } else {
            // The status as a gateway with its link up tells it.
            const bool status = request.find("#GetStatusInfo\"") != std::string::npos;
            const std::string response = status ? "GetStatusInfoResponse" : "GetExternalIPAddressResponse";
            const std::string value = status ? "<NewConnectionStatus>Connected</NewConnectionStatus>"
                                               "<NewLastConnectionError>ERROR_NONE</NewLastConnectionError>"
                                               "<NewUptime>100</NewUptime>"
                                             : "<NewExternalIPAddress>" + FAddress + "</NewExternalIPAddress>";
            body = "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                   "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:"
                + response + " xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">" + value + "</u:" + response
                + "></s:Body></s:Envelope>\r\n";
            if (status && (FBehaviour == DripAnswer || FBehaviour == EndlessAnswer)) {
                SendAll(fd,
                        "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: "
                            + std::to_string(body.size()) + "\r\n\r\n" + body);
                return;
            }
        }
        const bool drip = (description && FBehaviour == DripDescription) || (!description && FBehaviour == DripAnswer);
        const bool endless =
            (description && FBehaviour == EndlessDescription) || (!description && FBehaviour == EndlessAnswer);
        if (drip) {
            SendAll(fd,
                    "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: 100000\r\n\r\n");
            for (std::size_t i = 0; i < body.size() && Pause(1000); ++i)
                if (!SendAll(fd, std::string_view(body).substr(i, 1)))
                    return;
            return;
        }
        if (endless) {
            // Up to 256 MiB: a client that keeps it all shows it, and the test machine lives.
            SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n" + body.substr(0, 200));
            const std::string filler(64 * 1024, ' ');
            for (int i = 0; i < 4096 && !FStop; ++i)
                if (!SendAll(fd, filler))
                    return;
            return;
        }
        SendAll(fd,
                "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: "
                    + std::to_string(body.size()) + "\r\n\r\n" + body);
    }

    static constexpr const char* kGateway = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";
    const Behaviour FBehaviour;
    const std::string FAddress;
    int FSsdp = -1;
    int FHttp = -1;
    unsigned short FPort = 0;
    bool FReady = false;
    std::atomic<bool> FStop = false;
    std::mutex FLock;
    std::vector<std::thread> FConnections;
    std::thread FMain;
};

// The process's memory in KiB as /proc/self/status tells it ("VmRSS", "VmHWM").
long MemoryKiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field + ":"))
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

}   // namespace

class TestRouter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void router_data();
    void router();
    void hostileRouter_data();
    void hostileRouter();
    void programReadsRouter();

private:
    std::unique_ptr<RouterLab> FLab;
};

void TestRouter::initTestCase()
{
    FLab = std::make_unique<RouterLab>();
    QString why;
    if (!FLab->Make(why))
        QSKIP(qPrintable(why));
}

void TestRouter::cleanupTestCase() { FLab.reset(); }

void TestRouter::init() { ForgetRouter(); }

void TestRouter::cleanup()
{
    if (FLab)
        FLab->Stop();
}

void TestRouter::router_data()
{
    QTest::addColumn<QString>("router");     // "upnp", "natpmp", "private" or "none"
    QTest::addColumn<QByteArray>("webip");   // "%page" for a loopback page showing 198.51.100.4
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("foundBy");
    QTest::newRow("upnp") << u"upnp"_s << QByteArray("router") << QByteArray(kExternal) << QByteArray();
    QTest::newRow("natpmp, upnp off") << u"natpmp"_s << QByteArray("router") << QByteArray(kExternal) << QByteArray();
    QTest::newRow("router first in the list")
        << u"upnp"_s << QByteArray("router %page") << QByteArray(kExternal) << QByteArray("router");
    QTest::newRow("page first, router after it fails")
        << u"upnp"_s << QByteArray("%dead router") << QByteArray(kExternal) << QByteArray("router");
    // Double NAT: this daemon will not tell an external address in a
    // reserved block at all; nothing private is sent, the page answers.
    QTest::newRow("private external address")
        << u"private"_s << QByteArray("router %page") << QByteArray("198.51.100.4") << QByteArray("%page");
    QTest::newRow("no router") << u"none"_s << QByteArray("router %page") << QByteArray("198.51.100.4")
                               << QByteArray("%page");
    QTest::newRow("no router, alone") << u"none"_s << QByteArray("router") << QByteArray() << QByteArray();
}

void TestRouter::router()
{
    QFETCH(QString, router);
    QFETCH(QByteArray, webip);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, foundBy);

    if (router == u"upnp"_s)
        QVERIFY(FLab->Start(kExternal, true, false));
    else if (router == u"natpmp"_s)
        QVERIFY(FLab->Start(kExternal, false, true));
    else if (router == u"private"_s)
        QVERIFY(FLab->Start(kPrivateExternal, true, true));

    LoopbackServer server;
    server.SetReply("/page", LoopbackServer::Http(200, "IP: 198.51.100.4"));
    server.SetReply("/nic/update", LoopbackServer::Http(200, "good"));
    const QByteArray page = QByteArray::fromStdString(server.Url("/page"));
    webip.replace("%page", page).replace("%dead", QByteArray::fromStdString(server.Url("/dead")));
    foundBy.replace("%page", page);

    QElapsedTimer clock;
    clock.start();
    const CheckOutcome outcome = RunCheck(Request(webip.toStdString(), server), Options());
    // Discovery ends within about 1 s and NAT-PMP within 2 s: well inside
    // 6 s, where searching every device type took 8 s with no router at all.
    QVERIFY2(clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));
    if (sent.isEmpty()) {
        QCOMPARE(outcome.Status, stNoWebIP);
        QCOMPARE(outcome.Reply, std::string("couldn't get ip"));
        return;
    }
    QCOMPARE(outcome.Status, stUpdated);
    QCOMPARE(QByteArray::fromStdString(outcome.Sent), sent);
    QCOMPARE(QByteArray::fromStdString(outcome.FoundBy), foundBy);
    QVERIFY(server.Requests().constLast().contains("&myip=" + sent + "&"));
    // Nothing private went anywhere, whatever the router said.
    for (const QByteArray& request : server.Requests())
        QVERIFY(!request.contains(kPrivateExternal));

    // Found once, asked again without discovery while the program runs.
    if (router == u"upnp"_s) {
        clock.restart();
        const CheckOutcome again = RunCheck(Request(webip.toStdString(), server), Options());
        QCOMPARE(QByteArray::fromStdString(again.Sent), sent);
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    }
}

void TestRouter::hostileRouter_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<QByteArray>("answer");   // the address in GetExternalIPAddress's answer
    QTest::addColumn<QByteArray>("sent");     // "%page": the page's 198.51.100.4
    QTest::addColumn<QByteArray>("note");     // the list's line about the router, if any

    QTest::newRow("search answers without end")
        << int(HostileRouter::Flood) << QByteArray("84.12.34.57") << QByteArray("%page") << QByteArray();
    QTest::newRow("description one byte a second")
        << int(HostileRouter::DripDescription) << QByteArray("84.12.34.57") << QByteArray("%page") << QByteArray();
    QTest::newRow("answer one byte a second")
        << int(HostileRouter::DripAnswer) << QByteArray("84.12.34.57") << QByteArray("%page") << QByteArray();
    QTest::newRow("description without end")
        << int(HostileRouter::EndlessDescription) << QByteArray("84.12.34.57") << QByteArray("%page") << QByteArray();
    QTest::newRow("answer without end") << int(HostileRouter::EndlessAnswer) << QByteArray("84.12.34.57")
                                        << QByteArray("%page") << QByteArray();
    QTest::newRow("many descriptions that never answer")
        << int(HostileRouter::DeadDescriptions) << QByteArray("84.12.34.57") << QByteArray("%page") << QByteArray();
    QTest::newRow("address too long") << int(HostileRouter::Answers) << QByteArray("203.203.203.2039")
                                      << QByteArray("%page") << QByteArray();
    QTest::newRow("private address") << int(HostileRouter::Answers) << QByteArray("10.0.0.2") << QByteArray("%page")
                                     << QByteArray("router gave 10.0.0.2: private, not used");
    QTest::newRow("public address") << int(HostileRouter::Answers) << QByteArray("84.12.34.57")
                                    << QByteArray("84.12.34.57") << QByteArray();
}

// Whatever the router does, the router source ends within its few seconds,
// keeps its memory, takes nothing from an answer it could not read whole,
// and the next source answers.
void TestRouter::hostileRouter()
{
    QFETCH(int, behaviour);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, note);

    HostileRouter hostile(*FLab, HostileRouter::Behaviour(behaviour), answer.toStdString());
    QVERIFY(hostile.Ready());
    LoopbackServer server;
    server.SetReply("/page", LoopbackServer::Http(200, "IP: 198.51.100.4"));
    server.SetReply("/nic/update", LoopbackServer::Http(200, "good"));
    const QByteArray page = QByteArray::fromStdString(server.Url("/page"));
    sent.replace("%page", "198.51.100.4");
    const CheckRequest request = Request("router " + page.toStdString(), server);

    // The peak of the process's memory from here on.
    const long before = MemoryKiB("VmRSS");
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    std::future<CheckOutcome> check = std::async(std::launch::async, [&] { return RunCheck(request, Options()); });
    // The router source's bound is about 2 s per protocol.
    const bool ended = check.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    hostile.Stop();   // a check still waiting ends with it
    const CheckOutcome outcome = check.get();
    const long grown = MemoryKiB("VmHWM") - before;
    QVERIFY2(ended, "ended before 20 s");
    QVERIFY2(grown < 32 * 1024, qPrintable(QString::number(grown) + u" KiB more"_s));

    QCOMPARE(outcome.Status, stUpdated);
    QCOMPARE(QByteArray::fromStdString(outcome.Sent), sent);
    QCOMPARE(QByteArray::fromStdString(outcome.FoundBy), sent == "198.51.100.4" ? page : QByteArray("router"));
    QVERIFY(server.Requests().constLast().contains("&myip=" + sent + "&"));
    for (const QByteArray& request : server.Requests())
        QVERIFY(!request.contains("203.203.203.203") && !request.contains("10.0.0.2"));
    QStringList notes;
    for (const std::string& line : outcome.SourceNotes)
        notes << QString::fromStdString(line);
    if (note.isEmpty())
        QVERIFY2(notes.filter(u"router"_s).isEmpty(), qPrintable(notes.join(u'\n')));
    else
        QVERIFY2(notes.contains(QString::fromLatin1(note)), qPrintable(notes.join(u'\n')));
}

// The real program with webip=router: started hidden with checking on, it
// sends the router's address to the update server.
void TestRouter::programReadsRouter()
{
    QVERIFY(FLab->Start(kExternal, true, true));
    LoopbackServer server;
    server.SetReply("/nic/update", LoopbackServer::Http(200, "good"));
    QTemporaryDir folder;
    QFile ini(folder.filePath(u"nuvari.ini"_s));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[main]\r\nuselog=0\r\nautostart=1\r\nbackground=1\r\nlastip=198.51.100.1\r\naddress=host.example.org"
              "\r\nusername=jo\r\nwebip=router\r\npassword="
              + QByteArray::fromStdString(EncodePassword("pw-not-shown", NUVARI_PASSPHRASE))
              + "\r\nupdateserver=" + QByteArray::fromStdString(server.Url("")) + "\r\n");
    ini.close();

    QProcess nuvari;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, folder.path());
    nuvari.setProcessEnvironment(env);
    nuvari.setWorkingDirectory(folder.path());
    nuvari.setProcessChannelMode(QProcess::MergedChannels);
    nuvari.start(QStringLiteral(NUVARI_BINARY), {});
    const auto stored = [&] {
        QFile file(folder.filePath(u"nuvari.ini"_s));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const bool sentOne = server.WaitForRequests(1, 30000);
    const bool recorded = QTest::qWaitFor([&] { return stored().contains("lastip=" + QByteArray(kExternal)); }, 20000);
    ::kill(pid_t(nuvari.processId()), SIGTERM);
    QVERIFY(nuvari.waitForFinished(10000));
    QVERIFY2(sentOne, nuvari.readAll().constData());
    QVERIFY2(server.Requests().front().startsWith("GET /nic/update?system=dyndns&hostname=host.example.org&myip="
                                                  + QByteArray(kExternal) + "&wildcard=off HTTP/1.1\r\n"),
             server.Requests().front().constData());
    QVERIFY(recorded);
}

QTEST_GUILESS_MAIN(TestRouter)
#include "test_router.moc"
