#pragma once

// A small HTTP server on 127.0.0.1 for tests. It listens on a port chosen by
// the system and serves on its own thread, so it answers while the test's
// main thread is blocked. It records the exact bytes that arrive on every
// connection and answers each request with scripted raw bytes.
//
//   LoopbackServer server;
//   server.SetReply("/ip", LoopbackServer::Http(200, "1.2.3.4"));
//   server.SetReply("/nic/update", LoopbackServer::Raw("HTTP/1.1 401 No\r\nContent-Length: 0\r\n\r\n"));
//   ... check against server.Url("/ip") ...
//   server.WaitForRequests(2, 10000);
//   QCOMPARE(server.Requests().at(0), QByteArray("GET /ip HTTP/1.1\r\n..."));
//
// One request per connection is answered (the head up to the empty line);
// anything the client sends later on that connection is recorded, not answered.
//
// Given a certificate and key (tests/support/test_certificates.h) it speaks
// TLS instead, records the decrypted bytes and hands out "https://" URLs; a
// connection whose handshake fails records nothing.

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QByteArrayList>

#include "test_certificates.h"

typedef struct ssl_ctx_st SSL_CTX;

class LoopbackServer {
public:
    // What the server does after sending a reply's bytes.
    enum class After {
        Close,      // ends its side of the connection (so a reply without length ends there)
        KeepOpen,   // keeps the connection open until the client closes it
        Silent,     // sends nothing at all and keeps the connection open
    };
    struct Reply {
        QByteArray bytes;   // status line, headers and body exactly as sent
        After after = After::Close;
        int delayMs = 0;   // from the request's head to the reply; other connections are served meanwhile
    };

    enum class Family { V4, V6 };   // listens on 127.0.0.1 or on ::1

    explicit LoopbackServer(Family family = Family::V4);
    explicit LoopbackServer(const TlsFiles& tls);
    ~LoopbackServer();   // stops the thread and closes every connection
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    unsigned short Port() const { return FPort; }
    // "http://127.0.0.1:<port>" ("http://[::1]:<port>" on V6; https with TLS) followed by path.
    std::string Url(const std::string& path = "/") const;

    // The reply to requests whose target starts with targetPrefix; the longest
    // prefix wins, "" matches every request. Unmatched requests get a 404.
    void SetReply(const std::string& targetPrefix, Reply reply);

    // A stand-in of a service: called on the server's thread with each whole
    // request (its head and the body its Content-Length announces); its reply
    // is sent. Replaces SetReply's table.
    using Handler = std::function<Reply(const QByteArray& request)>;
    void SetHandler(Handler handler);

    static Reply Raw(QByteArray bytes, After after = After::Close);
    // "HTTP/1.1 <status> X", the extra header lines (each ending in CR LF), a
    // Content-Length and the body; the server closes afterwards.
    static Reply Http(int status, const QByteArray& body, const QByteArray& extraHeaders = {});
    static Reply Silence();
    // The same reply, sent only once milliseconds have passed after the request.
    static Reply Slow(Reply reply, int milliseconds);

    // The bytes received on each connection so far, in order of arrival.
    QByteArrayList Requests() const;
    // Blocks until at least count connections have sent a complete request head.
    bool WaitForRequests(int count, int milliseconds) const;
    // Blocks until at least count connections have been closed by the client.
    bool WaitForClosed(int count, int milliseconds) const;
    // TLS: connections whose handshake failed (nothing of theirs is recorded).
    int FailedHandshakes() const;
    // TLS: connections whose handshake resumed an earlier session.
    int ResumedHandshakes() const;

private:
    struct Record {
        QByteArray bytes;
        bool headComplete = false;
        bool answered = false;
        bool closed = false;
    };
    struct Connection;

    void Start(Family family = Family::V4);
    void Serve();
    static void Answer(Connection& c, const Reply& reply);
    Reply ReplyFor(const QByteArray& head) const;

    int FListen = -1;
    int FWake[2] = {-1, -1};
    unsigned short FPort = 0;
    Family FFamily = Family::V4;
    mutable std::mutex FLock;
    mutable std::condition_variable FChanged;
    std::vector<Record> FRecords;
    std::map<std::string, Reply> FReplies;
    Handler FHandler;
    SSL_CTX* FTls = nullptr;
    int FFailedHandshakes = 0;
    int FResumedHandshakes = 0;
    std::thread FThread;
};
