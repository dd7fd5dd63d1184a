// What holding the 24-bit skin pictures packed costs at paint time: each one
// painted whole onto a 32-bit screen as the window holds it (3 bytes a pixel,
// converted on the way) and converted once to 32 bits, with warm caches and
// with the caches flushed before each paint (a check every 120 s finds them
// cold), and the memory each form holds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "ui/widgets.h"

namespace {

constexpr int kRounds = 41;

// Paints as TImage::paintEvent does, in bands of 64 rows.
double PaintMicroseconds(const QPixmap& picture, QImage& screen)
{
    const auto start = std::chrono::steady_clock::now();
    QPainter painter(&screen);
    for (int top = 0; top < picture.height(); top += 64) {
        const QRect band(0, top, picture.width(), std::min(64, picture.height() - top));
        painter.drawPixmap(band, picture, band);
    }
    painter.end();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void Report(const char* name, const QPixmap& held)
{
    const QPixmap converted =
        QPixmap::fromImage(held.toImage().convertToFormat(QImage::Format_RGB32), Qt::NoFormatConversion);
    QImage screen(held.size(), QImage::Format_RGB32);
    std::vector<char> flush(64 << 20);
    std::printf("%-14s %dx%d\n", name, held.width(), held.height());
    for (const QPixmap* form : {&held, &converted}) {
        std::vector<double> warm, cold;
        for (int i = 0; i < kRounds; ++i)
            warm.push_back(PaintMicroseconds(*form, screen));
        for (int i = 0; i < kRounds; ++i) {
            for (std::size_t b = 0; b < flush.size(); b += 64)
                ++flush[b];
            cold.push_back(PaintMicroseconds(*form, screen));
        }
        const QImage pixels = form->toImage();
        std::printf("  %-22s warm %6.1f us   cold %6.1f us   holds %4lld KiB\n",
                    form == &held ? "as held (3 bytes/px):" : "converted (4 bytes/px):", Median(warm), Median(cold),
                    static_cast<long long>(pixels.sizeInBytes() / 1024));
    }
}

}   // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    std::printf("A whole picture painted, median of %d\n", kRounds);
    Report("background", DecodePicture(QStringLiteral(":/images/back.jpg"), true));
    Report("full picture", DecodePicture(QStringLiteral(":/images/full.jpg"), true));
    return 0;
}
