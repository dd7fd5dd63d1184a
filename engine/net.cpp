#include "engine/net.h"

#include <optional>
#include <utility>

#include "engine/http.h"
#include "engine/reply.h"

namespace {

// Ends a check early; the clean-up and the hand-over still run.
struct CheckAborted {};

bool IsAddressChar(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// The steps of one check, on its own copy of the request.
class Check {
public:
    explicit Check(const CheckRequest& request) : FRequest(request) {}
    void Run(HttpClient& client);
    CheckOutcome Outcome() const;

private:
    bool IsValidIP(const std::string& text, bool StopOnBad);

    CheckRequest FRequest;   // its LastIP is replaced when an update is answered
    std::string Reply;
    CheckStatus Status = stUnchanged;
};

}   // namespace

void Check::Run(HttpClient& client)
{
    std::optional<std::string> page;
    try {
        page = client.Get(FRequest.WebIP);
    } catch (...) {
        page.reset();
    }
    if (!page) {
        Reply = "couldn't get ip";
        Status = FRequest.TestOnly ? stTestResult : stNoWebIP;
        return;
    }
    const std::string newIP = ExtractIP(std::move(*page));

    if (FRequest.TestOnly) {
        Reply = IsValidIP(newIP, false) ? newIP : "bad ip";
        Status = stTestResult;
        return;
    }

    if (!FRequest.LastIP.empty()) {
        IsValidIP(newIP, true);
        IsValidIP(FRequest.LastIP, true);
        if (newIP == FRequest.LastIP)
            return;
    }

    if (FRequest.HoldUpdate) {
        Status = stUpdateHeld;
        return;
    }

    client.SetCredentials(FRequest.UserName, FRequest.Password);
    std::optional<std::string> reply;
    try {
        reply = client.Get(FRequest.UpdateServer + "/nic/update?system=dyndns&hostname=" + FRequest.Address
                           + "&myip=" + newIP + "&wildcard=off");
    } catch (...) {
        reply.reset();
    }
    if (reply) {
        // Only an address the service took is recorded. After a refusal the
        // old one stays, so that once the user has mended the fault and
        // started again, the update goes out again.
        Reply = std::move(*reply);
        if (IsServiceOutage(Reply)) {
            Status = stServiceDown;
        } else {
            if (ServiceTookAddress(Reply))
                FRequest.LastIP = newIP;
            Status = stUpdated;
        }
        return;
    }
    const HttpFailure& failure = client.LastFailure();
    if (failure.Answered() && failure.status == 401) {
        // The service refused the credentials: nothing recorded, checking stops.
        Reply = "bad user/pass";
        Status = stFatal;
        return;
    }
    Reply = "update failed: " + FailureText(failure);
    // No answer, or the server's own trouble, may pass: try again at the next tick.
    // Any other answer (a redirect, another 4xx) or a request that cannot be
    // sent will not mend itself, so checking stops.
    const bool passing =
        !failure.Answered() ? failure.kind != HttpFailure::BadRequest : failure.status >= 500 && failure.status <= 599;
    Status = passing ? stUpdateFailed : stFatal;
}

bool IsValidIP(const std::string& text)
{
    int dots = 0;
    for (const char c : text) {
        if (!IsAddressChar(c))
            return false;
        if (c == '.')
            ++dots;
    }
    return dots == 3;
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

std::string ExtractIP(std::string page)
{
    // Works on offsets into the page instead of cutting its front off at
    // every dot, which made long pages quadratic. "rest" is where the text
    // that the cutting would have left begins.
    std::string candidate = "error";
    std::size_t rest = 0;
    std::size_t dot = page.find('.');
    while (dot != std::string::npos) {
        const std::size_t start = dot >= rest + 4 ? dot - 4 : rest;
        const std::size_t end = std::min(page.size(), start + 18);
        std::size_t first = start;
        while (first < end && !IsAddressChar(page[first]))
            ++first;
        std::size_t last = first;
        while (last < end && IsAddressChar(page[last]))
            ++last;
        candidate.assign(page, first, last - first);
        rest = dot + 2;   // the dot and the character after it are gone
        if (IsValidIP(candidate))
            break;
        dot = rest < page.size() ? page.find('.', rest) : std::string::npos;
    }
    return candidate;
}

CheckOutcome Check::Outcome() const
{
    CheckOutcome outcome;
    if (!FRequest.TestOnly)
        outcome.LastIP = FRequest.LastIP;
    outcome.Reply = Reply;
    outcome.Status = Status;
    return outcome;
}

CheckOutcome RunCheck(const CheckRequest& request, const CheckOptions& options, const std::atomic<bool>* abort)
{
    Check check(request);
    try {
        HttpClient client(options, abort);
        check.Run(client);
    } catch (const CheckAborted&) {
        // Reply and Status are already set.
    } catch (...) {
        // Only running out of memory gets here; hand over what there is.
    }
    return check.Outcome();
}
