// Draws every picture of the window and the program icon from scratch.
// Usage: make_artwork <folder>   (scripts/make_artwork.sh runs it on resources/)
// The output is deterministic: the same build gives the same pictures.

#include <cmath>
#include <cstdint>
#include <cstdio>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// A tiny fixed generator: std:: distributions differ between libraries.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : FState(seed) {}
    std::uint32_t next()
    {
        FState ^= FState << 13;
        FState ^= FState >> 17;
        FState ^= FState << 5;
        return FState;
    }
    double unit() { return (next() & 0xFFFFFF) / double(0x1000000); }

private:
    std::uint32_t FState;
};

int Clamp(double v) { return v < 0 ? 0 : v > 255 ? 255 : int(v + 0.5); }

QColor Mix(const QColor& a, const QColor& b, double t)
{
    return QColor(Clamp(a.red() + (b.red() - a.red()) * t), Clamp(a.green() + (b.green() - a.green()) * t),
                  Clamp(a.blue() + (b.blue() - a.blue()) * t));
}

// Smooth value noise for hills and clouds.
double Smooth(double x, std::uint32_t seed)
{
    auto hash = [seed](int i) {
        std::uint32_t h = std::uint32_t(i) * 2654435761u ^ seed;
        h ^= h >> 15;
        h *= 2246822519u;
        h ^= h >> 13;
        return (h & 0xFFFF) / 65535.0;
    };
    const int i = int(std::floor(x));
    const double f = x - i;
    const double u = f * f * (3 - 2 * f);
    return hash(i) * (1 - u) + hash(i + 1) * u;
}

double Ridge(double x, std::uint32_t seed)
{
    return Smooth(x / 60.0, seed) * 0.6 + Smooth(x / 23.0, seed + 7) * 0.3 + Smooth(x / 7.0, seed + 13) * 0.1;
}

// A night landscape: dusk glow low on the left, deep sky to the right, stars,
// two ranges of hills and a lake; the right-hand side stays dark so that the
// red captions and the panels read well on it.
QImage Landscape(int width, int height, std::uint32_t seed)
{
    QImage img(width, height, QImage::Format_RGB32);
    Noise noise(seed);
    const QColor zenith(6, 10, 38), horizon(150, 86, 70), glowLeft(220, 140, 80);
    const int horizonY = height * 58 / 100;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double ty = std::pow(double(y) / horizonY, 2.2);
            const double left = 1.0 - double(x) / width;   // 1 at the left edge
            QColor sky = Mix(zenith, horizon, std::min(1.0, ty) * (0.25 + 0.75 * left * left));
            const double glow = std::exp(-std::pow((y - horizonY) / 40.0, 2)) * left * left * left;
            sky = Mix(sky, glowLeft, std::min(1.0, glow * 0.8));
            // Faint cloud bands.
            const double cloud = Smooth(x / 40.0 + y / 90.0, seed + 3) * Smooth(y / 9.0, seed + 5);
            sky = Mix(sky, QColor(90, 70, 100), cloud * 0.25 * std::min(1.0, ty + 0.2) * (0.3 + left));
            img.setPixel(x, y, sky.rgb());
        }
    }
    // Stars, brighter and more of them in the dark upper right.
    for (int i = 0; i < width * height / 90; ++i) {
        const int x = int(noise.unit() * width), y = int(noise.unit() * horizonY);
        const double b = noise.unit();
        const double dark = 1.0 - double(y) / horizonY;
        if (b < 0.35 + 0.5 * dark)
            continue;
        const QColor c = Mix(QColor(img.pixel(x, y)), QColor(235, 235, 255), b * dark);
        img.setPixel(x, y, c.rgb());
    }
    // Far hills, then near hills, each with some texture.
    for (int x = 0; x < width; ++x) {
        const int far = horizonY - 10 - int(Ridge(x, seed + 11) * height * 0.16);
        const int near = horizonY + 4 - int(Ridge(x + 500, seed + 17) * height * 0.10);
        for (int y = far; y < height; ++y) {
            const double right = double(x) / width;
            QColor c = y < near ? QColor(30, 28, 52) : QColor(12, 14, 24);
            c = Mix(c, QColor(4, 5, 10), right * 0.7);
            const double grain = (noise.unit() - 0.5) * 10;
            img.setPixel(x, y, QColor(Clamp(c.red() + grain), Clamp(c.green() + grain), Clamp(c.blue() + grain)).rgb());
        }
    }
    // A lake across the lower part, reflecting the glow.
    const int lakeTop = height * 80 / 100;
    for (int y = lakeTop; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int my = 2 * horizonY - y + int((noise.unit() - 0.5) * 6);
            const QColor sky(img.pixel(x, std::max(0, std::min(horizonY - 1, my))));
            const double right = double(x) / width;
            QColor c = Mix(sky, QColor(3, 4, 12), 0.55 + 0.4 * right);
            if (noise.unit() < 0.03)
                c = Mix(c, QColor(200, 150, 120), 0.3 * (1 - right));
            img.setPixel(x, y, c.rgb());
        }
    }
    // Photographic grain over everything.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QColor c(img.pixel(x, y));
            const double g = (noise.unit() - 0.5) * 6;
            img.setPixel(x, y, QColor(Clamp(c.red() + g), Clamp(c.green() + g), Clamp(c.blue() + g)).rgb());
        }
    }
    return img;
}

// The piece of the background under a panel, lightened to a pale tone, in a black frame.
QImage Panel(const QImage& back, const QRect& area)
{
    QImage img = back.copy(area).convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, Mix(QColor(img.pixel(x, y)), QColor(255, 255, 255), 0.78).rgb());
    QPainter p(&img);
    p.setPen(Qt::black);
    p.drawRect(0, 0, img.width() - 1, img.height() - 1);
    return img;
}

QImage Plain(int width, int height, const QColor& fill)
{
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(fill);
    QPainter p(&img);
    p.setPen(Qt::black);
    p.drawRect(0, 0, width - 1, height - 1);
    return img;
}

QImage BlueBack()
{
    QImage img(336, 372, QImage::Format_RGB32);
    img.fill(QColor(0x00, 0x00, 0x80));
    QPainter p(&img);
    p.setPen(Qt::white);
    p.drawRect(1, 1, 336 - 3, 372 - 3);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(17);
    font.setBold(true);
    p.setFont(font);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The name sits inside 10..127 across and 10..29 down.
    p.drawText(QRect(12, 10, 115, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Nuvari"));
    return img;
}

QImage TickBox(bool ticked)
{
    QImage img(13, 15, QImage::Format_Mono);
    img.setColor(0, QColor(Qt::white).rgb());
    img.setColor(1, QColor(Qt::black).rgb());
    img.fill(0);
    for (int x = 0; x < 13; ++x) {
        img.setPixel(x, 0, 1);
        img.setPixel(x, 14, 1);
    }
    for (int y = 0; y < 15; ++y) {
        img.setPixel(0, y, 1);
        img.setPixel(12, y, 1);
    }
    if (ticked) {
        // A check mark three pixels thick.
        const int mark[][2] = {{3, 7}, {4, 8}, {5, 9}, {6, 8}, {7, 7}, {8, 6}, {9, 5}};
        for (const auto& m : mark)
            for (int d = 0; d < 3; ++d)
                img.setPixel(m[0], m[1] + d, 1);
    }
    return img;
}

// The program icon: a navy tile with a white globe and a red signal dot.
// Drawn the same way for the bitmaps and described in SVG below.
void PaintIcon(QPainter& p, int size)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x00, 0x00, 0x80));
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    QPen pen(Qt::white, 2.2);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(15, 17), 10, 10);
    p.drawEllipse(QPointF(15, 17), 4.5, 10);
    p.drawLine(QPointF(5, 17), QPointF(25, 17));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0x00, 0x00));
    p.drawEllipse(QPointF(25, 7), 4, 4);
}

const char* kIconSvg = R"(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">
  <rect x="1" y="1" width="30" height="30" rx="6" ry="6" fill="#000080"/>
  <g fill="none" stroke="#ffffff" stroke-width="2.2">
    <circle cx="15" cy="17" r="10"/>
    <ellipse cx="15" cy="17" rx="4.5" ry="10"/>
    <line x1="5" y1="17" x2="25" y2="17"/>
  </g>
  <circle cx="25" cy="7" r="4" fill="#ff0000"/>
</svg>
)";

QImage Icon(int size)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    PaintIcon(p, size);
    return img;
}

bool Save(const QImage& img, const QString& path, const char* format, int quality = -1)
{
    if (img.save(path, format, quality))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

}   // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_artwork <resources folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    out.mkpath(QStringLiteral("images"));
    out.mkpath(QStringLiteral("icons"));
    auto image = [&](const char* name) { return out.filePath(QStringLiteral("images/") + QLatin1String(name)); };

    const QImage back = Landscape(336, 372, 0x4E5641u);
    bool ok = Save(back, image("back.jpg"), "JPEG", 92);
    // Cut the panels from the picture as it will be shown, after JPEG coding.
    const QImage shown(image("back.jpg"));
    ok = ok && Save(Panel(shown, QRect(85, 200, 231, 153)), image("list.png"), "PNG");
    ok = ok && Save(Panel(shown, QRect(85, 168, 131, 23)), image("ip.png"), "PNG");
    ok = ok && Save(BlueBack(), image("back_blue.png"), "PNG");
    ok = ok && Save(Plain(231, 153, QColor(0xAE, 0xDB, 0xFF)), image("list_blue.png"), "PNG");
    ok = ok && Save(Plain(131, 23, QColor(0xAE, 0xDB, 0xFF)), image("ip_blue.png"), "PNG");
    ok = ok && Save(Landscape(420, 557, 0x51A7E2u), image("full.jpg"), "JPEG", 90);
    ok = ok && Save(TickBox(false), image("box.png"), "PNG");
    ok = ok && Save(TickBox(true), image("tick.png"), "PNG");
    ok = ok && Save(Icon(32), image("nuvari.png"), "PNG");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        ok = ok && Save(Icon(size), out.filePath(QStringLiteral("icons/nuvari-%1.png").arg(size)), "PNG");
    QFile svg(out.filePath(QStringLiteral("icons/nuvari.svg")));
    ok = ok && svg.open(QIODevice::WriteOnly | QIODevice::Truncate) && svg.write(kIconSvg) > 0;
    return ok ? 0 : 1;
}
