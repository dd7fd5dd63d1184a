// The real window, driven where the program itself offers no handle; used by
// bench/footprint.sh. Prints "name value unit" lines.
//   footprint_probe messages   resident memory after start-up and after 10,000 messages
//   footprint_probe checks     CPU time per check against a server on 127.0.0.1

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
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
            ? "good 10.0.0.1"
            : "<html><body>Current IP Address: 10.0.0.1</body></html>";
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
    s.LastIP = "10.0.0.1";
    WriteSettings(kSettingsFile, s);
    w.FormCreate();
    Probe(w).StartTimer();
    if (!WaitFor([&] { return Probe(w).FSkipCount() == 1; }))
        return 1;

    const auto measure = [&](const char* name, bool update) -> bool {
        constexpr int kChecks = 200;
        const double cpu0 = CpuSeconds();
        QElapsedTimer wall;
        wall.start();
        for (int i = 0; i < kChecks; ++i) {
            if (update)
                Probe(w).SetFLastIP("10.0.0.2");   // the page shows 10.0.0.1: an update is due
            const std::int32_t skips = Probe(w).FSkipCount();
            const std::size_t lines = Probe(w).FMessages().size();
            Probe(w).UpdateIP();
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
    Probe(w).StopTimer();
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    return 0;
}

}   // namespace

int main(int argc, char* argv[])
{
    const char* mode = argc > 1 ? argv[1] : "";
    // Forked before Qt starts any thread of its own.
    unsigned short port = 0;
    const pid_t server = std::strcmp(mode, "checks") == 0 ? StartServer(port) : 0;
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
    std::fprintf(stderr, "usage: footprint_probe messages|checks\n");
    return 2;
}
