#pragma once

// TLS sessions kept between the exchanges of all checks (a libcurl share), so
// that a later handshake with the same host name and port resumes instead of
// verifying the whole chain again. libcurl keys each session by host name,
// port and trust settings, and checks the host name on a resumed one too.
// Safe to use from several check threads at once.

#include <array>
#include <memory>
#include <mutex>

class TlsSessions {
public:
    // Nothing when libcurl cannot make a share: exchanges then do full handshakes.
    static std::shared_ptr<TlsSessions> Make();
    ~TlsSessions();
    TlsSessions(const TlsSessions&) = delete;
    TlsSessions& operator=(const TlsSessions&) = delete;

    // The CURLSH handle, for engine/http.cpp.
    void* Share() const { return FShare.get(); }

private:
    friend struct TlsSessionsLocking;
    TlsSessions() = default;

    struct ShareFree {
        void operator()(void* share) const;
    };
    static constexpr int kLockKinds = 16;   // one lock per curl_lock_data
    std::array<std::mutex, kLockKinds> FLocks;
    std::unique_ptr<void, ShareFree> FShare;
};
