#include "engine/http.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include <QByteArray>

#include <arpa/inet.h>
#include <curl/curl.h>

#include "buildconfig.h"
#include "engine/tlssessions.h"

namespace {

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

const char* const kAccept = "text/html, */*";
const char* const kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// A CR, LF or NUL would end a request line early and let the rest pose as
// headers or a second request.
bool BreaksRequestLine(const std::string& text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

// The host goes into libcurl's connection URL, where "@", "?" or blanks would be
// read as parts of the URL; no resolvable name contains them anyway.
bool IsPlainHostName(const std::string& host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return std::all_of(host.begin() + 1, host.end() - 1,
                           [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; });
    }
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    });
}

// A host that no check could ever reach fails every check for as long as the
// program runs: "[]", "[:::::]", a name longer than DNS allows.
bool CanBeResolved(const std::string& host)
{
    if (host.front() == '[') {
        in6_addr address{};
        return ::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &address) == 1;
    }
    constexpr std::size_t kMaxName = 253;
    constexpr std::size_t kMaxLabel = 63;
    const std::string_view name =
        host.back() == '.' ? std::string_view(host).substr(0, host.size() - 1) : std::string_view(host);
    if (name.empty() || name.size() > kMaxName)
        return false;
    std::size_t label = 0;
    for (const char c : name) {
        label = c == '.' ? 0 : label + 1;
        if (label > kMaxLabel)
            return false;
    }
    return true;
}

// An update server's host: a dotted-quad address, an IPv6 address in
// brackets, or a name of letters, digits and hyphens in labels that neither
// start nor end with a hyphen. Anything else is no host: "a..b" or
// "1.2.3.4.5.6" fail every check, and "0x7f.1" reaches 127.0.0.1 (resolvers
// read hexadecimal, octal and short forms as addresses).
bool IsServerHost(const std::string& host)
{
    // The address readers below stop at a NUL: "1.2.3.4\0@x" would pass as 1.2.3.4.
    if (host.find('\0') != std::string::npos)
        return false;
    if (host.front() == '[')
        return IsPlainHostName(host) && CanBeResolved(host);
    in_addr address{};
    if (::inet_pton(AF_INET, host.c_str(), &address) == 1)
        return true;
    if (::inet_aton(host.c_str(), &address) != 0 || !CanBeResolved(host))
        return false;
    const std::string_view name =
        host.back() == '.' ? std::string_view(host).substr(0, host.size() - 1) : std::string_view(host);
    std::size_t start = 0;
    bool digitsOnly = true;
    for (;;) {
        const std::size_t dot = std::min(name.find('.', start), name.size());
        const std::string_view label = name.substr(start, dot - start);
        if (label.empty() || label.front() == '-' || label.back() == '-')
            return false;
        digitsOnly = true;
        for (const char c : label) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-')
                return false;
            digitsOnly = digitsOnly && c >= '0' && c <= '9';
        }
        if (dot == name.size())
            break;
        start = dot + 1;
    }
    return !digitsOnly;   // no top-level domain is all digits
}

struct Transfer {
    std::string body;
    std::size_t maxBody = 0;
    bool tooLarge = false;
    bool hasLocation = false;
    // Header values kept for the caller (the last reply's, after interim ones).
    std::string retryAfter;
    std::string date;
    std::string contentType;
    bool certificateSeen = false;      // the server's TLS Certificate message arrived
    bool certificateRefused = false;   // we sent an alert that refuses it
    const std::atomic<bool>* abort = nullptr;
};

// libcurl hands each TLS message to the debug callback while verbose; a
// handshake message starts with its type. Nothing else is looked at, kept
// or shown (the request lines, the Authorization line among them, pass here).
// An alert is the one TLS message of two bytes, level and description.
int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    constexpr unsigned char kCertificateMessage = 11;
    auto* t = static_cast<Transfer*>(user);
    if (type == CURLINFO_SSL_DATA_IN && size > 0 && static_cast<unsigned char>(data[0]) == kCertificateMessage)
        t->certificateSeen = true;
    if (type == CURLINFO_SSL_DATA_OUT && size == 2) {
        // bad_certificate to certificate_unknown, unknown_ca, and
        // decrypt_error: a signature (of the chain, or the server's proof
        // of its key) that did not verify.
        const auto alert = static_cast<unsigned char>(data[1]);
        if ((alert >= 42 && alert <= 46) || alert == 48 || alert == 51)
            t->certificateRefused = true;
    }
    return 0;
}

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (length > t->maxBody - t->body.size()) {
        t->tooLarge = true;
        return 0;   // makes libcurl stop with a write error
    }
    t->body.append(data, length);
    return length;
}

// The value of a header line whose name is `name` (with its colon), blanks and line end aside.
bool HeaderValue(std::string_view line, std::string_view name, std::string& value)
{
    if (!StartsWithNoCase(line, name))
        return false;
    line.remove_prefix(name.size());
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!line.empty() && blank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && blank(line.back()))
        line.remove_suffix(1);
    value.assign(line.substr(0, 200));
    return true;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (StartsWithNoCase(line, "HTTP/")) {
        // A new reply after an interim one.
        t->hasLocation = false;
        t->retryAfter.clear();
        t->date.clear();
        t->contentType.clear();
    } else if (StartsWithNoCase(line, "Location:")) {
        t->hasLocation = true;
    } else if (!HeaderValue(line, "Retry-After:", t->retryAfter) && !HeaderValue(line, "Date:", t->date)) {
        HeaderValue(line, "Content-Type:", t->contentType);
    }
    return size * count;
}

// Retry-After's seconds, or its HTTP date less the reply's own Date (the
// server's clock against itself, so a machine clock that is off does not
// count), else less the machine's time. None when there is none or it is no
// number or date.
std::optional<std::int64_t> RetryAfterSeconds(const std::string& value, const std::string& date)
{
    if (value.empty())
        return std::nullopt;
    if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return value.size() > 9 ? std::int64_t(999999999) : std::int64_t(std::stoll(value));
    const time_t until = curl_getdate(value.c_str(), nullptr);
    if (until == -1)
        return std::nullopt;
    time_t from = date.empty() ? -1 : curl_getdate(date.c_str(), nullptr);
    if (from == -1)
        from = std::time(nullptr);
    return std::max<std::int64_t>(0, std::int64_t(until) - std::int64_t(from));
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* t = static_cast<const Transfer*>(user);
    return t->abort != nullptr && t->abort->load() ? 1 : 0;
}

HttpFailure::Kind FailureKind(CURLcode rc, bool aborted)
{
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return HttpFailure::NameNotFound;
    case CURLE_COULDNT_CONNECT:
        return HttpFailure::NoConnection;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpFailure::TimedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_ISSUER_ERROR:
        return HttpFailure::Certificate;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
        return HttpFailure::Tls;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return HttpFailure::Dropped;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_HTTP2:
    case CURLE_BAD_CONTENT_ENCODING:
        return HttpFailure::BadReply;
    case CURLE_ABORTED_BY_CALLBACK:
        return aborted ? HttpFailure::Aborted : HttpFailure::Other;
    default:
        return HttpFailure::Other;
    }
}

#ifdef NUVARI_TESTING
// Test builds only (tests/support/test_trust.h): an authority the tests made.
std::string gTestCaFile, gTestCaFolder;
#endif

// Certificates (PEM) trusted instead of the system's store: empty except in
// builds for tests.
const char* TrustFile()
{
#ifdef NUVARI_TESTING
    return gTestCaFile.c_str();
#else
    return NUVARI_TEST_CA_FILE;   // the end-to-end build's authority
#endif
}

// The hashed folder to trust: libcurl's own default, which it trusts beside its
// bundle anyway (Debian's /etc/ssl/certs, holding every certificate of the
// bundle), or none, leaving libcurl's bundle in use.
const char* TrustFolder(CURL* curl)
{
#ifdef NUVARI_TESTING
    if (!gTestCaFolder.empty())
        return gTestCaFolder.c_str();
#endif
    char* folder = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CAPATH, &folder) != CURLE_OK)
        folder = nullptr;
    return folder != nullptr && *folder != '\0' ? folder : nullptr;
}

}   // namespace

std::string FailureText(const HttpFailure& failure)
{
    switch (failure.kind) {
    case HttpFailure::None:
        return "no failure";
    case HttpFailure::BadRequest:
        return "bad request";
    case HttpFailure::NameNotFound:
        return "host not found";
    case HttpFailure::NoConnection:
        return "no connection";
    case HttpFailure::TimedOut:
        return "timed out";
    case HttpFailure::Tls:
        return "secure connection failed";
    case HttpFailure::Certificate:
        return "certificate not trusted";
    case HttpFailure::Dropped:
        return "connection dropped";
    case HttpFailure::TooLarge:
        return "reply too large";
    case HttpFailure::Status:
        return (failure.status >= 500 && failure.status <= 599 ? "server error " : "status ")
            + std::to_string(failure.status);
    case HttpFailure::BadReply:
        return "bad reply";
    case HttpFailure::Aborted:
        return "aborted";
    case HttpFailure::Other:
        break;
    }
    return "network error";
}

namespace {

// The front of a web address: scheme, host and port, up to the first "/" or
// the end. The one parser both a URL and the update server go through.
struct ServerPart {
    bool secure = false;
    std::string hostName;
    long port = 80;
    bool emptyPort = false;   // a ":" with no number after it
    bool zeroFirst = false;   // the port's number begins with 0
    std::size_t end = 0;      // where the host and port end in the text
};

std::optional<ServerPart> SplitServer(const std::string& url)
{
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos)
        return std::nullopt;
    const std::string_view scheme(url.data(), schemeEnd);
    ServerPart result;
    if (scheme.size() == 5 && StartsWithNoCase(scheme, "https")) {
        result.secure = true;
        result.port = 443;
    } else if (scheme.size() != 4 || !StartsWithNoCase(scheme, "http")) {
        return std::nullopt;
    }

    const std::size_t hostStart = schemeEnd + 3;
    const std::size_t slash = url.find('/', hostStart);
    result.end = slash == std::string::npos ? url.size() : slash;
    const std::string hostPart = url.substr(hostStart, result.end - hostStart);

    std::size_t portColon = std::string::npos;
    if (!hostPart.empty() && hostPart.front() == '[') {
        const std::size_t close = hostPart.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        if (close + 1 < hostPart.size()) {
            if (hostPart[close + 1] != ':')
                return std::nullopt;
            portColon = close + 1;
        }
    } else {
        portColon = hostPart.find(':');
    }
    result.hostName = hostPart.substr(0, portColon);
    if (result.hostName.empty())
        return std::nullopt;
    if (portColon != std::string::npos) {
        const std::string port = hostPart.substr(portColon + 1);
        result.emptyPort = port.empty();
        result.zeroFirst = !port.empty() && port.front() == '0';
        if (!port.empty()) {
            if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return std::nullopt;
            result.port = std::stol(port);
            if (result.port < 1 || result.port > 65535)
                return std::nullopt;
        }
    }
    return result;
}

}   // namespace

std::optional<std::string> ParseUpdateServer(const std::string& text)
{
    std::string server = text;
    if (!server.empty() && server.back() == '/')
        server.pop_back();
    const std::optional<ServerPart> part = SplitServer(server);
    // Anything after the host and port (a path, a query, user info, a blank,
    // a line break) is not a plain host.
    if (!part || part->emptyPort || part->zeroFirst || part->end != server.size() || !IsServerHost(part->hostName))
        return std::nullopt;
    return server;
}

std::string WithoutUserInfo(const std::string& text)
{
    const std::size_t at = text.rfind('@');
    if (at == std::string::npos)
        return text;
    const std::size_t scheme = text.find("://");
    const bool schemeFirst = scheme != std::string::npos && scheme > 0 && scheme < at
        && std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(scheme),
                       [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
    return text.substr(0, schemeFirst ? scheme + 3 : 0) + "***" + text.substr(at);
}

std::optional<HttpUrl> SplitUrl(const std::string& text)
{
    std::string url = text;
    std::replace(url.begin(), url.end(), '\\', '/');
    const std::optional<ServerPart> part = SplitServer(url);
    if (!part)
        return std::nullopt;
    HttpUrl result;
    result.secure = part->secure;
    result.hostName = part->hostName;
    result.port = part->port;
    result.target = part->end == url.size() ? std::string(1, '/') : url.substr(part->end);
    const std::size_t lastSegment = result.target.rfind('/');
    const std::size_t hash = result.target.find('#', lastSegment);
    if (hash != std::string::npos)
        result.target.erase(hash);
    return result;
}

void EnsureCurlReady()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string BasicAuthorization(const std::string& userName, const std::string& password)
{
    const std::string pair = userName + ":" + password;
    const QByteArray encoded = QByteArray(pair.data(), static_cast<qsizetype>(pair.size())).toBase64();
    return "Basic " + encoded.toStdString();
}

HttpClient::HttpClient(const CheckOptions& options, const std::atomic<bool>* abort) : FOptions(options), FAbort(abort)
{
    EnsureCurlReady();
}

HttpClient::~HttpClient() = default;

void HttpClient::SetCredentials(std::string userName, std::string password)
{
    FUserName = std::move(userName);
    FPassword = std::move(password);
}

std::optional<std::string> HttpClient::Fail(HttpFailure::Kind kind, long status)
{
    FFailure = HttpFailure{kind, status};
    return std::nullopt;
}

std::optional<std::string> HttpClient::Get(const std::string& url, bool ipv6Only)
{
    std::vector<std::string> lines{std::string("Accept: ") + kAccept, std::string("User-Agent: ") + kUserAgent};
    // The credentials travel only inside the Base64 of the Authorization
    // line, so any byte of theirs is safe there.
    if (!FUserName.empty())
        lines.push_back("Authorization: " + BasicAuthorization(FUserName, FPassword));
    std::optional<HttpReply> reply = Perform("GET", url, lines, nullptr, ipv6Only);
    if (!reply)
        return std::nullopt;
    if (reply->status < 200 || reply->status > 299 || reply->hasLocation)
        return Fail(HttpFailure::Status, reply->status);
    return std::move(reply->body);
}

std::optional<HttpReply> HttpClient::Exchange(const HttpRequest& request)
{
    if (request.method != "GET" && request.method != "POST" && request.method != "PATCH") {
        FFailure = HttpFailure{HttpFailure::BadRequest, 0};
        return std::nullopt;
    }
    std::vector<std::string> lines{"Accept: */*", std::string("User-Agent: ") + kUserAgent};
    lines.insert(lines.end(), request.headers.begin(), request.headers.end());
    // libcurl would name a form as the body's type; an empty line of ours keeps it out.
    const bool typed = std::any_of(request.headers.begin(), request.headers.end(),
                                   [](const std::string& line) { return StartsWithNoCase(line, "Content-Type:"); });
    if (request.method != "GET" && !typed)
        lines.emplace_back("Content-Type:");
    return Perform(request.method, request.url, lines, request.method == "GET" ? nullptr : &request.body, false,
                   request.timeoutMs, request.hostWithPort);
}

std::optional<HttpReply> HttpClient::Perform(const std::string& method, const std::string& url,
                                             const std::vector<std::string>& lines, const std::string* body,
                                             bool ipv6Only, long timeoutMs, bool hostWithPort)
{
    const auto fail = [this](HttpFailure::Kind kind) {
        FFailure = HttpFailure{kind, 0};
        return std::optional<HttpReply>();
    };
    FFailure = HttpFailure{};
    FRetryAfter.reset();
    const std::optional<HttpUrl> parts = SplitUrl(url);
    if (!parts)
        return fail(HttpFailure::BadRequest);
    if (BreaksRequestLine(parts->target) || BreaksRequestLine(parts->hostName)
        || std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return BreaksRequestLine(line); }))
        return fail(HttpFailure::BadRequest);
    if (!IsPlainHostName(parts->hostName))
        return fail(HttpFailure::BadRequest);

    CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        return fail(HttpFailure::Other);

    // Every line of the request is ours; these replace libcurl's own Host and
    // Accept, and it adds nothing else to a plain GET.
    HeaderList headers(nullptr, &curl_slist_free_all);
    auto add = [&headers](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown == nullptr)
            return false;
        (void)headers.release();
        headers.reset(grown);
        return true;
    };
    const bool namesPort = hostWithPort && parts->port != 80;
    bool listed = add("Host: " + parts->hostName + (namesPort ? ":" + std::to_string(parts->port) : std::string()));
    for (const std::string& line : lines)
        listed = listed && add(line);
    // libcurl would add "Expect: 100-continue" before a large body.
    if (body != nullptr)
        listed = listed && add("Expect:");
    if (!listed)
        return fail(HttpFailure::Other);

    Transfer transfer;
    transfer.maxBody = FOptions.maxBodyBytes;
    transfer.abort = FAbort;
    const char* const scheme = parts->secure ? "https" : "http";
    const std::string connectUrl =
        std::string(scheme) + "://" + parts->hostName + ":" + std::to_string(parts->port) + "/";

    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK)
            rc = curl_easy_setopt(curl.get(), option, value);
    };
    set(CURLOPT_URL, connectUrl.c_str());
    set(CURLOPT_PROTOCOLS_STR, scheme);
    if (parts->secure) {
        // The request, the Authorization line with it, goes out only after
        // the certificate chain and the host name have verified.
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        set(CURLOPT_DEBUGFUNCTION, &OnDebug);
        set(CURLOPT_DEBUGDATA, &transfer);
        set(CURLOPT_VERBOSE, 1L);
        if (const char* file = TrustFile(); *file != '\0') {
            set(CURLOPT_CAINFO, file);
            set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        } else if (const char* folder = TrustFolder(curl.get())) {
            // Without a bundle OpenSSL reads from the hashed folder only the
            // issuers a chain names, instead of parsing all ~150 certificates
            // of the bundle on every handshake (20 to 30 ms of CPU each time).
            set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
            set(CURLOPT_CAPATH, folder);
        }
        if (FOptions.tlsSessions)
            set(CURLOPT_SHARE, FOptions.tlsSessions->Share());
    }
    set(CURLOPT_REQUEST_TARGET, parts->target.c_str());
    set(CURLOPT_HTTPHEADER, headers.get());
    if (body == nullptr) {
        set(CURLOPT_HTTPGET, 1L);
    } else {
        // The body as given; a Content-Type line of the caller's replaces libcurl's own.
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        set(CURLOPT_POSTFIELDS, body->data());
        if (method != "POST")
            set(CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_PROXY, "");   // no proxy from the environment: straight to the host
    if (ipv6Only)
        set(CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V6));
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_FRESH_CONNECT, 1L);
    set(CURLOPT_FORBID_REUSE, 1L);
    set(CURLOPT_NOSIGNAL, 1L);
    if (timeoutMs > 0) {
        set(CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
        set(CURLOPT_TIMEOUT_MS, timeoutMs);
    } else {
        set(CURLOPT_CONNECTTIMEOUT, FOptions.connectTimeoutSeconds);
        set(CURLOPT_TIMEOUT, FOptions.totalTimeoutSeconds);
    }
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(FOptions.maxBodyBytes));
    set(CURLOPT_WRITEFUNCTION, &OnBody);
    set(CURLOPT_WRITEDATA, &transfer);
    set(CURLOPT_HEADERFUNCTION, &OnHeader);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &OnProgress);
    set(CURLOPT_XFERINFODATA, &transfer);
    if (rc != CURLE_OK)
        return fail(HttpFailure::Other);

    if (FAbort != nullptr && FAbort->load())
        return fail(HttpFailure::Aborted);
    rc = curl_easy_perform(curl.get());
    if (transfer.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        return fail(HttpFailure::TooLarge);
    if (rc != CURLE_OK) {
        HttpFailure::Kind kind = FailureKind(rc, FAbort != nullptr && FAbort->load());
        // OpenSSL reports some refused chains (a bad signature) as a failed
        // handshake. libcurl's verify result cannot tell them apart: it reads
        // "failed" before any verification took place. The alert we sent
        // about the server's certificate can; a handshake cut short after a
        // certificate that verified is no fault of the certificate.
        if (kind == HttpFailure::Tls && transfer.certificateSeen && transfer.certificateRefused)
            kind = HttpFailure::Certificate;
        return fail(kind);
    }

    HttpReply reply;
    rc = curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
    if (rc != CURLE_OK)
        return fail(HttpFailure::Other);
    reply.body = std::move(transfer.body);
    reply.hasLocation = transfer.hasLocation;
    reply.retryAfter = RetryAfterSeconds(transfer.retryAfter, transfer.date);
    reply.contentType = std::move(transfer.contentType);
    FRetryAfter = reply.retryAfter;
    return reply;
}

#ifdef NUVARI_TESTING
void SetTestTrust(std::string caFile, std::string caFolder)
{
    gTestCaFile = std::move(caFile);
    gTestCaFolder = std::move(caFolder);
}
#endif
