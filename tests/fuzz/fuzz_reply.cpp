// The HTTP exchange reading any reply bytes from a server on 127.0.0.1: it
// ends (the server closes after sending), returns at most what was sent, and
// a plain 200 reply's body comes back byte for byte (and, read as a dyndns2
// reply, says on one line any other address it names).

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/http.h"
#include "engine/reply.h"
#include "fuzzcheck.h"
#include "provider_text.h"
#include "support/loopback_socket.h"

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
        for (LoopbackListener& l : FListeners) {
            l = ListenOnLoopback(16);
            if (l.fd < 0)
                std::abort();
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
        ReadRequestHead(fd);
        std::string reply;
        {
            const std::lock_guard guard(FLock);
            reply = FReply;
        }
        SendAll(fd, reply);
        ::shutdown(fd, SHUT_WR);
        char buffer[4096];
        while (::recv(fd, buffer, sizeof buffer, 0) > 0) {}
        ::close(fd);
    }

    std::array<LoopbackListener, kPorts> FListeners;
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
    options.connectTimeoutSeconds = 5;
    options.totalTimeoutSeconds = 10;
    options.maxBodyBytes = 1 << 16;
    return options;
}

}   // namespace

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
        const auto body = client.Get(
            server.Next("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + bytes, "/body"));
        FUZZ_CHECK(body.has_value());
        FUZZ_CHECK(*body == bytes);
        // Read as a dyndns2 reply, another address named is said on one plain line.
        const std::string mismatch = ReplyMismatch(*body, "203.0.113.7", "2001:db8::1");
        FUZZ_CHECK(mismatch.empty() || (mismatch.rfind("service holds ", 0) == 0 && OneLine(mismatch)));
    }
    return 0;
}
