// Wall and CPU time per check with the router as the address source
// (miniupnpd in network namespaces made for the run, tests/support/router_lab.h),
// beside a check of a web IP page on a loopback server: the first router
// check with its discovery, then checks that ask the router found, over UPnP
// and over NAT-PMP. Every check finds the address unchanged. Root only.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "bench/process_figures.h"
#include "engine/net.h"
#include "engine/router.h"
#include "loopback_server.h"
#include "router_lab.h"

namespace {

constexpr const char* kExternal = "84.12.34.56";

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    double wallMs;
    double cpuMs;
};

// Medians per check of `checks` checks, each alone.
Figures PerCheck(const std::string& webip, int checks, bool& ok)
{
    CheckRequest request;
    request.LastIP = kExternal;
    request.Address = "host.example.org";
    request.UserName = "user";
    request.Password = "secret";
    request.WebIP = webip;
    request.UpdateServer = "http://127.0.0.1:1";   // never reached: nothing changes
    std::vector<double> wall, cpu;
    for (int i = 0; i < checks; ++i) {
        QElapsedTimer clock;
        clock.start();
        const double before = CpuSeconds();
        const CheckOutcome outcome = RunCheck(request, CheckOptions());
        cpu.push_back((CpuSeconds() - before) * 1000);
        wall.push_back(double(clock.nsecsElapsed()) / 1e6);
        ok = ok && outcome.Status == stUnchanged;
    }
    return {Median(wall), Median(cpu)};
}

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int checks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    RouterLab lab;
    QString why;
    if (!lab.Make(why)) {
        std::printf("bench_router: skipped: %s\n", qPrintable(why));
        return 0;
    }
    LoopbackServer page;
    page.SetReply("/ip", LoopbackServer::Http(200, QByteArray("Current IP Address: ") + kExternal));
    bool ok = true;
    PerCheck(page.Url("/ip"), 3, ok);   // warm-up: libcurl's set-up

    std::printf("Per check, address unchanged; medians of %d checks (wall ms, CPU ms)\n", checks);
    const Figures web = PerCheck(page.Url("/ip"), checks, ok);
    std::printf("%-34s %10.3f %10.3f\n", "web IP page (loopback, http)", web.wallMs, web.cpuMs);

    if (!lab.Start(kExternal, true, false)) {
        std::printf("bench_router: miniupnpd did not start\n");
        return 1;
    }
    ForgetRouter();
    const Figures first = PerCheck("router", 1, ok);
    std::printf("%-34s %10.3f %10.3f\n", "router, UPnP, with discovery", first.wallMs, first.cpuMs);
    const Figures known = PerCheck("router", checks, ok);
    std::printf("%-34s %10.3f %10.3f\n", "router, UPnP, control URL known", known.wallMs, known.cpuMs);

    if (!lab.Start(kExternal, false, true)) {
        std::printf("bench_router: miniupnpd did not start\n");
        return 1;
    }
    ForgetRouter();
    const Figures natFirst = PerCheck("router", 1, ok);
    std::printf("%-34s %10.3f %10.3f\n", "router, NAT-PMP, after discovery", natFirst.wallMs, natFirst.cpuMs);
    const Figures natpmp = PerCheck("router", checks, ok);
    std::printf("%-34s %10.3f %10.3f\n", "router, NAT-PMP, known", natpmp.wallMs, natpmp.cpuMs);
    std::printf("%-34s %10s\n", "every outcome as expected", ok ? "yes" : "NO");
    return ok ? 0 : 1;
}
