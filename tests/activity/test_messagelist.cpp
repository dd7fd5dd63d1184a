/*
 * Checks the message list's paging position, the lines of a drawn page and the skip counter.
 * Adding a line sets the top to the count minus 10, and paging moves it by 10 either way without
 * limits. Only drawing brings it back into range, and the corrected value is stored, so the order
 * of paging and drawing decides where later paging starts. The paging rows replay such orders as
 * short scripts through Run.
 */
#include <QTest>

#include "activity/messagelist.h"

// Runs a script of commands on a list: 'a' adds a line, 'u' and 'd' page up
// and down, 'p' draws the page.
static void Run(MessageList& list, const QString& script)
{
    for (const QChar c : script) {
        switch (c.toLatin1()) {
        case 'a':
            list.Add("line " + std::to_string(list.Count()));
            break;
        case 'u':
            list.ScrollUp();
            break;
        case 'd':
            list.ScrollDown();
            break;
        case 'p':
            // The returned page is dropped; the call is made for its effect on the stored top.
            list.DrawnPage();
            break;
        default:
            // QFAIL returns from Run only, so the calling test goes on, but it is already recorded
            // as failed.
            QFAIL("unknown command");
        }
    }
}

class TestMessageList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void paging_data();
    void paging();
    void pageLines();
    void skips();
    void clear();
};

void TestMessageList::paging_data()
{
    QTest::addColumn<int>("lines");   // added before the script
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("top");   // FListTop after the script

    QTest::newRow("first line: before the start") << 0 << "a" << -9;
    QTest::newRow("first line drawn") << 0 << "ap" << 0;
    QTest::newRow("25 lines: the last page") << 25 << "" << 15;
    QTest::newRow("up is not held at the start") << 25 << "uu" << -5;
    QTest::newRow("up past the start, drawn") << 25 << "uup" << 0;
    QTest::newRow("down is not held at the end") << 25 << "dd" << 35;
    QTest::newRow("down past the end, drawn") << 25 << "ddp" << 15;
    QTest::newRow("each drawing brings it back") << 25 << "dpdp" << 15;
    // The top goes 15, 5, -5, is drawn at 0, then goes to 10 and 20. Without the drawing it would
    // end at 15.
    QTest::newRow("up and down again") << 25 << "uupdd" << 20;
    // A new line always shows the last page, wherever paging had gone.
    QTest::newRow("a line after paging up") << 25 << "uuuupa" << 16;
    QTest::newRow("a line after paging down") << 25 << "dddda" << 16;
    QTest::newRow("paged with nothing drawn, then a line") << 3 << "uuuuuua" << -6;
    // With no lines the drawing changes nothing, so the two page downs leave 20 in place.
    QTest::newRow("paging an empty list") << 0 << "ddp" << 20;
}

void TestMessageList::paging()
{
    QFETCH(int, lines);
    QFETCH(QString, script);
    QFETCH(int, top);

    MessageList list;
    for (int i = 0; i < lines; ++i)
        list.Add("line " + std::to_string(i));
    Run(list, script);
    QCOMPARE(list.ListTop(), top);
}

void TestMessageList::pageLines()
{
    MessageList list;
    QVERIFY(list.Lines(list.DrawnPage()).empty());
    for (int i = 0; i < 25; ++i)
        list.Add("line " + std::to_string(i));
    // Moves the top from 15 to 25, past the last index 24, so the drawing has to step back to 15
    // before the lines are fetched.
    list.ScrollDown();
    const std::vector<std::string> lines = list.Lines(list.DrawnPage());
    QCOMPARE(lines.size(), std::size_t{10});
    QCOMPARE(lines.front(), std::string("line 15"));
    QCOMPARE(lines.back(), std::string("line 24"));
}

// The skip count belongs to checking, not to the lines: new lines and paging
// leave it alone.
void TestMessageList::skips()
{
    MessageList list;
    list.CountSkip();
    list.CountSkip();
    list.Add("stop");
    list.ScrollUp();
    list.DrawnPage();
    QCOMPARE(list.SkipCount(), 2);
    list.ResetSkips();
    QCOMPARE(list.SkipCount(), 0);
    QCOMPARE(list.Count(), 1);
}

void TestMessageList::clear()
{
    MessageList list;
    // 12 lines leave the top at 2, so the check for 0 below proves that Clear resets it.
    for (int i = 0; i < 12; ++i)
        list.Add("line");
    list.CountSkip();
    list.Clear();
    QCOMPARE(list.Count(), 0);
    QCOMPARE(list.ListTop(), 0);
    QCOMPARE(list.SkipCount(), 0);
}

QTEST_APPLESS_MAIN(TestMessageList)
#include "test_messagelist.moc"
