// CPU time per check (web IP page, then the update) over plain HTTP and over
// HTTPS, against the loopback server in a child process so that its own CPU
// time is not counted. Prints them side by side. Each exchange sets up its trust
// store anew, so HTTPS is also measured with stores of the system's size, the
// test authority added to each: the system's hashed folder, as the program
// trusts it, and the system's bundle, which libcurl's defaults load whole.
// Then HTTPS checks back to back through the engine alone (RunCheck on this
// thread), the web IP page alone and page + update, with and without TLS
// sessions kept between checks, alternating, as medians of several rounds.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/process_figures.h"
#include "engine/launcher.h"
#include "engine/net.h"
#include "engine/tlssessions.h"
#include "loopback_server.h"
#include "test_certificates.h"
#include "test_trust.h"

namespace {

// Serves in a child until it is sent SIGTERM; returns its base URL.
std::string StartServer(const TlsFiles* tls, pid_t& child)
{
    int toParent[2];
    if (::pipe(toParent) != 0)
        return {};
    child = ::fork();
    if (child == 0) {
        ::close(toParent[0]);
        auto server = tls != nullptr ? std::make_unique<LoopbackServer>(*tls) : std::make_unique<LoopbackServer>();
        server->SetReply("/ip", LoopbackServer::Http(200, "Current IP Address: 84.12.34.56"));
        server->SetReply("/nic/update", LoopbackServer::Http(200, "good 84.12.34.56"));
        const std::string url = server->Url("");
        (void)!::write(toParent[1], url.data(), url.size());
        ::close(toParent[1]);
        for (;;)
            ::pause();
    }
    ::close(toParent[1]);
    char buffer[256];
    const ssize_t n = child > 0 ? ::read(toParent[0], buffer, sizeof buffer) : 0;
    ::close(toParent[0]);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

class Counter : public CheckReceiver {
public:
    int handled = 0;
    CheckStatus status = stUnchanged;
    void ReportResult(const CheckOutcome& outcome) override
    {
        status = outcome.Status;
        ++handled;
    }
};

struct Figures {
    double cpuMs = 0;
    double wallMs = 0;
    bool ok = true;
};

// A copy of the system's hashed certificate folder with the test authority
// added; empty when there is none or `openssl rehash` fails.
std::string MakeSystemFolder(const QString& folder, const std::string& caFile)
{
    const QDir system(QStringLiteral("/etc/ssl/certs"));
    if (!QDir().mkpath(folder))
        return {};
    int copied = 0;
    for (const QString& name : system.entryList({QStringLiteral("*.pem")}, QDir::Files))
        copied += QFile::copy(system.filePath(name), folder + QLatin1Char('/') + name) ? 1 : 0;
    if (copied == 0 || !QFile::copy(QString::fromStdString(caFile), folder + QStringLiteral("/nuvari-test-ca.pem")))
        return {};
    QProcess rehash;
    rehash.start(QStringLiteral("openssl"), {QStringLiteral("rehash"), folder});
    if (!rehash.waitForFinished(60000) || rehash.exitStatus() != QProcess::NormalExit || rehash.exitCode() != 0)
        return {};
    return folder.toStdString();
}

Figures Measure(const std::string& base, const std::string& caFile, const std::string& caFolder, int checks)
{
    Counter counter;
    CheckOptions options;
    SetTestTrust(caFile, caFolder);
    CheckLauncher launcher(counter, options);
    Figures f;
    QElapsedTimer wall;
    const double cpu0 = CpuSeconds();
    wall.start();
    for (int i = 0; i < checks; ++i) {
        CheckRequest request;
        request.LastIP = "1.2.3.4";   // differs: both exchanges every time
        request.Address = "home.example.org";
        request.UserName = "user";
        request.Password = "bench";
        request.WebIP = base + "/ip";
        request.UpdateServer = base;
        launcher.Launch(std::move(request));
        while (counter.handled <= i)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        f.ok = f.ok && counter.status == stUpdated;
    }
    f.wallMs = static_cast<double>(wall.nsecsElapsed()) / 1e6 / checks;
    f.cpuMs = (CpuSeconds() - cpu0) * 1000.0 / checks;
    CheckLauncher::WaitForAll(10000);
    return f;
}

// Per check, over `checks` checks run one after the other on this thread.
Figures BackToBack(const std::string& base, const CheckOptions& options, bool withUpdate, int checks)
{
    CheckRequest request;
    request.LastIP = "1.2.3.4";   // differs: the update goes out every time
    request.TestOnly = !withUpdate;
    request.Address = "home.example.org";
    request.UserName = "user";
    request.Password = "bench";
    request.WebIP = base + "/ip";
    request.UpdateServer = base;
    const CheckStatus expected = withUpdate ? stUpdated : stTestResult;
    Figures f;
    QElapsedTimer wall;
    const double cpu0 = CpuSeconds();
    wall.start();
    for (int i = 0; i < checks; ++i)
        f.ok = RunCheck(request, options).Status == expected && f.ok;
    f.wallMs = static_cast<double>(wall.nsecsElapsed()) / 1e6 / checks;
    f.cpuMs = (CpuSeconds() - cpu0) * 1000.0 / checks;
    return f;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Prints page and page + update, without and with kept sessions, for one trust store.
bool PrintBackToBack(const char* trustName, const std::string& base, const std::string& caFile,
                     const std::string& caFolder, int checks, int rounds)
{
    SetTestTrust(caFile, caFolder);
    CheckOptions full;
    CheckOptions resumed;
    resumed.tlsSessions = TlsSessions::Make();
    bool ok = resumed.tlsSessions != nullptr;
    // [with update][resumed]: wall and CPU per check of each round
    std::vector<double> wall[2][2], cpu[2][2];
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 4; ++k) {
            // Alternates which kind goes first, round by round.
            const int kind = round % 2 == 0 ? k : 3 - k;
            const bool withUpdate = kind / 2 == 1;
            const bool resume = kind % 2 == 1;
            const Figures f = BackToBack(base, resume ? resumed : full, withUpdate, checks);
            ok = ok && f.ok;
            wall[withUpdate][resume].push_back(f.wallMs);
            cpu[withUpdate][resume].push_back(f.cpuMs);
        }
    }
    const char* const what[2] = {"page", "page + update"};
    for (int u = 0; u < 2; ++u) {
        const double w0 = Median(wall[u][0]), w1 = Median(wall[u][1]);
        const double c0 = Median(cpu[u][0]), c1 = Median(cpu[u][1]);
        std::printf("%-14s %-14s %8.3f ms %8.3f ms %6.0f %% %8.3f ms %8.3f ms %6.0f %%\n", trustName, what[u], w0, w1,
                    (w1 - w0) / w0 * 100, c0, c1, (c1 - c0) / c0 * 100);
    }
    return ok;
}

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int checks = argc > 1 ? std::atoi(argv[1]) : 200;
    const TestCertificates certs;
    const TlsFiles tls = certs.good();

    pid_t plainChild = -1;
    pid_t secureChild = -1;
    const std::string plain = StartServer(nullptr, plainChild);
    const std::string secure = StartServer(&tls, secureChild);
    if (plain.empty() || secure.empty()) {
        std::fprintf(stderr, "bench_checks: no server\n");
        return 1;
    }
    QTemporaryDir dir;
    const std::string bigStore = dir.filePath(QStringLiteral("store.pem")).toStdString();
    {
        QFile system(QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
        QFile test(QString::fromStdString(certs.caFile()));
        QFile out(QString::fromStdString(bigStore));
        if (!system.open(QIODevice::ReadOnly) || !test.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            std::fprintf(stderr, "bench_checks: no system certificate bundle; its column uses the test CA only\n");
        out.write(system.readAll() + test.readAll());
    }
    const std::string bigFolder = MakeSystemFolder(dir.filePath(QStringLiteral("certs")), certs.caFile());
    if (bigFolder.empty()) {
        std::fprintf(stderr, "bench_checks: no hashed copy of /etc/ssl/certs (openssl rehash)\n");
        return 1;
    }

    // Warm-up: libcurl's and OpenSSL's one-time set-up is not a check's cost.
    Measure(plain, {}, {}, 5);
    Measure(secure, certs.caFile(), {}, 5);
    const Figures http = Measure(plain, {}, {}, checks);
    const Figures https = Measure(secure, certs.caFile(), {}, checks);
    const Figures httpsFolder = Measure(secure, {}, bigFolder, checks);
    const Figures httpsBundle = Measure(secure, bigStore, {}, checks);

    std::printf("CPU time per check (page + update, %d checks each, loopback server in a child process)\n", checks);
    std::printf("%-22s %11s %11s %14s %14s %7s\n", "", "http", "https", "https, system", "https, system", "");
    std::printf("%-22s %11s %11s %14s %14s %7s\n", "", "", "test CA", "folder", "bundle", "ratio");
    std::printf("%-22s %8.3f ms %8.3f ms %11.3f ms %11.3f ms %7.3f\n", "CPU per check", http.cpuMs, https.cpuMs,
                httpsFolder.cpuMs, httpsBundle.cpuMs, httpsFolder.cpuMs / httpsBundle.cpuMs);
    std::printf("%-22s %8.3f ms %8.3f ms %11.3f ms %11.3f ms %7.3f\n", "wall time per check", http.wallMs, https.wallMs,
                httpsFolder.wallMs, httpsBundle.wallMs, httpsFolder.wallMs / httpsBundle.wallMs);
    std::printf("%-22s %11s %11s %14s %14s\n", "every check updated", http.ok ? "yes" : "NO", https.ok ? "yes" : "NO",
                httpsFolder.ok ? "yes" : "NO", httpsBundle.ok ? "yes" : "NO");

    const int rounds = 9;
    const int backToBack = std::max(1, checks / 4);
    std::printf("\nHTTPS back to back through the engine (RunCheck on one thread), per check; medians of %d rounds"
                " of %d checks, alternating\n",
                rounds, backToBack);
    std::printf("%-14s %-14s %11s %11s %8s %11s %11s %8s\n", "trust", "check", "wall full", "resumed", "change",
                "CPU full", "resumed", "change");
    BackToBack(secure, CheckOptions{}, true, 5);   // warm-up
    const bool backOk = PrintBackToBack("test CA", secure, certs.caFile(), {}, backToBack, rounds)
        && PrintBackToBack("system folder", secure, {}, bigFolder, backToBack, rounds);
    std::printf("%-29s %11s\n", "every check as expected", backOk ? "yes" : "NO");

    ::kill(plainChild, SIGTERM);
    ::kill(secureChild, SIGTERM);
    ::waitpid(plainChild, nullptr, 0);
    ::waitpid(secureChild, nullptr, 0);
    return http.ok && https.ok && httpsFolder.ok && httpsBundle.ok && backOk ? 0 : 1;
}
