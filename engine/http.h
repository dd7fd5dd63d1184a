#pragma once

// The HTTP exchanges of one check, on libcurl. The request is built here byte
// for byte; libcurl only carries it and reads the reply.

#include "engine/checkoptions.h"

#include <atomic>
#include <optional>
#include <string>

struct HttpUrl {
    std::string hostName;   // as written in the URL, without the port
    long port = 80;
    std::string target;     // request target, starts with "/"
};

// Takes a web address apart: scheme before "://" (http only), host and optional
// ":port" up to the next "/", target "/" + the rest. Backslashes count as
// slashes; a "#" in the last path segment ends the target. No escaping.
// Returns nothing for other schemes, a missing "://", an empty host or a bad port.
std::optional<HttpUrl> SplitUrl(const std::string& url);

// "Basic " + Base64 of "user:password", byte for byte.
std::string BasicAuthorization(const std::string& userName, const std::string& password);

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
    std::optional<std::string> Get(const std::string& url);

    // Why the last Get failed, for diagnostics; never holds the credentials.
    const std::string& LastError() const { return FLastError; }

private:
    std::optional<std::string> Fail(std::string why);

    CheckOptions FOptions;
    const std::atomic<bool>* FAbort;
    std::string FUserName;
    std::string FPassword;
    std::string FLastError;
};

// Makes libcurl's process-wide set-up happen once, before any thread uses it.
void EnsureCurlReady();
