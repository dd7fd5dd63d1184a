// Start-up of one program: from its exec to the first window of its own that
// the X server maps (a top-level without a window manager, the client window
// inside its frame with one, or a tray icon embedded by the tray host), and
// the CPU time of all its threads until it has settled after that. Waits for
// the server's MapNotify instead of polling the program.
// Usage: startup_probe FOLDER PROGRAM [ARGUMENTS...]
// Prints "WALL-MS CPU-MS", or a reason on stderr with exit status 1.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

constexpr int kMapTimeoutMs = 20000;
constexpr int kSettleStepMs = 100;
constexpr double kSettledMs = 0.5;   // CPU per step below which it has settled
constexpr int kSettledSteps = 3;
constexpr int kSettleMaxMs = 5000;

double NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// All live threads, from the scheduler.
double ThreadsCpuMs(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir)
        return 0;
    double sum = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        FILE* file = std::fopen((tasks + "/" + entry->d_name + "/schedstat").c_str(), "r");
        if (!file)
            continue;
        unsigned long long ns = 0;
        if (std::fscanf(file, "%llu", &ns) == 1)
            sum += ns / 1e6;
        std::fclose(file);
    }
    closedir(dir);
    return sum;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

bool OwnedBy(xcb_connection_t* c, xcb_window_t window, xcb_atom_t pidAtom, pid_t pid)
{
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    bool owned = false;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        owned = *static_cast<const uint32_t*>(xcb_get_property_value(reply)) == static_cast<uint32_t>(pid);
    std::free(reply);
    return owned;
}

}   // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: startup_probe FOLDER PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "startup_probe: no X display\n");
        return 1;
    }
    fcntl(xcb_get_file_descriptor(c), F_SETFD, FD_CLOEXEC);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t pidAtom = Atom(c, "_NET_WM_PID");
    const uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &rootMask));
    if (error) {
        std::fprintf(stderr, "startup_probe: cannot watch the root window\n");
        return 1;
    }

    const double start = NowMs();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(argv[1]) != 0)
            _exit(126);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(argv[2], argv + 2);
        _exit(127);
    }
    if (pid < 0)
        return 1;

    // A window manager or a tray host maps the client's window inside a
    // window of its own: each new top-level is watched for its own map too.
    const uint32_t windowMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    double mapped = -1;
    const int fd = xcb_get_file_descriptor(c);
    while (mapped < 0) {
        xcb_generic_event_t* event = xcb_poll_for_event(c);
        if (!event) {
            if (xcb_connection_has_error(c))
                break;
            if (NowMs() - start > kMapTimeoutMs)
                break;
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                std::fprintf(stderr, "startup_probe: %s ended before it mapped a window\n", argv[2]);
                return 1;
            }
            pollfd p{fd, POLLIN, 0};
            poll(&p, 1, 100);
            continue;
        }
        switch (event->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
            const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
            if (created->parent == root) {
                xcb_change_window_attributes(c, created->window, XCB_CW_EVENT_MASK, &windowMask);
                // A window manager may have mapped it before the mask arrived:
                // its MapNotify went by unseen.
                xcb_get_window_attributes_reply_t* attributes =
                    xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, created->window), nullptr);
                if (attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED
                    && OwnedBy(c, created->window, pidAtom, pid))
                    mapped = NowMs();
                std::free(attributes);
            }
            xcb_flush(c);
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            const double at = NowMs();
            if (OwnedBy(c, map->window, pidAtom, pid))
                mapped = at;
            break;
        }
        default:
            break;
        }
        std::free(event);
    }
    if (mapped < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        std::fprintf(stderr, "startup_probe: %s mapped no window\n", argv[2]);
        return 1;
    }

    // Settled: a few steps in a row with next to no CPU time.
    double last = ThreadsCpuMs(pid);
    int quiet = 0;
    for (int waited = 0; quiet < kSettledSteps && waited < kSettleMaxMs; waited += kSettleStepMs) {
        usleep(kSettleStepMs * 1000);
        const double now = ThreadsCpuMs(pid);
        quiet = now - last < kSettledMs ? quiet + 1 : 0;
        last = now;
    }
    // The kernel's count covers threads that have already ended too.
    kill(pid, SIGKILL);
    rusage usage{};
    int status = 0;
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
    const double cpu =
        (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    std::printf("%.1f %.1f\n", mapped - start, cpu);
    xcb_disconnect(c);
    return 0;
}
