#pragma once

// Cloudflare's API v4 as its documentation describes it, on 127.0.0.1 over
// TLS: zones listed by name, DNS records listed by type and name, a record's
// fields changed by PATCH. Every reply is the envelope
// {"result":…,"success":…,"errors":[{"code":…,"message":…}],"messages":[]}.
// A request without the right "Authorization: Bearer" token gets 403 with
// code 10000 "Authentication error"; a record id that is no record's gets
// 404 with 81044 "Record does not exist."; a path of no route gets 400 with
// 7003 "Could not route to …, perhaps your object identifier is invalid?".
// Tests script the rest: errors sent with 200, a firewall's HTML page.

#include <vector>

#include <QJsonArray>
#include <QString>

#include "standin.h"

class CloudflareStandIn : public StandIn {
public:
    struct Record {
        QString id;
        QString zone;   // the zone's id
        QString name;
        QString type;
        QString content;
        int ttl = 1;
        bool proxied = false;
    };

    CloudflareStandIn(const TlsFiles& tls, QString token) : StandIn(tls), FToken(std::move(token)) {}

    void AddZone(const QString& id, const QString& name)
    {
        const std::lock_guard guard(FLock);
        FZones.push_back({id, name});
    }
    void AddRecord(const Record& record)
    {
        const std::lock_guard guard(FLock);
        FRecords.push_back(record);
    }
    // The record deleted and made anew in the dashboard: same name and content, a new id.
    void RenewId(const QString& id, const QString& newId)
    {
        const std::lock_guard guard(FLock);
        for (Record& r : FRecords)
            if (r.id == id)
                r.id = newId;
    }
    void Remove(const QString& id)
    {
        const std::lock_guard guard(FLock);
        std::erase_if(FRecords, [&id](const Record& r) { return r.id == id; });
    }
    std::vector<Record> Records() const
    {
        const std::lock_guard guard(FLock);
        return FRecords;
    }

protected:
    LoopbackServer::Reply Handle(const StandInRequest& request) override
    {
        if (request.headers.value("authorization") != "Bearer " + FToken.toUtf8())
            return Error(403, 10000, QStringLiteral("Authentication error"));
        const QList<QByteArray> parts = request.path.split('/');   // "", "client", "v4", "zones", …
        if (parts.size() < 4 || parts[1] != "client" || parts[2] != "v4" || parts[3] != "zones")
            return Error(400, 7000, QStringLiteral("No route for that URI"));
        if (parts.size() == 4 && request.method == "GET") {
            QJsonArray zones;
            for (const auto& [id, name] : FZones)
                if (!request.HasQuery("name") || request.Query("name") == name)
                    zones.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}});
            return Success(zones);
        }
        const QString zone = QString::fromUtf8(parts.value(4));
        const bool zoneKnown =
            std::any_of(FZones.begin(), FZones.end(), [&zone](const auto& z) { return z.first == zone; });
        if (parts.size() < 6 || parts[5] != "dns_records" || !zoneKnown)
            return Error(400, 7003,
                         QStringLiteral("Could not route to %1, perhaps your object identifier is invalid?")
                             .arg(QString::fromUtf8(request.path)));
        if (parts.size() == 6 && request.method == "GET") {
            QJsonArray found;
            for (const Record& r : FRecords)
                if (r.zone == zone && (!request.HasQuery("type") || request.Query("type") == r.type)
                    && (!request.HasQuery("name") || request.Query("name") == r.name))
                    found.append(Json(r));
            return Success(found);
        }
        if (parts.size() == 7 && request.method == "PATCH") {
            for (Record& r : FRecords) {
                if (r.zone != zone || r.id != QString::fromUtf8(parts[6]))
                    continue;
                const QJsonObject fields = QJsonDocument::fromJson(request.body).object();
                if (request.headers.value("content-type") != "application/json" || fields.isEmpty())
                    return Error(400, 9207, QStringLiteral("Request body is invalid."));
                if (fields.contains(QStringLiteral("content")))
                    r.content = fields.value(QStringLiteral("content")).toString();
                if (fields.contains(QStringLiteral("ttl")))
                    r.ttl = fields.value(QStringLiteral("ttl")).toInt();
                if (fields.contains(QStringLiteral("proxied")))
                    r.proxied = fields.value(QStringLiteral("proxied")).toBool();
                return Success(Json(r));
            }
            return Error(404, 81044, QStringLiteral("Record does not exist."));
        }
        return Error(405, 10000, QStringLiteral("Method not allowed"));
    }

public:
    static QJsonObject Json(const Record& r)
    {
        return QJsonObject{{QStringLiteral("id"), r.id},           {QStringLiteral("zone_id"), r.zone},
                           {QStringLiteral("name"), r.name},       {QStringLiteral("type"), r.type},
                           {QStringLiteral("content"), r.content}, {QStringLiteral("ttl"), r.ttl},
                           {QStringLiteral("proxied"), r.proxied}};
    }
    static LoopbackServer::Reply Success(const QJsonValue& result)
    {
        return JsonReply(200,
                         QJsonObject{{QStringLiteral("result"), result},
                                     {QStringLiteral("success"), true},
                                     {QStringLiteral("errors"), QJsonArray()},
                                     {QStringLiteral("messages"), QJsonArray()}});
    }
    // The envelope of a failure; some come with 200, and a rate limit may name its wait.
    static LoopbackServer::Reply Error(int status, int code, const QString& message, const QByteArray& headers = {})
    {
        const QJsonObject envelope{{QStringLiteral("result"), QJsonValue::Null},
                                   {QStringLiteral("success"), false},
                                   {QStringLiteral("errors"),
                                    QJsonArray{QJsonObject{{QStringLiteral("code"), code},
                                                           {QStringLiteral("message"), message}}}},
                                   {QStringLiteral("messages"), QJsonArray()}};
        return LoopbackServer::Http(status, QJsonDocument(envelope).toJson(QJsonDocument::Compact),
                                    "Content-Type: application/json\r\n" + headers);
    }
    // What Cloudflare's edge sends in front of the API when its firewall
    // blocks a request: an HTML page, 403.
    static LoopbackServer::Reply FirewallPage()
    {
        return LoopbackServer::Http(403,
                                    "<!DOCTYPE html>\n<html><head><title>Attention Required! | Cloudflare</title>"
                                    "</head><body><h1>Sorry, you have been blocked</h1></body></html>",
                                    "Content-Type: text/html; charset=UTF-8\r\n");
    }

private:
    QString FToken;
    std::vector<std::pair<QString, QString>> FZones;
    std::vector<Record> FRecords;
};
