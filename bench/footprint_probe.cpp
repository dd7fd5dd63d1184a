// The real window, driven where the program itself offers no handle; used by
// bench/footprint.sh. Prints "name value unit" lines.
//   footprint_probe messages   resident memory after start-up and after 10,000 messages
//   footprint_probe checks     CPU time per check against a server on 127.0.0.1
//   footprint_probe paced offscreen|tray|shown [interval-ms] [checks]
//                              CPU per check at a pace, the window as the program starts it

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "bench/process_figures.h"
#include "settings/config.h"
#include "settings/password.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/window_probe.h"
#include "ui/tfrmmain.h"

namespace {

// A plain HTTP server in a child process, so that its own CPU time is not
// counted with the program's. Answers the web IP page and the update.
pid_t StartServer(unsigned short& port)
{
    const LoopbackListener listener = ListenOnLoopback(64);
    if (listener.fd < 0)
        return -1;
    const int fd = listener.fd;
    port = listener.port;
    const pid_t child = ::fork();
    if (child != 0) {
        ::close(fd);
        return child;
    }
    for (;;) {
        const int c = ::accept(fd, nullptr, nullptr);
        if (c < 0)
            continue;
        const std::string head = ReadRequestHead(c);
        const std::string body = head.rfind("GET /nic/update", 0) == 0
            ? "good 11.0.0.1"
            : "<html><body>Current IP Address: 11.0.0.1</body></html>";
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nConnection: close\r\n\r\n" + body;
        SendAll(c, reply);
        ::close(c);
    }
}

// The paced server: the first `unchanged` pages show the stored address, every
// later one the other of two, so that each of those checks sends an update.
pid_t StartPacedServer(unsigned short& port, int unchanged)
{
    const LoopbackListener listener = ListenOnLoopback(64);
    if (listener.fd < 0)
        return -1;
    const int fd = listener.fd;
    port = listener.port;
    const pid_t child = ::fork();
    if (child != 0) {
        ::close(fd);
        return child;
    }
    int pages = 0;
    std::string ip = "11.0.0.1";
    for (;;) {
        const int c = ::accept(fd, nullptr, nullptr);
        if (c < 0)
            continue;
        const std::string head = ReadRequestHead(c);
        std::string body;
        if (head.rfind("GET /nic/update", 0) == 0) {
            body = "good " + ip;
        } else {
            if (pages++ >= unchanged)
                ip = ip == "11.0.0.1" ? "11.0.0.2" : "11.0.0.1";
            body = "<html><body>Current IP Address: " + ip + "</body></html>";
        }
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nConnection: close\r\n\r\n" + body;
        SendAll(c, reply);
        ::close(c);
    }
}

// Sleeps in the event loop until the condition holds. processEvents() with a
// time limit drops WaitForMoreEvents and spins, which counted the wait as the
// check's CPU time; the timer only wakes the loop to look at the deadline.
template <typename Condition>
bool WaitFor(Condition done)
{
    QElapsedTimer t;
    t.start();
    QTimer wake;
    wake.start(1000);
    while (!done()) {
        if (t.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

TfrmMainEnv Env(const std::string& updateServer)
{
    TfrmMainEnv env = TfrmMainEnv::Default();
    env.updateServer = updateServer;
    env.timerInterval = 24 * 3600 * 1000;   // no ticks: the probe launches every check itself
    env.errorBox = [](QWidget*, const QString& text) { std::fprintf(stderr, "error box: %s\n", qPrintable(text)); };
    return env;
}

int Messages()
{
    TfrmMain w(Env("http://127.0.0.1:9"));
    w.FormCreate();
    w.ShowCentred();
    QCoreApplication::processEvents();
    std::printf("rss_after_startup %ld KiB\n", ResidentKiB());
    for (int i = 0; i < 10000; ++i) {
        Probe(w).AddMessage("good 203.0.113." + std::to_string(i % 250));
        if (i % 100 == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    std::printf("rss_after_10000_messages %ld KiB\n", ResidentKiB());
    return 0;
}

int Checks(pid_t server, unsigned short port)
{
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    TfrmMain w(Env(base));
    // Settings as a user saved them: checking needs all four.
    Settings s;
    s.Address = "host.example.org";
    s.UserName = "user";
    s.Password = EncodePassword("secret", Env(base).passphrase);
    s.WebIP = base + "/ip";
    s.LastIP = "11.0.0.1";
    WriteSettings(kSettingsFile, s);
    w.FormCreate();
    Probe(w).Checks().Start();
    if (!WaitFor([&] { return Probe(w).FSkipCount() == 1; }))
        return 1;

    const auto measure = [&](const char* name, bool update) -> bool {
        constexpr int kChecks = 200;
        const double cpu0 = CpuSeconds();
        QElapsedTimer wall;
        wall.start();
        for (int i = 0; i < kChecks; ++i) {
            if (update)
                Probe(w).SetFLastIP("11.0.0.2");   // the page shows 11.0.0.1: an update is due
            const std::int32_t skips = Probe(w).FSkipCount();
            const std::size_t lines = Probe(w).FMessages().size();
            UpdaterOf(w).UpdateIP();
            if (!WaitFor([&] { return Probe(w).FSkipCount() != skips || Probe(w).FMessages().size() != lines; }))
                return false;
        }
        std::printf("%s_cpu_per_check %.3f ms\n", name, (CpuSeconds() - cpu0) * 1000 / kChecks);
        std::printf("%s_wall_per_check %.3f ms\n", name, static_cast<double>(wall.nsecsElapsed()) / 1e6 / kChecks);
        return true;
    };
    if (!measure("unchanged", false) || !measure("updated", true)) {
        std::fprintf(stderr, "a check did not hand over within 20 s\n");
        return 1;
    }
    Probe(w).Checks().Stop();
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    return 0;
}

double ClockMs(clockid_t clock)
{
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The window started as the program starts it with auto start on, its timer
// ticking at `interval` ms instead of every two minutes. A thread of its own
// reads the CPU time in the middle between two ticks, while the program idles,
// so each figure holds one whole check with all that it draws afterwards.
// offscreen: no tray, the window shown minimised; tray: hidden in a tray;
// shown: brought forward after the start, as a user sees it.
int Paced(pid_t server, unsigned short port, const std::string& variant, int interval, int checks)
{
    QApplication::setQuitOnLastWindowClosed(false);
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    TfrmMainEnv env = Env(base);
    env.timerInterval = interval;
    if (variant == "tray")
        env.trayAvailable = [] { return true; };
    else
        env.trayAvailable = [] { return false; };
    Settings s;
    s.Address = "host.example.org";
    s.UserName = "user";
    s.Password = EncodePassword("secret", env.passphrase);
    s.WebIP = base + "/ip";
    s.LastIP = "11.0.0.1";
    s.AutoStart = true;
    s.UseLog = true;
    WriteSettings(kSettingsFile, s);

    auto* w = new TfrmMain(env);
    w->FormCreate();
    if (w->ShowOnStart())
        w->ShowCentred();
    if (variant == "shown")
        w->BringForward();
    const auto start = std::chrono::steady_clock::now();
    clockid_t mainClock{};
    pthread_getcpuclockid(pthread_self(), &mainClock);

    // Check 0 runs at the start; check k at k intervals. Two of each kind
    // warm up; the server turns to updates after `checks` + 2 pages.
    const int total = 2 * checks + 4;
    std::vector<double> all(total, 0), main(total, 0);
    std::thread sampler([&] {
        double all0 = 0, main0 = 0;
        for (int k = 0; k < total; ++k) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(k * interval + interval / 2));
            // All threads but this one, whose waking is no part of a check.
            const double allNow = CpuSeconds() * 1e3 - ClockMs(CLOCK_THREAD_CPUTIME_ID);
            const double mainNow = ClockMs(mainClock);
            all[k] = allNow - all0;
            main[k] = mainNow - main0;
            all0 = allNow;
            main0 = mainNow;
        }
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    QApplication::exec();
    sampler.join();
    const bool updated = Probe(*w).FLastIP() != "11.0.0.1" || Probe(*w).FMessages().size() > 3;
    delete w;
    CheckLauncher::WaitForAll(2000);
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);

    const auto slice = [](const std::vector<double>& v, int from, int n) {
        return std::vector<double>(v.begin() + from, v.begin() + from + n);
    };
    std::printf("%s_unchanged_cpu_per_check %.3f ms  main thread %.3f ms  (median of %d, every %d ms)\n",
                variant.c_str(), Median(slice(all, 2, checks)), Median(slice(main, 2, checks)), checks, interval);
    std::printf("%s_update_cpu_per_check %.3f ms  main thread %.3f ms  (median of %d, every %d ms)\n", variant.c_str(),
                Median(slice(all, checks + 4, checks)), Median(slice(main, checks + 4, checks)), checks, interval);
    if (!updated)
        std::fprintf(stderr, "paced: no update was sent\n");
    return updated ? 0 : 1;
}

}   // namespace

int main(int argc, char* argv[])
{
    const char* mode = argc > 1 ? argv[1] : "";
    // Forked before Qt starts any thread of its own.
    unsigned short port = 0;
    const bool paced = std::strcmp(mode, "paced") == 0;
    const std::string variant = argc > 2 ? argv[2] : "offscreen";
    const int interval = argc > 3 ? std::atoi(argv[3]) : 3000;
    const int checks = argc > 4 ? std::atoi(argv[4]) : 11;
    const pid_t server = paced             ? StartPacedServer(port, checks + 2)
        : std::strcmp(mode, "checks") == 0 ? StartServer(port)
                                           : 0;
    if (server < 0)
        return 1;
    // The program's own process tuning (app/main.cpp), so the figures are its.
    ::setenv("BOTAN_MLOCK_POOL_SIZE", "0", 0);
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024);
    QApplication app(argc, argv);
    QTemporaryDir dir;   // the window reads and writes its files here
    QDir::setCurrent(dir.path());
    if (std::strcmp(mode, "messages") == 0)
        return Messages();
    if (std::strcmp(mode, "checks") == 0)
        return Checks(server, port);
    if (paced)
        return Paced(server, port, variant, interval, checks);
    std::fprintf(stderr, "usage: footprint_probe messages|checks|paced [offscreen|tray|shown] [ms] [checks]\n");
    return 2;
}
