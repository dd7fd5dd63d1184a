#pragma once

// Plain sockets for the hand-written servers of the tests, the fuzz targets
// and the footprint probe: a listening socket on 127.0.0.1 with a port the
// system picks, a request head read whole, a reply sent whole. No Qt, so a
// fuzz target or a forked child may use it.

#include <cstddef>
#include <string>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

struct LoopbackListener {
    int fd = -1;   // -1: no socket could be made, bound or put to listen
    unsigned short port = 0;
};

// A TCP socket listening on 127.0.0.1 (or ::1 with `ipv6`) with up to
// `backlog` waiting connections, on a free port the system picks.
inline LoopbackListener ListenOnLoopback(int backlog, bool ipv6 = false)
{
    LoopbackListener listener;
    const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return listener;
    sockaddr_storage address{};
    socklen_t length;
    if (ipv6) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
        in6.sin6_family = AF_INET6;
        in6.sin6_addr = in6addr_loopback;
        length = sizeof in6;
    } else {
        auto& in4 = reinterpret_cast<sockaddr_in&>(address);
        in4.sin_family = AF_INET;
        in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof in4;
    }
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if (::bind(fd, raw, length) != 0 || ::listen(fd, backlog) != 0 || ::getsockname(fd, raw, &length) != 0) {
        ::close(fd);
        return listener;
    }
    listener.fd = fd;
    listener.port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                               : reinterpret_cast<sockaddr_in&>(address).sin_port);
    return listener;
}

// What arrives on `fd` until the request head's empty line, the client's
// close or an error; blocks meanwhile.
inline std::string ReadRequestHead(int fd)
{
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    return head;
}

// Sends all of `data`; false once the connection fails. A client that has
// gone raises no SIGPIPE.
inline bool SendAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}
