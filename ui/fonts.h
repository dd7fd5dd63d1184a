#pragma once

// The window's typeface: Verdana where installed, else DejaVu Sans, whose
// metrics are close to it. Sizes are given in points at 96 dots per inch, the
// resolution the layout was drawn at, and set in pixels so that captions and
// panel text keep their places on screens of any resolution.

#include <QFont>
#include <QFontDatabase>
#include <QString>

inline QString WindowFace()
{
    static const QString face = QFontDatabase::families().contains(QStringLiteral("Verdana"))
        ? QStringLiteral("Verdana")
        : QStringLiteral("DejaVu Sans");
    return face;
}

// 7 pt: 9 px, 8 pt: 11, 9 pt: 12, 10 pt: 13, 14 pt: 19.
inline int CharHeight(int points) { return (points * 96 + 36) / 72; }

inline QFont WindowFont(int points, bool bold = false)
{
    QFont f(WindowFace());
    f.setPixelSize(CharHeight(points));
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}
