#include "ui/main.h"
#include "ui/fonts.h"
#include "ui/listpage.h"
#include "ui/strings.h"
#include "ui/widgets.h"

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
    const auto n = static_cast<std::int32_t>(FMessages.size());
    if (n == 0 || FInTray || FAboutShown)
        return;

    // Only the lines of this page are touched, however long the list is.
    const ListPage page = PageOf(FListTop, n);
    FListTop = page.top;

    // A fresh copy of the skin's blank panel; painting detaches it from the holder.
    QPixmap panel = FShowImages ? imgOrgList->picture() : imgListBlue->picture();
    {
        QPainter painter(&panel);
        painter.setPen(Qt::black);
        painter.setBackgroundMode(Qt::TransparentMode);

        painter.setFont(WindowFont(8));
        const QFontMetrics rows = painter.fontMetrics();
        int y = 4;
        for (std::int32_t i = page.first; i <= page.last; ++i) {
            if (i > page.first)
                y += rows.height();
            PaintText(painter, 8, y, ToQ(FMessages[static_cast<std::size_t>(i)]));
        }

        painter.setFont(WindowFont(7));
        const QFontMetrics small = painter.fontMetrics();
        const QString footer = ToQ(PageFooter(page, n));
        const int w = small.horizontalAdvance(footer);
        const int yf = panel.height() - small.height() - 4;
        const int xf = panel.width() / 2 - w + w / 2 + 7;
        PaintText(painter, xf, yf, footer);
        if (FSkipCount > 0)
            PaintText(painter, 8, yf, ToQ(SkipText(FSkipCount)));
    }
    imgList->setPicture(panel);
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
