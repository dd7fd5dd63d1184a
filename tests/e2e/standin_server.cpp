// The end-to-end run's stand-in of one service (scripts/e2e_providers.sh):
// the service over TLS with the run's certificate, and a plain web IP page.
//   e2e_standin <cloudflare|duckdns|porkbun|namecheap> <cert.pem> <key.pem> <address>
// Reads the account's secret from standard input (never a command line),
// prints "<page URL> <server URL>" and serves until SIGTERM; then writes the
// requests it got to standard error.

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include <QCoreApplication>

#include "loopback_server.h"
#include "standin_cloudflare.h"
#include "standin_duckdns.h"
#include "standin_namecheap.h"
#include "standin_porkbun.h"

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    // Blocked before any thread starts, so that sigwait below takes it.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    QCoreApplication app(argc, argv);
    const std::string kind = argv[1];
    const TlsFiles tls{argv[2], argv[3]};
    std::string secret;
    std::getline(std::cin, secret);
    const QString key = QString::fromStdString(secret);

    LoopbackServer page;
    page.SetReply("/ip", LoopbackServer::Http(200, QByteArray("Current IP Address: ") + argv[4]));
    std::unique_ptr<StandIn> service;
    if (kind == "cloudflare") {
        auto cf = std::make_unique<CloudflareStandIn>(tls, key);
        cf->AddZone(QStringLiteral("023e105f4ecef8ad9ca31a8372d0c353"), QStringLiteral("example.com"));
        cf->AddRecord({QStringLiteral("372e67954025e0ba6aaa6d586b9e0b59"),
                       QStringLiteral("023e105f4ecef8ad9ca31a8372d0c353"), QStringLiteral("home.example.com"),
                       QStringLiteral("A"), QStringLiteral("198.51.100.1"), 120, true});
        service = std::move(cf);
    } else if (kind == "duckdns") {
        service = std::make_unique<DuckDnsStandIn>(tls, key, QStringLiteral("myhome"));
    } else if (kind == "porkbun") {
        // The key and the secret key on one line, a blank between them.
        const qsizetype blank = key.indexOf(QLatin1Char(' '));
        auto pb =
            std::make_unique<PorkbunStandIn>(tls, key.left(blank), key.mid(blank + 1), QStringLiteral("example.com"));
        pb->AddRecord({QStringLiteral("106926659"), QStringLiteral("home.example.com"), QStringLiteral("A"),
                       QStringLiteral("198.51.100.1"), QStringLiteral("3600")});
        service = std::move(pb);
    } else if (kind == "namecheap") {
        auto nc = std::make_unique<NamecheapStandIn>(tls, QStringLiteral("example.com"), key);
        nc->AddHost(QStringLiteral("home"), QStringLiteral("198.51.100.1"));
        service = std::move(nc);
    } else {
        return 2;
    }
    std::printf("%s %s\n", page.Url("/ip").c_str(), service->Server().c_str());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stop, &signal);
    for (const QByteArray& request : service->Requests())
        std::fprintf(stderr, "%s\n----\n", request.constData());
    return 0;
}
