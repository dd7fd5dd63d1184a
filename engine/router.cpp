#include "engine/router.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>

#include <arpa/inet.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <natpmp.h>
#include <sys/select.h>

#include "engine/net.h"

namespace {

// What discovery found: enough to ask again without discovery.
struct KnownRouter {
    std::string controlURL;
    std::string serviceType;
};

std::mutex gLock;
std::optional<KnownRouter> gRouter;
bool gNatPmp = false;   // the router answered NAT-PMP, not UPnP

std::optional<std::string> AskRouter(const KnownRouter& router)
{
    char address[40] = {};
    if (UPNP_GetExternalIPAddress(router.controlURL.c_str(), router.serviceType.c_str(), address)
        != UPNPCOMMAND_SUCCESS)
        return std::nullopt;
    const std::string text(address);
    if (!IsValidIP(text))
        return std::nullopt;
    return text;
}

std::optional<KnownRouter> Discover(int timeoutMs)
{
    int error = 0;
    // Gateways answer a search for version 1 whatever version they are. One
    // type alone: the library waits its delay for each type searched. It
    // asks gateways to answer within delay/1000 whole seconds (1 s here) and
    // waits the delay after the search and after each answer: 1.5 s leaves
    // a late answer its time, and keeps within the limit when none comes.
    static const char* const kTypes[] = {"urn:schemas-upnp-org:device:InternetGatewayDevice:1", nullptr};
    const int delay = std::clamp(timeoutMs * 3 / 4, 100, 1999);
    const std::unique_ptr<UPNPDev, decltype(&freeUPNPDevlist)> devices(
        upnpDiscoverDevices(kTypes, delay, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error, 0), &freeUPNPDevlist);
    if (!devices)
        return std::nullopt;
    UPNPUrls urls{};
    IGDdatas data{};
    char lanAddress[64] = {};
#if MINIUPNPC_API_VERSION >= 18
    // Newer releases also hand back the WAN address they saw.
    char wanAddress[64] = {};
    const int found =
        UPNP_GetValidIGD(devices.get(), &urls, &data, lanAddress, sizeof lanAddress, wanAddress, sizeof wanAddress);
#else
    const int found = UPNP_GetValidIGD(devices.get(), &urls, &data, lanAddress, sizeof lanAddress);
#endif
#if MINIUPNPC_API_VERSION >= 18
    // 2: connected, its external address reserved (double NAT). Asked all
    // the same, so that the list says what it gave and why it is not used.
    const bool connected = found == 1 || found == 2;
#else
    const bool connected = found == 1;   // 2 is "not connected" here
#endif
    std::optional<KnownRouter> router;
    if (connected && urls.controlURL != nullptr && urls.controlURL[0] != '\0')
        router = KnownRouter{urls.controlURL, data.first.servicetype};
    if (found != 0)
        FreeUPNPUrls(&urls);
    return router;
}

std::optional<std::string> AskNatPmp(int timeoutMs)
{
    natpmp_t natpmp;
    if (initnatpmp(&natpmp, 0, 0) < 0)
        return std::nullopt;
    std::optional<std::string> result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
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
            const auto now = std::chrono::steady_clock::now();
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

}   // namespace

std::optional<std::string> ReadRouterAddress(int timeoutMs)
{
    // One check at a time asks, and the next one finds what this one learnt.
    const std::lock_guard<std::mutex> hold(gLock);
    if (gRouter) {
        if (std::optional<std::string> address = AskRouter(*gRouter))
            return address;
        gRouter.reset();   // moved or gone: look again
    }
    if (gNatPmp) {
        if (std::optional<std::string> address = AskNatPmp(timeoutMs))
            return address;
        gNatPmp = false;
    }
    gRouter = Discover(timeoutMs);
    if (gRouter) {
        if (std::optional<std::string> address = AskRouter(*gRouter))
            return address;
        gRouter.reset();
    }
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
