#include "engine/localip6.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/net.h"

namespace {

std::string CanonicalText(const in6_addr& address)
{
    char text[INET6_ADDRSTRLEN];
    return ::inet_ntop(AF_INET6, &address, text, sizeof text) != nullptr ? std::string(text) : std::string();
}

// An address the machine may use for new connections and that reaches it
// from outside. A temporary address changes every day or so: a DNS record
// that follows it would change as often.
bool IsFit(const LocalAddress6& entry)
{
    constexpr std::uint32_t unfit = IFA_F_TEMPORARY | IFA_F_DEPRECATED | IFA_F_TENTATIVE | IFA_F_DADFAILED;
    if ((entry.flags & unfit) != 0 || entry.preferredSeconds == 0)
        return false;
    return IsUsableIP6(CanonicalText(entry.address));
}

bool Better(const LocalAddress6& a, const LocalAddress6& b)
{
    // kForever is the largest value, so it counts as the longest.
    if (a.preferredSeconds != b.preferredSeconds)
        return a.preferredSeconds > b.preferredSeconds;
    if (a.interfaceIndex != b.interfaceIndex)
        return a.interfaceIndex < b.interfaceIndex;
    return std::memcmp(a.address.s6_addr, b.address.s6_addr, sizeof a.address.s6_addr) < 0;
}

class Socket {
public:
    explicit Socket(int fd) : fd(fd) {}
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    const int fd;
};

void AddEntry(const nlmsghdr* header, std::vector<LocalAddress6>& table)
{
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
        return;
    const auto* message = static_cast<const ifaddrmsg*>(NLMSG_DATA(header));
    if (message->ifa_family != AF_INET6)
        return;
    LocalAddress6 entry;
    entry.interfaceIndex = message->ifa_index;
    entry.flags = message->ifa_flags;
    bool haveAddress = false;
    bool haveLocal = false;
    int length = IFA_PAYLOAD(header);
    for (auto* attribute = IFA_RTA(message); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        const void* data = RTA_DATA(attribute);
        const std::size_t size = RTA_PAYLOAD(attribute);
        switch (attribute->rta_type) {
        case IFA_ADDRESS:   // the peer's, where IFA_LOCAL is there too
            if (size >= sizeof entry.address && !haveLocal) {
                std::memcpy(&entry.address, data, sizeof entry.address);
                haveAddress = true;
            }
            break;
        case IFA_LOCAL:
            if (size >= sizeof entry.address) {
                std::memcpy(&entry.address, data, sizeof entry.address);
                haveAddress = haveLocal = true;
            }
            break;
        case IFA_FLAGS:   // all the flags; ifa_flags holds only the low eight
            if (size >= sizeof entry.flags)
                std::memcpy(&entry.flags, data, sizeof entry.flags);
            break;
        case IFA_CACHEINFO:
            if (size >= sizeof(ifa_cacheinfo)) {
                ifa_cacheinfo info;
                std::memcpy(&info, data, sizeof info);
                entry.preferredSeconds = info.ifa_prefered;
                entry.validSeconds = info.ifa_valid;
            }
            break;
        default:
            break;
        }
    }
    if (haveAddress)
        table.push_back(entry);
}

}   // namespace

std::vector<LocalAddress6> ReadLocalAddresses6()
{
    // Opened for this one read: a subscription would wake the idle program
    // at every change of the table.
    const Socket socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (socket.fd < 0)
        return {};
    struct {
        nlmsghdr header;
        ifaddrmsg message;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof request.message);
    request.header.nlmsg_type = RTM_GETADDR;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.message.ifa_family = AF_INET6;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel)
        < 0)
        return {};

    std::vector<LocalAddress6> table;
    // Large enough for any one batch of a dump; a cut batch fails the read.
    std::vector<nlmsghdr> buffer(64 * 1024 / sizeof(nlmsghdr));
    for (;;) {
        iovec part{buffer.data(), buffer.size() * sizeof(nlmsghdr)};
        sockaddr_nl from{};
        msghdr received{};
        received.msg_name = &from;
        received.msg_namelen = sizeof from;
        received.msg_iov = &part;
        received.msg_iovlen = 1;
        const ssize_t got = ::recvmsg(socket.fd, &received, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || (received.msg_flags & MSG_TRUNC) != 0)
            return {};
        if (from.nl_pid != 0)   // only the kernel answers
            continue;
        int length = static_cast<int>(got);
        for (auto* header = static_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            if (header->nlmsg_seq != request.header.nlmsg_seq)
                continue;
            if (header->nlmsg_type == NLMSG_DONE)
                return table;
            if (header->nlmsg_type == NLMSG_ERROR)
                return {};
            if (header->nlmsg_type == RTM_NEWADDR)
                AddEntry(header, table);
        }
    }
}

std::string PickLocalIP6(const std::vector<LocalAddress6>& table, const std::string& recorded)
{
    in6_addr kept{};
    const bool haveRecorded = ::inet_pton(AF_INET6, recorded.c_str(), &kept) == 1;
    const LocalAddress6* best = nullptr;
    for (const LocalAddress6& entry : table) {
        if (!IsFit(entry))
            continue;
        if (haveRecorded && std::memcmp(&entry.address, &kept, sizeof kept) == 0)
            return CanonicalText(entry.address);
        if (best == nullptr || Better(entry, *best))
            best = &entry;
    }
    return best != nullptr ? CanonicalText(best->address) : std::string();
}
