// The real window: start paths, exit, the two panels, the clipboard and the skins.

#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <sys/stat.h>

#include "activity/listpage.h"
#include "settings/password.h"
#include "support/silent_server.h"
#include "support/window_fixture.h"
#include "support/window_probe.h"
#include "ui/fonts.h"
#include "ui/widgets.h"

namespace {

// Serves twice: as the default password of a test file, and as the plain text that must not turn
// up in a saved one.
const char* const kPassword = "s3cret pass";

// The defaults lack only the web address, and a file without it starts in the options view (see
// startPaths_data). A test that wants the main view therefore has to set webip before it writes
// the file.
struct Ini {
    std::string address = "host.example.org", username = "jo", password = kPassword, webip, lastip;
    bool autostart = false, background = true, uselog = false;

    // The passphrase must be the one the window will use, f.env.passphrase, or the password cannot
    // be read back. An empty password is written as an empty value instead of being encoded, which
    // gives the "password missing" start.
    QByteArray bytes(const std::string& passphrase) const
    {
        std::string s = "[main]\r\n";
        s += "uselog=" + std::string(uselog ? "1" : "0") + "\r\n";
        s += "autostart=" + std::string(autostart ? "1" : "0") + "\r\n";
        s += "background=" + std::string(background ? "1" : "0") + "\r\n";
        s += "lastip=" + lastip + "\r\n";
        s += "address=" + address + "\r\n";
        s += "username=" + username + "\r\n";
        s += "webip=" + webip + "\r\n";
        s += "password=" + (password.empty() ? std::string() : EncodePassword(password, passphrase)) + "\r\n";
        return QByteArray::fromStdString(s);
    }
};

// Key names of an INI file in file order.
QStringList Keys(const QByteArray& file)
{
    // Splitting at the line feed leaves the carriage return at the end of the value, where it does
    // not touch the key. A line without "=" gives -1 and one that starts with it gives 0; both are
    // skipped, and so is the section header.
    QStringList keys;
    for (const QByteArray& line : file.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            keys << QString::fromLatin1(line.left(eq).trimmed());
    }
    return keys;
}

// Looks for the key together with its "=", so a longer key with the same beginning does not match.
// The first match wins and sections are not looked at. A missing key gives a marker text, which
// keeps it apart from a key with an empty value.
QString Value(const QByteArray& file, const char* key)
{
    for (const QByteArray& line : file.split('\n')) {
        const QByteArray t = line.trimmed();
        if (t.startsWith(QByteArray(key) + '='))
            return QString::fromLatin1(t.mid(int(qstrlen(key)) + 1));
    }
    return QStringLiteral("<none>");
}

// How many pixels of `area` differ between a painted panel and its blank picture.
int Ink(const QPixmap& painted, const QPixmap& blank, const QRect& area)
{
    // Both pictures are brought to one pixel format, so differences of format alone do not count
    // as ink. The area is clipped to the painted picture only: the blank one must be at least as
    // large. QRect::bottom() and right() are the last pixels inside, hence the <= in the loops.
    const QImage a = painted.toImage().convertToFormat(QImage::Format_RGB32);
    const QImage b = blank.toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    const QRect r = area.intersected(a.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// Pixels of `area` that differ from the others of their 2 x 2 block: none
// where a picture was blown up to twice its size.
int BlockBreaks(const QImage& image, const QRect& area)
{
    // Each 2 x 2 block adds 0 to 3, one for each pixel unlike its top left one. The area must
    // begin on even coordinates, or the blocks lie across the enlarged pixels, and it must lie
    // inside the image, as nothing is clipped. An odd last row or column is left out.
    const QImage a = image.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = area.top(); y + 1 <= area.bottom(); y += 2)
        for (int x = area.left(); x + 1 <= area.right(); x += 2) {
            const QRgb first = a.pixel(x, y);
            n += (a.pixel(x + 1, y) != first) + (a.pixel(x, y + 1) != first) + (a.pixel(x + 1, y + 1) != first);
        }
    return n;
}

// Mean x of the inked pixels of `area`.
double InkCentre(const QPixmap& painted, const QPixmap& blank, const QRect& area)
{
    // Does not clip the area, which must lie inside both pictures. Without any ink the result is
    // -1, far from any expected centre, so a comparison with one fails instead of dividing by
    // zero.
    const QImage a = painted.toImage().convertToFormat(QImage::Format_RGB32);
    const QImage b = blank.toImage().convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                sum += x;
                ++n;
            }
    return n ? sum / n : -1;
}

// The mask drops the alpha byte, so an opaque and a transparent form of the same colour compare
// equal to a plain 0xRRGGBB number.
QRgb PixelAt(const QPixmap& p, int x, int y) { return p.toImage().pixel(x, y) & 0xFFFFFF; }

// The ways out a user has; "signal" (SIGTERM and the like) where a test adds it.
void AddWaysOut()
{
    // Only adds rows: the caller must have added the "how" column before, and may append further
    // rows of its own.
    QTest::newRow("quit label") << "lblQuit";
    QTest::newRow("tray menu exit") << "mniExit";
    QTest::newRow("window manager close") << "close";
}

// Anything but the three names takes the signal path, so a mistyped row name would test the signal
// without saying so.
void TakeWayOut(TfrmMain& w, const QString& how)
{
    if (how == QLatin1String("lblQuit"))
        QTest::mouseClick(Label(w, "lblQuit"), Qt::LeftButton);
    else if (how == QLatin1String("mniExit"))
        Action(w, "mniExit")->trigger();
    else if (how == QLatin1String("close"))
        w.close();
    else
        TfrmMain::QuitOnSignal();
}

// Runs the message loop; a loop nobody ends returns 99 after 20 s.
int RunLoop()
{
    // The result 99 cannot be mistaken for the 0 of a normal quit. The timer is local to this
    // call, so it is gone on return and cannot end a loop that a test runs later.
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    failsafe.start(20000);
    return QCoreApplication::exec();
}

}   // namespace

// Tests that need the window build their own WindowFixture, so settings, files and window state do
// not carry over from one to the next. Checks are the exception: one can outlast the window that
// started it, which is why cleanup() ends them after each test function.
class TestWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup();

    void startPaths_data();
    void startPaths();
    void autoStartGoesToTray();

    void checkFinishingDuringShutdownIsDropped();
    void firstExitCreatesFile();
    void exitSavesRecordedAddress();
    void openEditsAreNotSaved();
    void readOnlyFileAtExit();
    void quitBeforeTheLoopClosesErrorBox();
    void exitErrorBoxStays_data();
    void exitErrorBoxStays();
    void signalDuringStartUpBoxWaivesExitBox();
    void endRequestsEndTheLoop_data();
    void endRequestsEndTheLoop();

    void listPage_data();
    void listPage();
    void noDrawingWhileHidden_data();
    void noDrawingWhileHidden();
    void panelsDrawOnceSeen_data();
    void panelsDrawOnceSeen();
    void skipText_data();
    void skipText();
    void skipCountDrawsAsAFreshPanel_data();
    void skipCountDrawsAsAFreshPanel();
    void ipPanel();
    void panelsAtScreenRatio();

    void copyIP();
    void copyEmptyIP();

    void skins_data();
    void skins();
    void controls_data();
    void controls();
    void labelLooks_data();
    void labelLooks();
    void shownOnlyPictures_data();
    void shownOnlyPictures();
    void onlyBackgroundMoves();
};

void TestWindow::cleanup()
{
    // Checks a test started are still waiting on their silent server.
    CheckLauncher::AbortAll();
    // The abort has to come first, as a check whose server never answers would use up this wait. A
    // failure here is counted against the test that has just run, before its check can disturb the
    // next one.
    QVERIFY(CheckLauncher::WaitForAll(10000));
}

void TestWindow::startPaths_data()
{
    QTest::addColumn<bool>("hasFile");
    QTest::addColumn<QString>("drop");   // setting left empty
    QTest::addColumn<bool>("autostart");
    QTest::addColumn<bool>("optionsShown");
    QTest::addColumn<QStringList>("marked");

    const QStringList none;
    // Without a file all four fields are empty, so all four are marked. The rows below drop one
    // setting and expect just that field to be marked.
    QTest::newRow("first start, no file") << false << QString() << false << true
                                          << QStringList{QStringLiteral("txtAddr"), QStringLiteral("txtUser"),
                                                         QStringLiteral("txtPass"), QStringLiteral("txtWebIP")};
    QTest::newRow("complete") << true << QString() << false << false << none;
    QTest::newRow("password missing") << true << "password" << false << true << QStringList{QStringLiteral("txtPass")};
    // Auto start gives way to a missing setting: the window shows with its options and no checking
    // runs, while the setting itself stays on.
    QTest::newRow("auto start, password missing")
        << true << "password" << true << true << QStringList{QStringLiteral("txtPass")};
    QTest::newRow("web ip missing") << true << "webip" << false << true << QStringList{QStringLiteral("txtWebIP")};
}

// The complete and incomplete paths: which view shows and what the fields hold.
void TestWindow::startPaths()
{
    QFETCH(bool, hasFile);
    QFETCH(QString, drop);
    QFETCH(bool, autostart);
    QFETCH(bool, optionsShown);
    QFETCH(QStringList, marked);

    WindowFixture f;
    Ini ini;
    ini.webip = "http://127.0.0.1:9/ip";
    ini.lastip = "203.0.113.7";
    ini.autostart = autostart;
    if (drop == QLatin1String("password"))
        ini.password.clear();
    if (drop == QLatin1String("webip"))
        ini.webip.clear();
    if (hasFile)
        f.writeFile(QStringLiteral("nuvari.ini"), ini.bytes(f.env.passphrase));

    TfrmMain& w = f.create();
    QVERIFY(f.errors.isEmpty());
    QCOMPARE(w.ShowOnStart(), true);
    QCOMPARE(Probe(w).FOptionsShown(), optionsShown);
    QCOMPARE(Probe(w).FInTray(), false);
    QCOMPARE(Probe(w).FRunning(), false);
    QCOMPARE(Probe(w).FAboutShown(), false);
    QCOMPARE(Probe(w).FFullView(), false);
    QCOMPARE(Probe(w).FSkipCount(), 0);
    QCOMPARE(Probe(w).FListTop(), 0);
    QCOMPARE(Probe(w).FAutoStart(), autostart);
    QCOMPARE(Probe(w).FTrayData().szTip, std::string("Nuvari"));
    // The expected text holds a fixed time, so this relies on the window under test not taking its
    // time from the real clock.
    QCOMPARE(Probe(w).FMessages(), std::vector<std::string>{"15:07: initalised"});
    QCOMPARE(TimerOf(w)->isActive(), false);
    QCOMPARE(Label(w, "lblStatus")->caption(), QStringLiteral("&Start"));
    if (hasFile) {
        QCOMPARE(Probe(w).FAddress(), ini.address);
        QCOMPARE(Probe(w).FPassword(), ini.password);   // decoded
        QCOMPARE(Probe(w).FLastIP(), ini.lastip);
    }

    // The view: the options form, or the main view with the IP panel painted.
    QCOMPARE(Edit(w, "txtAddr")->isVisibleTo(&w), optionsShown);
    QCOMPARE(Image(w, "imgIP")->isVisibleTo(&w), !optionsShown);
    QCOMPARE(Image(w, "imgList")->isVisibleTo(&w), !optionsShown);
    const TImage* ip = Image(w, "imgIP");
    // The file keeps background on and a start without a file defaults to it, so the picture
    // skin's blank is the right one to compare with. Any difference from it is the painted
    // address.
    const int ipInk = Ink(ip->picture(), Image(w, "imgOrgIP")->picture(), QRect(QPoint(0, 0), ip->size()));
    QCOMPARE(ipInk > 0, !optionsShown);
    if (optionsShown) {
        QCOMPARE(Edit(w, "txtAddr")->text(), QString::fromStdString(hasFile ? ini.address : std::string()));
        // Compares both ways: a marked field must be red and an unmarked one must not be, so
        // marking too many fields fails as well.
        for (TEdit* e : {Edit(w, "txtAddr"), Edit(w, "txtUser"), Edit(w, "txtPass"), Edit(w, "txtWebIP")})
            QCOMPARE(FieldColour(e) == QColor(Qt::red), marked.contains(e->objectName()));
    }
}

// Auto start: never shown, in the tray, checking started with the first check out.
void TestWindow::autoStartGoesToTray()
{
    SilentServer web;
    WindowFixture f;
    Ini ini;
    ini.webip = web.url();
    ini.lastip = "203.0.113.7";
    ini.autostart = true;
    f.writeFile(QStringLiteral("nuvari.ini"), ini.bytes(f.env.passphrase));
    // Makes the result independent of the desktop the test runs on, which may have no tray at all.
    f.env.trayAvailable = [] { return true; };

    TfrmMain& w = f.create();
    QVERIFY2(f.errors.isEmpty(), qPrintable(f.errors.join(QLatin1Char('|'))));
    QCOMPARE(w.ShowOnStart(), false);
    QCOMPARE(w.isVisible(), false);
    QCOMPARE(Probe(w).FInTray(), true);
    QCOMPARE(Probe(w).FRunning(), true);
    QCOMPARE(Probe(w).FOptionsShown(), false);
    QCOMPARE(TimerOf(w)->isActive(), true);
    QCOMPARE(Label(w, "lblStatus")->caption(), QStringLiteral("&Stop"));
    QCOMPARE(Probe(w).FTrayData().szTip, std::string("Nuvari - host.example.org 203.0.113.7"));
    QCOMPARE(Probe(w).FMessages(), (std::vector<std::string>{"15:07: initalised", "15:07: start (host.example.org)"}));
    // The index is set to the number of messages less a page of ten, 2 - 10 = -8. Only a drawing
    // brings it back into the list, and in the tray nothing is drawn, so the negative value is
    // still there.
    QCOMPARE(Probe(w).FListTop(), -8);
    QVERIFY(Probe(w).FTrayIcon()->isVisible());

    f.destroy();
    QVERIFY(f.errors.isEmpty());
    QCOMPARE(Value(f.readFile(QStringLiteral("nuvari.ini")), "autostart"), QStringLiteral("1"));
}

// A check that finishes once FormDestroy has begun reaches nothing: the
// window is gone and the saved address is the one it held.
void TestWindow::checkFinishingDuringShutdownIsDropped()
{
    SilentServer web;
    // The spy must exist before the window does: with auto start the first check goes out during
    // create(), and its connection could be missed.
    QSignalSpy asked(&web.server(), &QTcpServer::newConnection);
    WindowFixture f;
    Ini ini;
    ini.webip = web.url();
    ini.lastip = "203.0.113.7";
    ini.autostart = true;
    f.writeFile(QStringLiteral("nuvari.ini"), ini.bytes(f.env.passphrase));
    f.env.trayAvailable = [] { return true; };
    TfrmMain& w = f.create();
    QVERIFY(Probe(w).FRunning());
    // wait() only sees signals that come after it was called. The count covers a connection that
    // was already reported, for which the wait would run out its ten seconds in vain.
    QVERIFY(asked.count() > 0 || asked.wait(10000));
    QCoreApplication::processEvents();   // take the connection into the server

    f.destroy();
    // The order is the point of the test: the answer is sent only after the window has been
    // destroyed. WaitForAll then lets the check finish, and processEvents gives anything it queued
    // the chance to arrive, so a result that is not dropped would do its harm before the
    // comparisons.
    web.answer("Current IP Address: 198.51.100.99");
    QVERIFY(CheckLauncher::WaitForAll(20000));
    QCoreApplication::processEvents();

    QVERIFY(f.errors.isEmpty());
    QCOMPARE(Value(f.readFile(QStringLiteral("nuvari.ini")), "lastip"), QStringLiteral("203.0.113.7"));
}

void TestWindow::firstExitCreatesFile()
{
    WindowFixture f;
    f.create();
    // Separates the two steps: without this check a file written at start would make the exit seem
    // to have created it.
    QVERIFY(!QFile::exists(f.path(QStringLiteral("nuvari.ini"))));   // nothing written at start
    f.destroy();
    QVERIFY(f.errors.isEmpty());
    const QByteArray file = f.readFile(QStringLiteral("nuvari.ini"));
    // Compares the whole list, so a missing, an additional or a moved key fails.
    QCOMPARE(Keys(file),
             (QStringList{QStringLiteral("uselog"), QStringLiteral("autostart"), QStringLiteral("background"),
                          QStringLiteral("lastip"), QStringLiteral("address"), QStringLiteral("username"),
                          QStringLiteral("webip"), QStringLiteral("password")}));
    QCOMPARE(Value(file, "background"), QStringLiteral("1"));
}

// The password goes back encoded, and an address recorded during the run is kept.
void TestWindow::exitSavesRecordedAddress()
{
    WindowFixture f;
    Ini ini;
    ini.webip = "http://127.0.0.1:9/ip";
    ini.lastip = "203.0.113.7";
    ini.uselog = true;
    f.writeFile(QStringLiteral("nuvari.ini"), ini.bytes(f.env.passphrase));
    TfrmMain& w = f.create();
    Probe(w).SetFLastIP("198.51.100.23");
    f.destroy();

    const QByteArray file = f.readFile(QStringLiteral("nuvari.ini"));
    // The plain text must be nowhere in the file, not just absent from its own line. The encoded
    // text is not compared as such; it is decoded with the same passphrase, so what is tested is
    // that the password survives the round trip.
    QVERIFY(!file.contains(kPassword));
    QCOMPARE(DecodePassword(Value(file, "password").toStdString(), f.env.passphrase), std::string(kPassword));
    QCOMPARE(Value(file, "lastip"), QStringLiteral("198.51.100.23"));
    QCOMPARE(Value(file, "uselog"), QStringLiteral("1"));
    QCOMPARE(Value(file, "address"), QStringLiteral("host.example.org"));
}

void TestWindow::openEditsAreNotSaved()
{
    WindowFixture f;
    Ini ini;
    ini.webip = "http://127.0.0.1:9/ip";
    f.writeFile(QStringLiteral("nuvari.ini"), ini.bytes(f.env.passphrase));
    TfrmMain& w = f.create();
    // Only opens the form: neither okay nor cancel is clicked before the window goes, so the exit
    // must save the settings in use and not what the fields show.
    Click(Label(w, "lblOptions"));
    QVERIFY(Probe(w).FOptionsShown());
    Edit(w, "txtAddr")->setText(QStringLiteral("typed.example.org"));
    Edit(w, "txtUser")->setText(QStringLiteral("someone"));
    f.destroy();

    const QByteArray file = f.readFile(QStringLiteral("nuvari.ini"));
    QCOMPARE(Value(file, "address"), QStringLiteral("host.example.org"));
    QCOMPARE(Value(file, "username"), QStringLiteral("jo"));
}

// One error box, the file unchanged, and the window still goes.
void TestWindow::readOnlyFileAtExit()
{
    WindowFixture f;
    Ini ini;
    ini.webip = "http://127.0.0.1:9/ip";
    const QByteArray before = ini.bytes(f.env.passphrase);
    f.writeFile(QStringLiteral("nuvari.ini"), before);
    // Permission bits do not hold back the superuser, so this test needs to run as an ordinary
    // user for the write to fail.
    QVERIFY(::chmod(QFile::encodeName(f.path(QStringLiteral("nuvari.ini"))).constData(), 0444) == 0);

    TfrmMain& w = f.create();
    // Gives the exit something new to save. Had nothing changed, a save that went through could
    // leave equal bytes behind, and the comparison below would not notice it.
    Probe(w).SetFLastIP("198.51.100.23");
    f.destroy();

    QCOMPARE(f.errors, QStringList{QStringLiteral("Unable to write to ./nuvari.ini.")});
    QCOMPARE(f.readFile(QStringLiteral("nuvari.ini")), before);
}

// A signal while FormCreate's error box is up (before the message loop runs)
// closes the box, and the main block then skips the loop.
void TestWindow::quitBeforeTheLoopClosesErrorBox()
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Nuvari"), QStringLiteral("I/O error."));
    // A timer of 0 ms fires as soon as a loop runs. The only one here is the box's own, inside
    // exec(), so the signal is sure to come while the box is up.
    QTimer::singleShot(0, [] { TfrmMain::QuitOnSignal(); });
    QTimer failsafe;
    failsafe.setSingleShot(true);
    connect(&failsafe, &QTimer::timeout, &box, [&box] { box.done(99); });
    failsafe.start(20000);
    // 99 is what only the failsafe sets, so any other result means that the signal closed the box
    // in time.
    QVERIFY(box.exec() != 99);
    QVERIFY(TfrmMain::QuitRequested());
}

namespace {

// Watches, from inside the error box's own loop, for the box that shows next:
// whether it is still up `hold` ms after it came, and whether it went away
// without anyone answering it. Answers it after `hold` ms, as a user would.
class BoxWatch : public QObject {
public:
    // Both timers start at once, so a watch is to be made right before the step that may bring up
    // a box. The ticks are delivered by whichever loop is running, also the nested one of the box,
    // while the test function itself is stuck in that step.
    explicit BoxWatch(int hold, std::function<void()> whileUp = {}) : FHold(hold), FWhileUp(std::move(whileUp))
    {
        connect(&FTick, &QTimer::timeout, this, [this] { Tick(); });
        FTick.start(10);
        FFailsafe.setSingleShot(true);
        // Ends the box that keeps the test waiting, so a box nobody closes leads to a failed check
        // after 20 s and not to a test that hangs.
        connect(&FFailsafe, &QTimer::timeout, this, [this] {
            failsafe = true;
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->done(99);
        });
        FFailsafe.start(20000);
    }
    // To be read together. Seen and held: the box stayed for the whole time and was then answered
    // by the watch. Seen and vanished: something else closed it. Not seen: no box was up at any
    // tick, though one that came and went between two ticks, 10 ms apart, would be missed as well.
    bool seen = false, held = false, vanished = false, failsafe = false;
    QString text;

private:
    void Tick()
    {
        auto* open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The first tick that finds a box only records it and runs the callback, once; the time it
        // stays up is measured from here by the later ticks.
        if (!seen) {
            if (open == nullptr)
                return;
            seen = true;
            FBox = open;
            text = open->text();
            FShown.start();
            if (FWhileUp)
                FWhileUp();
            // Closed from here, its loop may not run again.
            if (!FBox->isVisible()) {
                vanished = true;
                FTick.stop();
            }
            return;
        }
        // The pointer turns null by itself when the box is destroyed. With no other box open both
        // sides are then null and count as equal, so the second condition is needed to notice that
        // the box has gone.
        if (open != FBox || !FBox) {
            // Going away after the watch has clicked is what should happen; only a box that goes
            // before that has vanished.
            vanished = !held;
            FTick.stop();
            return;
        }
        if (!held && FShown.elapsed() >= FHold) {
            // Set before the click, which may close the box at once: the next tick must already
            // know that this closing was the watch's own. With a hold of 800 the click comes at
            // the first tick after 800 ms.
            held = true;
            QTest::mouseClick(FBox->button(QMessageBox::Ok), Qt::LeftButton);
        }
    }

    int FHold;
    std::function<void()> FWhileUp;
    QTimer FTick, FFailsafe;
    QPointer<QMessageBox> FBox;
    QElapsedTimer FShown;
};

}   // namespace

void TestWindow::exitErrorBoxStays_data()
{
    QTest::addColumn<QString>("how");
    AddWaysOut();
    QTest::newRow("signal") << "signal";
}

// The real error box, the real loops, a read-only settings file: quitting ends
// the loop, the save fails, and the box stays until it is answered, although
// quitting closes the windows and the window's close event asks to quit again.
void TestWindow::exitErrorBoxStays()
{
    QFETCH(QString, how);
    WindowFixture f;
    // Replaces the fixture's way of collecting errors, so f.errors does not tell anything here;
    // the text is taken from the watch instead.
    f.env.errorBox = TfrmMainEnv::ErrorBox;   // the box on a desktop
    Ini ini;
    ini.webip = "http://127.0.0.1:9/ip";
    const QByteArray before = ini.bytes(f.env.passphrase);
    f.writeFile(QStringLiteral("nuvari.ini"), before);
    QVERIFY(::chmod(QFile::encodeName(f.path(QStringLiteral("nuvari.ini"))).constData(), 0444) == 0);
    TfrmMain& w = f.create();
    w.ShowCentred();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // Queued so that the user's action happens inside the loop started on the next line. Done
    // directly, it would come before there was a loop to end.
    QTimer::singleShot(0, &w, [&] { TakeWayOut(w, how); });
    QCOMPARE(RunLoop(), 0);

    // As the main block goes on: hide, destroy (FormDestroy saves).
    w.hide();
    // Made before destroy(), which does not return while the box is up. The 800 ms give late close
    // events and quit requests time to reach the box, so it is not enough that it merely appears.
    BoxWatch watch(800);
    f.destroy();
    QVERIFY2(watch.seen, "no exit box, or one that closed at once");
    QCOMPARE(watch.text, QStringLiteral("Unable to write to ./nuvari.ini."));
    QVERIFY2(!watch.vanished, "the exit box closed by itself");
    QVERIFY(watch.held);
    QVERIFY(!watch.failsafe);
    QCOMPARE(f.readFile(QStringLiteral("nuvari.ini")), before);
}

// Auto start with an unwritable activity log and a read-only settings file:
// a signal during FormCreate's box closes it; the exit box that would follow
// does not wait, its text goes to the program's error output instead.
void TestWindow::signalDuringStartUpBoxWaivesExitBox()
{
    WindowFixture f;
    f.env.errorBox = TfrmMainEnv::ErrorBox;   // the box on a desktop
    Ini ini;
    ini.webip = "http://127.0.0.1:9/ip";
    ini.autostart = true;
    ini.uselog = true;
    const QByteArray before = ini.bytes(f.env.passphrase);
    f.writeFile(QStringLiteral("nuvari.ini"), before);
    f.writeFile(QStringLiteral("activity.log"), {});
    for (const char* name : {"nuvari.ini", "activity.log"})
        QVERIFY(::chmod(QFile::encodeName(f.path(QString::fromLatin1(name))).constData(), 0444) == 0);
    f.forceTray(true);

    // A hold as long as the failsafe means that the watch is not going to answer this box: the
    // signal sent from the callback has to close it. The callback runs inside the box's loop,
    // hence during create().
    BoxWatch startUp(20000, [] { TfrmMain::QuitOnSignal(); });
    f.create();
    QVERIFY(startUp.seen);
    QVERIFY(startUp.vanished);
    QVERIFY(!startUp.failsafe);
    QVERIFY(TfrmMain::QuitRequested());

    // Watches for the box that must not come. It has no callback, so a box would stay open until
    // the watch ends it and be reported with its text.
    BoxWatch exitBox(20000);
    // Besides keeping the line out of the log, this makes the test fail if the warning does not
    // come, so the text is proven to go to the error output.
    QTest::ignoreMessage(QtWarningMsg, "Unable to write to ./nuvari.ini.");
    f.destroy();
    QVERIFY2(!exitBox.seen, qPrintable(exitBox.text));
    QCOMPARE(f.readFile(QStringLiteral("nuvari.ini")), before);
}

void TestWindow::endRequestsEndTheLoop_data()
{
    QTest::addColumn<QString>("how");
    AddWaysOut();
}

// Each way out only ends the message loop; the window and its state survive
// until it is destroyed, which saves.
void TestWindow::endRequestsEndTheLoop()
{
    QFETCH(QString, how);
    WindowFixture f;
    TfrmMain& w = f.create();
    w.ShowCentred();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QTimer::singleShot(0, &w, [&] { TakeWayOut(w, how); });
    QCOMPARE(RunLoop(), 0);

    // Shows that ending the loop did not save anything yet: the file appears only when the window
    // is destroyed. A save in one of the ways out would fail here.
    QVERIFY(!QFile::exists(f.path(QStringLiteral("nuvari.ini"))));
    f.destroy();
    QVERIFY(QFile::exists(f.path(QStringLiteral("nuvari.ini"))));
}

void TestWindow::listPage_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("pages");   // U: page up, D: page down
    QTest::addColumn<int>("top");
    QTest::addColumn<QString>("footer");

    QTest::newRow("1 line") << 1 << "" << 0 << "1..1 of 1";
    QTest::newRow("10 lines") << 10 << "" << 0 << "1..10 of 10";
    QTest::newRow("11 lines") << 11 << "" << 1 << "2..11 of 11";
    QTest::newRow("25 lines") << 25 << "" << 15 << "16..25 of 25";
    QTest::newRow("25, up") << 25 << "U" << 5 << "6..15 of 25";
    // Going up from 5 would give -5, which the drawing brings back to 0. The pages below are
    // counted from that 0 and no longer from the end: 10, then 20.
    QTest::newRow("25, up up") << 25 << "UU" << 0 << "1..10 of 25";
    QTest::newRow("25, up up down") << 25 << "UUD" << 10 << "11..20 of 25";
    QTest::newRow("25, up up down down") << 25 << "UUDD" << 20 << "21..25 of 25";
    QTest::newRow("25, past the end") << 25 << "UUDDD" << 20 << "21..25 of 25";
    QTest::newRow("3, up on the first page") << 3 << "U" << 0 << "1..3 of 3";
}

// The page follows the page index, and exactly the lines of the page are painted.
void TestWindow::listPage()
{
    QFETCH(int, lines);
    QFETCH(QString, pages);
    QFETCH(int, top);
    QFETCH(QString, footer);

    WindowFixture f;
    Ini ini;
    ini.webip = "http://127.0.0.1:9/ip";
    ini.background = false;   // plain panels: any ink is text
    f.writeFile(QStringLiteral("nuvari.ini"), ini.bytes(f.env.passphrase));
    TfrmMain& w = f.create();
    for (int i = 1; i < lines; ++i)
        Probe(w).AddMessage("line " + std::to_string(i + 1));
    for (QChar c : pages)
        c == QLatin1Char('U') ? Click(Label(w, "lblUp")) : Click(Label(w, "lblDown"));

    QCOMPARE(Probe(w).FListTop(), top);
    const ListPage page = PageOf(Probe(w).FListTop(), lines);
    QCOMPARE(QString::fromStdString(PageFooter(page, lines)), footer);

    const QPixmap& painted = Image(w, "imgList")->picture();
    const QPixmap& blank = Image(w, "imgListBlue")->picture();
    // These are real pixels of the picture, so the fixed positions below hold on a screen with a
    // device ratio of 1.
    QCOMPARE(painted.size(), QSize(231, 153));
    const int rowHeight = QFontMetrics(WindowFont(8)).height();
    const int shown = page.last - page.first + 1;
    for (int row = 0; row < 10; ++row) {
        // The text begins 4 pixels down. Each band leaves out 2 pixels at its top and bottom, so
        // strokes that reach over from a neighbouring row are not taken for text of this one.
        const QRect band(8, 4 + row * rowHeight + 2, 200, rowHeight - 4);
        QVERIFY2((Ink(painted, blank, band) > 0) == (row < shown), qPrintable(QStringLiteral("row %1").arg(row)));
    }
    // The footer sits near x = 122 just above the bottom edge; no skip text.
    const int footerHeight = QFontMetrics(WindowFont(7)).height();
    // Leaves out the outermost column on each side, as the panel is 231 wide and has a frame: x
    // runs from 1 to 229.
    const QRect footerRow(1, 153 - footerHeight - 4, 229, footerHeight);
    QVERIFY(Ink(painted, blank, footerRow) > 0);
    QVERIFY(qAbs(InkCentre(painted, blank, footerRow) - 122) < 4);
    // The left end of the footer row belongs to the skip text. Nothing has been skipped here, so
    // it must be as blank as the panel.
    QCOMPARE(Ink(painted, blank, QRect(1, footerRow.top(), 40, footerHeight)), 0);
    QCOMPARE(PixelAt(painted, 0, 0), 0x000000u);   // the frame stays
}

void TestWindow::noDrawingWhileHidden_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("in the tray") << "tray";
    QTest::newRow("about view") << "about";
}

// While hidden nothing is drawn and the index is left as the paging set it;
// the next drawing brings it back into the list.
void TestWindow::noDrawingWhileHidden()
{
    QFETCH(QString, state);
    const bool tray = state == QLatin1String("tray");
    WindowFixture f;
    f.forceTray(true);
    TfrmMain& w = f.create();
    w.ShowCentred();
    for (int i = 0; i < 4; ++i)
        Probe(w).AddMessage("more");
    // The message from the start and the four added ones; the numbers below build on these five.
    QCOMPARE(Probe(w).FMessages().size(), std::size_t(5));
    if (tray)
        Minimise(w);
    else
        Click(Label(w, "lblAbout"));
    const QImage before = Image(w, "imgList")->picture().toImage();
    Click(Label(w, "lblDown"));
    Click(Label(w, "lblDown"));
    Click(Label(w, "lblDown"));
    // Drawing while the window was still visible had left the index at 0, and three steps of ten
    // make 30. That lies far beyond the five lines, and no drawing corrects it while the panel is
    // hidden.
    QCOMPARE(Probe(w).FListTop(), 30);
    Probe(w).AddMessage("while hidden");
    Click(Label(w, "lblDown"));
    // The new message sets the index anew, 6 - 10 = -4, and one page down makes it 6. The 30 from
    // before is gone.
    QCOMPARE(Probe(w).FListTop(), 6);
    QCOMPARE(Image(w, "imgList")->picture().toImage(), before);
    if (tray) {
        Q_EMIT Probe(w).FTrayIcon()->activated(QSystemTrayIcon::DoubleClick);
        QTRY_VERIFY(!Probe(w).FInTray());   // once the icon's click is over
    } else {
        Click(Label(w, "lblAbout"));
    }
    Probe(w).DrawList();
    // Index 6 is just past the six lines, 0 to 5, so the first drawing after the return goes back
    // to the page that starts at 0.
    QCOMPARE(Probe(w).FListTop(), 0);
    QCOMPARE(QString::fromStdString(PageFooter(PageOf(Probe(w).FListTop(), 6), 6)), QStringLiteral("1..6 of 6"));
    QVERIFY(Image(w, "imgList")->picture().toImage() != before);
}

void TestWindow::panelsDrawOnceSeen_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("minimised, no tray") << "minimised";
    QTest::newRow("hidden") << "hidden";
}

// Nobody sees a minimised or hidden window: the panels draw nothing there,
// and show the newest address and list once the window shows again.
void TestWindow::panelsDrawOnceSeen()
{
    QFETCH(QString, state);
    WindowFixture f;
    TfrmMain& w = f.openComplete(false);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    TImage* ip = Image(w, "imgIP");
    TImage* list = Image(w, "imgList");
    // The pictures the newest state draws, taken while the window shows.
    Probe(w).SetFLastIP("192.0.2.7");
    Probe(w).DrawIP();
    Probe(w).AddMessage("good 192.0.2.7");
    const QImage ipWanted = ip->picture().toImage();
    const QImage listWanted = list->picture().toImage();
    Probe(w).SetFLastIP("192.0.2.1");
    Probe(w).DrawIP();
    Probe(w).FMessageList().CountSkip();
    Probe(w).DrawList();

    if (state == QLatin1String("minimised")) {
        w.showMinimized();
        QTRY_VERIFY(w.isMinimized());
    } else {
        w.hide();
    }
    QTest::qWait(50);   // the minimise's own handling is over
    // Painting on a picture changes its cache key, so equal keys further down prove that nothing
    // was drawn at all, not even the same pixels once more.
    const qint64 ipKey = ip->canvas().cacheKey();
    const qint64 listKey = list->canvas().cacheKey();
    Probe(w).SetFLastIP("192.0.2.7");
    Probe(w).DrawIP();
    Probe(w).FMessageList().ResetSkips();
    Probe(w).DrawList();
    QCoreApplication::processEvents();
    QCOMPARE(ip->canvas().cacheKey(), ipKey);
    QCOMPARE(list->canvas().cacheKey(), listKey);

    w.BringForward();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Drawn by the showing itself, not by a read of the picture.
    QTRY_COMPARE(ip->canvas().toImage(), ipWanted);
    // Repeats the comparison while events are handled, since the repainting belongs to the showing
    // of the window and need not be over when the window counts as exposed.
    QTRY_COMPARE(list->canvas().toImage(), listWanted);
}

void TestWindow::skipText_data()
{
    QTest::addColumn<int>("skips");
    QTest::newRow("none") << 0;
    QTest::newRow("three") << 3;
}

void TestWindow::skipText()
{
    QFETCH(int, skips);
    WindowFixture f;
    TfrmMain& w = f.create();
    Probe(w).SetFSkipCount(skips);
    Probe(w).DrawList();
    const int footerHeight = QFontMetrics(WindowFont(7)).height();
    // The same place at the left end of the footer row where listPage() expects nothing: about 40
    // pixels, kept clear of the centred page footer.
    const QRect skipArea(8, 153 - footerHeight - 4, 40, footerHeight);
    QCOMPARE(Ink(Image(w, "imgList")->picture(), Image(w, "imgOrgList")->picture(), skipArea) > 0, skips > 0);
}

void TestWindow::skipCountDrawsAsAFreshPanel_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("showImages");
    QTest::newRow("one line, skin") << 1 << true;
    QTest::newRow("full page, skin") << 12 << true;
    QTest::newRow("full page, blue") << 12 << false;
}

// Later drawings of an unchanged page repaint only the footer row: each must
// be the very picture a drawing from the blank panel gives, whatever the count
// was before (longer, shorter, none).
void TestWindow::skipCountDrawsAsAFreshPanel()
{
    QFETCH(int, lines);
    QFETCH(bool, showImages);
    WindowFixture f;
    Settings s;
    s.ShowImages = showImages;
    f.writeSettings(s);
    TfrmMain& w = f.create();
    // Every third line, at 3, 6 and 9 in a list of 12, has letters outside ASCII in place of the
    // plain address text, so the kept page is not made of one kind of line only.
    for (int i = 1; i < lines; ++i)
        Probe(w).AddMessage(i % 3 ? "good 203.0.113." + std::to_string(i)
                                  : std::string("\xC3\x85g \xC4\x9D|\xC3\xBF_ bad ip: 1.2.3"));
    // The order matters, as each drawing builds on the one before: 9 to 10 and 99 to 100 grow by a
    // digit, 1234 to 1 has to remove a long text, 1 to 0 removes it altogether and 0 to 7 brings
    // it back.
    for (const int skips : {0, 1, 2, 9, 10, 11, 99, 100, 1234, 1, 0, 7}) {
        Probe(w).SetFSkipCount(skips);
        Probe(w).DrawList();
        const QImage kept = Image(w, "imgList")->picture().toImage();
        Image(w, "imgList")->setPicture(QPixmap());   // nothing left to build on
        Probe(w).DrawList();
        QVERIFY2(Image(w, "imgList")->picture().toImage() == kept, qPrintable(QStringLiteral("skip %1").arg(skips)));
    }
}

// The address at (8, 3) in 10 pt; an empty one leaves the blank panel.
void TestWindow::ipPanel()
{
    WindowFixture f;
    f.forceTray(true);
    TfrmMain& w = f.create();
    w.ShowCentred();
    const QRect all(0, 0, 131, 23);
    Probe(w).SetFLastIP("203.0.113.7");
    Probe(w).DrawIP();
    const QPixmap& blank = Image(w, "imgOrgIP")->picture();
    QVERIFY(Ink(Image(w, "imgIP")->picture(), blank, QRect(8, 3, 120, CharHeight(10) + 4)) > 0);
    // The 8 columns on the left and the 3 rows at the top must stay untouched, which fixes where
    // the text begins without depending on the exact shapes of the font.
    QCOMPARE(Ink(Image(w, "imgIP")->picture(), blank, QRect(0, 0, 8, 23)), 0);
    QCOMPARE(Ink(Image(w, "imgIP")->picture(), blank, QRect(0, 0, 131, 3)), 0);

    Probe(w).SetFLastIP("");
    Probe(w).DrawIP();
    QCOMPARE(Ink(Image(w, "imgIP")->picture(), blank, all), 0);

    Probe(w).SetFLastIP("203.0.113.7");
    // The panel is blank at this point from the empty address before. It must stay so although an
    // address is set again and drawing is asked for, as the window has gone to the tray.
    Minimise(w);
    Probe(w).DrawIP();
    QCOMPARE(Ink(Image(w, "imgIP")->picture(), blank, all), 0);
    QCOMPARE(Ink(Image(w, "imgOrgIP")->picture(), blank, all), 0);   // the holder is never drawn on
}

// The panels are painted in the screen's own pixels (QT_SCALE_FACTOR=2 runs
// this as test_window_scale2), in the places and sizes of the layout.
void TestWindow::panelsAtScreenRatio()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete(true);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Probe(w).AddMessage("good 203.0.113.9");
    const qreal ratio = w.devicePixelRatioF();
    const TImage* list = Image(w, "imgList");
    const TImage* ip = Image(w, "imgIP");
    QCOMPARE(list->geometry(), QRect(85, 200, 231, 153));
    QCOMPARE(ip->geometry(), QRect(85, 168, 131, 23));
    for (const TImage* panel : {list, ip}) {
        QCOMPARE(panel->picture().devicePixelRatio(), ratio);
        // The picture counts device pixels and the control counts layout units: at a ratio of 2
        // the list of 231 x 153 needs a picture of 462 x 306.
        QCOMPARE(panel->picture().size(), panel->size() * ratio);
    }
    // The block test below only fits a factor of 2, where one enlarged pixel covers exactly 2 x 2;
    // at other ratios the size checks above have to do.
    if (ratio != 2)
        return;
    // Blown up from a 1x drawing, the text would consist of whole blocks.
    const QImage shown = w.grab().toImage();
    QCOMPARE(shown.size(), w.size() * 2);
    // Doubling the corner makes it even, (85, 200) becomes (170, 400), so the areas begin on a
    // block edge as BlockBreaks needs.
    const auto device = [](const QRect& r) { return QRect(r.topLeft() * 2, r.size() * 2); };
    QVERIFY(BlockBreaks(shown, device(list->geometry())) > 100);
    QVERIFY(BlockBreaks(shown, device(ip->geometry())) > 100);
}

void TestWindow::copyIP()
{
    WindowFixture f;
    Ini ini;
    ini.webip = "http://127.0.0.1:9/ip";
    ini.lastip = "203.0.113.7";
    f.writeFile(QStringLiteral("nuvari.ini"), ini.bytes(f.env.passphrase));
    TfrmMain& w = f.create();
    w.ShowCentred();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(Image(w, "imgIP")->isVisible());

    QTest::mouseClick(Image(w, "imgIP"), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("203.0.113.7"));
    QCOMPARE(Probe(w).FMessages().back(), std::string("15:07: copied 203.0.113.7"));

    // Overwrites the clipboard first, since the click has already put the address there and the
    // menu entry could otherwise do nothing without being noticed.
    QGuiApplication::clipboard()->setText(QStringLiteral("other"));
    const auto count = Probe(w).FMessages().size();
    Action(w, "mniCopyIP")->trigger();   // the tray menu's copy adds no message
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("203.0.113.7"));
    QCOMPARE(Probe(w).FMessages().size(), count);
}

void TestWindow::copyEmptyIP()
{
    WindowFixture f;
    TfrmMain& w = f.create();
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    const auto count = Probe(w).FMessages().size();
    // With no address, a click on the panel does nothing at all: the old clipboard text stays and
    // no message is added.
    Click(Image(w, "imgIP"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    QCOMPARE(Probe(w).FMessages().size(), count);

    // The menu entry has no such check and copies the empty address too, so it replaces the text
    // that the click had left alone.
    Action(w, "mniCopyIP")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    QCOMPARE(Probe(w).FMessages().size(), count);
}

void TestWindow::skins_data()
{
    QTest::addColumn<bool>("pictures");
    QTest::newRow("picture skin") << true;
    QTest::newRow("blue skin") << false;
}

void TestWindow::skins()
{
    QFETCH(bool, pictures);
    WindowFixture f;
    Ini ini;
    ini.webip = "http://127.0.0.1:9/ip";
    ini.lastip = "203.0.113.7";
    ini.background = pictures;
    f.writeFile(QStringLiteral("nuvari.ini"), ini.bytes(f.env.passphrase));
    TfrmMain& w = f.create();
    w.ShowCentred();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QCOMPARE(w.size(), QSize(336, 372));
    QCOMPARE(Image(w, "imgBack")->size(), QSize(336, 372));
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    const QRect screen = w.screen()->geometry();
    // Adds the origin of the window's own screen, which need not be 0 when there are several. On a
    // screen of 1920 x 1080 at the origin the place is (792, 354).
    QCOMPARE(w.pos(), QPoint(screen.x() + (screen.width() - 336) / 2, screen.y() + (screen.height() - 372) / 2));
    QCOMPARE(Image(w, "imgFull")->picture().size(), QSize(420, 557));
    QCOMPARE(Image(w, "imgLogBox")->size(), QSize(13, 15));
    QCOMPARE(Image(w, "imgLogTick")->size(), QSize(13, 15));
    const QImage shot = w.grab().toImage();
    const QImage list = Image(w, "imgList")->picture().toImage();
    const QImage ip = Image(w, "imgIP")->picture().toImage();

    // Panel frames are black in both skins; the title-bar captions stay red.
    QCOMPARE(list.pixel(0, 0) & 0xFFFFFF, 0x000000u);
    QCOMPARE(ip.pixel(130, 22) & 0xFFFFFF, 0x000000u);
    // Searches the whole area of the quit label, 22 x 25 from x = 314, for one pixel of pure red.
    // A fixed point would depend on the font, and the smoothed edges of the letter are not pure.
    bool red = false;
    for (int y = 0; y < 25 && !red; ++y)
        for (int x = 314; x < 336 && !red; ++x)
            red = (shot.pixel(x, y) & 0xFFFFFF) == 0xFF0000u;
    QVERIFY(red);

    if (!pictures) {
        const QImage back = Image(w, "imgBack")->picture().toImage();
        // One corner pixel and the next one inwards, then the same at the opposite corner of the
        // 336 x 372 picture: a blue outermost line, a white line within it and blue again inside.
        QCOMPARE(back.pixel(0, 0) & 0xFFFFFF, 0x000080u);
        QCOMPARE(back.pixel(1, 1) & 0xFFFFFF, 0xFFFFFFu);
        QCOMPARE(back.pixel(334, 370) & 0xFFFFFF, 0xFFFFFFu);
        QCOMPARE(back.pixel(335, 371) & 0xFFFFFF, 0x000080u);
        QCOMPARE(back.pixel(200, 100) & 0xFFFFFF, 0x000080u);
        // "Nuvari" in white within 10..127 across, 10..29 down, and nowhere else.
        int inside = 0, outside = 0;
        // Begins at 2 and ends 2 short of the size, so that both frame lines are left out and
        // every pixel that is not blue must belong to the title.
        for (int y = 2; y < 370; ++y)
            for (int x = 2; x < 334; ++x)
                if ((back.pixel(x, y) & 0xFFFFFF) != 0x000080u)
                    (x >= 10 && x <= 127 && y >= 10 && y <= 29 ? inside : outside)++;
        QVERIFY(inside > 50);
        QCOMPARE(outside, 0);
        QCOMPARE(list.pixel(120, 140) & 0xFFFFFF, 0xAEDBFFu);
        QCOMPARE(ip.pixel(125, 20) & 0xFFFFFF, 0xAEDBFFu);
        QCOMPARE(shot.pixel(40, 200) & 0xFFFFFF, 0x000080u);
    } else {
        // Dark behind the title bar and to the right of the panels.
        const QImage back = Image(w, "imgBack")->picture().toImage();
        // The points are judged by brightness and not by colour, since this skin is a photo-like
        // picture without exact values to compare with.
        for (const QPoint p : {QPoint(300, 10), QPoint(325, 190), QPoint(330, 300)})
            QVERIFY2(qGray(back.pixel(p)) < 80, qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
        QVERIFY(qGray(list.pixel(120, 140)) > 170);   // lightened panel
    }
}

void TestWindow::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");   // width 0: sized by its caption
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<bool>("hand");
    QTest::addColumn<bool>("shown");   // in the main view after start

    // The last one is an invalid colour and means that the label's colour is not compared in that
    // row.
    const QColor red(0xFF, 0, 0), white(0xFF, 0xFF, 0xFF), blue(0, 0, 0xFF), none;
    // Without a width and height the size stays 0 x 0, and controls() then compares only the
    // position, because the size follows from the caption and the font.
    auto label = [](const char* name, int x, int y, const char* caption, const char* hint, int pt, bool bold,
                    const QColor& colour, bool hand, bool shown, int w = 0, int h = 0) {
        QTest::newRow(name) << QString::fromLatin1(name) << QRect(x, y, w, h) << QString::fromLatin1(caption)
                            << QString::fromLatin1(hint) << pt << bold << colour << hand << shown;
    };
    label("lblOptions", 258, 0, "o", "Options (alt+o)", 14, true, red, true, true);
    label("lblAbout", 274, 0, "?", "About (alt+a)", 14, true, red, true, true);
    label("lblMinimize", 290, 0, "..", "Minimize", 14, true, red, true, true);
    label("lblQuit", 314, 0, "x", "Quit", 14, true, red, true, true, 22, 25);
    label("lblStatus", 220, 171, "&Start", "", 10, false, white, true, true);
    label("lblUp", 256, 336, "&Up", "", 7, false, red, true, true);
    label("lblDown", 280, 336, "&Down", "", 7, false, red, true, true);
    label("lblAddr", 8, 115, "Address:", "", 8, false, white, false, false);
    label("lblUser", 8, 147, "User Name:", "", 8, false, white, false, false);
    label("lblPass", 8, 179, "Password:", "", 8, false, white, false, false);
    label("lblWebIP", 8, 211, "Web IP:", "", 8, false, white, false, false);
    label("lblTest", 56, 212, "(test)", "Verify that this is your IP", 7, false, white, true, false);
    label("lblUseLog", 24, 247, "Use Activity.log", "", 8, false, white, false, false);
    label("lblAutoStart", 24, 269, "Auto Start", "", 8, false, white, false, false);
    label("lblPict", 24, 288, "Show Images", "", 8, false, white, false, false);
    label("lblOK", 8, 314, "o&kay", "", 8, true, white, true, false);
    label("lblCancel", 8, 330, "&cancel", "", 8, true, white, true, false);
    label("lblAbout1", 96, 209, "Nuvari", "", 10, true, none, false, false);
    label("lblAbout4", 96, 264, "readme.txt", "", 8, false, blue, true, false);
    label("lblFull", 3, 0, "!", "", 14, true, red, true, false);

    // For controls that are not labels. The caption, font and colour columns get fillers, as
    // controls() looks at them only after a successful cast to TLabel.
    auto other = [](const char* name, QRect place, const char* hint, bool hand, bool shown) {
        QTest::newRow(name) << QString::fromLatin1(name) << place << QString() << QString::fromLatin1(hint) << 0
                            << false << QColor() << hand << shown;
    };
    other("imgBack", QRect(0, 0, 336, 372), "", false, true);
    other("imgIP", QRect(85, 168, 131, 23), "Copy IP", true, true);
    other("imgList", QRect(85, 200, 231, 153), "", false, true);
    other("shpAddr", QRect(8, 128, 161, 15), "", false, false);
    other("shpWebIP", QRect(8, 224, 161, 15), "", false, false);
    other("txtAddr", QRect(9, 129, 159, 13), "", false, false);
    other("txtPass", QRect(9, 193, 159, 13), "", false, false);
    other("txtWebIP", QRect(9, 225, 159, 13), "", false, false);
    other("imgLogBox", QRect(8, 246, 13, 15), "", true, false);
    other("imgAutoTick", QRect(8, 268, 13, 15), "", true, false);
    other("imgPictBox", QRect(8, 288, 13, 15), "", true, false);
}

void TestWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    QFETCH(int, points);
    QFETCH(bool, bold);
    QFETCH(QColor, colour);
    QFETCH(bool, hand);
    QFETCH(bool, shown);

    WindowFixture f;
    Ini ini;
    ini.webip = "http://127.0.0.1:9/ip";
    f.writeFile(QStringLiteral("nuvari.ini"), ini.bytes(f.env.passphrase));
    TfrmMain& w = f.create();
    auto* c = w.findChild<QWidget*>(name);
    QVERIFY(c);
    QCOMPARE(c->pos(), place.topLeft());
    if (place.width() > 0)
        QCOMPARE(c->size(), place.size());
    QCOMPARE(c->toolTip(), hint);
    // A hand goes before everything else; without it an edit field has the text cursor and the
    // remaining controls have the arrow.
    QCOMPARE(c->cursor().shape(),
             hand                          ? Qt::PointingHandCursor
                 : qobject_cast<TEdit*>(c) ? Qt::IBeamCursor
                                           : Qt::ArrowCursor);
    // The window is not shown in this test, so the question is whether the control would show
    // along with it.
    QCOMPARE(c->isVisibleTo(&w), shown);
    if (auto* l = qobject_cast<TLabel*>(c)) {
        QCOMPARE(l->caption(), caption);
        QCOMPARE(l->font().family(), WindowFace());
        QCOMPARE(l->font().pixelSize(), CharHeight(points));
        QCOMPARE(l->font().bold(), bold);
        if (colour.isValid())
            QCOMPARE(l->palette().color(QPalette::WindowText), colour);
        QVERIFY(!l->autoFillBackground());
    }
    if (auto* e = qobject_cast<TEdit*>(c)) {
        QVERIFY(!e->hasFrame());
        QCOMPARE(e->font().pixelSize(), CharHeight(8));
    }
}

// Whichever form a label keeps its caption in, it shows the pixels and takes
// the size of a rich text label with the caption's text.
void TestWindow::labelLooks_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QSize>("fixedSize");   // invalid: the label takes its text's size

    // Chosen around what a rich text label treats differently from plain text: runs of blanks,
    // line breaks, tabs, markup characters and the ampersand, which marks a key letter when single
    // and stands for itself when doubled.
    const QList<QPair<const char*, QString>> captions = {
        {"words", QStringLiteral("Use Activity.log")},
        {"colon", QStringLiteral("User Name:")},
        {"brackets", QStringLiteral("(detecting...)")},
        {"quotes", QStringLiteral("\"your address, kept\"")},
        {"address", QStringLiteral("https://nuvari.example.org/")},
        {"dots", QStringLiteral("..")},
        {"two blanks", QStringLiteral("(a  reply)")},
        {"blank at the end", QStringLiteral("(a reply) ")},
        {"line break", QStringLiteral("(a\nreply)")},
        {"tab", QStringLiteral("(a\treply)")},
        {"markup", QStringLiteral("<b>1.2.3.4</b>")},
        {"key first", QStringLiteral("&Start")},
        {"key inside", QStringLiteral("o&kay")},
        {"key last", QStringLiteral("Sto&p")},
        {"key and ampersand", QStringLiteral("&a && b")},
        {"ampersand only", QStringLiteral("a && b")},
        {"key and two blanks", QStringLiteral("&a  b")},
    };
    for (const auto& [name, caption] : captions) {
        // Five sizes, each plain and bold, make ten rows for every caption, since rounding of
        // widths and heights can differ from one font to the next.
        for (const int points : {7, 8, 9, 10, 14}) {
            for (const bool bold : {false, true})
                QTest::addRow("%s %d%s", name, points, bold ? " bold" : "") << caption << points << bold << QSize();
        }
    }
    QTest::newRow("fixed size") << QStringLiteral("x") << 14 << true << QSize(22, 25);
    QTest::newRow("fixed size, key") << QStringLiteral("&x") << 14 << true << QSize(22, 25);
}

// The rich form a caption stands for: its key letter underlined.
static QString RichCaption(const QString& caption)
{
    // An ampersand takes the next character with it: "o&kay" gives o, an underlined k and ay,
    // while a doubled one gives a single ampersand. One at the very end has no letter to mark and
    // is kept as text. Each character is escaped, so markup in a caption shows as typed.
    QString out;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) == u'&' && i + 1 < caption.size()) {
            const QChar next = caption.at(++i);
            out += next == u'&' ? QStringLiteral("&amp;")
                                : QStringLiteral("<u>") + QString(next).toHtmlEscaped() + QStringLiteral("</u>");
        } else {
            out += QString(caption.at(i)).toHtmlEscaped();
        }
    }
    return out;
}

void TestWindow::labelLooks()
{
    QFETCH(QString, caption);
    QFETCH(int, points);
    QFETCH(bool, bold);
    QFETCH(QSize, fixedSize);

    QWidget panel;
    panel.resize(400, 60);
    // The label is drawn on a filled, opaque colour. That also gives every pixel of the images
    // taken below a defined value, as those images are not cleared before the panel is rendered
    // into them.
    panel.setAutoFillBackground(true);
    QPalette back = panel.palette();
    back.setColor(QPalette::Window, QColor(0x40, 0x60, 0x80));
    panel.setPalette(back);
    // Gives both labels the same font, colour and place, so any difference that is left comes from
    // the way the caption is kept and drawn.
    auto look = [&](QLabel* l) {
        l->setFont(WindowFont(points, bold));
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        l->setPalette(pal);
        l->move(10, 10);
    };

    auto* rich = new QLabel(&panel);
    rich->setTextFormat(Qt::RichText);
    rich->setAttribute(Qt::WA_TranslucentBackground);
    rich->setContentsMargins(0, 0, 0, 0);
    rich->setMargin(0);
    look(rich);
    rich->setText(RichCaption(caption));
    if (fixedSize.isValid())
        rich->resize(fixedSize);
    else
        rich->adjustSize();

    auto* label = new TLabel(&panel);
    look(label);
    if (fixedSize.isValid()) {
        // Has to come before the caption is set, so that the label keeps the given size instead of
        // taking that of its text.
        label->setAutoSize(false);
        label->resize(fixedSize);
    }
    label->setCaption(caption);
    QCOMPARE(label->size(), rich->size());

    // Both labels lie at (10, 10), so exactly one may show in each picture. render() draws the
    // panel without its ever being put on the screen.
    auto shot = [&](QLabel* shown) {
        rich->setVisible(shown == rich);
        label->setVisible(shown == label);
        QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
        panel.render(&image);
        return image;
    };
    QVERIFY(shot(label) == shot(rich));
}

// A picture held for showing only draws the pixels of the decoded one.
void TestWindow::shownOnlyPictures_data()
{
    QTest::addColumn<QString>("resource");
    QTest::newRow("background") << QStringLiteral(":/images/back.jpg");
    QTest::newRow("blue background") << QStringLiteral(":/images/back_blue.png");
    QTest::newRow("full picture") << QStringLiteral(":/images/full.jpg");
}

void TestWindow::shownOnlyPictures()
{
    QFETCH(QString, resource);
    const QPixmap decoded = DecodePicture(resource);
    const QPixmap shownOnly = DecodePicture(resource, true);
    // Two pictures that both failed to load would be equal in size and in pixels, so the decoded
    // one must be proven to exist first.
    QVERIFY(!decoded.isNull());
    QCOMPARE(shownOnly.size(), decoded.size());
    auto drawn = [](const QPixmap& picture) {
        QImage screen(picture.size(), QImage::Format_RGB32);
        // A colour laid underneath shows wherever a picture leaves pixels uncovered, so the two
        // must also agree in what they cover and not just in the pixels they paint.
        screen.fill(Qt::magenta);
        QPainter(&screen).drawPixmap(0, 0, picture);
        return screen;
    };
    QVERIFY(drawn(shownOnly) == drawn(decoded));
}

// A press on a label, a panel or a frame never reaches the background, the
// one control that starts a move; the about labels fit on the list panel.
void TestWindow::onlyBackgroundMoves()
{
    WindowFixture f;
    TfrmMain& w = f.create();
    w.ShowCentred();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Must be connected before the first press, as it counts only what comes afterwards. The
    // presses on the label and on the panel should leave it at 0.
    QSignalSpy pressed(Image(w, "imgBack"), &TImage::mousePressed);
    QTest::mousePress(Label(w, "lblStatus"), Qt::LeftButton);
    QTest::mouseRelease(Label(w, "lblStatus"), Qt::LeftButton);
    QTest::mousePress(Image(w, "imgList"), Qt::LeftButton);
    QTest::mouseRelease(Image(w, "imgList"), Qt::LeftButton);
    QCOMPARE(pressed.count(), 0);
    // The counter-check: a spy that heard nothing at all would have passed the 0 above. The point
    // (20, 100) is bare background in the main view.
    QTest::mousePress(Image(w, "imgBack"), Qt::RightButton, {}, QPoint(20, 100));
    QTest::mouseRelease(Image(w, "imgBack"), Qt::RightButton, {}, QPoint(20, 100));
    QCOMPARE(pressed.count(), 1);
    QVERIFY(w.isVisible());

    // All the geometries are relative to the same window, so they can be compared directly
    // although the labels are hidden at this time.
    for (const char* name : {"lblAbout1", "lblAbout2", "lblAbout3", "lblAbout4", "lblAbout5"})
        QVERIFY2(Image(w, "imgList")->geometry().contains(Label(w, name)->geometry()), name);
}

QTEST_MAIN(TestWindow)
#include "test_window.moc"
