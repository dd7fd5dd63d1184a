#include "ui/tfrmmain.h"

#include <algorithm>

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include "activity/listpage.h"
#include "engine/reply.h"
#include "ui/access.h"
#include "ui/fonts.h"
#include "ui/strings.h"
#include "ui/widgets.h"

namespace {

// A list line is shown as UTF-8 where it is UTF-8, else byte for byte.
QString ListText(const std::string& line)
{
    const std::u32string shown = ShownCharacters(line);
    return QString::fromUcs4(shown.data(), static_cast<qsizetype>(shown.size()));
}

// Text is placed by the top-left corner of its cell, in black, over the
// picture as it is (nothing is filled behind the glyphs).
void PaintText(QPainter& painter, int x, int y, const QString& text)
{
    painter.drawText(QPoint(x, y + painter.fontMetrics().ascent()), text);
}

// A fresh copy of a blank panel at the screen's pixel ratio: text painted on
// it comes out as sharp as the window's labels. The picture itself keeps its
// pixels, each drawn as a block, as the window's other pictures are.
QPixmap PanelCanvas(const QPixmap& blank, qreal ratio)
{
    if (qFuzzyCompare(blank.devicePixelRatio(), ratio))
        return blank;   // painting detaches it from the holder
    QPixmap canvas(QSizeF(blank.deviceIndependentSize() * ratio).toSize());
    canvas.setDevicePixelRatio(ratio);
    QPainter painter(&canvas);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawPixmap(QRectF(QPointF(0, 0), blank.deviceIndependentSize()), blank, QRectF(blank.rect()));
    return canvas;
}

// Offscreen with no tray the window starts minimised, yet the platform would
// paint it after every check.
bool Seen(const QWidget* window) { return window->isVisible() && !window->isMinimized(); }

}   // namespace

void TfrmMain::DrawList()
{
    if (FMessageList.Count() == 0 || FInTray || FAboutShown)
        return;
    if (!Seen(this)) {
        FMessageList.DrawnPage();   // the index comes back into the list all the same
        imgList->setStale([this] { PaintList(); });
        return;
    }
    PaintList();
}

void TfrmMain::PaintList()
{
    const std::int32_t n = FMessageList.Count();
    if (n == 0)
        return;

    // Only the lines of this page are touched, however long the list is.
    const ListPage page = FMessageList.DrawnPage();

    const QPixmap& blank = CurrentSettings().ShowImages ? imgOrgList->picture() : imgListBlue->picture();
    const qreal ratio = imgList->devicePixelRatioF();
    std::vector<std::string> lines = FMessageList.Lines(page);
    lines.push_back(PageFooter(page, n));
    ListDrawing& last = FListDrawing;
    const bool samePage = last.blankKey == blank.cacheKey() && last.ratio == ratio && last.lines == lines;
    const QFont smallFont = WindowFont(7);
    const QFontMetrics small(smallFont);
    const int width = qRound(blank.deviceIndependentSize().width());
    const int yf = qRound(blank.deviceIndependentSize().height()) - small.height() - 4;

    // The picture as last set, even if out of date: the drawing recorded
    // what it holds.
    if (samePage && !last.footerRow.isNull() && imgList->canvas().cacheKey() == last.drawnKey) {
        // Shaping the lines is most of a drawing's cost; they stand as they were.
        QPixmap panel = imgList->canvas();
        {
            QPainter painter(&panel);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawPixmap(QPointF(0, last.footerTop / ratio), last.footerRow);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.setPen(Qt::black);
            painter.setBackgroundMode(Qt::TransparentMode);
            painter.setFont(smallFont);
            if (FMessageList.SkipCount() > 0)
                PaintText(painter, 8, yf, ToQ(SkipText(FMessageList.SkipCount())));
        }
        imgList->setPicture(panel);
        last.drawnKey = imgList->canvas().cacheKey();
        return;
    }

    QPixmap panel = PanelCanvas(blank, ratio);
    {
        QPainter painter(&panel);
        painter.setPen(Qt::black);
        painter.setBackgroundMode(Qt::TransparentMode);

        painter.setFont(WindowFont(8));
        const QFontMetrics rows = painter.fontMetrics();
        int y = 4;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            if (i > 0)
                y += rows.height();
            PaintText(painter, 8, y, ListText(lines[i]));
        }

        painter.setFont(smallFont);
        const QString footer = ToQ(lines.back());
        const int w = small.horizontalAdvance(footer);
        const int xf = width / 2 - w + w / 2 + 7;
        PaintText(painter, xf, yf, footer);
        // The skip text's glyphs stay below the top of its row; three rows
        // spare. Kept in the panel's own pixels.
        last.footerRow = QPixmap();
        last.footerTop = static_cast<int>(std::max(0, yf - 3) * ratio);
        if (samePage)
            last.footerRow = panel.copy(0, last.footerTop, panel.width(), panel.height() - last.footerTop);
        if (FMessageList.SkipCount() > 0)
            PaintText(painter, 8, yf, ToQ(SkipText(FMessageList.SkipCount())));
    }
    imgList->setPicture(panel);
    last.blankKey = blank.cacheKey();
    last.ratio = ratio;
    last.drawnKey = imgList->canvas().cacheKey();
    last.lines = std::move(lines);
}

void TfrmMain::DrawIP()
{
    if (FInTray || FAboutShown)
        return;
    AnnounceName(imgIP);
    if (!Seen(this)) {
        imgIP->setStale([this] { PaintIP(); });
        return;
    }
    PaintIP();
}

void TfrmMain::PaintIP()
{
    QPixmap panel = PanelCanvas(CurrentSettings().ShowImages ? imgOrgIP->picture() : imgIPBlue->picture(),
                                imgIP->devicePixelRatioF());
    if (!FUpdater->SharedIP().empty()) {
        QPainter painter(&panel);
        painter.setPen(Qt::black);
        painter.setBackgroundMode(Qt::TransparentMode);
        painter.setFont(WindowFont(10));
        PaintText(painter, 8, 3, ToQ(FUpdater->SharedIP()));
    }
    imgIP->setPicture(panel);
}

void TfrmMain::imgIPClick()
{
    if (FUpdater->SharedIP().empty())
        return;
    QGuiApplication::clipboard()->setText(ToQ(FUpdater->SharedIP()));
    AddMessage("copied " + FUpdater->SharedIP());
}

QString TfrmMain::ShownLines() const
{
    if (FMessageList.Count() == 0 || FAboutShown)
        return {};
    QStringList shown;
    for (const std::string& line : FMessageList.Lines(PageOf(FMessageList.ListTop(), FMessageList.Count())))
        shown << ListText(line);
    return shown.join(QLatin1Char('\n'));
}

void TfrmMain::mniCopyIPClick() { QGuiApplication::clipboard()->setText(ToQ(FUpdater->SharedIP())); }
void TfrmMain::mniCopyIP6Click() { QGuiApplication::clipboard()->setText(ToQ(CurrentSettings().LastIP6)); }
