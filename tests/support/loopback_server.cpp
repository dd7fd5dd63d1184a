#include "loopback_server.h"

#include <chrono>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

struct LoopbackServer::Connection {
    int fd = -1;
    std::size_t record = 0;
    bool answered = false;
};

LoopbackServer::LoopbackServer()
{
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (FListen < 0 || ::pipe2(FWake, O_CLOEXEC) != 0)
        throw std::runtime_error("loopback server: socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(FListen, 16) != 0
        || ::getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("loopback server: bind");
    FPort = ntohs(address.sin_port);
    FThread = std::thread([this] { Serve(); });
}

LoopbackServer::~LoopbackServer()
{
    const char stop = 'x';
    (void)!::write(FWake[1], &stop, 1);
    FThread.join();
    ::close(FListen);
    ::close(FWake[0]);
    ::close(FWake[1]);
}

std::string LoopbackServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(FPort) + path;
}

void LoopbackServer::SetReply(const std::string& targetPrefix, Reply reply)
{
    const std::lock_guard guard(FLock);
    FReplies[targetPrefix] = std::move(reply);
}

LoopbackServer::Reply LoopbackServer::Raw(QByteArray bytes, After after) { return Reply{std::move(bytes), after}; }

LoopbackServer::Reply LoopbackServer::Http(int status, const QByteArray& body, const QByteArray& extraHeaders)
{
    return Reply{"HTTP/1.1 " + QByteArray::number(status) + " X\r\n" + extraHeaders
                     + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body,
                 After::Close};
}

LoopbackServer::Reply LoopbackServer::Silence() { return Reply{{}, After::Silent}; }

QByteArrayList LoopbackServer::Requests() const
{
    const std::lock_guard guard(FLock);
    QByteArrayList list;
    for (const Record& record : FRecords)
        list.append(record.bytes);
    return list;
}

bool LoopbackServer::WaitForRequests(int count, int milliseconds) const
{
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
        int complete = 0;
        for (const Record& record : FRecords)
            complete += record.headComplete ? 1 : 0;
        return complete >= count;
    });
}

bool LoopbackServer::WaitForClosed(int count, int milliseconds) const
{
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
        int closed = 0;
        for (const Record& record : FRecords)
            closed += record.closed ? 1 : 0;
        return closed >= count;
    });
}

LoopbackServer::Reply LoopbackServer::ReplyFor(const QByteArray& head) const
{
    const qsizetype first = head.indexOf(' ');
    const qsizetype second = head.indexOf(' ', first + 1);
    const std::string target = first < 0 || second < 0 ? std::string() : head.mid(first + 1, second - first - 1).toStdString();
    const Reply* best = nullptr;
    std::size_t bestLength = 0;
    for (const auto& [prefix, reply] : FReplies) {
        if (target.compare(0, prefix.size(), prefix) == 0 && (best == nullptr || prefix.size() >= bestLength)) {
            best = &reply;
            bestLength = prefix.size();
        }
    }
    return best != nullptr ? *best : Http(404, "not found");
}

void LoopbackServer::Serve()
{
    std::vector<Connection> connections;
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({FWake[0], POLLIN, 0});
        fds.push_back({FListen, POLLIN, 0});
        for (const Connection& c : connections)
            fds.push_back({c.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents != 0)
            break;
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // A client that stops reading must not hold the server (and its destructor) for ever.
                const timeval limit{10, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
                const std::lock_guard guard(FLock);
                connections.push_back({fd, FRecords.size(), false});
                FRecords.emplace_back();
            }
        }
        // Only the connections that were polled; one accepted just now waits for the next round.
        for (std::size_t i = 0; i + 2 < fds.size(); ++i) {
            if (fds[i + 2].revents == 0)
                continue;
            Connection& c = connections[i];
            char buffer[4096];
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            Reply reply;
            bool answer = false;
            {
                const std::lock_guard guard(FLock);
                Record& record = FRecords[c.record];
                if (n <= 0) {
                    record.closed = true;
                } else {
                    record.bytes.append(buffer, n);
                    if (!record.headComplete && record.bytes.contains("\r\n\r\n")) {
                        record.headComplete = true;
                        reply = ReplyFor(record.bytes);
                        answer = true;
                    }
                }
            }
            FChanged.notify_all();
            if (n <= 0) {
                ::close(c.fd);
                c.fd = -1;
                continue;
            }
            if (answer && reply.after != After::Silent) {
                qsizetype sent = 0;
                while (sent < reply.bytes.size()) {
                    const ssize_t m = ::send(c.fd, reply.bytes.constData() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
                    if (m <= 0)
                        break;   // the client gave up, e.g. on a body that is too large
                    sent += m;
                }
                if (reply.after == After::Close)
                    ::shutdown(c.fd, SHUT_WR);
            }
        }
        std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
    }
    for (const Connection& c : connections)
        ::close(c.fd);
}
