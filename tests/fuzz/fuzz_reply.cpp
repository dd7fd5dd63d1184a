// The HTTP exchange reading any reply bytes from a server on 127.0.0.1: it
// ends (the server closes after sending), returns at most what was sent, and
// a plain 200 reply's body comes back byte for byte.

#include "fuzzcheck.h"

#include "engine/http.h"
#include "support/loopback_server.h"

#include <memory>
#include <string>

namespace {

CheckOptions Options()
{
    CheckOptions options;
    options.updateServer = "http://127.0.0.1:9";
    options.connectTimeoutSeconds = 5;
    options.totalTimeoutSeconds = 10;
    options.maxBodyBytes = 1 << 16;
    return options;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // One server per input: a server that kept every input's records would
    // look like a leak to libFuzzer and make it check for leaks on every run.
    LoopbackServer server;

    // Any reply, as sent.
    server.SetReply("/raw", LoopbackServer::Raw(bytes));
    {
        HttpClient client(Options());
        client.SetCredentials("user", "pa:ss");
        const auto body = client.Get(server.Url("/raw"));
        if (body)
            FUZZ_CHECK(body->size() <= size);
        FUZZ_CHECK(body || !client.LastError().empty());
        FUZZ_CHECK(client.LastError().find("pa:ss") == std::string::npos);
    }

    // The same bytes as the body of a success reply.
    server.SetReply("/body", LoopbackServer::Http(200, bytes));
    {
        HttpClient client(Options());
        const auto body = client.Get(server.Url("/body"));
        FUZZ_CHECK(body.has_value());
        FUZZ_CHECK(*body == std::string(reinterpret_cast<const char*>(data), size));
    }
    return 0;
}
