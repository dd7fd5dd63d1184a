// Prints what DrawList costs with 10 and with 1,000,000 messages (it must touch
// only the lines of its page) and the program's resident memory after start-up
// with the window shown.

#include "ui/main.h"

#include "settings/config.h"
#include "settings/password.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

long ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Median time of one DrawList, in microseconds, over `rounds` drawings.
double DrawListMicros(TfrmMain& w, std::size_t lines, int rounds)
{
    w.FMessages.clear();
    w.FMessages.shrink_to_fit();
    w.FMessages.reserve(lines);
    // Lines of equal length, so that both lists paint the same amount of text.
    char line[64];
    for (std::size_t i = 0; i < lines; ++i) {
        std::snprintf(line, sizeof line, "15:07: message number %07zu", i + 1);
        w.FMessages.emplace_back(line);
    }
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(rounds));
    for (int r = 0; r < rounds; ++r) {
        // Alternate between the newest page and one in the middle.
        w.FListTop = static_cast<std::int32_t>(r % 2 ? lines / 2 : lines - 10);
        const auto start = std::chrono::steady_clock::now();
        w.DrawList();
        const auto stop = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
    }
    std::nth_element(times.begin(), times.begin() + rounds / 2, times.end());
    return times[static_cast<std::size_t>(rounds / 2)];
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir dir;
    const QString oldDir = QDir::currentPath();
    QDir::setCurrent(dir.path());

    TfrmMainEnv env = TfrmMainEnv::Default();
    env.errorBox = [](QWidget*, const QString& text) { std::fprintf(stderr, "error box: %s\n", qPrintable(text)); };
    Settings s;
    s.Address = "host.example.org";
    s.UserName = "jo";
    s.Password = EncodePassword("secret", env.passphrase);
    s.WebIP = "http://127.0.0.1:9/";
    s.LastIP = "203.0.113.7";
    WriteSettings(kSettingsFile, s);

    long rss = 0;
    double small = 0, large = 0;
    {
        TfrmMain w(env);
        w.Guard([&w] { w.FormCreate(); });
        w.ShowCentred();
        (void)QTest::qWaitForWindowExposed(&w);
        QCoreApplication::processEvents();
        rss = ResidentKiB();

        DrawListMicros(w, 10, 50);   // warm up fonts and caches
        small = DrawListMicros(w, 10, 2001);
        large = DrawListMicros(w, 1000000, 2001);
        w.FMessages.clear();
        w.FMessages.shrink_to_fit();
        w.hide();
    }
    QDir::setCurrent(oldDir);

    std::printf("resident memory after start-up, window shown: %ld KiB\n", rss);
    std::printf("DrawList, 10 messages:        %.1f us\n", small);
    std::printf("DrawList, 1,000,000 messages: %.1f us\n", large);
    std::printf("ratio (target < 1.5):         %.2f\n", large / small);
    return 0;
}
