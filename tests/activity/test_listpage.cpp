/*
 * Checks how a list position becomes a drawn page of at most 10 lines and a one-based "first..last
 * of count" footer. PageOf takes the position as paging left it, in range or not, and PageFooter
 * works from the page it returns. The table pins named cases and near-limit int values, while
 * ListTopInside is compared with a plain loop over a grid of small inputs.
 */
#include <QTest>

#include "activity/listpage.h"

class TestListPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void page_data();
    void page();
    void matchesStepByStep();
    void emptyList();
    void skipText();
};

void TestListPage::page_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("top");      // FListTop as the last command left it
    QTest::addColumn<int>("newTop");   // after the drawing brought it back
    QTest::addColumn<QString>("footer");

    QTest::newRow("1 line, first message") << 1 << -9 << 0 << "1..1 of 1";
    QTest::newRow("10 lines") << 10 << 0 << 0 << "1..10 of 10";
    QTest::newRow("11 lines") << 11 << 1 << 1 << "2..11 of 11";
    // 25 lines: new message, up, up, down, down, down.
    QTest::newRow("25 after a message") << 25 << 15 << 15 << "16..25 of 25";
    QTest::newRow("25 page up") << 25 << 5 << 5 << "6..15 of 25";
    QTest::newRow("25 page up before the start") << 25 << -5 << 0 << "1..10 of 25";
    QTest::newRow("25 page down") << 25 << 10 << 10 << "11..20 of 25";
    QTest::newRow("25 page down to the end") << 25 << 20 << 20 << "21..25 of 25";
    // 30 is past the last index, 24, so one step of 10 back gives 20 and the page holds the 5
    // lines left.
    QTest::newRow("25 page down past the end") << 25 << 30 << 20 << "21..25 of 25";
    QTest::newRow("-10 on the first page") << 25 << -10 << 0 << "1..10 of 25";
    // Paging while the about view showed, nothing drawn meanwhile.
    QTest::newRow("5 lines, three page downs") << 5 << 30 << 0 << "1..5 of 5";
    // The fifth line puts the top at 5 - 10 = -5 and the page down moves it to 5. That is past
    // index 4, so it steps back to -5 and is raised to 0.
    QTest::newRow("4 lines, a message and a page down") << 5 << 5 << 0 << "1..5 of 5";
    QTest::newRow("far past the end") << 25 << 1000005 << 15 << "16..25 of 25";
    QTest::newRow("far before the start") << 25 << -2147483647 << 0 << "1..10 of 25";
    QTest::newRow("largest start") << 1000 << 2147483647 << 997 << "998..1000 of 1000";
}

void TestListPage::page()
{
    QFETCH(int, count);
    QFETCH(int, top);
    QFETCH(int, newTop);
    QFETCH(QString, footer);

    const ListPage p = PageOf(top, count);
    QCOMPARE(p.top, newTop);
    QCOMPARE(QString::fromStdString(PageFooter(p, count)), footer);
}

// The closed form must land where "while top > n - 1: top -= 10" lands.
void TestListPage::matchesStepByStep()
{
    // Counts start at 1 because an empty list has its own rule, checked in emptyList.
    for (int count = 1; count <= 31; ++count)
        for (int top = -40; top <= 200; ++top) {
            int expected = top;
            while (expected > count - 1)
                expected -= 10;
            // A step can jump below zero: count 5 with top 7 gives -3, which must end as 0.
            if (expected < 0)
                expected = 0;
            if (ListTopInside(top, count) != expected)
                QFAIL(qPrintable(QStringLiteral("count %1 top %2").arg(count).arg(top)));
        }
}

void TestListPage::emptyList()
{
    const ListPage p = PageOf(-9, 0);
    QCOMPARE(p.top, -9);   // nothing is drawn, so nothing moves
    // First beyond last marks a page without lines.
    QVERIFY(p.last < p.first);
}

void TestListPage::skipText()
{
    QCOMPARE(SkipText(0), std::string());
    QCOMPARE(SkipText(3), std::string("skip:3"));
}

QTEST_APPLESS_MAIN(TestListPage)
#include "test_listpage.moc"
