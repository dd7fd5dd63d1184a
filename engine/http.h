#pragma once

// The HTTP exchanges of one check, on libcurl. The request is built here byte
// for byte; libcurl only carries it (in the clear or over TLS) and reads the reply.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/checkoptions.h"

struct HttpUrl {
    bool secure = false;    // https: TLS with the certificate and host name verified
    std::string hostName;   // as written in the URL, without the port
    long port = 80;         // 443 for https when the URL names none
    std::string target;     // request target, starts with "/"
};

// Takes a web address apart: scheme before "://" (http or https), host and optional
// ":port" up to the next "/", target "/" + the rest. Backslashes count as
// slashes; a "#" in the last path segment ends the target. No escaping.
// Returns nothing for other schemes, a missing "://", an empty host or a bad port.
std::optional<HttpUrl> SplitUrl(const std::string& url);

// An update server as the settings give it: "http://" or "https://", a host
// name, a dotted-quad address or [IPv6], and an optional ":port" (no leading
// zero), nothing else; one trailing "/" is dropped. Returns the server as the update URL is built on, or nothing.
std::optional<std::string> ParseUpdateServer(const std::string& text);

// A server's text as a message may show it: user info, which may hold a
// password, is shown as "***" (all up to the last "@" after the scheme).
std::string WithoutUserInfo(const std::string& text);

// Why an exchange failed.
struct HttpFailure {
    enum Kind {
        None,
        BadRequest,   // refused before connecting: not a usable URL, a line break in the request line or Host
        NameNotFound,
        NoConnection,
        TimedOut,
        Tls,           // the secure connection could not be set up
        Certificate,   // the server's certificate or name did not verify
        Dropped,       // the connection ended before the reply was complete
        TooLarge,
        Status,     // an answer that is no success reply; see status
        BadReply,   // not an HTTP reply
        Aborted,
        Other,
    };
    Kind kind = None;
    long status = 0;   // the HTTP status of an answer (0: no answer)

    // True when the server answered (any status line was read).
    bool Answered() const { return kind == Status; }
};

// The cause in a few plain words, e.g. "timed out", "server error 503".
std::string FailureText(const HttpFailure& failure);

// "Basic " + Base64 of "user:password", byte for byte.
std::string BasicAuthorization(const std::string& userName, const std::string& password);

// A request of an API: the method, the URL, the header lines after Host and
// User-Agent (each without its line end), and the body, sent as it is.
struct HttpRequest {
    std::string method = "GET";   // GET, POST or PATCH
    std::string url;
    std::vector<std::string> headers;   // e.g. "Authorization: Bearer ...", "Content-Type: application/json"
    std::string body;                   // sent with a Content-Length when the method is not GET
    // Above 0: the whole exchange, connecting included, ends within this
    // many milliseconds, in place of the client's time-outs.
    long timeoutMs = 0;
    // The Host line names a port other than 80, as a UPnP device expects.
    bool hostWithPort = false;
};

// Whatever status the server answered with: an API tells its errors in the body.
struct HttpReply {
    long status = 0;
    std::string body;
    bool hasLocation = false;   // the reply names another place (a redirect)
    // Seconds the server asked to wait (its Retry-After); none when it named none.
    std::optional<std::int64_t> retryAfter;
    std::string contentType;   // as the server named it, e.g. "text/html; charset=UTF-8"
};

// One client per check. Not shared between threads.
class HttpClient {
public:
    // abort: when it becomes true, a running exchange fails as soon as libcurl notices.
    HttpClient(const CheckOptions& options, const std::atomic<bool>* abort = nullptr);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The Authorization line is sent on later requests when userName is not empty.
    void SetCredentials(std::string userName, std::string password);

    // GET url; the body of a success reply (2xx without Location), else nothing.
    // ipv6Only: the host is reached over IPv6 alone, so the page sees that address.
    std::optional<std::string> Get(const std::string& url, bool ipv6Only = false);

    // One exchange of an API: the reply of any status, or nothing when no
    // answer came (LastFailure says why). The header lines and the body carry
    // what the caller gives; a line break in a header line refuses the request.
    std::optional<HttpReply> Exchange(const HttpRequest& request);

    // Why the last Get or Exchange failed; never holds the credentials.
    const HttpFailure& LastFailure() const { return FFailure; }
    // The Retry-After of the last reply, whatever its status.
    const std::optional<std::int64_t>& LastRetryAfter() const { return FRetryAfter; }

private:
    std::optional<std::string> Fail(HttpFailure::Kind kind, long status = 0);
    std::optional<HttpReply> Perform(const std::string& method, const std::string& url,
                                     const std::vector<std::string>& lines, const std::string* body, bool ipv6Only,
                                     long timeoutMs = 0, bool hostWithPort = false);

    CheckOptions FOptions;
    const std::atomic<bool>* FAbort;
    std::string FUserName;
    std::string FPassword;
    HttpFailure FFailure;
    std::optional<std::int64_t> FRetryAfter;
};

// Makes libcurl's process-wide set-up happen once, before any thread uses it.
void EnsureCurlReady();
