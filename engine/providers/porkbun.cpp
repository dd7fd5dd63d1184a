#include "engine/providers/porkbun.h"

#include <optional>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "engine/http.h"

namespace {

const char* const kApi = "/api/json/v3/dns/";

std::string Text(const QJsonValue& value)
{
    if (value.isDouble())
        return std::to_string(value.toInteger());
    return value.toString().toStdString();
}

struct Step {
    std::optional<PorkbunAnswer> answer;
    ServiceReply failed;
};

class Porkbun : public UpdateService {
public:
    explicit Porkbun(ServiceAccount account) : FAccount(std::move(account)) {}

    ServiceReply Send(HttpClient& client, const std::string& ip4, const std::string& ip6) override
    {
        const bool v6 = ip4.empty();
        const std::string type = v6 ? "AAAA" : "A";
        const std::string& address = v6 ? ip6 : ip4;

        std::string name = FAccount.address;
        while (!name.empty() && name.back() == '.')
            name.pop_back();
        // The domain is the last two labels; what is in front of them names the record.
        std::string domain = name;
        std::string sub;
        const std::size_t last = name.rfind('.');
        const std::size_t before =
            last == std::string::npos || last == 0 ? std::string::npos : name.rfind('.', last - 1);
        if (before != std::string::npos) {
            domain = name.substr(before + 1);
            sub = name.substr(0, before);
        }
        const std::string where =
            QueryValue(domain) + "/" + type + (sub.empty() ? std::string() : "/" + QueryValue(sub));

        Step read = Call(client, "retrieveByNameType/" + where, Keys());
        if (!read.answer)
            return read.failed;
        const std::vector<PorkbunRecord>& records = read.answer->records;
        // Nothing is created: an edit by name and type would change every record of them.
        if (records.empty())
            return {stRefused, "no " + type + " record " + name};
        if (records.size() > 1)
            return {stRefused, std::to_string(records.size()) + " " + type + " records " + name};
        if (records.front().content == address)
            return {stUpdated, "unchanged"};

        QJsonObject edit = Keys();
        edit.insert(QStringLiteral("content"), QString::fromStdString(address));
        if (!records.front().ttl.empty())
            edit.insert(QStringLiteral("ttl"), QString::fromStdString(records.front().ttl));
        Step write = Call(client, "editByNameType/" + where, edit);
        if (!write.answer)
            return write.failed;
        return {stUpdated, "SUCCESS"};
    }

private:
    QJsonObject Keys() const
    {
        QJsonObject keys;
        keys.insert(QStringLiteral("apikey"), QString::fromStdString(FAccount.userName));
        keys.insert(QStringLiteral("secretapikey"), QString::fromStdString(FAccount.password));
        return keys;
    }

    Step Call(HttpClient& client, const std::string& path, const QJsonObject& body)
    {
        HttpRequest request;
        request.method = "POST";
        request.url = FAccount.server + kApi + path;
        request.headers.push_back("Content-Type: application/json");
        request.body = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
        Step step;
        const std::optional<HttpReply> reply = client.Exchange(request);
        if (!reply) {
            step.failed = NoAnswer(client.LastFailure());
            return step;
        }
        PorkbunAnswer answer = ReadPorkbunAnswer(reply->body);
        if (IsSuccess(*reply) && answer.parsed && answer.success)
            step.answer = std::move(answer);
        else if (IsSuccess(*reply) && answer.parsed)
            step.failed = {stRefused, answer.message.empty() ? std::string("ERROR") : answer.message};
        else if (IsSuccess(*reply))
            step.failed = {stReplyUnknown, reply->body};
        else
            step.failed = ByStatus(*reply, answer.parsed && !answer.success ? answer.message : std::string());
        return step;
    }

    ServiceAccount FAccount;
};

}   // namespace

PorkbunAnswer ReadPorkbunAnswer(const std::string& body)
{
    PorkbunAnswer answer;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body));
    const QJsonObject top = document.object();
    if (!document.isObject() || !top.value(QStringLiteral("status")).isString())
        return answer;
    answer.parsed = true;
    answer.success = top.value(QStringLiteral("status")).toString() == QStringLiteral("SUCCESS");
    answer.message = Text(top.value(QStringLiteral("message")));
    for (const QJsonValue& item : top.value(QStringLiteral("records")).toArray()) {
        const QJsonObject record = item.toObject();
        answer.records.push_back(
            PorkbunRecord{Text(record.value(QStringLiteral("content"))), Text(record.value(QStringLiteral("ttl")))});
    }
    return answer;
}

std::unique_ptr<UpdateService> MakePorkbun(ServiceAccount account)
{
    return std::make_unique<Porkbun>(std::move(account));
}
