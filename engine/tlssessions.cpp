#include "engine/tlssessions.h"

#include <curl/curl.h>

#include "engine/http.h"

static_assert(CURL_LOCK_DATA_LAST <= 16, "a lock for every kind of shared data");

struct TlsSessionsLocking {
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
    {
        static_cast<TlsSessions*>(user)->FLocks[data].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* user)
    {
        static_cast<TlsSessions*>(user)->FLocks[data].unlock();
    }
};

void TlsSessions::ShareFree::operator()(void* share) const { (void)curl_share_cleanup(share); }

std::shared_ptr<TlsSessions> TlsSessions::Make()
{
    EnsureCurlReady();
    std::shared_ptr<TlsSessions> sessions(new TlsSessions);
    sessions->FShare.reset(curl_share_init());
    CURLSH* const share = sessions->FShare.get();
    if (share == nullptr)
        return nullptr;
    // Sessions only: a shared connection or name cache would outlive the
    // exchange and its time-outs, and each exchange opens a fresh connection anyway.
    if (curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &TlsSessionsLocking::Lock) != CURLSHE_OK
        || curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &TlsSessionsLocking::Unlock) != CURLSHE_OK
        || curl_share_setopt(share, CURLSHOPT_USERDATA, sessions.get()) != CURLSHE_OK
        || curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK)
        return nullptr;
    return sessions;
}

// Every easy handle that used the share is gone by now: each lives only
// within one exchange, and each exchange holds the share through its options.
TlsSessions::~TlsSessions() = default;
