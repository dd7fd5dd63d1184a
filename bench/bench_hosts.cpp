// CPU time per check with 1, 5 and 20 host names, through the engine alone
// (RunChecks on this thread, TLS sessions kept as the program keeps them),
// against a loopback HTTPS server in a child process so that its own CPU
// time is not counted: once with every name's record current (the web IP
// page alone) and once with every name changed (the page and one update per
// name). Prints the figures and the cost of each changed name beyond the page.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/process_figures.h"
#include "engine/net.h"
#include "engine/tlssessions.h"
#include "loopback_server.h"
#include "test_certificates.h"
#include "test_trust.h"

namespace {

const char* const kAddress = "84.12.34.56";

// Serves in a child until it is sent SIGTERM; returns its base URL.
std::string StartServer(const TlsFiles& tls, pid_t& child)
{
    int toParent[2];
    if (::pipe(toParent) != 0)
        return {};
    child = ::fork();
    if (child == 0) {
        ::close(toParent[0]);
        LoopbackServer server(tls);
        server.SetReply("/ip", LoopbackServer::Http(200, QByteArray("Current IP Address: ") + kAddress));
        server.SetReply("/nic/update", LoopbackServer::Http(200, QByteArray("good ") + kAddress));
        const std::string url = server.Url("");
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

std::vector<CheckRequest> Names(const std::string& base, int count, bool changed)
{
    std::vector<CheckRequest> requests;
    for (int i = 0; i < count; ++i) {
        CheckRequest r;
        r.LastIP = changed ? "1.2.3.4" : kAddress;
        r.Address = "home" + std::to_string(i + 1) + ".example.org";
        r.UserName = "user" + std::to_string(i + 1);
        r.Password = "bench";
        r.WebIP = base + "/ip";
        r.UpdateServer = base;
        requests.push_back(std::move(r));
    }
    return requests;
}

// CPU milliseconds per check over `checks` checks; ok when every name's
// outcome was the one expected.
double PerCheck(const std::vector<CheckRequest>& requests, const CheckOptions& options, bool changed, int checks,
                bool& ok)
{
    const CheckStatus expected = changed ? stUpdated : stUnchanged;
    const double cpu0 = CpuSeconds();
    for (int i = 0; i < checks; ++i)
        for (const CheckOutcome& outcome : RunChecks(requests, options))
            ok = ok && outcome.Status == expected;
    return (CpuSeconds() - cpu0) * 1000.0 / checks;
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
    const int checks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int rounds = 5;
    const TestCertificates certs;
    pid_t child = -1;
    const std::string base = StartServer(certs.good(), child);
    if (base.empty()) {
        std::fprintf(stderr, "bench_hosts: no server\n");
        return 1;
    }
    SetTestTrust(certs.caFile());
    CheckOptions options;
    options.tlsSessions = TlsSessions::Make();
    bool ok = true;
    PerCheck(Names(base, 1, true), options, true, 3, ok);   // warm-up: libcurl's and OpenSSL's set-up

    std::printf("CPU time per check over HTTPS, TLS sessions kept; medians of %d rounds of %d checks\n", rounds,
                checks);
    std::printf("%-6s %16s %16s %22s\n", "names", "none changed", "all changed", "per changed name");
    for (const int count : {1, 5, 20}) {
        std::vector<double> same, changed;
        for (int round = 0; round < rounds; ++round) {
            same.push_back(PerCheck(Names(base, count, false), options, false, checks, ok));
            changed.push_back(PerCheck(Names(base, count, true), options, true, checks, ok));
        }
        const double s = Median(same), c = Median(changed);
        std::printf("%-6d %13.3f ms %13.3f ms %19.3f ms\n", count, s, c, (c - s) / count);
    }
    std::printf("%-6s %16s\n", "every outcome as expected", ok ? "yes" : "NO");

    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    return ok ? 0 : 1;
}
