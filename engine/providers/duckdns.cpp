#include "engine/providers/duckdns.h"

#include <optional>
#include <string_view>
#include <vector>

#include "engine/http.h"
#include "engine/reply.h"

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = text[text.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

class DuckDns : public UpdateService {
public:
    explicit DuckDns(ServiceAccount account) : FAccount(std::move(account)) {}
    bool BothInOne() const override { return true; }

    ServiceReply Send(HttpClient& client, const std::string& ip4, const std::string& ip6) override
    {
        std::string domain = FAccount.address;
        while (!domain.empty() && domain.back() == '.')
            domain.pop_back();
        if (EndsWithNoCase(domain, ".duckdns.org"))
            domain.resize(domain.size() - 12);
        // Names are the same in any case; the service's sub-domains are lower case.
        for (char& c : domain)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        HttpRequest request;
        request.url = FAccount.server + "/update?domains=" + QueryValue(domain)
            + "&token=" + QueryValue(FAccount.password) + "&ip=" + ip4 + (ip6.empty() ? std::string() : "&ipv6=" + ip6)
            + "&verbose=true";
        const std::optional<HttpReply> reply = client.Exchange(request);
        if (!reply)
            return NoAnswer(client.LastFailure());
        if (!IsSuccess(*reply))
            return ByStatus(*reply, {});
        const DuckDnsAnswer answer = ReadDuckDnsAnswer(reply->body);
        if (answer == DuckDnsAnswer::Updated || answer == DuckDnsAnswer::NoChange) {
            // The verbose reply names what the service holds now: another address is not ours to record.
            for (const std::string& held : DuckDnsAddresses(reply->body))
                if (std::string mismatch = AddressMismatch(held, ip4, ip6); !mismatch.empty())
                    return {stMismatch, mismatch};
        }
        switch (answer) {
        case DuckDnsAnswer::Updated:
            return {stUpdated, "UPDATED"};
        case DuckDnsAnswer::NoChange:
            return {stUpdated, "NOCHANGE"};
        case DuckDnsAnswer::Refused:
            return {stRefused, "KO"};
        case DuckDnsAnswer::Unknown:
            break;
        }
        return {stReplyUnknown, reply->body};
    }

private:
    ServiceAccount FAccount;
};

// Lines without their blanks and line ends; empty lines do not count.
std::vector<std::string_view> Lines(const std::string& body)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find('\n', start);
        if (end == std::string::npos)
            end = body.size();
        std::string_view line(body.data() + start, end - start);
        start = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '\r'))
            line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.remove_suffix(1);
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

}   // namespace

DuckDnsAnswer ReadDuckDnsAnswer(const std::string& body)
{
    const std::vector<std::string_view> lines = Lines(body);
    // "KO" is a refusal, whatever lines the verbose reply adds after it.
    if (!lines.empty() && lines.front() == "KO")
        return DuckDnsAnswer::Refused;
    if (lines.empty() || lines.front() != "OK")
        return DuckDnsAnswer::Unknown;
    // "OK" alone is the reply without verbose: taken, whether changed or not.
    if (lines.size() == 1 || lines.back() == "UPDATED")
        return DuckDnsAnswer::Updated;
    return lines.back() == "NOCHANGE" ? DuckDnsAnswer::NoChange : DuckDnsAnswer::Unknown;
}

std::vector<std::string> DuckDnsAddresses(const std::string& body)
{
    const std::vector<std::string_view> lines = Lines(body);
    std::vector<std::string> addresses;
    if (lines.size() < 3 || lines.front() != "OK")
        return addresses;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i)
        addresses.emplace_back(lines[i]);
    return addresses;
}

std::unique_ptr<UpdateService> MakeDuckDns(ServiceAccount account)
{
    return std::make_unique<DuckDns>(std::move(account));
}
