/*
 * Checks the two time texts: the full date and time for the log, and the short hours and minutes
 * for the list. Both take their separators from the locale passed in, but only the log text
 * follows its 12 or 24 hour clock. The log text also drops the time part altogether at midnight.
 * Each test reads one row of its table and compares one call's result, with fixed times instead of
 * the clock.
 */
#include <QTest>

#include "activity/timestamp.h"

class TestTimestamp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void logDateTime_data();
    void logDateTime();
    void listTime_data();
    void listTime();
};

void TestTimestamp::logDateTime_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("expected");

    const QDate may14(2005, 5, 14), may15(2005, 5, 15);
    // US and German lines as the log has always written them; the year keeps
    // four digits although Qt's short date patterns say "yy".
    QTest::newRow("en_US afternoon") << "en_US" << QDateTime(may14, QTime(15, 7, 9)) << "5/14/2005 3:07:09 PM";
    QTest::newRow("de_DE afternoon") << "de_DE" << QDateTime(may14, QTime(15, 7, 9)) << "14.05.2005 15:07:09";
    QTest::newRow("de_DE midnight") << "de_DE" << QDateTime(may15, QTime(0, 0, 0)) << "15.05.2005";
    QTest::newRow("en_US midnight") << "en_US" << QDateTime(may15, QTime(0, 0, 0)) << "5/15/2005";
    // Midnight is judged by hour, minute and second alone, so 0:00:00.999 still gives just the
    // date.
    QTest::newRow("milliseconds do not count") << "de_DE" << QDateTime(may15, QTime(0, 0, 0, 999)) << "15.05.2005";
    // Hour 0 is written as 12 on the 12-hour clock, and a single second is enough to bring the
    // time part back.
    QTest::newRow("one second past midnight") << "en_US" << QDateTime(may15, QTime(0, 0, 1)) << "5/15/2005 12:00:01 AM";
    QTest::newRow("en_US noon") << "en_US" << QDateTime(may14, QTime(12, 0, 0)) << "5/14/2005 12:00:00 PM";
    QTest::newRow("en_US no leading zero") << "en_US" << QDateTime(may14, QTime(9, 5, 3)) << "5/14/2005 9:05:03 AM";
    QTest::newRow("en_GB leading zero") << "en_GB" << QDateTime(may14, QTime(9, 5, 3)) << "14/05/2005 09:05:03";
    QTest::newRow("it_IT two-digit year") << "it_IT" << QDateTime(may14, QTime(9, 5, 3)) << "14/05/2005 09:05:03";
    QTest::newRow("fi_FI dot separator") << "fi_FI" << QDateTime(may14, QTime(15, 7, 9)) << "14.5.2005 15.07.09";
    // The designator is spelled as UTF-8 bytes, hence fromUtf8. The space after the last escape
    // also ends it; a digit directly behind would be read as part of the hex number.
    QTest::newRow("ko_KR designator first") << "ko_KR" << QDateTime(may14, QTime(15, 7, 9))
                                            << QString::fromUtf8("2005. 5. 14. \xEC\x98\xA4\xED\x9B\x84 3:07:09");
}

void TestTimestamp::logDateTime()
{
    QFETCH(QString, locale);
    QFETCH(QDateTime, when);
    QFETCH(QString, expected);
    // Naming the locale keeps the result independent of the language settings of the machine
    // running the test.
    QCOMPARE(LogDateTimeText(when, QLocale(locale)), expected);
}

void TestTimestamp::listTime_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("expected");

    // Always 24 hours with two digits, whatever the locale's own clock.
    QTest::newRow("en_US afternoon") << "en_US" << QTime(15, 7, 9) << "15:07";
    QTest::newRow("en_US morning") << "en_US" << QTime(9, 5, 0) << "09:05";
    QTest::newRow("midnight") << "de_DE" << QTime(0, 0, 0) << "00:00";
    QTest::newRow("fi_FI separator") << "fi_FI" << QTime(15, 7, 9) << "15.07";
    // Seconds are cut off, not rounded: 23:59:59 stays 23:59 and does not become 00:00.
    QTest::newRow("ko_KR 12-hour locale") << "ko_KR" << QTime(23, 59, 59) << "23:59";
}

void TestTimestamp::listTime()
{
    QFETCH(QString, locale);
    QFETCH(QTime, time);
    QFETCH(QString, expected);
    QCOMPARE(ListTimeText(time, QLocale(locale)), expected);
}

QTEST_APPLESS_MAIN(TestTimestamp)
#include "test_timestamp.moc"
