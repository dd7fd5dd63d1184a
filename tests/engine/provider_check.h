#pragma once

// A check against a stand-in of a service: the web IP pages on loopback (the
// IPv6 one on ::1), the stand-in as the update server.

#include <memory>
#include <string>

#include <QByteArray>
#include <QByteArrayList>

#include "engine/net.h"
#include "loopback_server.h"
#include "test_certificates.h"
#include "test_trust.h"

struct AddressPages {
    LoopbackServer page4;
    LoopbackServer page6{LoopbackServer::Family::V6};

    explicit AddressPages(const QByteArray& ip4 = "203.0.113.7", const QByteArray& ip6 = {})
    {
        page4.SetReply("/ip", LoopbackServer::Http(200, "Current IP Address: " + ip4));
        page6.SetReply("/ip6", ip6.isEmpty() ? LoopbackServer::Http(404, "none") : LoopbackServer::Http(200, ip6));
    }
    void Serve(const QByteArray& ip4) { page4.SetReply("/ip", LoopbackServer::Http(200, ip4)); }
    void Serve6(const QByteArray& ip6) { page6.SetReply("/ip6", LoopbackServer::Http(200, ip6)); }
};

inline CheckOptions StandInOptions(const TestCertificates& certs)
{
    SetTestTrust(certs.caFile());
    CheckOptions options;
    options.connectTimeoutSeconds = 10;
    options.totalTimeoutSeconds = 30;
    return options;
}

// "METHOD target" of each recorded request, for tables that follow the steps.
inline QByteArrayList RequestLines(const QByteArrayList& requests)
{
    QByteArrayList lines;
    for (const QByteArray& r : requests) {
        const QByteArray first = r.left(r.indexOf("\r\n"));
        lines.append(first.left(first.lastIndexOf(' ')));
    }
    return lines;
}
