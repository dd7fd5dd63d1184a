#include "activity/timestamp.h"

#include <vector>

namespace {

// One piece of a Qt date/time format: a run of one pattern letter, or literal
// text with its quotes removed.
struct FormatPiece {
    bool field = false;
    QChar letter;
    qsizetype length = 0;
    QString literal;
};

std::vector<FormatPiece> SplitFormat(const QString& format)
{
    std::vector<FormatPiece> pieces;
    auto literal = [&pieces](QChar c) {
        if (pieces.empty() || pieces.back().field)
            pieces.push_back(FormatPiece{});
        pieces.back().literal += c;
    };
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            if (i + 1 < format.size() && format.at(i + 1) == QLatin1Char('\'')) {
                literal(c);   // '' stands for one quote, inside quotes or out
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (!quoted
                   && ((c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                       || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))) {
            if (!pieces.empty() && pieces.back().field && pieces.back().letter == c)
                ++pieces.back().length;
            else
                pieces.push_back(FormatPiece{true, c, 1, {}});
        } else {
            literal(c);
        }
    }
    return pieces;
}

bool IsHour(const FormatPiece& p) { return p.field && (p.letter == QLatin1Char('h') || p.letter == QLatin1Char('H')); }

bool IsDesignator(const FormatPiece& p)
{
    return p.field && (p.letter == QLatin1Char('a') || p.letter == QLatin1Char('A'));
}

QString TwoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

}   // namespace

TimeLayout RegionalTimeLayout(const QLocale& locale)
{
    TimeLayout layout;
    layout.am = locale.amText();
    layout.pm = locale.pmText();

    const std::vector<FormatPiece> pieces = SplitFormat(locale.timeFormat(QLocale::ShortFormat));
    qsizetype hour = -1, designator = -1;
    for (qsizetype i = 0; i < static_cast<qsizetype>(pieces.size()); ++i) {
        if (hour < 0 && IsHour(pieces[i]))
            hour = i;
        if (designator < 0 && IsDesignator(pieces[i]))
            designator = i;
    }
    if (hour >= 0) {
        layout.leadingZero = pieces[hour].length >= 2;
        // The separator is whatever stands between the hour and the minutes.
        const qsizetype next = hour + 1;
        if (next + 1 < static_cast<qsizetype>(pieces.size()) && !pieces[next].field && pieces[next + 1].field
            && pieces[next + 1].letter == QLatin1Char('m'))
            layout.separator = pieces[next].literal;
    }
    if (layout.separator.isEmpty())
        layout.separator = QStringLiteral(":");
    layout.twelveHour = designator >= 0;
    layout.designatorFirst = designator >= 0 && hour >= 0 && designator < hour;
    return layout;
}

QString RegionalShortDatePattern(const QLocale& locale)
{
    // Qt's short dates often carry a two-digit year ("M/d/yy"); the log has
    // always shown four digits ("5/14/2005"), so a lone "yy" becomes "yyyy".
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            out += c;
            ++i;
            continue;
        }
        if (!quoted && c == QLatin1Char('y')) {
            qsizetype run = 0;
            while (i + run < format.size() && format.at(i + run) == QLatin1Char('y'))
                ++run;
            out += QString(run == 2 ? 4 : run, QLatin1Char('y'));
            i += run;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

QString ListTimeText(const QTime& time, const QLocale& locale)
{
    return TwoDigits(time.hour()) + RegionalTimeLayout(locale).separator + TwoDigits(time.minute());
}

QString LogDateTimeText(const QDateTime& when, const QLocale& locale)
{
    QString text = locale.toString(when.date(), RegionalShortDatePattern(locale));
    const QTime time = when.time();
    if (time.hour() == 0 && time.minute() == 0 && time.second() == 0)
        return text;   // milliseconds do not count

    const TimeLayout layout = RegionalTimeLayout(locale);
    int hour = time.hour();
    QString designator;
    if (layout.twelveHour) {
        designator = hour < 12 ? layout.am : layout.pm;
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }
    QString clock = layout.leadingZero ? TwoDigits(hour) : QString::number(hour);
    clock += layout.separator + TwoDigits(time.minute()) + layout.separator + TwoDigits(time.second());
    if (layout.twelveHour)
        clock = layout.designatorFirst ? designator + QLatin1Char(' ') + clock : clock + QLatin1Char(' ') + designator;
    return text + QLatin1Char(' ') + clock;
}
