// Reading and writing nuvari.ini as it grows towards the size limit: the
// time per MiB and the memory a start or an exit takes should stay flat.
// Worst case for the old per-key splitting: a file of empty lines with the
// section at its end.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "bench/process_figures.h"
#include "settings/config.h"

namespace {

using Clock = std::chrono::steady_clock;

// Peak resident memory in KiB so far.
long PeakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

void Run(const std::string& path, std::size_t mib)
{
    {
        const std::string empty(1 << 20, '\n');
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (std::size_t i = 0; i < mib; ++i)
            out.write(empty.data(), static_cast<std::streamsize>(empty.size()) - (i + 1 == mib ? 200 : 0));
        out << "[main]\nuselog=1\naddress=host.example.org\nlastip=192.0.2.1\n";
    }
    const long before = PeakKiB();
    auto start = Clock::now();
    Settings s = ReadSettings(path);
    const double read = std::chrono::duration<double>(Clock::now() - start).count();
    s.LastIP = "192.0.2.2";
    start = Clock::now();
    bool written = true;
    try {
        WriteSettings(path, s);
    } catch (const std::exception&) {
        written = false;
    }
    const double write = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%3zu MiB of empty lines: read %8.1f ms (%6.1f ms/MiB), write %8.1f ms (%6.1f ms/MiB)%s,"
                " peak memory +%ld KiB, address \"%s\"\n",
                mib, read * 1e3, read * 1e3 / double(mib), write * 1e3, write * 1e3 / double(mib),
                written ? "" : " refused", PeakKiB() - before, s.Address.c_str());
}

}   // namespace

int main()
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bench_inifile." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "nuvari.ini").string();
    std::printf("resident at start: %ld KiB\n", ResidentKiB());
    for (std::size_t mib : {1, 2, 4})
        Run(path, mib);
    std::filesystem::remove_all(dir);
    return 0;
}
