#include "engine/providers/cloudflare.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "engine/http.h"
#include "engine/reply.h"

namespace {

const char* const kApi = "/client/v4";
constexpr long long kRateLimited = 971;

bool IsHtml(const std::string& contentType)
{
    return QString::fromStdString(contentType).trimmed().startsWith(QStringLiteral("text/html"), Qt::CaseInsensitive);
}

// A record's name as the API gives it against the name kept: letter case and a final dot do not count.
bool SameName(std::string a, std::string b)
{
    while (!a.empty() && a.back() == '.')
        a.pop_back();
    while (!b.empty() && b.back() == '.')
        b.pop_back();
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

struct Known {
    std::string zone;
    std::string record;
};

std::mutex gKnownLock;
std::map<std::string, Known> gKnown;

std::string Text(const QJsonValue& value) { return value.toString().toStdString(); }

// A zone id as the dashboard shows it: 32 hexadecimal digits.
bool IsZoneId(const std::string& text)
{
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// What one exchange came to: the answer of a success, else what to report.
struct Step {
    std::optional<CloudflareAnswer> answer;
    ServiceReply failed;
    long status = 0;
    bool staleId = false;   // the id named in the path is not (or no longer) the record's
};

class Cloudflare : public UpdateService {
public:
    explicit Cloudflare(ServiceAccount account) : FAccount(std::move(account)) {}

    ServiceReply Send(HttpClient& client, const std::string& ip4, const std::string& ip6) override
    {
        const bool v6 = ip4.empty();
        return Update(client, v6 ? "AAAA" : "A", v6 ? ip6 : ip4);
    }

private:
    ServiceReply Update(HttpClient& client, const std::string& type, const std::string& address);
    Step Call(HttpClient& client, const std::string& method, const std::string& path, const std::string& body = {});
    std::optional<ServiceReply> FindZone(HttpClient& client, std::string& zone);
    std::optional<ServiceReply> FindRecord(HttpClient& client, const std::string& zone, const std::string& type,
                                           CloudflareRecord& record);

    ServiceAccount FAccount;
};

Step Cloudflare::Call(HttpClient& client, const std::string& method, const std::string& path, const std::string& body)
{
    HttpRequest request;
    request.method = method;
    request.url = FAccount.server + kApi + path;
    request.headers.push_back("Authorization: Bearer " + FAccount.password);
    if (method != "GET")
        request.headers.push_back("Content-Type: application/json");
    request.body = body;
    Step step;
    const std::optional<HttpReply> reply = client.Exchange(request);
    if (!reply) {
        step.failed = NoAnswer(client.LastFailure());
        return step;
    }
    step.status = reply->status;
    CloudflareAnswer answer = ReadCloudflareAnswer(reply->body);
    if (IsSuccess(*reply) && answer.parsed && answer.success) {
        step.answer = std::move(answer);
        return step;
    }
    if (IsSuccess(*reply) && (!answer.parsed || answer.codes.empty())) {
        step.failed = {stReplyUnknown, answer.parsed ? answer.message : reply->body};
        return step;
    }
    // Cloudflare's own edge, not the API, refused the request (its firewall's
    // "Attention Required" page, a challenge): no answer about the token.
    if (reply->status == 403 && !answer.parsed && IsHtml(reply->contentType)) {
        step.failed = {stUpdateFailed, "blocked by cloudflare: 403 page"};
        return step;
    }
    // 7003: "Could not route to …, perhaps your object identifier is invalid?"; 81044: "Record does not exist."
    step.staleId = reply->status == 404
        || std::any_of(answer.codes.begin(), answer.codes.end(), [](long long c) { return c == 7003 || c == 81044; })
        || answer.message.find("object identifier is invalid") != std::string::npos;
    // The errors mean what they say whatever the status: a 200 with them is
    // read as the 400 (or, rate limited, the 429) they stand for.
    HttpReply read = *reply;
    if (IsSuccess(read))
        read.status =
            std::any_of(answer.codes.begin(), answer.codes.end(), [](long long c) { return c == kRateLimited; }) ? 429
                                                                                                                 : 400;
    step.failed = ByStatus(read, answer.message);
    return step;
}

std::optional<ServiceReply> Cloudflare::FindZone(HttpClient& client, std::string& zone)
{
    if (IsZoneId(FAccount.userName)) {
        zone = FAccount.userName;
        return std::nullopt;
    }
    // The zone named, else the record's name and each name above it down to two labels.
    std::vector<std::string> names;
    if (!FAccount.userName.empty()) {
        names.push_back(FAccount.userName);
    } else {
        std::string name = FAccount.address;
        while (!name.empty() && name.back() == '.')
            name.pop_back();
        for (;;) {
            names.push_back(name);
            const std::size_t dot = name.find('.');
            if (dot == std::string::npos || name.find('.', dot + 1) == std::string::npos)
                break;
            name.erase(0, dot + 1);
        }
    }
    for (const std::string& name : names) {
        Step step = Call(client, "GET", "/zones?name=" + QueryValue(name));
        if (!step.answer)
            return step.failed;
        for (const CloudflareRecord& found : step.answer->result) {
            if (found.name == name && !found.id.empty()) {
                zone = found.id;
                return std::nullopt;
            }
        }
    }
    return ServiceReply{stRefused, "no zone for " + FAccount.address};
}

std::optional<ServiceReply> Cloudflare::FindRecord(HttpClient& client, const std::string& zone, const std::string& type,
                                                   CloudflareRecord& record)
{
    Step step =
        Call(client, "GET",
             "/zones/" + QueryValue(zone) + "/dns_records?type=" + type + "&name=" + QueryValue(FAccount.address));
    if (!step.answer)
        return step.failed;
    // Only the name's own record of the type may change, whatever else the list holds.
    std::vector<CloudflareRecord> found;
    for (const CloudflareRecord& r : step.answer->result)
        if (r.type == type && SameName(r.name, FAccount.address))
            found.push_back(r);
    // Nothing is created or deleted: which of two records is meant only the user knows.
    if (found.empty())
        return ServiceReply{stRefused, "no " + type + " record " + FAccount.address};
    if (found.size() > 1)
        return ServiceReply{stRefused, std::to_string(found.size()) + " " + type + " records " + FAccount.address};
    if (found.front().id.empty())
        return ServiceReply{stReplyUnknown, "record without id"};
    record = found.front();
    return std::nullopt;
}

ServiceReply Cloudflare::Update(HttpClient& client, const std::string& type, const std::string& address)
{
    const std::string key = FAccount.server + '\n' + FAccount.userName + '\n' + FAccount.address + '\n' + type;
    std::optional<Known> known;
    {
        const std::lock_guard guard(gKnownLock);
        if (const auto it = gKnown.find(key); it != gKnown.end())
            known = it->second;
    }
    const bool v6 = type == "AAAA";
    QJsonObject content;
    content.insert(QStringLiteral("content"), QString::fromStdString(address));
    const std::string body = QJsonDocument(content).toJson(QJsonDocument::Compact).toStdString();

    for (int round = 0; round < 2; ++round) {
        const bool fresh = !known;
        if (fresh) {
            Known found;
            if (std::optional<ServiceReply> failed = FindZone(client, found.zone))
                return *failed;
            CloudflareRecord record;
            if (std::optional<ServiceReply> failed = FindRecord(client, found.zone, type, record))
                return *failed;
            found.record = record.id;
            {
                const std::lock_guard guard(gKnownLock);
                gKnown[key] = found;
            }
            if (record.content == address)
                return {stUpdated, "unchanged"};
            known = found;
        }
        Step step = Call(client, "PATCH",
                         "/zones/" + QueryValue(known->zone) + "/dns_records/" + QueryValue(known->record), body);
        if (step.answer) {
            // The record as the service holds it now: another address is not ours to record.
            for (const CloudflareRecord& r : step.answer->result)
                if (std::string mismatch =
                        AddressMismatch(r.content, v6 ? std::string() : address, v6 ? address : std::string());
                    !mismatch.empty())
                    return {stMismatch, mismatch};
            return {stUpdated, "updated"};
        }
        if (!step.staleId || fresh)
            return step.failed;
        // The record was made anew (deleted and added in the dashboard): look it up once more.
        const std::lock_guard guard(gKnownLock);
        gKnown.erase(key);
        known.reset();
    }
    return {stReplyUnknown, "record not found again"};
}

}   // namespace

CloudflareAnswer ReadCloudflareAnswer(const std::string& body)
{
    CloudflareAnswer answer;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body));
    const QJsonObject top = document.object();
    if (!document.isObject() || !top.value(QStringLiteral("success")).isBool())
        return answer;
    answer.parsed = true;
    answer.success = top.value(QStringLiteral("success")).toBool();
    for (const QJsonValue& error : top.value(QStringLiteral("errors")).toArray()) {
        const QJsonObject e = error.toObject();
        const long long code = e.value(QStringLiteral("code")).toInteger();
        answer.codes.push_back(code);
        if (!answer.message.empty())
            answer.message += "; ";
        answer.message += Text(e.value(QStringLiteral("message"))) + " (" + std::to_string(code) + ")";
    }
    const QJsonValue result = top.value(QStringLiteral("result"));
    const QJsonArray list = result.isArray() ? result.toArray() : QJsonArray();
    const auto take = [&answer](const QJsonObject& item) {
        answer.result.push_back(
            CloudflareRecord{Text(item.value(QStringLiteral("id"))), Text(item.value(QStringLiteral("name"))),
                             Text(item.value(QStringLiteral("type"))), Text(item.value(QStringLiteral("content")))});
    };
    if (result.isObject())
        take(result.toObject());
    for (const QJsonValue& item : list)
        if (item.isObject())
            take(item.toObject());
    return answer;
}

std::unique_ptr<UpdateService> MakeCloudflare(ServiceAccount account)
{
    return std::make_unique<Cloudflare>(std::move(account));
}

void ForgetCloudflareRecords()
{
    const std::lock_guard guard(gKnownLock);
    gKnown.clear();
}
