#include "engine/providers/namecheap.h"

#include <optional>

#include <QString>
#include <QXmlStreamReader>

#include "engine/http.h"
#include "engine/reply.h"

namespace {

// The body as text, with each byte that is no part of well-formed UTF-8 as
// "\xNN", the way every reply shows it: read as UTF-8, it would become U+FFFD.
QString TextOf(const std::string& body)
{
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        const auto c = static_cast<unsigned char>(body[i]);
        char32_t code = 0;
        const std::size_t length = c < 0x80 ? 1 : Utf8Sequence(body, i, code);
        if (length > 0) {
            text.append(body, i, length);
            i += length - 1;
        } else {
            text += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
        }
    }
    return QString::fromStdString(text);
}

bool EqualNoCase(const std::string& a, const std::string& b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

class Namecheap : public UpdateService {
public:
    explicit Namecheap(ServiceAccount account) : FAccount(std::move(account)) {}
    bool TakesIPv6() const override { return false; }

    ServiceReply Send(HttpClient& client, const std::string& ip4, const std::string&) override
    {
        std::string name = FAccount.address;
        while (!name.empty() && name.back() == '.')
            name.pop_back();
        const std::string& domain = FAccount.userName;
        // The service wants the host's part in front of the domain, "@" for the domain itself.
        std::string host = name;
        if (EqualNoCase(name, domain))
            host = "@";
        else if (name.size() > domain.size() + 1 && name[name.size() - domain.size() - 1] == '.'
                 && EqualNoCase(name.substr(name.size() - domain.size()), domain))
            host = name.substr(0, name.size() - domain.size() - 1);
        HttpRequest request;
        request.url = FAccount.server + "/update?host=" + QueryValue(host) + "&domain=" + QueryValue(domain)
            + "&password=" + QueryValue(FAccount.password) + "&ip=" + ip4;
        const std::optional<HttpReply> reply = client.Exchange(request);
        if (!reply)
            return NoAnswer(client.LastFailure());
        if (!IsSuccess(*reply))
            return ByStatus(*reply, {});
        const NamecheapAnswer answer = ReadNamecheapAnswer(reply->body);
        if (!answer.parsed)
            return {stReplyUnknown, reply->body};
        if (answer.errCount == 0) {
            // The service names the address it set: another one is not ours to record.
            if (std::string mismatch = AddressMismatch(answer.ip, ip4, {}); !mismatch.empty())
                return {stMismatch, mismatch};
            return {stUpdated, "updated"};
        }
        return {stRefused, answer.error.empty() ? "ErrCount " + std::to_string(answer.errCount) : answer.error};
    }

private:
    ServiceAccount FAccount;
};

}   // namespace

NamecheapAnswer ReadNamecheapAnswer(const std::string& body)
{
    NamecheapAnswer answer;
    const QByteArray bytes = QByteArray::fromStdString(body);
    // Real UTF-16 starts with its byte order mark; without one the bytes are
    // UTF-8 whatever the declaration says. Read from text, the reader keeps
    // to the text and passes over the declared encoding.
    const bool utf16 = bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff");
    QXmlStreamReader xml;
    if (utf16)
        xml.addData(bytes);
    else
        xml.addData(TextOf(body));
    bool root = true;
    bool counted = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (root && xml.name() != QStringLiteral("interface-response"))
            return answer;
        root = false;
        if (xml.name() == QStringLiteral("ErrCount")) {
            bool ok = false;
            const int count = xml.readElementText().trimmed().toInt(&ok);
            if (ok && count >= 0) {
                answer.errCount = count;
                counted = true;
            }
        } else if (xml.name() == QStringLiteral("IP")) {
            answer.ip = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed().toStdString();
        } else if (xml.name() == QStringLiteral("Err1")) {
            answer.error = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed().toStdString();
        }
    }
    answer.parsed = !xml.hasError() && counted;
    return answer;
}

std::unique_ptr<UpdateService> MakeNamecheap(ServiceAccount account)
{
    return std::make_unique<Namecheap>(std::move(account));
}
