#include "loopback_server.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <stdexcept>

#include <fcntl.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "loopback_socket.h"

struct LoopbackServer::Connection {
    int fd = -1;
    std::size_t record = 0;
    bool answered = false;
    SSL* ssl = nullptr;
    // A slow reply waiting for its time.
    std::optional<Reply> due;
    std::chrono::steady_clock::time_point dueAt;

    ssize_t Receive(char* buffer, std::size_t size)
    {
        if (ssl == nullptr)
            return ::recv(fd, buffer, size, 0);
        const int n = SSL_read(ssl, buffer, static_cast<int>(size));
        return n > 0 ? n : -1;
    }
    ssize_t Send(const char* data, std::size_t size)
    {
        if (ssl == nullptr)
            return ::send(fd, data, size, MSG_NOSIGNAL);
        const int n = SSL_write(ssl, data, static_cast<int>(size));
        return n > 0 ? n : -1;
    }
    void EndWriting()
    {
        if (ssl != nullptr)
            SSL_shutdown(ssl);
        ::shutdown(fd, SHUT_WR);
    }
    void Close()
    {
        SSL_free(ssl);
        ssl = nullptr;
        ::close(fd);
        fd = -1;
    }
};

LoopbackServer::LoopbackServer(Family family) { Start(family); }

LoopbackServer::LoopbackServer(const TlsFiles& tls)
{
    // SSL_write on a connection the client has closed must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    FTls = SSL_CTX_new(TLS_server_method());
    if (FTls == nullptr || SSL_CTX_use_certificate_chain_file(FTls, tls.certFile.c_str()) != 1
        || SSL_CTX_use_PrivateKey_file(FTls, tls.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("loopback server: certificate");
    Start();
}

void LoopbackServer::Start(Family family)
{
    FFamily = family;
    if (::pipe2(FWake, O_CLOEXEC) != 0)
        throw std::runtime_error("loopback server: socket");
    const LoopbackListener listener = ListenOnLoopback(16, family == Family::V6);
    if (listener.fd < 0)
        throw std::runtime_error("loopback server: bind");
    FListen = listener.fd;
    FPort = listener.port;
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
    SSL_CTX_free(FTls);
}

int LoopbackServer::FailedHandshakes() const
{
    const std::lock_guard guard(FLock);
    return FFailedHandshakes;
}

int LoopbackServer::ResumedHandshakes() const
{
    const std::lock_guard guard(FLock);
    return FResumedHandshakes;
}

std::string LoopbackServer::Url(const std::string& path) const
{
    const char* const host = FFamily == Family::V6 ? "[::1]:" : "127.0.0.1:";
    return (FTls != nullptr ? "https://" : "http://") + std::string(host) + std::to_string(FPort) + path;
}

void LoopbackServer::SetReply(const std::string& targetPrefix, Reply reply)
{
    const std::lock_guard guard(FLock);
    FReplies[targetPrefix] = std::move(reply);
}

void LoopbackServer::SetHandler(Handler handler)
{
    const std::lock_guard guard(FLock);
    FHandler = std::move(handler);
}

namespace {

// The whole request is there: the head, and as many body bytes as it announces.
bool RequestComplete(const QByteArray& bytes)
{
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    qsizetype length = 0;
    for (const QByteArray& line : bytes.left(end).split('\n')) {
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    return bytes.size() - (end + 4) >= length;
}

}   // namespace

LoopbackServer::Reply LoopbackServer::Raw(QByteArray bytes, After after) { return Reply{std::move(bytes), after}; }

LoopbackServer::Reply LoopbackServer::Http(int status, const QByteArray& body, const QByteArray& extraHeaders)
{
    return Reply{"HTTP/1.1 " + QByteArray::number(status) + " X\r\n" + extraHeaders
                     + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body,
                 After::Close};
}

LoopbackServer::Reply LoopbackServer::Silence() { return Reply{{}, After::Silent}; }

LoopbackServer::Reply LoopbackServer::Slow(Reply reply, int milliseconds)
{
    reply.delayMs = milliseconds;
    return reply;
}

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
    const std::string target =
        first < 0 || second < 0 ? std::string() : head.mid(first + 1, second - first - 1).toStdString();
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

void LoopbackServer::Answer(Connection& c, const Reply& reply)
{
    if (reply.after == After::Silent)
        return;
    qsizetype sent = 0;
    while (sent < reply.bytes.size()) {
        const ssize_t m = c.Send(reply.bytes.constData() + sent, reply.bytes.size() - sent);
        if (m <= 0)
            break;   // the client gave up, e.g. on a body that is too large
        sent += m;
    }
    if (reply.after == After::Close)
        c.EndWriting();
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
        // Until the next slow reply is due, or for ever.
        int timeout = -1;
        const auto now = std::chrono::steady_clock::now();
        for (const Connection& c : connections) {
            if (c.due) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(c.dueAt - now).count();
                const int wait = left > 0 ? static_cast<int>(left) : 0;
                timeout = timeout < 0 ? wait : std::min(timeout, wait);
            }
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0)
            continue;
        if (fds[0].revents != 0)
            break;
        for (Connection& c : connections) {
            if (c.due && c.fd >= 0 && std::chrono::steady_clock::now() >= c.dueAt) {
                const Reply reply = *c.due;
                c.due.reset();
                Answer(c, reply);
            }
        }
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // A client that stops reading must not hold the server (and its destructor) for ever.
                const timeval limit{10, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
                Connection c;
                c.fd = fd;
                bool secured = true;
                if (FTls != nullptr) {
                    // The handshake blocks this thread; a client that fails it
                    // sends an alert and closes, one that stalls meets the limit.
                    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
                    c.ssl = SSL_new(FTls);
                    secured = c.ssl != nullptr && SSL_set_fd(c.ssl, fd) == 1 && SSL_accept(c.ssl) == 1;
                }
                const std::lock_guard guard(FLock);
                if (secured) {
                    if (c.ssl != nullptr && SSL_session_reused(c.ssl) == 1)
                        ++FResumedHandshakes;
                    c.record = FRecords.size();
                    connections.push_back(c);
                    FRecords.emplace_back();
                } else {
                    ++FFailedHandshakes;
                    c.Close();
                }
            }
            FChanged.notify_all();
        }
        // Only the connections that were polled; one accepted just now waits for the next round.
        for (std::size_t i = 0; i + 2 < fds.size(); ++i) {
            if (fds[i + 2].revents == 0)
                continue;
            Connection& c = connections[i];
            // Decrypted bytes can wait inside OpenSSL where poll does not see them.
            do {
                char buffer[4096];
                const ssize_t n = c.Receive(buffer, sizeof buffer);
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
                            if (!FHandler) {
                                reply = ReplyFor(record.bytes);
                                answer = true;
                                record.answered = true;
                            }
                        }
                        if (FHandler && !record.answered && RequestComplete(record.bytes)) {
                            reply = FHandler(record.bytes);
                            answer = true;
                            record.answered = true;
                        }
                    }
                }
                FChanged.notify_all();
                if (n <= 0) {
                    c.Close();
                    break;
                }
                if (answer && reply.delayMs > 0) {
                    c.due = reply;
                    c.dueAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply.delayMs);
                } else if (answer) {
                    Answer(c, reply);
                }
            } while (c.ssl != nullptr && SSL_pending(c.ssl) > 0);
        }
        std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
    }
    for (Connection& c : connections)
        c.Close();
}
