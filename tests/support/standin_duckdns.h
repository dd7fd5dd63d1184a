#pragma once

// DuckDNS's update as its HTTP API page describes it, on 127.0.0.1 over TLS:
// GET /update?domains=…&token=…[&ip=…][&ipv6=…][&verbose=true][&clear=true].
// "KO" for a wrong token or a sub-domain not the account's; else "OK", and
// with verbose the addresses and UPDATED or NOCHANGE on lines of their own.
// Without ip the IPv4 address is taken from the request's source.

#include <map>

#include <QHostAddress>
#include <QString>

#include "standin.h"

class DuckDnsStandIn : public StandIn {
public:
    struct Addresses {
        QString v4;
        QString v6;
    };

    DuckDnsStandIn(const TlsFiles& tls, QString token, const QString& domain) : StandIn(tls), FToken(std::move(token))
    {
        FDomains[domain] = {};
    }
    Addresses Held(const QString& domain) const
    {
        const std::lock_guard guard(FLock);
        return FDomains.at(domain);
    }
    void Hold(const QString& domain, const Addresses& addresses)
    {
        const std::lock_guard guard(FLock);
        FDomains[domain] = addresses;
    }

protected:
    LoopbackServer::Reply Handle(const StandInRequest& request) override
    {
        if (request.method != "GET" || request.path != "/update")
            return LoopbackServer::Http(404, "Not Found");
        const auto text = [](const QByteArray& body) {
            return LoopbackServer::Http(200, body, "Content-Type: text/plain;charset=UTF-8\r\n");
        };
        const QStringList domains = request.Query("domains").split(QLatin1Char(','));
        if (request.Query("token") != FToken || domains.isEmpty())
            return text("KO");
        for (const QString& d : domains)
            if (FDomains.find(d) == FDomains.end())
                return text("KO");
        QString v4 = QStringLiteral("127.0.0.1");   // the request's source
        QString v6;
        if (request.HasQuery("ip")) {
            const QHostAddress ip(request.Query("ip"));
            if (ip.isNull())
                return text("KO");
            (ip.protocol() == QAbstractSocket::IPv6Protocol ? v6 : v4) = ip.toString();
        }
        if (request.HasQuery("ipv6")) {
            const QHostAddress ip(request.Query("ipv6"));
            if (ip.isNull() || ip.protocol() != QAbstractSocket::IPv6Protocol)
                return text("KO");
            v6 = ip.toString();
        }
        bool changed = false;
        for (const QString& d : domains) {
            Addresses& held = FDomains[d];
            if (request.Query("clear") == QStringLiteral("true")) {
                changed = changed || !held.v4.isEmpty() || !held.v6.isEmpty();
                held = {};
                continue;
            }
            if (!v4.isEmpty() && held.v4 != v4) {
                held.v4 = v4;
                changed = true;
            }
            if (!v6.isEmpty() && held.v6 != v6) {
                held.v6 = v6;
                changed = true;
            }
        }
        if (request.Query("verbose") != QStringLiteral("true"))
            return text("OK");
        return text("OK\n" + v4.toLatin1() + "\n" + v6.toLatin1() + "\n" + (changed ? "UPDATED" : "NOCHANGE"));
    }

private:
    QString FToken;
    std::map<QString, Addresses> FDomains;
};
