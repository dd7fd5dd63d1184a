#include "engine/net.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "engine/http.h"
#include "engine/localip6.h"
#include "engine/providers/service.h"
#include "engine/reply.h"
#include "engine/router.h"
#include "engine/secrets.h"

namespace {

// Ends a check early; the clean-up and the hand-over still run.
struct CheckAborted {};

bool IsAddressChar(char c) { return (c >= '0' && c <= '9') || c == '.'; }

bool IsIP6Char(char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; }

std::optional<in6_addr> ParseIP6(std::string_view text)
{
    char buffer[INET6_ADDRSTRLEN];
    if (text.empty() || text.size() >= sizeof buffer)
        return std::nullopt;
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    in6_addr address{};
    if (::inet_pton(AF_INET6, buffer, &address) != 1)
        return std::nullopt;
    return address;
}

// Blocks of IANA's IPv6 special-purpose registry; the first that holds an
// address decides, so the reachable blocks inside 2001::/23 come first
// (nullptr: reachable). 2001:db8::/32 and 3fff::/20, kept for documentation,
// are never refused: tests and examples use them, and no real page shows them.
const char* UnreachableReason6(const in6_addr& address)
{
    struct Range {
        const char* base;
        int bits;
        const char* reason;
    };
    static constexpr Range kRanges[] = {
        {"2001:1::1", 128, nullptr},     // PCP anycast
        {"2001:1::2", 128, nullptr},     // TURN anycast
        {"2001:1::3", 128, nullptr},     // DNS-SD service registration anycast
        {"2001:3::", 32, nullptr},       // AMT
        {"2001:4:112::", 48, nullptr},   // AS112
        {"2001:20::", 28, nullptr},      // ORCHIDv2
        {"2001:30::", 28, nullptr},      // drone remote ID
        {"2001:2::", 48, "benchmarking"},
        {"2001::", 23, "protocol assignments"},   // Teredo and the retired ORCHID among them
        {"::", 128, "unspecified"},
        {"::1", 128, "loopback"},
        {"::ffff:0:0", 96, "ipv4-mapped"},
        {"fe80::", 10, "link-local"},
        {"fec0::", 10, "site-local"},
        {"fc00::", 7, "unique-local"},
        {"ff00::", 8, "multicast"},
    };
    for (const Range& r : kRanges) {
        in6_addr base{};
        ::inet_pton(AF_INET6, r.base, &base);
        const int whole = r.bits / 8;
        const int rest = r.bits % 8;
        if (std::memcmp(address.s6_addr, base.s6_addr, whole) != 0)
            continue;
        const auto mask = static_cast<std::uint8_t>(0xff00 >> rest);
        if (rest == 0 || (address.s6_addr[whole] & mask) == base.s6_addr[whole])
            return r.reason;
    }
    // Only global unicast (2000::/3) is handed out for the internet. The rest
    // names IPv4 in one of its forms (::a.b.c.d, 64:ff9b::/96) or is no
    // address at all but a word of a page ("a::bef" of CSS, "d::c" of "std::cout").
    if ((address.s6_addr[0] & 0xe0) != 0x20)
        return "not global unicast";
    return nullptr;
}

bool IsGlobalIP6(const in6_addr& a) { return UnreachableReason6(a) == nullptr; }

std::string CanonicalIP6(const in6_addr& address)
{
    char text[INET6_ADDRSTRLEN];
    return ::inet_ntop(AF_INET6, &address, text, sizeof text) != nullptr ? std::string(text) : std::string();
}

// Where each line of a dyndns2 reply has its code word ("good", "badauth",
// ...): the service's own words, which a short password hidden in them
// would make unreadable ("b***d***uth").
std::vector<std::pair<std::size_t, std::size_t>> CodeWords(const std::string& reply)
{
    std::vector<std::pair<std::size_t, std::size_t>> words;
    for (std::size_t start = 0; start < reply.size();) {
        const std::size_t end = std::min(reply.find('\n', start), reply.size());
        const std::size_t first = std::min(reply.find_first_not_of(" \t\r\v\f", start), end);
        const std::size_t last = std::min(reply.find_first_of(" \t\r\v\f\n", first), end);
        if (last > first && ReadReply(reply.substr(first, last - first)) != ReplyMeaning::Unknown)
            words.emplace_back(first, last);
        start = end + 1;
    }
    return words;
}

// The address sources of one check, each read once whatever the number of
// names that take its address.
class Sources {
public:
    Sources(std::string webIP, std::string webIP6) : FWebIP(std::move(webIP)), FWebIP6(std::move(webIP6)) {}

    // The address of the first source that gives a usable one. One page
    // alone hands on what it shows ("error" when it holds none), as it always
    // did; none when it could not be fetched or gave an address that may not
    // be published.
    const std::optional<std::string>& IP(HttpClient& client)
    {
        if (!FIPRead) {
            FIPRead = true;
            Pick(client);
        }
        return FIP;
    }

    // With several sources, the one that gave IP().
    const std::string& Source() const { return FSource; }
    // Sources passed over for what they gave, for the list.
    const std::vector<std::string>& Notes() const { return FNotes; }
    // The last address refused and why, e.g. "10.1.2.3: private".
    const std::string& Refusal() const { return FRefusal; }

    // Empty when the IPv6 source fails. "local" keeps the recorded address
    // while it is fit, so each name picks with its own record.
    std::string IP6(HttpClient& client, const std::string& recorded)
    {
        if (IsLocalIP6Source(FWebIP6)) {
            if (!FLocal)
                FLocal = ReadLocalAddresses6();
            return PickLocalIP6(*FLocal, recorded);
        }
        if (!FIP6) {
            std::optional<std::string> page;
            try {
                page = client.Get(FWebIP6, true);
            } catch (...) {
                page.reset();
            }
            FIP6 = page ? ExtractIP6(*page) : std::string();
        }
        return *FIP6;
    }

private:
    void Pick(HttpClient& client)
    {
        const std::vector<std::string> sources = SplitSources(FWebIP);
        if (sources.size() <= 1) {
            const bool router = sources.size() == 1 && sources.front() == kRouterSource;
            const std::string& only = router ? sources.front() : FWebIP;
            FIP = Read(client, only);
            if (FIP && ::IsValidIP(*FIP) && Refused(only, *FIP))
                FIP.reset();
            return;
        }
        // A source that fails now is tried again at the next check.
        for (const std::string& source : sources) {
            std::optional<std::string> ip = Read(client, source);
            if (!ip)
                continue;
            if (!::IsValidIP(*ip)) {
                FNotes.push_back(WithoutUserInfo(source) + " gave no address");
                continue;
            }
            if (Refused(source, *ip))
                continue;
            FIP = std::move(ip);
            FSource = source;
            return;
        }
    }

    static std::optional<std::string> Read(HttpClient& client, const std::string& source)
    {
        if (source == kRouterSource)
            return ReadRouterAddress();
        std::optional<std::string> page;
        try {
            page = client.Get(source);
        } catch (...) {
            page.reset();
        }
        if (!page)
            return std::nullopt;
        return ExtractIP(std::move(*page));
    }

    bool Refused(const std::string& source, const std::string& ip)
    {
        const char* reason = UnpublishableReason(ip);
        if (reason == nullptr)
            return false;
        FNotes.push_back(WithoutUserInfo(source) + " gave " + ip + ": " + reason + ", not used");
        FRefusal = ip + ": " + reason;
        return true;
    }

    const std::string FWebIP;
    const std::string FWebIP6;
    bool FIPRead = false;
    std::optional<std::string> FIP;
    std::string FSource;
    std::vector<std::string> FNotes;
    std::string FRefusal;
    std::optional<std::string> FIP6;
    std::optional<std::vector<LocalAddress6>> FLocal;
};

// The steps of one check of one name, on its own copy of the request.
class Check {
public:
    explicit Check(const CheckRequest& request) : FRequest(request) {}
    void Run(HttpClient& client, Sources& sources);
    CheckOutcome Outcome() const;

private:
    bool IsValidIP(const std::string& text, bool StopOnBad);
    void Test(HttpClient& client, Sources& sources);
    bool SendUpdate(HttpClient& client, const std::string& myip, std::string sent);
    void SendSplit(HttpClient& client, const std::string& newIP, const std::string& newIP6);
    void SendToService(HttpClient& client, const std::string& newIP, const std::string& newIP6);
    bool Take(const ServiceReply& reply);

    CheckRequest FRequest;   // its LastIP and LastIP6 are replaced when an update is answered
    std::string Sent;
    bool SentIP6 = false;
    std::string Reply;
    CheckStatus Status = stUnchanged;
    std::int64_t RetryAfter = 0;
    std::string FirstSent;
    std::string FirstReply;
    std::string FoundIP;
    std::string FoundBy;
};

}   // namespace

void Check::Run(HttpClient& client, Sources& sources)
{
    if (FRequest.TestOnly) {
        Test(client, sources);
        return;
    }
    const std::optional<std::string>& page = sources.IP(client);
    if (!page) {
        Reply = "couldn't get ip";
        Status = stNoWebIP;
        return;
    }
    const std::string newIP = *page;

    // A failed IPv6 source leaves newIP6 empty: the recorded address goes
    // along, since some services drop the AAAA record of an update naming
    // IPv4 alone.
    std::string newIP6;
    std::string sendIP6;
    // Namecheap's update takes no IPv6 address: none is fetched, none compared.
    if (!FRequest.WebIP6.empty() && FRequest.Service != Provider::Namecheap) {
        newIP6 = sources.IP6(client, FRequest.LastIP6);
        sendIP6 = !newIP6.empty() ? newIP6 : IsUsableIP6(FRequest.LastIP6) ? FRequest.LastIP6 : std::string();
    }

    IsValidIP(newIP, true);
    // A recorded text that is no address (an earlier version took "..." from
    // "Loading...") says nothing of what the service holds: send the update.
    if (::IsValidIP(FRequest.LastIP) && newIP == FRequest.LastIP && (newIP6.empty() || newIP6 == FRequest.LastIP6))
        return;
    if (!sources.Source().empty() && newIP != FRequest.LastIP) {
        FoundIP = newIP;
        FoundBy = sources.Source();
    }

    if (FRequest.HoldUpdate) {
        Status = stUpdateHeld;
        return;
    }

    if (FRequest.Service != Provider::DynDns2) {
        SendToService(client, newIP, newIP6);
        return;
    }
    client.SetCredentials(FRequest.UserName, FRequest.Password);
    if (FRequest.Form6 == IP6Form::Split) {
        SendSplit(client, newIP, newIP6);
        return;
    }
    // Both families in the one request, in the form the service documents.
    std::string myip = newIP;
    std::string sent = newIP;
    if (!sendIP6.empty()) {
        myip += FRequest.Form6 == IP6Form::MyIPv6 ? "&myipv6=" + sendIP6 : "," + sendIP6;
        sent += "," + sendIP6;
        SentIP6 = true;
    }
    // Only an address the service took is recorded. After a refusal the old
    // one stays, so that once the user has mended the fault and started
    // again, the update goes out again.
    if (SendUpdate(client, myip, std::move(sent))) {
        FRequest.LastIP = newIP;
        if (!sendIP6.empty())
            FRequest.LastIP6 = sendIP6;
    }
}

// One request per family: each service record is its own, so only a family
// that changed is sent, and each address is recorded from its own reply. The
// IPv6 request goes only once the IPv4 one was taken with checking going on.
void Check::SendSplit(HttpClient& client, const std::string& newIP, const std::string& newIP6)
{
    const bool send6 = !newIP6.empty() && newIP6 != FRequest.LastIP6;
    if (FRequest.LastIP.empty() || newIP != FRequest.LastIP) {
        if (!SendUpdate(client, newIP, newIP))
            return;
        FRequest.LastIP = newIP;
        if (!send6 || Status != stUpdated)
            return;
        FirstSent = std::move(Sent);
        FirstReply = std::move(Reply);
    }
    SentIP6 = send6;
    if (send6 && SendUpdate(client, newIP6, newIP6))
        FRequest.LastIP6 = newIP6;
}

// A service with an API of its own. Where each family is a record of its
// own, only a family that changed is sent, IPv4 first, the IPv6 record only
// once the IPv4 one was taken; each address is recorded from its own reply.
void Check::SendToService(HttpClient& client, const std::string& newIP, const std::string& newIP6)
{
    // The keys travel in the request: never in the clear.
    const std::optional<HttpUrl> server = SplitUrl(FRequest.UpdateServer);
    if (!server || !server->secure) {
        Reply = "update failed: bad request";
        Status = stFatal;
        return;
    }
    const std::unique_ptr<UpdateService> service =
        MakeService(FRequest.Service,
                    ServiceAccount{FRequest.UpdateServer, FRequest.Address, FRequest.UserName, FRequest.Password});
    const bool send6 = service->TakesIPv6() && !newIP6.empty() && newIP6 != FRequest.LastIP6;
    if (service->BothInOne()) {
        // The address always goes along: else the service takes the request's source.
        const std::string ip6 = service->TakesIPv6() ? newIP6 : std::string();
        Sent = ip6.empty() ? newIP : newIP + "," + ip6;
        SentIP6 = !ip6.empty();
        if (Take(service->Send(client, newIP, ip6))) {
            FRequest.LastIP = newIP;
            if (!ip6.empty())
                FRequest.LastIP6 = ip6;
        }
        return;
    }
    if (!::IsValidIP(FRequest.LastIP) || newIP != FRequest.LastIP) {
        Sent = newIP;
        if (!Take(service->Send(client, newIP, {})))
            return;
        FRequest.LastIP = newIP;
        if (!send6)
            return;
        FirstSent = std::move(Sent);
        FirstReply = std::move(Reply);
    }
    SentIP6 = send6;
    if (!send6)
        return;
    Sent = newIP6;
    if (Take(service->Send(client, {}, newIP6)))
        FRequest.LastIP6 = newIP6;
}

// True when the service took the address.
bool Check::Take(const ServiceReply& reply)
{
    Reply = reply.text;
    Status = reply.status;
    RetryAfter = reply.retryAfter;
    return reply.status == stUpdated;
}

// Sends one update; myip is the query from myip's value on. Sets Sent, Reply
// and Status; true when the service took the address.
bool Check::SendUpdate(HttpClient& client, const std::string& myip, std::string sent)
{
    Sent = std::move(sent);
    std::optional<std::string> reply;
    try {
        reply = client.Get(FRequest.UpdateServer + "/nic/update?system=dyndns&hostname=" + FRequest.Address
                           + "&myip=" + myip + "&wildcard=off");
    } catch (...) {
        reply.reset();
    }
    RetryAfter = client.LastRetryAfter().value_or(0);
    if (reply) {
        const ReplyMeaning meaning = ReadReply(*reply);
        // A service may echo the credentials it was sent; the reply is read as it came.
        const std::vector<std::string> secrets = BasicSecrets(FRequest.UserName, FRequest.Password);
        Reply = HideSecrets(*reply, secrets, CodeWords(*reply));
        if (meaning == ReplyMeaning::Outage || meaning == ReplyMeaning::Unknown) {
            Status = meaning == ReplyMeaning::Outage ? stServiceDown : stReplyUnknown;
            return false;
        }
        if (meaning == ReplyMeaning::Refused) {
            Status = stRefused;
            return false;
        }
        // Taken, but another address than the one sent ("good 127.0.0.1" of
        // a request the service ignored): what it holds is not ours to record.
        const std::size_t comma = Sent.find(',');
        const std::string first = Sent.substr(0, comma);
        const bool firstIs4 = ::IsValidIP(first);
        const std::string sent6 = comma != std::string::npos ? Sent.substr(comma + 1) : firstIs4 ? "" : first;
        std::string mismatch = ReplyMismatch(*reply, firstIs4 ? first : std::string(), sent6);
        if (!mismatch.empty()) {
            Reply = HideSecrets(std::move(mismatch), secrets);
            Status = stMismatch;
            return false;
        }
        Status = meaning == ReplyMeaning::Taken ? stUpdated : stRefused;
        return true;
    }
    const HttpFailure& failure = client.LastFailure();
    if (failure.Answered() && failure.status == 401) {
        // The service refused the credentials: nothing recorded, checking stops.
        Reply = "bad user/pass";
        Status = stFatal;
        return false;
    }
    Reply = "update failed: " + FailureText(failure);
    // The server names how long to leave it alone: a pause, as after "911".
    if (failure.Answered() && (failure.status == 429 || failure.status == 503) && client.LastRetryAfter()) {
        Status = stServiceDown;
        return false;
    }
    // No answer, or the server's own trouble, may pass: try again at the next tick.
    // Any other answer (a redirect, another 4xx) or a request that cannot be
    // sent will not mend itself, so checking stops.
    const bool passing =
        !failure.Answered() ? failure.kind != HttpFailure::BadRequest : failure.status >= 500 && failure.status <= 599;
    Status = passing ? stUpdateFailed : stFatal;
    return false;
}

// The options view's test: what each source gives now, nothing sent or recorded.
void Check::Test(HttpClient& client, Sources& sources)
{
    const std::optional<std::string>& newIP = sources.IP(client);
    if (!newIP)
        Reply = sources.Refusal().empty() ? std::string("couldn't get ip") : sources.Refusal();
    else
        Reply = IsValidIP(*newIP, false) ? *newIP : "bad ip";
    if (!FRequest.WebIP6.empty()) {
        const std::string newIP6 = sources.IP6(client, FRequest.LastIP6);
        Reply += ", " + (newIP6.empty() ? std::string("no ipv6") : newIP6);
    }
    Status = stTestResult;
}

// Four decimal parts 0 to 255. A part with a leading zero is refused: some
// read it as octal (010 as 8), so the service might take another address.
bool IsValidIP(const std::string& text)
{
    int parts = 0;
    std::size_t i = 0;
    for (;;) {
        const std::size_t first = i;
        int value = 0;
        while (i < text.size() && i - first < 4 && text[i] >= '0' && text[i] <= '9')
            value = value * 10 + (text[i++] - '0');
        const std::size_t digits = i - first;
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[first] == '0'))
            return false;
        if (++parts == 4)
            return i == text.size();
        if (i == text.size() || text[i] != '.')
            return false;
        ++i;
    }
}

bool Check::IsValidIP(const std::string& text, bool StopOnBad)
{
    if (::IsValidIP(text))
        return true;
    if (StopOnBad) {
        Reply = "bad ip: " + text;
        Status = stFatal;
        throw CheckAborted{};
    }
    return false;
}

std::vector<std::string> SplitSources(const std::string& webIP)
{
    std::vector<std::string> sources;
    std::size_t i = 0;
    while (i < webIP.size()) {
        const std::size_t first = webIP.find_first_not_of(' ', i);
        if (first == std::string::npos)
            break;
        i = std::min(webIP.find(' ', first), webIP.size());
        sources.push_back(webIP.substr(first, i - first));
    }
    return sources;
}

const char* UnpublishableReason(const std::string& address)
{
    if (address.find(':') != std::string::npos) {
        const std::optional<in6_addr> parsed6 = ParseIP6(address);
        return parsed6 ? UnreachableReason6(*parsed6) : nullptr;
    }
    in_addr parsed{};
    if (!::IsValidIP(address) || ::inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        return nullptr;
    const std::uint32_t a = ntohl(parsed.s_addr);
    struct Range {
        std::uint32_t base;
        int bits;
        const char* reason;
    };
    // IANA's IPv4 special-purpose registry, save the documentation blocks
    // (192.0.2/24, 198.51.100/24, 203.0.113/24); the first range that holds
    // the address decides (nullptr: reachable).
    static constexpr Range kRanges[] = {
        {0xC0000009, 32, nullptr},                  // 192.0.0.9: PCP anycast
        {0xC000000A, 32, nullptr},                  // 192.0.0.10: TURN anycast
        {0xC0000000, 29, "ds-lite"},                // 192.0.0/29
        {0xC0000000, 24, "protocol assignments"},   // 192.0.0/24
        {0xC0586300, 24, "6to4 relay"},             // 192.88.99/24, retired
        {0xC6120000, 15, "benchmarking"},           // 198.18/15
        {0x0A000000, 8, "private"},                 // 10/8
        {0xAC100000, 12, "private"},                // 172.16/12
        {0xC0A80000, 16, "private"},                // 192.168/16
        {0x64400000, 10, "carrier-grade nat"},      // 100.64/10
        {0x7F000000, 8, "loopback"},                // 127/8
        {0xA9FE0000, 16, "link-local"},             // 169.254/16
        {0x00000000, 8, "this network"},            // 0/8
        {0xE0000000, 4, "multicast"},               // 224/4
        {0xFFFFFFFF, 32, "broadcast"},
        {0xF0000000, 4, "reserved"},   // 240/4, after the broadcast address inside it
    };
    for (const Range& r : kRanges) {
        const std::uint32_t mask = ~std::uint32_t(0) << (32 - r.bits);
        if ((a & mask) == r.base)
            return r.reason;
    }
    return nullptr;
}

std::string ExtractIP(std::string page)
{
    // The page is cut into runs of digits and dots; the first run that is an
    // address wins. Dots around a run belong to the text ("Loading...",
    // "is 1.2.3.4."), and a run that is no address ("999.1.1.1", "1..2.3",
    // "1.2.3.4.5") is passed over whole, never cut down to one.
    std::size_t i = 0;
    while (i < page.size()) {
        if (!IsAddressChar(page[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < page.size() && IsAddressChar(page[end]))
            ++end;
        std::size_t first = i;
        std::size_t last = end;
        i = end;
        while (first < last && page[first] == '.')
            ++first;
        while (last > first && page[last - 1] == '.')
            --last;
        if (last - first <= 15) {
            std::string run = page.substr(first, last - first);
            if (IsValidIP(run))
                return run;
        }
    }
    return "error";
}

std::string ExtractIP6(const std::string& page)
{
    // Each byte is looked at once: the page is cut into runs of address
    // characters, and only a run short enough to be an address is parsed.
    std::size_t i = 0;
    while (i < page.size()) {
        if (!IsIP6Char(page[i])) {
            ++i;
            continue;
        }
        const bool inWord = i > 0 && std::isalnum(static_cast<unsigned char>(page[i - 1]));
        std::size_t end = i;
        int colons = 0;
        for (; end < page.size() && IsIP6Char(page[end]); ++end)
            colons += page[end] == ':';
        std::string_view run(page.data() + i, end - i);
        i = end;
        if (colons < 2)
            continue;
        // "IPv6:2001:db8::1", "address:2001:db8::1": the label's end is no part of it.
        if (inWord || (run[0] == ':' && run.size() > 1 && run[1] != ':')) {
            const std::size_t colon = run.find(':');
            if (run.compare(colon, 2, "::") != 0)
                run.remove_prefix(colon + 1);
        }
        while (!run.empty() && run.back() == '.')   // the end of a sentence
            run.remove_suffix(1);
        const std::optional<in6_addr> address = ParseIP6(run);
        if (address && IsGlobalIP6(*address))
            return CanonicalIP6(*address);
    }
    return {};
}

std::optional<IP6Form> ParseIP6Form(const std::string& text)
{
    if (text.empty() || text == "myip")
        return IP6Form::Comma;
    if (text == "myipv6")
        return IP6Form::MyIPv6;
    if (text == "split")
        return IP6Form::Split;
    return std::nullopt;
}

bool IsUsableIP6(const std::string& text)
{
    const std::optional<in6_addr> address = ParseIP6(text);
    return address && IsGlobalIP6(*address) && CanonicalIP6(*address) == text;
}

CheckOutcome Check::Outcome() const
{
    CheckOutcome outcome;
    if (!FRequest.TestOnly) {
        outcome.LastIP = FRequest.LastIP;
        outcome.LastIP6 = FRequest.LastIP6;
    }
    outcome.Sent = Sent;
    outcome.SentIP6 = SentIP6;
    outcome.Reply = Reply;
    outcome.FirstSent = FirstSent;
    outcome.FirstReply = FirstReply;
    outcome.Status = Status;
    outcome.RetryAfter = RetryAfter;
    outcome.FoundIP = FoundIP;
    outcome.FoundBy = WithoutUserInfo(FoundBy);
    return outcome;
}

CheckOutcome RunCheck(const CheckRequest& request, const CheckOptions& options, const std::atomic<bool>* abort)
{
    return RunChecks({request}, options, abort).front();
}

std::vector<CheckOutcome> RunChecks(const std::vector<CheckRequest>& requests, const CheckOptions& options,
                                    const std::atomic<bool>* abort,
                                    const std::function<void(std::size_t, const CheckOutcome&)>& done)
{
    std::vector<CheckOutcome> outcomes;
    if (requests.empty())
        return outcomes;
    outcomes.reserve(requests.size());
    Sources sources(requests.front().WebIP, requests.front().WebIP6);
    // The first name shares the sources' client, as a check of one name
    // always did; each further name gets a client of its own, so that no
    // name's credentials are sent with another name's requests.
    std::optional<HttpClient> shared;
    for (const CheckRequest& request : requests) {
        Check check(request);
        try {
            std::optional<HttpClient> own;
            HttpClient& client = shared ? own.emplace(options, abort) : shared.emplace(options, abort);
            check.Run(client, sources);
        } catch (const CheckAborted&) {
            // Reply and Status are already set.
        } catch (...) {
            // Only running out of memory gets here; hand over what there is.
        }
        outcomes.push_back(check.Outcome());
        if (done)
            done(outcomes.size() - 1, outcomes.back());
    }
    outcomes.front().SourceNotes = sources.Notes();
    return outcomes;
}
