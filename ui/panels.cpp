#include "ui/main.h"
#include "ui/fonts.h"
#include "ui/strings.h"
#include "ui/widgets.h"

#include <algorithm>

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

namespace {

// Text is placed by the top-left corner of its cell, in black, over the
// picture as it is (nothing is filled behind the glyphs).
void PaintText(QPainter& painter, int x, int y, const QString& text)
{
    painter.drawText(QPoint(x, y + painter.fontMetrics().ascent()), text);
}

} // namespace

void TfrmMain::DrawList()
{
    const auto n = static_cast<std::int64_t>(FMessages.size());
    if (n == 0 || FInTray || FAboutShown)
        return;

    // Bring the page index back into the list. A page step past the end
    // returns to the page it came from; one before the start lands on line 0.
    std::int64_t top = FListTop;
    if (top > n - 1)
        top -= ((top - (n - 1)) + 9) / 10 * 10;   // the same as subtracting 10 while past the end
    if (top < 0)
        top = 0;
    FListTop = static_cast<std::int32_t>(top);

    const std::int64_t first = top;
    const std::int64_t last = std::min(first + 9, n - 1);

    // A fresh copy of the skin's blank panel; painting detaches it from the holder.
    QPixmap page = FShowImages ? imgOrgList->picture() : imgListBlue->picture();
    {
        QPainter painter(&page);
        painter.setPen(Qt::black);
        painter.setBackgroundMode(Qt::TransparentMode);

        painter.setFont(WindowFont(8));
        const QFontMetrics rows = painter.fontMetrics();
        int y = 4;
        for (std::int64_t i = first; i <= last; ++i) {
            if (i > first)
                y += rows.height();
            PaintText(painter, 8, y, ToQ(FMessages[static_cast<std::size_t>(i)]));
        }

        painter.setFont(WindowFont(7));
        const QFontMetrics small = painter.fontMetrics();
        const QString footer = QStringLiteral("%1..%2 of %3").arg(first + 1).arg(last + 1).arg(n);
        const int w = small.horizontalAdvance(footer);
        const int yf = page.height() - small.height() - 4;
        const int xf = page.width() / 2 - w + w / 2 + 7;
        PaintText(painter, xf, yf, footer);
        if (FSkipCount > 0)
            PaintText(painter, 8, yf, QStringLiteral("skip:%1").arg(FSkipCount));
    }
    imgList->setPicture(page);
}

void TfrmMain::DrawIP()
{
    if (FInTray || FAboutShown)
        return;
    QPixmap panel = FShowImages ? imgOrgIP->picture() : imgIPBlue->picture();
    if (!FLastIP.empty()) {
        QPainter painter(&panel);
        painter.setPen(Qt::black);
        painter.setBackgroundMode(Qt::TransparentMode);
        painter.setFont(WindowFont(10));
        PaintText(painter, 8, 3, ToQ(FLastIP));
    }
    imgIP->setPicture(panel);
}

void TfrmMain::imgIPClick()
{
    if (FLastIP.empty())
        return;
    QGuiApplication::clipboard()->setText(ToQ(FLastIP));
    AddMessage("copied " + FLastIP);
}

void TfrmMain::mniCopyIPClick()
{
    QGuiApplication::clipboard()->setText(ToQ(FLastIP));
}
