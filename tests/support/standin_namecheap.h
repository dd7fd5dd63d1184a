#pragma once

// Namecheap's dynamic DNS update as its knowledge base describes it, on
// 127.0.0.1 over TLS: GET /update?host=…&domain=…&password=…&ip=…. The reply
// is XML, <interface-response> with <ErrCount> and <errors><Err1>…, whose
// declaration says UTF-16 while its bytes are UTF-8, as the service sends it.

#include <map>

#include <QString>

#include "standin.h"

class NamecheapStandIn : public StandIn {
public:
    NamecheapStandIn(const TlsFiles& tls, QString domain, QString password)
        : StandIn(tls), FDomain(std::move(domain)), FPassword(std::move(password))
    {
    }
    void AddHost(const QString& host, const QString& ip)
    {
        const std::lock_guard guard(FLock);
        FHosts[host] = ip;
    }
    QString Held(const QString& host) const
    {
        const std::lock_guard guard(FLock);
        return FHosts.at(host);
    }
    static QByteArray Answer(const QByteArray& ip, const QByteArray& error)
    {
        const QByteArray count = error.isEmpty() ? "0" : "1";
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<interface-response>\r\n"
                         "  <Command>SETDNSHOST</Command>\r\n  <Language>eng</Language>\r\n";
        if (!ip.isEmpty())
            xml += "  <IP>" + ip + "</IP>\r\n";
        xml += "  <ErrCount>" + count + "</ErrCount>\r\n";
        if (error.isEmpty())
            xml += "  <errors />\r\n  <ResponseCount>0</ResponseCount>\r\n  <responses />\r\n";
        else
            xml += "  <errors>\r\n    <Err1>" + error
                + "</Err1>\r\n  </errors>\r\n  <ResponseCount>1</ResponseCount>\r\n"
                  "  <responses>\r\n    <response>\r\n      <Description>"
                + error
                + "</Description>\r\n"
                  "      <ResponseNumber>304156</ResponseNumber>\r\n    </response>\r\n  </responses>\r\n";
        return xml + "  <Done>true</Done>\r\n  <debug><![CDATA[]]></debug>\r\n</interface-response>";
    }

protected:
    LoopbackServer::Reply Handle(const StandInRequest& request) override
    {
        if (request.method != "GET" || request.path != "/update")
            return LoopbackServer::Http(404, "Not Found");
        const auto reply = [](const QByteArray& ip, const QByteArray& error) {
            return LoopbackServer::Http(200, Answer(ip, error), "Content-Type: text/html\r\n");
        };
        if (request.Query("domain") != FDomain)
            return reply({}, "Domain name not found");
        if (request.Query("password") != FPassword)
            return reply({}, "Passwords do not match");
        const auto host = FHosts.find(request.Query("host"));
        if (host == FHosts.end())
            return reply({}, "No Records updated. A record not Found;");
        host->second = request.HasQuery("ip") ? request.Query("ip") : QStringLiteral("127.0.0.1");
        return reply(host->second.toLatin1(), {});
    }

private:
    QString FDomain;
    QString FPassword;
    std::map<QString, QString> FHosts;
};
