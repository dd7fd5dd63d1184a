#pragma once

// What the stand-ins of the services share: a TLS loopback server whose
// handler reads each whole request, and replies scripted to come first (a
// 429, a 500) before the stand-in's own.

#include <deque>
#include <mutex>
#include <string>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QUrlQuery>

#include "loopback_server.h"

struct StandInRequest {
    QByteArray method;
    QByteArray path;                        // the target up to "?"
    QUrlQuery query;                        // decoded
    QMap<QByteArray, QByteArray> headers;   // names in lower case
    QByteArray body;

    static StandInRequest Parse(const QByteArray& bytes)
    {
        StandInRequest r;
        const qsizetype end = bytes.indexOf("\r\n\r\n");
        const QList<QByteArray> lines = bytes.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        const QByteArray target = first.value(1);
        const qsizetype question = target.indexOf('?');
        r.path = question < 0 ? target : target.left(question);
        if (question >= 0)
            r.query = QUrlQuery(QString::fromLatin1(target.mid(question + 1)));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                r.headers.insert(lines[i].left(colon).toLower(), lines[i].mid(colon + 1).trimmed());
        }
        r.body = bytes.mid(end + 4);
        return r;
    }
    QString Query(const char* key) const { return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded); }
    bool HasQuery(const char* key) const { return query.hasQueryItem(QString::fromLatin1(key)); }
};

inline LoopbackServer::Reply JsonReply(int status, const QJsonObject& object)
{
    return LoopbackServer::Http(status, QJsonDocument(object).toJson(QJsonDocument::Compact),
                                "Content-Type: application/json\r\n");
}

// A stand-in's server and its scripted replies; Handle is the service's own logic.
class StandIn {
public:
    explicit StandIn(const TlsFiles& tls) : FServer(tls)
    {
        FServer.SetHandler([this](const QByteArray& bytes) {
            const std::lock_guard guard(FLock);
            if (!FScripted.empty()) {
                LoopbackServer::Reply reply = FScripted.front();
                FScripted.pop_front();
                return reply;
            }
            return Handle(StandInRequest::Parse(bytes));
        });
    }
    virtual ~StandIn() = default;
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    // "https://127.0.0.1:<port>", as the update server setting names it.
    std::string Server() const { return FServer.Url(""); }
    QByteArrayList Requests() const { return FServer.Requests(); }
    // The next requests get these replies, in order, whatever they ask.
    void Script(LoopbackServer::Reply reply)
    {
        const std::lock_guard guard(FLock);
        FScripted.push_back(std::move(reply));
    }

protected:
    // Called with the lock held.
    virtual LoopbackServer::Reply Handle(const StandInRequest& request) = 0;
    mutable std::mutex FLock;

private:
    std::deque<LoopbackServer::Reply> FScripted;
    LoopbackServer FServer;   // last: its thread stops before the rest goes
};
