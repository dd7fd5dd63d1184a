#include "engine/providers/service.h"

#include <QByteArray>

#include "engine/http.h"
#include "engine/providers/cloudflare.h"
#include "engine/providers/duckdns.h"
#include "engine/providers/namecheap.h"
#include "engine/providers/porkbun.h"

std::optional<Provider> ParseProvider(const std::string& text)
{
    if (text.empty() || text == "dyndns2")
        return Provider::DynDns2;
    if (text == "cloudflare")
        return Provider::Cloudflare;
    if (text == "duckdns")
        return Provider::DuckDns;
    if (text == "porkbun")
        return Provider::Porkbun;
    if (text == "namecheap")
        return Provider::Namecheap;
    return std::nullopt;
}

std::string DefaultServer(Provider provider)
{
    switch (provider) {
    case Provider::DynDns2:
        break;
    case Provider::Cloudflare:
        return "https://api.cloudflare.com";
    case Provider::DuckDns:
        return "https://www.duckdns.org";
    case Provider::Porkbun:
        return "https://api.porkbun.com";
    case Provider::Namecheap:
        return "https://dynamicdns.park-your-domain.com";
    }
    return {};
}

namespace {

// A reply may echo what it was sent (an error page with the query, a message
// naming the key): no key of the account reaches a text shown anywhere.
class Hidden : public UpdateService {
public:
    Hidden(std::unique_ptr<UpdateService> service, std::vector<std::string> secrets)
        : FService(std::move(service)), FSecrets(std::move(secrets))
    {
    }
    bool BothInOne() const override { return FService->BothInOne(); }
    bool TakesIPv6() const override { return FService->TakesIPv6(); }
    ServiceReply Send(HttpClient& client, const std::string& ip4, const std::string& ip6) override
    {
        ServiceReply reply = FService->Send(client, ip4, ip6);
        reply.text = HideSecrets(std::move(reply.text), FSecrets);
        return reply;
    }

private:
    std::unique_ptr<UpdateService> FService;
    std::vector<std::string> FSecrets;
};

}   // namespace

std::unique_ptr<UpdateService> MakeService(Provider provider, ServiceAccount account)
{
    std::vector<std::string> secrets{account.password};
    std::unique_ptr<UpdateService> service;
    switch (provider) {
    case Provider::DynDns2:
        return nullptr;
    case Provider::Cloudflare:
        service = MakeCloudflare(std::move(account));
        break;
    case Provider::DuckDns:
        service = MakeDuckDns(std::move(account));
        break;
    case Provider::Porkbun:
        secrets.push_back(account.userName);   // the API key
        service = MakePorkbun(std::move(account));
        break;
    case Provider::Namecheap:
        service = MakeNamecheap(std::move(account));
        break;
    }
    return std::make_unique<Hidden>(std::move(service), std::move(secrets));
}

std::string QueryValue(const std::string& value)
{
    return QByteArray::fromStdString(value).toPercentEncoding().toStdString();
}

ServiceReply NoAnswer(const HttpFailure& failure)
{
    // A request that cannot be sent will not mend itself.
    return {failure.kind == HttpFailure::BadRequest ? stFatal : stUpdateFailed,
            "update failed: " + FailureText(failure)};
}

bool IsSuccess(const HttpReply& reply) { return reply.status >= 200 && reply.status <= 299 && !reply.hasLocation; }

ServiceReply ByStatus(const HttpReply& reply, const std::string& message)
{
    const long status = reply.status;
    const std::string failed = "update failed: " + FailureText(HttpFailure{HttpFailure::Status, status});
    const std::int64_t wait = reply.retryAfter.value_or(0);
    if (status == 429)
        return {stServiceDown, message.empty() ? std::string("too many requests") : message, wait};
    if (status == 503 && reply.retryAfter)
        return {stServiceDown, failed, wait};
    if (status >= 500 && status <= 599)
        return {stUpdateFailed, failed};
    if (status >= 400 && status <= 499 && !reply.hasLocation) {
        if (!message.empty())
            return {stRefused, message};
        if (status == 401 || status == 403)
            return {stRefused, "bad user/pass"};
    }
    return {stFatal, failed};
}
