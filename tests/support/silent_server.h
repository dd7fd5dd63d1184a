#pragma once

// A web IP page on 127.0.0.1 that accepts every connection and never answers
// by itself, so a check waits on it until the test lets it go or ends. Runs
// on the test's event loop.

#include <string>
#include <vector>

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

class SilentServer {
public:
    SilentServer()
    {
        FServer.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&FServer, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = FServer.nextPendingConnection())
                FKept.push_back(s);
        });
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(FServer.serverPort()) + "/"; }
    // For QSignalSpy on newConnection, and whether it listens at all.
    QTcpServer& server() { return FServer; }

    // Answers every waiting request with `body` and hangs up.
    void answer(const QByteArray& body)
    {
        for (QTcpSocket* s : FKept) {
            s->write("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size())
                     + "\r\n\r\n" + body);
            s->waitForBytesWritten(5000);
            s->disconnectFromHost();
        }
    }

private:
    QTcpServer FServer;
    std::vector<QTcpSocket*> FKept;
};
