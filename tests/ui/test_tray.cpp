// Hiding to the tray and coming back, on the real window.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>

#include "support/window_fixture.h"
#include "support/window_probe.h"
#include "ui/widgets.h"

using namespace Qt::StringLiterals;

namespace {

QPoint CentreFor(const QSize& size)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return {std::max(0, (screen.width() - size.width()) / 2), std::max(0, (screen.height() - size.height()) / 2)};
}

}   // namespace

class TestTray : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void minimiseHidesAndClickRestores_data();
    void minimiseHidesAndClickRestores();
    void otherMouseActionsDoNothing_data();
    void otherMouseActionsDoNothing();
    void rightClickShowsMenuAtCursor();
    void menuItems();
    void copyIP6Entry_data();
    void copyIP6Entry();
    void tipCutAt63Bytes();
    void tipWhileShownIsOnlyStored();
    void autoStart_data();
    void autoStart();
    void withoutTrayMinimiseStaysOnTaskbar();
    void minimiseAfterFullView();
};

// A double click, or a single one: the only click a StatusNotifier host
// reports (its Activate).
void TestTray::minimiseHidesAndClickRestores_data()
{
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    QTest::newRow("double click") << QSystemTrayIcon::DoubleClick;
    QTest::newRow("single click") << QSystemTrayIcon::Trigger;
}

void TestTray::minimiseHidesAndClickRestores()
{
    QFETCH(QSystemTrayIcon::ActivationReason, reason);
    WindowFixture f;
    TfrmMain& w = f.openComplete(true);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!Probe(w).FOptionsShown());

    // At once, with no minimised state on the way: Wayland never reports one.
    Click(Label(w, "lblMinimize"));
    QVERIFY(Probe(w).FInTray());
    QVERIFY(!w.isMinimized());
    QVERIFY(!w.isVisible());
    QVERIFY(Probe(w).FTrayIcon()->isVisible());
    QCOMPARE(Probe(w).FTrayIcon()->toolTip(), u"Nuvari"_s);

    // Recorded while hidden: nothing is painted yet.
    const QImage listBefore = Shown(Image(w, "imgList"));
    const QImage ipBefore = Shown(Image(w, "imgIP"));
    for (int i = 0; i < 14; ++i)
        Probe(w).AddMessage("while hidden " + std::to_string(i));
    Probe(w).SetFLastIP("11.9.8.7");
    QCOMPARE(Shown(Image(w, "imgList")), listBefore);
    QCOMPARE(Shown(Image(w, "imgIP")), ipBefore);

    Q_EMIT Probe(w).FTrayIcon()->activated(reason);
    QTRY_VERIFY(!Probe(w).FInTray());
    QVERIFY(w.isVisible());
    QVERIFY(!w.isMinimized());
    // A double click's second half on the icon, left in place for it, changes nothing.
    Q_EMIT Probe(w).FTrayIcon()->activated(QSystemTrayIcon::DoubleClick);
    QCoreApplication::processEvents();
    QVERIFY(!Probe(w).FInTray());
    QVERIFY(w.isVisible());
    // Once the double-click interval is over the icon is gone.
    QTRY_VERIFY(!Probe(w).FTrayIcon()->isVisible());
    QVERIFY(f.errors.isEmpty());

    // Both panels show the state as it is now, the list on its newest page.
    QCOMPARE(Probe(w).FListTop(), static_cast<int>(Probe(w).FMessages().size()) - 10);
    const QImage listAfter = Shown(Image(w, "imgList"));
    const QImage ipAfter = Shown(Image(w, "imgIP"));
    QVERIFY(listAfter != listBefore);
    QVERIFY(ipAfter != ipBefore);
    Probe(w).DrawList();
    Probe(w).DrawIP();
    QCOMPARE(Shown(Image(w, "imgList")), listAfter);
    QCOMPARE(Shown(Image(w, "imgIP")), ipAfter);
}

void TestTray::otherMouseActionsDoNothing_data()
{
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    QTest::newRow("middle click") << QSystemTrayIcon::MiddleClick;
    QTest::newRow("unknown") << QSystemTrayIcon::Unknown;
}

void TestTray::otherMouseActionsDoNothing()
{
    QFETCH(QSystemTrayIcon::ActivationReason, reason);
    WindowFixture f;
    TfrmMain& w = f.openComplete(true);
    Minimise(w);

    Q_EMIT Probe(w).FTrayIcon()->activated(reason);
    QCoreApplication::processEvents();
    QVERIFY(Probe(w).FInTray());
    QVERIFY(!w.isVisible());
    QVERIFY(Probe(w).FTrayIcon()->isVisible());
    QVERIFY(!Control<QMenu>(w, "mnuTray")->isVisible());
}

void TestTray::rightClickShowsMenuAtCursor()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete(true);
    Minimise(w);

    QCursor::setPos(QPoint(120, 140));
    Q_EMIT Probe(w).FTrayIcon()->activated(QSystemTrayIcon::Context);
    QVERIFY(Control<QMenu>(w, "mnuTray")->isVisible());
    QCOMPARE(Control<QMenu>(w, "mnuTray")->pos(), QCursor::pos());
    QVERIFY(Probe(w).FInTray());   // the menu alone changes nothing

    // As a person does: onto the item in a few steps, then the click. A menu
    // takes no hover until the pointer has moved from where it opened. The
    // moves go to the menu itself: Qt 6.8's offscreen platform passes
    // QTest's window moves to no popup.
    QMenu* menu = Control<QMenu>(w, "mnuTray");
    const QPoint restore = menu->actionGeometry(Action(w, "mniRestore")).center();
    const QPoint start = menu->mapFromGlobal(QCursor::pos());
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i) {
        const QPoint at = start + (restore - start) * i / kSteps;
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(menu->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(menu, &move);
    }
    QTRY_COMPARE(menu->activeAction(), Action(w, "mniRestore"));
    QTest::mouseClick(menu, Qt::LeftButton, {}, restore);
    QTRY_VERIFY(!Probe(w).FInTray());
    QVERIFY(!Control<QMenu>(w, "mnuTray")->isVisible());
    QVERIFY(w.isVisible());
    QVERIFY(!Probe(w).FTrayIcon()->isVisible());
}

void TestTray::menuItems()
{
    WindowFixture f;
    TfrmMain& w = f.create();
    const QList<QAction*> items = Control<QMenu>(w, "mnuTray")->actions();
    QCOMPARE(items.size(), 4);
    QCOMPARE(items[0], Action(w, "mniRestore"));
    QCOMPARE(items[0]->text(), u"&Restore"_s);
    QCOMPARE(items[1]->text(), u"&Copy IP"_s);
    QVERIFY(items[2]->isSeparator());
    QCOMPARE(items[3]->text(), u"E&xit"_s);
    QVERIFY(Control<QMenu>(w, "mnuTray")->defaultAction() == nullptr);
    // The icon's own menu: what a StatusNotifier host reads and draws.
    QCOMPARE(Probe(w).FTrayIcon()->contextMenu(), Control<QMenu>(w, "mnuTray"));
}

// "Copy IPv6" is there only while webip6 is set; the menu is otherwise as above.
void TestTray::copyIP6Entry_data()
{
    QTest::addColumn<bool>("webip6");
    QTest::newRow("no webip6") << false;
    QTest::newRow("webip6") << true;
}

void TestTray::copyIP6Entry()
{
    QFETCH(bool, webip6);
    WindowFixture f;
    Settings s = WindowFixture::completeSettings();
    s.LastIP6 = "2001:db8::7";
    s.WebIP6 = "set";   // so that lastip6 is written
    f.writeSettings(s);
    if (webip6)
        f.writeFile(u"nuvari.ini"_s, f.readFile(u"nuvari.ini"_s) + "webip6=http://[::1]:9/\r\n");
    TfrmMain& w = f.create();
    QMenu* menu = Control<QMenu>(w, "mnuTray");
    QStringList captions;
    for (const QAction* item : menu->actions())
        captions << (item->isSeparator() ? u"-"_s : item->text());
    if (!webip6) {
        QCOMPARE(captions, (QStringList{u"&Restore"_s, u"&Copy IP"_s, u"-"_s, u"E&xit"_s}));
        return;
    }
    QCOMPARE(captions, (QStringList{u"&Restore"_s, u"&Copy IP"_s, u"Copy IP&v6"_s, u"-"_s, u"E&xit"_s}));
    QGuiApplication::clipboard()->setText(u"other"_s);
    const auto count = Probe(w).FMessages().size();
    menu->actions().at(2)->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), u"2001:db8::7"_s);
    QCOMPARE(Probe(w).FMessages().size(), count);   // as Copy IP: no message
    menu->actions().at(1)->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), u"11.1.2.3"_s);
}

void TestTray::tipCutAt63Bytes()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete(true);
    Minimise(w);

    std::string host;
    for (int i = 0; i < 60; ++i)
        host += static_cast<char>('a' + i % 26);
    Probe(w).SetTrayTip("Nuvari - " + host + " " + Probe(w).FLastIP());

    const std::string expected = "Nuvari - " + host.substr(0, 54);
    QCOMPARE(Probe(w).FTrayData().szTip.size(), std::size_t{63});
    QCOMPARE(Probe(w).FTrayData().szTip, expected);
    QCOMPARE(Probe(w).FTrayIcon()->toolTip(), QString::fromStdString(expected));   // reaches the icon at once
}

void TestTray::tipWhileShownIsOnlyStored()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete(true);
    const QString before = Probe(w).FTrayIcon()->toolTip();

    Probe(w).SetTrayTip("Nuvari - host.example.org 11.4.4.4");
    QCOMPARE(Probe(w).FTrayData().szTip, std::string("Nuvari - host.example.org 11.4.4.4"));
    QCOMPARE(Probe(w).FTrayIcon()->toolTip(), before);

    Minimise(w);
    QCOMPARE(Probe(w).FTrayIcon()->toolTip(), u"Nuvari - host.example.org 11.4.4.4"_s);
}

void TestTray::autoStart_data()
{
    QTest::addColumn<bool>("trayAvailable");
    QTest::newRow("with a tray") << true;
    QTest::newRow("without a tray") << false;
}

void TestTray::autoStart()
{
    QFETCH(bool, trayAvailable);
    WindowFixture f;
    f.forceTray(trayAvailable);
    Settings s = WindowFixture::completeSettings();
    s.AutoStart = true;
    f.writeSettings(s);
    TfrmMain& w = f.create();
    QVERIFY(Probe(w).FRunning());

    if (trayAvailable) {
        // The icon only; the first restore shows the window for the first time, centred.
        QVERIFY(!w.ShowOnStart());
        QVERIFY(Probe(w).FInTray());
        QVERIFY(Probe(w).FTrayIcon()->isVisible());
        QCOMPARE(Probe(w).FTrayIcon()->toolTip(), u"Nuvari - host.example.org 11.1.2.3"_s);
        QVERIFY(!w.isVisible());
        Q_EMIT Probe(w).FTrayIcon()->activated(QSystemTrayIcon::DoubleClick);
        QTRY_VERIFY(w.isVisible());
        QVERIFY(!Probe(w).FInTray());
        QCOMPARE(w.pos(), CentreFor(w.size()));
    } else {
        // Reachable from the taskbar instead of not at all.
        QVERIFY(w.ShowOnStart());
        QVERIFY(!Probe(w).FInTray());
        QVERIFY(!Probe(w).FTrayIcon()->isVisible());
        w.ShowCentred();
        QVERIFY(w.isVisible());
        QVERIFY(w.isMinimized());
    }
}

void TestTray::withoutTrayMinimiseStaysOnTaskbar()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete(false);
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    QTest::mouseClick(Label(w, "lblMinimize"), Qt::LeftButton);
    QTRY_VERIFY(w.isMinimized());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(w.isVisible());
    QVERIFY(w.isMinimized());
    QVERIFY(!Probe(w).FInTray());
    QVERIFY(!Probe(w).FTrayIcon()->isVisible());
}

void TestTray::minimiseAfterFullView()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete(true);
    QTest::keyClick(&w, Qt::Key_F, Qt::AltModifier);
    QTest::keyClick(&w, Qt::Key_F, Qt::AltModifier);
    QVERIFY(!Probe(w).FFullView());

    Minimise(w);
    QVERIFY(!w.isVisible());
    QVERIFY(Probe(w).FTrayIcon()->isVisible());
    Q_EMIT Probe(w).FTrayIcon()->activated(QSystemTrayIcon::DoubleClick);
    QTRY_VERIFY(w.isVisible());
    QTRY_VERIFY(!Probe(w).FTrayIcon()->isVisible());   // after the double-click interval
}

QTEST_MAIN(TestTray)
#include "test_tray.moc"
