// The message list and the activity log on the real window.

#include <QTest>

#include <sys/stat.h>

#include "support/window_fixture.h"
#include "support/window_probe.h"
#include "ui/widgets.h"

// Follows a logged message to its two destinations: the list in memory, which holds it behind an
// hour and minute prefix, and activity.log, which gains a line with the locale's date and time
// when logging is on. A test prepares settings, locale or files in the fixture first, then creates
// the window, acts through Probe or mouse clicks and compares exact strings and bytes. The
// fixture's clock stands at 5/14/2005 3:07:09 PM unless a test sets it, hence the recurring 15:07.
// Failing writes, paging and the drawn picture are covered on the same window.
class TestMessages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void logFileBytes_data();
    void logFileBytes();
    void appendsBelowEarlierLines();
    void logOffTouchesNoFile();
    void messageIsNeverAPattern();
    void readOnlyLog_data();
    void readOnlyLog();
    void listTopAndPaging();
    void keepsEveryMessage();
    void utf8Drawn();
};

void TestMessages::logFileBytes_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QByteArray>("fileBytes");
    QTest::addColumn<QString>("listLine");

    const QDate may14(2005, 5, 14), may15(2005, 5, 15);
    QTest::newRow("en_US") << "en_US" << QDateTime(may14, QTime(15, 7, 9))
                           << QByteArray("5/14/2005 3:07:09 PM stop\r\n") << "15:07: stop";
    QTest::newRow("de_DE") << "de_DE" << QDateTime(may14, QTime(15, 7, 9)) << QByteArray("14.05.2005 15:07:09 stop\r\n")
                           << "15:07: stop";
    // At exactly midnight the file line carries the date alone, with no time, while the list still
    // shows 00:00.
    QTest::newRow("de_DE midnight") << "de_DE" << QDateTime(may15, QTime(0, 0, 0)) << QByteArray("15.05.2005 stop\r\n")
                                    << "00:00: stop";
    QTest::newRow("en_US midnight") << "en_US" << QDateTime(may15, QTime(0, 0, 0)) << QByteArray("5/15/2005 stop\r\n")
                                    << "00:00: stop";
}

void TestMessages::logFileBytes()
{
    QFETCH(QString, locale);
    QFETCH(QDateTime, when);
    QFETCH(QByteArray, fileBytes);
    QFETCH(QString, listLine);

    WindowFixture f;
    f.env.locale = QLocale(locale);
    f.clock = when;
    f.writeSettings(WindowFixture::loggingSettings());
    TfrmMain& w = f.create();
    // Counted after creation because starting the window may already list messages; only the
    // growth by one belongs to the call below.
    const auto before = Probe(w).FMessages().size();

    Probe(w).Log("stop");

    QCOMPARE(f.readFile(QStringLiteral("activity.log")), fileBytes);
    QCOMPARE(Probe(w).FMessages().size(), before + 1);
    QCOMPARE(QString::fromStdString(Probe(w).FMessages().back()), listLine);
}

void TestMessages::appendsBelowEarlierLines()
{
    WindowFixture f;
    f.writeFile(QStringLiteral("activity.log"), "earlier line\r\n");
    f.writeSettings(WindowFixture::loggingSettings());
    TfrmMain& w = f.create();

    Probe(w).Log("start (host.example.org)");
    // Two minutes on, 3:07:09 becomes 3:09:09, so each line must take the time of its own call.
    f.clock = f.clock.addSecs(120);
    Probe(w).Log("couldn't get ip");

    // Comparing the whole file also shows that creating the window adds no line of its own and
    // that old content is never truncated.
    QCOMPARE(f.readFile(QStringLiteral("activity.log")),
             QByteArray("earlier line\r\n"
                        "5/14/2005 3:07:09 PM start (host.example.org)\r\n"
                        "5/14/2005 3:09:09 PM couldn't get ip\r\n"));
}

// No settings are written here, so logging stays at its default, off. The message must still reach
// the list.
void TestMessages::logOffTouchesNoFile()
{
    WindowFixture f;
    TfrmMain& w = f.create();
    QVERIFY(!Probe(w).FUseLog());

    Probe(w).Log("stop");

    QVERIFY(!QFile::exists(f.path(QStringLiteral("activity.log"))));
    QCOMPARE(Probe(w).FMessages().back(), std::string("15:07: stop"));
}

void TestMessages::messageIsNeverAPattern()
{
    WindowFixture f;
    f.writeSettings(WindowFixture::loggingSettings());
    TfrmMain& w = f.create();

    // Conversions that would read or write through absent arguments, and a lone percent sign at
    // the end, must come out unchanged in both places.
    Probe(w).Log("bad ip: %s %d %n 100%");

    QCOMPARE(f.readFile(QStringLiteral("activity.log")), QByteArray("5/14/2005 3:07:09 PM bad ip: %s %d %n 100%\r\n"));
    QCOMPARE(Probe(w).FMessages().back(), std::string("15:07: bad ip: %s %d %n 100%"));
}

void TestMessages::readOnlyLog_data()
{
    QTest::addColumn<bool>("folderReadOnly");
    QTest::newRow("read-only file") << false;
    QTest::newRow("read-only folder") << true;
}

// Starting from the window: the log line fails and the error box shows it,
// but the start happens in full and its message is listed.
void TestMessages::readOnlyLog()
{
    QFETCH(bool, folderReadOnly);

    WindowFixture f;
    const QString log = f.path(QStringLiteral("activity.log"));
    const QString folder = QFileInfo(log).absolutePath();
    // Two ways to make the write fail: an existing file without write permission, or a folder in
    // which no new file can be created. Both rely on the tests running as an ordinary user, as
    // root is not held back by these mode bits.
    if (!folderReadOnly) {
        f.writeFile(QStringLiteral("activity.log"), "kept\r\n");
        QCOMPARE(::chmod(QFile::encodeName(log).constData(), 0444), 0);
    }
    Settings s = WindowFixture::completeSettings();
    s.UseLog = true;
    f.writeSettings(s);
    TfrmMain& w = f.create();
    const auto before = Probe(w).FMessages();
    if (folderReadOnly)
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);

    QTest::mouseClick(w.findChild<TLabel*>(QStringLiteral("lblStatus")), Qt::LeftButton);

    // Writable again before the first check, because a failing QCOMPARE returns at once and would
    // leave the folder locked.
    if (folderReadOnly)
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    QCOMPARE(f.errors.size(), 1);
    QVERIFY2(f.errors.front().contains(QStringLiteral("activity.log")), qPrintable(f.errors.front()));
    QCOMPARE(Probe(w).FMessages().size(), before.size() + 1);
    QCOMPARE(Probe(w).FMessages().back(), std::string("15:07: start (host.example.org)"));
    QVERIFY(Probe(w).FRunning());
    QVERIFY(TimerOf(w)->isActive());
    QCOMPARE(Label(w, "lblStatus")->caption(), QStringLiteral("&Stop"));
    QCOMPARE(f.readFile(QStringLiteral("activity.log")), QByteArray(folderReadOnly ? "" : "kept\r\n"));
    if (folderReadOnly)
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    // Stopping logs a line too, so a second error is expected, and the stop must go through in
    // spite of it.
    QTest::mouseClick(w.findChild<TLabel*>(QStringLiteral("lblStatus")), Qt::LeftButton);
    if (folderReadOnly)
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    QCOMPARE(f.errors.size(), 2);
    QVERIFY(!Probe(w).FRunning());

    // With the log switched off the same message is listed normally.
    s.UseLog = false;
    EnterOptions(w, s);
    Probe(w).Log("stop");
    QCOMPARE(Probe(w).FMessages().back(), std::string("15:07: stop"));
}

// What the commands themselves do to FListTop; with the about view showing the
// list panel is not drawn, so nothing brings it back meanwhile.
void TestMessages::listTopAndPaging()
{
    WindowFixture f;
    TfrmMain& w = f.create();
    Click(Label(w, "lblAbout"));
    Probe(w).FMessageList().Clear();

    // The top is the message count less ten, which keeps the newest message on the last of ten
    // rows: 1 gives -9, 10 gives 0, 11 gives 1.
    Probe(w).AddMessage("first");
    QCOMPARE(Probe(w).FListTop(), -9);
    for (int i = 2; i <= 10; ++i)
        Probe(w).AddMessage("more");
    QCOMPARE(Probe(w).FListTop(), 0);
    Probe(w).AddMessage("eleventh");
    QCOMPARE(Probe(w).FListTop(), 1);

    // A page is ten rows and the commands apply no limit: 1 goes to -9, then -19, and five pages
    // down reach 31 although only eleven messages exist.
    QTest::mouseClick(w.findChild<TLabel*>(QStringLiteral("lblUp")), Qt::LeftButton);
    QCOMPARE(Probe(w).FListTop(), -9);
    QTest::mouseClick(w.findChild<TLabel*>(QStringLiteral("lblUp")), Qt::LeftButton);
    QCOMPARE(Probe(w).FListTop(), -19);
    for (int i = 0; i < 5; ++i)
        QTest::mouseClick(w.findChild<TLabel*>(QStringLiteral("lblDown")), Qt::LeftButton);
    QCOMPARE(Probe(w).FListTop(), 31);
    QVERIFY(f.errors.isEmpty());
}

void TestMessages::keepsEveryMessage()
{
    WindowFixture f;
    TfrmMain& w = f.create();
    Probe(w).FMessageList().Clear();
    for (int i = 0; i < 1000; ++i)
        Probe(w).AddMessage("message " + std::to_string(i));
    QCOMPARE(Probe(w).FMessages().size(), std::size_t{1000});
    QCOMPARE(Probe(w).FMessages().front(), std::string("15:07: message 0"));
    QCOMPARE(Probe(w).FMessages().back(), std::string("15:07: message 999"));
}

// A message in UTF-8 is drawn as its characters: "good café" looks as the
// same words held one byte per character, as the list drew them before.
void TestMessages::utf8Drawn()
{
    // Each call uses a fresh window, so the pictures differ by the message alone. A null image
    // means the stored text was altered, which the isNull check reports for the first message.
    const auto drawn = [](const QByteArray& message) {
        WindowFixture f;
        TfrmMain& w = f.openComplete();
        Probe(w).Log(message.toStdString());
        // Held as sent: only the drawing reads it.
        return Probe(w).FMessages().back() == "15:07: " + message.toStdString() ? Shown(Image(w, "imgList")) : QImage();
    };
    const QImage utf8 = drawn("good caf\xc3\xa9");
    QVERIFY(!utf8.isNull());
    // The single byte E9 is not valid UTF-8, yet it must be drawn as the same letter as the pair
    // C3 A9.
    QCOMPARE(utf8, drawn("good caf\xe9"));
    QVERIFY(utf8 != drawn("good caf\xc3\xa8"));   // the picture shows the letters
    // These four bytes are the UTF-8 form of the two characters that C3 A9 would give if read one
    // byte at a time, so a match here would mean the first message was drawn that way.
    QVERIFY(utf8 != drawn("good caf\xc3\x83\xc2\xa9"));
}

QTEST_MAIN(TestMessages)
#include "test_messages.moc"
