// Prints what DrawList costs with 10 and with 1,000,000 messages (it must touch
// only the lines of its page) and after an unchanged check (only the skip count
// grows), and the program's resident memory after start-up with the window shown.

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

#include "bench/process_figures.h"
#include "settings/config.h"
#include "settings/password.h"
#include "tests/support/window_probe.h"
#include "ui/tfrmmain.h"

namespace {

MessageList Lines(std::size_t count)
{
    // Lines of equal length, so that both lists paint the same amount of text.
    MessageList lines;
    char line[64];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "15:07: message number %07zu", i + 1);
        lines.Add(line);
    }
    return lines;
}

double Median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Times one DrawList of a full page of `lines`: the newest ten, or for even
// rounds the first ten; in microseconds.
double TimeDrawList(TfrmMain& w, MessageList& lines, int round)
{
    // Paged there by tens, as a user would (a million lines: 10^5 pages).
    const std::int32_t top = round % 2 ? lines.Count() - 10 : 0;
    while (lines.ListTop() > top)
        lines.ScrollUp();
    while (lines.ListTop() < top)
        lines.ScrollDown();
    std::swap(Probe(w).FMessageList(), lines);
    const auto start = std::chrono::steady_clock::now();
    Probe(w).DrawList();
    const auto stop = std::chrono::steady_clock::now();
    std::swap(Probe(w).FMessageList(), lines);
    return std::chrono::duration<double, std::micro>(stop - start).count();
}

}   // namespace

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
    double small = 0, large = 0, skipOnly = 0;
    {
        TfrmMain w(env);
        w.Guard([&w] { w.FormCreate(); });
        w.ShowCentred();
        (void)QTest::qWaitForWindowExposed(&w);
        QCoreApplication::processEvents();
        rss = ResidentKiB();

        // Interleaved, so that a busy machine weighs on both sides alike.
        MessageList ten = Lines(10), million = Lines(1000000);
        for (int r = 0; r < 50; ++r)   // warm up fonts and caches
            TimeDrawList(w, ten, r);
        std::vector<double> smallTimes, largeTimes;
        for (int r = 0; r < 4001; ++r) {
            smallTimes.push_back(TimeDrawList(w, ten, r));
            largeTimes.push_back(TimeDrawList(w, million, r));
        }
        small = Median(smallTimes);
        large = Median(largeTimes);

        // An unchanged check: the same page again, one more skip.
        std::swap(Probe(w).FMessageList(), ten);
        std::vector<double> skipTimes;
        for (int r = 0; r < 4001; ++r) {
            Probe(w).FMessageList().CountSkip();
            const auto start = std::chrono::steady_clock::now();
            Probe(w).DrawList();
            skipTimes.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        std::swap(Probe(w).FMessageList(), ten);
        skipOnly = Median(skipTimes);
        w.hide();
    }
    QDir::setCurrent(oldDir);

    std::printf("resident memory after start-up, window shown: %ld KiB\n", rss);
    std::printf("DrawList, 10 messages:        %.1f us\n", small);
    std::printf("DrawList, 1,000,000 messages: %.1f us\n", large);
    std::printf("ratio (target < 1.5):         %.2f\n", large / small);
    std::printf("DrawList, skip count only:    %.1f us\n", skipOnly);
    return 0;
}
