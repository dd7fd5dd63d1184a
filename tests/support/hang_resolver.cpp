// Preloaded into the built program by tests (LD_PRELOAD): a getaddrinfo that
// never answers for names under ".invalid", the way a resolver that gets no
// reply holds a lookup. Other names go to the C library. When NUVARI_HANG_MARK
// names a file, the first hanging lookup creates it, so a test knows the
// check is stuck there.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

namespace {

bool Hangs(const char* node)
{
    static const char kSuffix[] = ".invalid";
    const std::size_t n = node != nullptr ? std::strlen(node) : 0;
    const std::size_t s = sizeof(kSuffix) - 1;
    return n >= s && strcasecmp(node + n - s, kSuffix) == 0;
}

}   // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** res)
{
    if (Hangs(node)) {
        if (const char* mark = std::getenv("NUVARI_HANG_MARK")) {
            const int fd = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd >= 0)
                ::close(fd);
        }
        // A minute, not for ever: a program left behind by a failed test still ends.
        timespec left{60, 0};
        while (::nanosleep(&left, &left) != 0 && errno == EINTR) {}
        return EAI_AGAIN;
    }
    using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    return real != nullptr ? real(node, service, hints, res) : EAI_FAIL;
}
