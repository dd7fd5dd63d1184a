// CPU and wall time per check of a Cloudflare update whose record is known
// (the web IP page, then one PATCH) beside a dyndns2 update over HTTPS (the
// page, then one GET), and one resumed HTTPS exchange alone, as the program
// runs them: TLS sessions kept between checks. The servers run in a child
// process, so their CPU time is not counted. Medians of several rounds,
// alternating which kind goes first.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/process_figures.h"
#include "engine/net.h"
#include "engine/providers/cloudflare.h"
#include "engine/tlssessions.h"
#include "standin_cloudflare.h"
#include "test_certificates.h"
#include "test_trust.h"

namespace {

const char* const kZone = "023e105f4ecef8ad9ca31a8372d0c353";

struct Servers {
    std::string page;         // plain http, the web IP page
    std::string dyndns2;      // https, /nic/update
    std::string cloudflare;   // https, the stand-in
};

// Serves in a child until it is sent SIGTERM.
Servers StartServers(const TlsFiles& tls, pid_t& child)
{
    int toParent[2];
    if (::pipe(toParent) != 0)
        return {};
    child = ::fork();
    if (child == 0) {
        ::close(toParent[0]);
        LoopbackServer page;
        page.SetReply("/ip", LoopbackServer::Http(200, "Current IP Address: 84.12.34.56"));
        LoopbackServer dyndns2(tls);
        dyndns2.SetReply("/nic/update", LoopbackServer::Http(200, "good 84.12.34.56"));
        CloudflareStandIn cloudflare(tls, QStringLiteral("bench-token"));
        cloudflare.AddZone(QString::fromLatin1(kZone), QStringLiteral("example.com"));
        cloudflare.AddRecord({QStringLiteral("372e67954025e0ba6aaa6d586b9e0b59"), QString::fromLatin1(kZone),
                              QStringLiteral("home.example.com"), QStringLiteral("A"), QStringLiteral("1.2.3.4")});
        const std::string urls = page.Url("") + "\n" + dyndns2.Url("") + "\n" + cloudflare.Server() + "\n";
        (void)!::write(toParent[1], urls.data(), urls.size());
        ::close(toParent[1]);
        for (;;)
            ::pause();
    }
    ::close(toParent[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(toParent[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(toParent[0]);
    Servers s;
    std::istringstream in(text);
    std::getline(in, s.page);
    std::getline(in, s.dyndns2);
    std::getline(in, s.cloudflare);
    return s;
}

struct Figures {
    double cpuMs = 0;
    double wallMs = 0;
    bool ok = true;
};

Figures Run(const CheckRequest& request, const CheckOptions& options, CheckStatus expected, int checks)
{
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

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int checks = argc > 1 ? std::atoi(argv[1]) : 50;
    const int rounds = 9;
    const TestCertificates certs;
    pid_t child = -1;
    const Servers servers = StartServers(certs.good(), child);
    if (servers.cloudflare.empty()) {
        std::fprintf(stderr, "bench_providers: no servers\n");
        return 1;
    }
    SetTestTrust(certs.caFile());
    CheckOptions options;
    options.tlsSessions = TlsSessions::Make();

    CheckRequest dyndns2;
    dyndns2.LastIP = "1.2.3.4";   // differs: the update goes out every time
    dyndns2.Address = "home.example.com";
    dyndns2.UserName = "user";
    dyndns2.Password = "bench";
    dyndns2.WebIP = servers.page + "/ip";
    dyndns2.UpdateServer = servers.dyndns2;
    CheckRequest cloudflare = dyndns2;
    cloudflare.Service = Provider::Cloudflare;
    cloudflare.UserName = kZone;
    cloudflare.Password = "bench-token";
    cloudflare.UpdateServer = servers.cloudflare;
    // One resumed exchange alone: a test of an HTTPS web IP page.
    CheckRequest exchange;
    exchange.TestOnly = true;
    exchange.WebIP = servers.dyndns2 + "/nic/update";

    // Warm-up; the first Cloudflare check looks the zone's record up and keeps its id.
    bool ok = Run(cloudflare, options, stUpdated, 3).ok && Run(dyndns2, options, stUpdated, 3).ok
        && Run(exchange, options, stTestResult, 3).ok;
    std::vector<double> cpu[3], wall[3];
    const CheckRequest* kinds[3] = {&dyndns2, &cloudflare, &exchange};
    const CheckStatus expected[3] = {stUpdated, stUpdated, stTestResult};
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 3; ++k) {
            const int kind = round % 2 == 0 ? k : 2 - k;
            const Figures f = Run(*kinds[kind], options, expected[kind], checks);
            ok = ok && f.ok;
            cpu[kind].push_back(f.cpuMs);
            wall[kind].push_back(f.wallMs);
        }
    }
    std::printf("Per check, TLS sessions kept; medians of %d rounds of %d checks, alternating\n", rounds, checks);
    std::printf("%-44s %11s %11s\n", "", "CPU", "wall");
    const char* names[3] = {"dyndns2: page + update (GET, https)", "cloudflare, record known: page + PATCH",
                            "one resumed https exchange"};
    for (int k = 0; k < 3; ++k)
        std::printf("%-44s %8.3f ms %8.3f ms\n", names[k], Median(cpu[k]), Median(wall[k]));
    const double boundCpu = Median(cpu[0]) + Median(cpu[2]);
    const double boundWall = Median(wall[0]) + Median(wall[2]);
    std::printf("%-44s %8.3f ms %8.3f ms\n", "bound: dyndns2 + one resumed exchange", boundCpu, boundWall);
    std::printf("%-44s %11s %11s\n", "cloudflare within the bound", Median(cpu[1]) <= boundCpu ? "yes" : "NO",
                Median(wall[1]) <= boundWall ? "yes" : "NO");
    std::printf("%-44s %11s\n", "every check as expected", ok ? "yes" : "NO");
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    return ok ? 0 : 1;
}
