// The HTTP exchange reading any reply bytes from a server on 127.0.0.1: it
// ends (the server closes after sending), returns at most what was sent, and
// a plain 200 reply's body comes back byte for byte.

#include "fuzzcheck.h"

#include "engine/http.h"

#include <array>
#include <mutex>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Answers every request with the bytes of the current input, then ends its
// side. It listens on several ports taken in turn: each closed connection
// holds its address pair in TIME_WAIT for a minute, and one port alone runs
// out of client ports at the rates libFuzzer reaches. It keeps nothing per
// request, so libFuzzer sees no growing heap.
class ReplyServer {
    static constexpr std::size_t kPorts = 16;

public:
    ReplyServer()
    {
        for (Listener& l : FListeners) {
            l.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof a;
            if (::bind(l.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(l.fd, 16) != 0
                || ::getsockname(l.fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
                std::abort();
            l.port = ntohs(a.sin_port);
        }
        std::thread([this] { Serve(); }).detach();   // lives as long as the process
    }

    // The URL of the next port in turn, answering with `reply`.
    std::string Next(const std::string& reply, const std::string& path)
    {
        const std::lock_guard guard(FLock);
        FReply = reply;
        FTurn = (FTurn + 1) % FListeners.size();
        return "http://127.0.0.1:" + std::to_string(FListeners[FTurn].port) + path;
    }

private:
    struct Listener {
        int fd = -1;
        unsigned short port = 0;
    };

    void Serve()
    {
        std::array<pollfd, kPorts> fds{};
        for (;;) {
            for (std::size_t i = 0; i < fds.size(); ++i)
                fds[i] = {FListeners[i].fd, POLLIN, 0};
            if (::poll(fds.data(), fds.size(), -1) <= 0)
                continue;
            for (std::size_t i = 0; i < fds.size(); ++i)
                if (fds[i].revents & POLLIN)
                    Answer(::accept4(FListeners[i].fd, nullptr, nullptr, SOCK_CLOEXEC));
        }
    }

    void Answer(int fd)
    {
        if (fd < 0)
            return;
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        std::string reply;
        {
            const std::lock_guard guard(FLock);
            reply = FReply;
        }
        for (std::size_t sent = 0; sent < reply.size();) {
            const ssize_t m = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (m <= 0)
                break;
            sent += static_cast<std::size_t>(m);
        }
        ::shutdown(fd, SHUT_WR);
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(fd);
    }

    std::array<Listener, kPorts> FListeners;
    std::mutex FLock;
    std::string FReply;
    std::size_t FTurn = 0;
};

ReplyServer& Server()
{
    static auto* server = new ReplyServer;
    return *server;
}

CheckOptions Options()
{
    CheckOptions options;
    options.updateServer = "http://127.0.0.1:9";
    options.connectTimeoutSeconds = 5;
    options.totalTimeoutSeconds = 10;
    options.maxBodyBytes = 1 << 16;
    return options;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    ReplyServer& server = Server();

    // Any reply, as sent.
    {
        HttpClient client(Options());
        client.SetCredentials("user", "pa:ss");
        const auto body = client.Get(server.Next(bytes, "/raw"));
        if (body)
            FUZZ_CHECK(body->size() <= size);
        FUZZ_CHECK(body || client.LastFailure().kind != HttpFailure::None);
        FUZZ_CHECK(FailureText(client.LastFailure()).find("pa:ss") == std::string::npos);
    }

    // The same bytes as the body of a success reply.
    {
        HttpClient client(Options());
        const auto body = client.Get(server.Next(
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + bytes, "/body"));
        FUZZ_CHECK(body.has_value());
        FUZZ_CHECK(*body == bytes);
    }
    return 0;
}
