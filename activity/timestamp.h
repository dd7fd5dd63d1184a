#pragma once

// Time stamps of the message list and the activity log, formed from a locale's
// regional settings. Pure functions: no clock, no widgets.

#include <QDateTime>
#include <QLocale>
#include <QString>

// How a locale writes the time of day, read from its short time format.
struct TimeLayout {
    QString separator;          // between hours, minutes and seconds
    bool leadingZero = false;   // hours always with two digits
    bool twelveHour = false;    // 12, 1..11 with an AM/PM designator
    bool designatorFirst = false;
    QString am, pm;
};

TimeLayout RegionalTimeLayout(const QLocale& locale);

// The locale's short date pattern, with a two-digit year widened to four.
QString RegionalShortDatePattern(const QLocale& locale);

// "HH:mm" with the regional time separator: the time of a list line.
QString ListTimeText(const QTime& time, const QLocale& locale);

// The regional short date, then (unless the time is exactly 00:00:00) a blank
// and the long time: the date-time text of an activity log line.
QString LogDateTimeText(const QDateTime& when, const QLocale& locale);
