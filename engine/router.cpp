#include "engine/router.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include <arpa/inet.h>
#include <natpmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/http.h"
#include "engine/net.h"

namespace {

using Clock = std::chrono::steady_clock;

// A router's description or answer is a few KiB; anything near this is no router's.
constexpr std::size_t kMaxRouterReply = 64 * 1024;
// Distinct descriptions looked at per search: a flood of answers is no reason to try them all.
constexpr std::size_t kMaxLocations = 8;
// Connection services asked per description (a router may list an IP and a PPP one).
constexpr std::size_t kMaxServices = 4;

const char* const kGatewayType = "urn:schemas-upnp-org:device:InternetGatewayDevice:1";

// What discovery found: enough to ask again without discovery.
struct KnownRouter {
    std::string controlURL;
    std::string serviceType;
};

std::mutex gLock;
std::optional<KnownRouter> gRouter;
bool gNatPmp = false;   // the router answered NAT-PMP, not UPnP

long MsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<long>(left) : 0;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

std::string_view Trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The tags of an XML text in order, each with the text after it up to the
// next tag. Comments, declarations and processing instructions are passed
// over. Enough for a router's description and answer; no entities.
struct XmlTag {
    std::string_view name;   // without its namespace prefix
    bool closing = false;
    bool empty = false;   // <name/>
    std::string_view text;
};

class XmlTags {
public:
    explicit XmlTags(std::string_view xml) : FXml(xml) {}

    bool Next(XmlTag& tag)
    {
        for (;;) {
            const std::size_t open = FXml.find('<', FPos);
            if (open == std::string_view::npos)
                return false;
            const std::string_view rest = FXml.substr(open);
            if (rest.substr(0, 4) == "<!--") {
                const std::size_t end = FXml.find("-->", open + 4);
                if (end == std::string_view::npos)
                    return false;
                FPos = end + 3;
                continue;
            }
            const std::size_t close = FXml.find('>', open);
            if (close == std::string_view::npos)
                return false;
            FPos = close + 1;
            if (rest.size() > 1 && (rest[1] == '?' || rest[1] == '!'))
                continue;
            std::string_view inside = FXml.substr(open + 1, close - open - 1);
            tag.closing = !inside.empty() && inside.front() == '/';
            if (tag.closing)
                inside.remove_prefix(1);
            tag.empty = !inside.empty() && inside.back() == '/';
            const std::size_t nameEnd = inside.find_first_of(" \t\r\n/");
            std::string_view name = inside.substr(0, nameEnd);
            const std::size_t colon = name.rfind(':');
            if (colon != std::string_view::npos)
                name.remove_prefix(colon + 1);
            tag.name = name;
            const std::size_t next = std::min(FXml.find('<', FPos), FXml.size());
            tag.text = FXml.substr(FPos, next - FPos);
            return true;
        }
    }

    // The text of the element `open` starts, when the next tag closes it:
    // an element cut short or holding others has no text of its own.
    std::optional<std::string_view> TextOf(const XmlTag& open)
    {
        XmlTag end;
        if (open.empty || !Next(end) || !end.closing || end.name != open.name)
            return std::nullopt;
        return Trimmed(open.text);
    }

private:
    std::string_view FXml;
    std::size_t FPos = 0;
};

// A service type as it goes into our request's SOAPAction line and body.
bool IsPlainServiceType(std::string_view type)
{
    return !type.empty() && type.size() <= 256 && std::all_of(type.begin(), type.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '.' || c == '-' || c == '_';
    });
}

// A control URL as the library that read descriptions before built it: an
// absolute one as it is, else on the scheme, host and port of the base.
std::string AbsoluteUrl(const std::string& base, std::string_view url)
{
    if (StartsWithNoCase(url, "http://"))
        return std::string(url);
    const std::size_t hostStart = base.find("://");
    const std::size_t slash = base.find('/', hostStart == std::string::npos ? 0 : hostStart + 3);
    return base.substr(0, slash) + (!url.empty() && url.front() == '/' ? "" : "/") + std::string(url);
}

// The WAN connection services of a gateway's description, in its order.
std::vector<KnownRouter> ConnectionServices(std::string_view description, const std::string& location)
{
    std::vector<KnownRouter> services;
    std::string base = location;
    XmlTags tags(description);
    XmlTag tag;
    std::optional<KnownRouter> service;
    while (services.size() < kMaxServices && tags.Next(tag)) {
        if (tag.name == "URLBase" && !tag.closing) {
            if (const std::optional<std::string_view> text = tags.TextOf(tag); text && !text->empty())
                base = std::string(*text);
        } else if (tag.name == "service") {
            if (!tag.closing) {
                service = KnownRouter{};
            } else if (service) {
                const std::string_view type = service->serviceType;
                if ((StartsWithNoCase(type, "urn:schemas-upnp-org:service:WANIPConnection:")
                     || StartsWithNoCase(type, "urn:schemas-upnp-org:service:WANPPPConnection:"))
                    && IsPlainServiceType(type) && !service->controlURL.empty())
                    services.push_back(std::move(*service));
                service.reset();
            }
        } else if (service && !tag.closing && (tag.name == "serviceType" || tag.name == "controlURL")) {
            const std::optional<std::string_view> text = tags.TextOf(tag);
            (tag.name == "serviceType" ? service->serviceType : service->controlURL) = std::string(text.value_or(""));
        }
    }
    for (KnownRouter& found : services)
        found.controlURL = AbsoluteUrl(base, found.controlURL);
    return services;
}

// What an exchange with the router may take: what is left of the deadline, and a small reply.
HttpRequest RouterRequest(std::string url, Clock::time_point deadline)
{
    HttpRequest request;
    request.url = std::move(url);
    request.timeoutMs = MsLeft(deadline);
    request.hostWithPort = true;
    return request;
}

CheckOptions RouterOptions()
{
    CheckOptions options;
    options.maxBodyBytes = kMaxRouterReply;
    return options;
}

// GetExternalIPAddress, the one question put to a gateway. An answer that
// is no address as a whole (cut short, too long, or none) is refused.
std::optional<std::string> AskRouter(const KnownRouter& router, Clock::time_point deadline)
{
    HttpRequest request = RouterRequest(router.controlURL, deadline);
    if (request.timeoutMs <= 0)
        return std::nullopt;
    request.method = "POST";
    request.headers = {"Content-Type: text/xml; charset=\"utf-8\"",
                       "SOAPAction: \"" + router.serviceType + "#GetExternalIPAddress\""};
    request.body = "<?xml version=\"1.0\"?>\r\n"
                   "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                   "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
                   "<u:GetExternalIPAddress xmlns:u=\""
        + router.serviceType + "\"></u:GetExternalIPAddress></s:Body></s:Envelope>\r\n";
    HttpClient client(RouterOptions());
    const std::optional<HttpReply> reply = client.Exchange(request);
    if (!reply || reply->status != 200)
        return std::nullopt;
    XmlTags tags(reply->body);
    XmlTag tag;
    while (tags.Next(tag)) {
        if (tag.closing || tag.name != "NewExternalIPAddress")
            continue;
        const std::optional<std::string_view> text = tags.TextOf(tag);
        if (!text || !IsValidIP(std::string(*text)))
            return std::nullopt;
        return std::string(*text);
    }
    return std::nullopt;
}

// The address from the gateway whose description is at `location`.
std::optional<std::string> AskGateway(const std::string& location, Clock::time_point deadline)
{
    HttpRequest request = RouterRequest(location, deadline);
    if (request.timeoutMs <= 0)
        return std::nullopt;
    HttpClient client(RouterOptions());
    const std::optional<HttpReply> reply = client.Exchange(request);
    if (!reply || reply->status < 200 || reply->status > 299 || reply->hasLocation)
        return std::nullopt;
    for (const KnownRouter& service : ConnectionServices(reply->body, location)) {
        if (std::optional<std::string> address = AskRouter(service, deadline)) {
            gRouter = service;
            return address;
        }
    }
    return std::nullopt;
}

// The description's address in one SSDP answer, or nothing.
std::string SsdpLocation(std::string_view answer)
{
    if (!StartsWithNoCase(answer, "HTTP/1.") || answer.substr(0, answer.find('\n')).find(" 200") == std::string::npos)
        return {};
    std::size_t start = 0;
    while (start < answer.size()) {
        const std::size_t end = std::min(answer.find('\n', start), answer.size());
        const std::string_view line = answer.substr(start, end - start);
        if (StartsWithNoCase(line, "LOCATION:")) {
            const std::string_view url = Trimmed(line.substr(9));
            return StartsWithNoCase(url, "http://") ? std::string(url) : std::string();
        }
        start = end + 1;
    }
    return {};
}

// One SSDP search for a gateway; each new description address it hears of
// until `searchEnd` goes to `ask`, until one gives an address. The socket
// lives for this search only.
std::optional<std::string> Discover(Clock::time_point searchEnd,
                                    const std::function<std::optional<std::string>(const std::string&)>& ask)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    const std::unique_ptr<const int, void (*)(const int*)> closer(&fd, [](const int* s) { ::close(*s); });
    // The search stays on the home network.
    const unsigned char ttl = 2;
    static_cast<void>(::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl));
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(1900);
    group.sin_addr.s_addr = inet_addr("239.255.255.250");
    // Gateways are asked to answer within MX seconds.
    const std::string search = std::string("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nST: ") + kGatewayType
        + "\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n\r\n";
    if (::sendto(fd, search.data(), search.size(), 0, reinterpret_cast<const sockaddr*>(&group), sizeof group) < 0)
        return std::nullopt;
    std::vector<std::string> seen;
    for (;;) {
        const long left = MsLeft(searchEnd);
        if (left <= 0)
            return std::nullopt;
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char answer[2048];
        // MSG_TRUNC: the whole datagram's length, so that one cut short is passed over.
        const ssize_t length = ::recv(fd, answer, sizeof answer, MSG_TRUNC | MSG_DONTWAIT);
        if (length <= 0 || static_cast<std::size_t>(length) > sizeof answer)
            continue;
        const std::string location = SsdpLocation(std::string_view(answer, static_cast<std::size_t>(length)));
        if (location.empty() || seen.size() >= kMaxLocations
            || std::find(seen.begin(), seen.end(), location) != seen.end())
            continue;
        seen.push_back(location);
        if (std::optional<std::string> address = ask(location))
            return address;
    }
}

std::optional<std::string> AskNatPmp(int timeoutMs)
{
    natpmp_t natpmp;
    if (initnatpmp(&natpmp, 0, 0) < 0)
        return std::nullopt;
    std::optional<std::string> result;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (sendpublicaddressrequest(&natpmp) >= 0) {
        for (;;) {
            natpmpresp_t response{};
            const int r = readnatpmpresponseorretry(&natpmp, &response);
            if (r == 0) {
                if (response.type == NATPMP_RESPTYPE_PUBLICADDRESS) {
                    char text[INET_ADDRSTRLEN] = {};
                    if (::inet_ntop(AF_INET, &response.pnu.publicaddress.addr, text, sizeof text) != nullptr)
                        result = std::string(text);
                }
                break;
            }
            if (r != NATPMP_TRYAGAIN)
                break;
            const auto now = Clock::now();
            if (now >= deadline)
                break;
            timeval wait{};
            getnatpmprequesttimeout(&natpmp, &wait);
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count();
            const long long asked = static_cast<long long>(wait.tv_sec) * 1000000 + wait.tv_usec;
            if (asked > left || asked < 0) {
                wait.tv_sec = static_cast<time_t>(left / 1000000);
                wait.tv_usec = static_cast<suseconds_t>(left % 1000000);
            }
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(natpmp.s, &fds);
            ::select(natpmp.s + 1, &fds, nullptr, nullptr, &wait);
        }
    }
    closenatpmp(&natpmp);
    return result;
}

// UPnP within `timeoutMs` all told: the gateway known, else a search of
// about three quarters of it, its gateways' descriptions and answers
// within the rest.
std::optional<std::string> AskUpnp(int timeoutMs)
{
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    if (gRouter) {
        if (std::optional<std::string> address = AskRouter(*gRouter, deadline))
            return address;
        gRouter.reset();   // moved or gone: look again
    }
    const auto searchEnd =
        std::min(deadline, start + std::chrono::milliseconds(std::clamp(timeoutMs * 3 / 4, 100, 1999)));
    return Discover(searchEnd, [deadline](const std::string& location) { return AskGateway(location, deadline); });
}

}   // namespace

std::optional<std::string> ReadRouterAddress(int timeoutMs)
{
    // One check at a time asks, and the next one finds what this one learnt.
    const std::lock_guard<std::mutex> hold(gLock);
    bool natPmpAsked = false;
    if (gNatPmp) {
        if (std::optional<std::string> address = AskNatPmp(timeoutMs))
            return address;
        gNatPmp = false;
        natPmpAsked = true;
    }
    if (std::optional<std::string> address = AskUpnp(timeoutMs))
        return address;
    if (natPmpAsked)
        return std::nullopt;
    std::optional<std::string> address = AskNatPmp(timeoutMs);
    gNatPmp = address.has_value();
    return address;
}

void ForgetRouter()
{
    const std::lock_guard<std::mutex> hold(gLock);
    gRouter.reset();
    gNatPmp = false;
}
