#pragma once

// Porkbun's JSON API v3 (DNS) as its documentation describes it, on
// 127.0.0.1 over TLS: POST /api/json/v3/dns/retrieveByNameType/DOMAIN/TYPE[/SUB]
// and …/editByNameType/DOMAIN/TYPE[/SUB], the keys "apikey" and
// "secretapikey" in the JSON body. An edit sets "content" and "ttl" on every
// record of the name and type; a TTL left out becomes the default, 600.
// Errors are HTTP 400 with {"status":"ERROR","message":…}.

#include <vector>

#include <QJsonArray>
#include <QString>

#include "standin.h"

class PorkbunStandIn : public StandIn {
public:
    struct Record {
        QString id;
        QString name;   // the whole name, as the service lists it
        QString type;
        QString content;
        QString ttl = QStringLiteral("600");
    };

    PorkbunStandIn(const TlsFiles& tls, QString key, QString secret, QString domain)
        : StandIn(tls), FKey(std::move(key)), FSecret(std::move(secret)), FDomain(std::move(domain))
    {
    }
    void AddRecord(const Record& record)
    {
        const std::lock_guard guard(FLock);
        FRecords.push_back(record);
    }
    void OptOut()
    {
        const std::lock_guard guard(FLock);
        FOptedIn = false;
    }
    std::vector<Record> Records() const
    {
        const std::lock_guard guard(FLock);
        return FRecords;
    }
    static LoopbackServer::Reply Error(const QString& message)
    {
        return JsonReply(400,
                         QJsonObject{{QStringLiteral("status"), QStringLiteral("ERROR")},
                                     {QStringLiteral("message"), message}});
    }

protected:
    LoopbackServer::Reply Handle(const StandInRequest& request) override
    {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (request.method != "POST" || !request.path.startsWith("/api/json/v3/dns/"))
            return LoopbackServer::Http(404, "Not Found");
        if (body.value(QStringLiteral("apikey")).toString() != FKey
            || body.value(QStringLiteral("secretapikey")).toString() != FSecret)
            return Error(QStringLiteral("Invalid API key. (002)"));
        const QList<QByteArray> parts = request.path.mid(17).split('/');   // command, domain, type[, sub]
        if (parts.size() < 3 || parts.size() > 4 || QString::fromUtf8(parts[1]) != FDomain)
            return Error(QStringLiteral("Invalid domain."));
        if (!FOptedIn)
            return Error(QStringLiteral("Domain is not opted in to API access."));
        const QString type = QString::fromUtf8(parts[2]);
        const QString name = parts.size() == 4
            ? QString::fromUtf8(QByteArray::fromPercentEncoding(parts[3])) + QLatin1Char('.') + FDomain
            : FDomain;
        const auto matches = [&](const Record& r) { return r.name == name && r.type == type; };
        if (parts[0] == "retrieveByNameType") {
            QJsonArray records;
            for (const Record& r : FRecords)
                if (matches(r))
                    records.append(QJsonObject{{QStringLiteral("id"), r.id},
                                               {QStringLiteral("name"), r.name},
                                               {QStringLiteral("type"), r.type},
                                               {QStringLiteral("content"), r.content},
                                               {QStringLiteral("ttl"), r.ttl},
                                               {QStringLiteral("prio"), QStringLiteral("0")},
                                               {QStringLiteral("notes"), QString()}});
            return JsonReply(200,
                             QJsonObject{{QStringLiteral("status"), QStringLiteral("SUCCESS")},
                                         {QStringLiteral("cloudflare"), QStringLiteral("enabled")},
                                         {QStringLiteral("records"), records}});
        }
        if (parts[0] == "editByNameType") {
            if (!body.value(QStringLiteral("content")).isString())
                return Error(QStringLiteral("Content is required."));
            bool edited = false;
            for (Record& r : FRecords) {
                if (!matches(r))
                    continue;
                r.content = body.value(QStringLiteral("content")).toString();
                r.ttl = body.contains(QStringLiteral("ttl")) ? body.value(QStringLiteral("ttl")).toString()
                                                             : QStringLiteral("600");
                edited = true;
            }
            if (!edited)
                return Error(QStringLiteral("Edit error: We were unable to edit the DNS record."));
            return JsonReply(200, QJsonObject{{QStringLiteral("status"), QStringLiteral("SUCCESS")}});
        }
        return Error(QStringLiteral("Invalid command."));
    }

private:
    QString FKey;
    QString FSecret;
    QString FDomain;
    bool FOptedIn = true;
    std::vector<Record> FRecords;
};
