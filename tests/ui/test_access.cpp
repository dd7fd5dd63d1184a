// What assistive technology reads of the window and can do with it: the
// role, name and state of every control per view, and the actions that press.

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include "buildconfig.h"
#include "support/window_fixture.h"
#include "support/window_probe.h"

using namespace Qt::StringLiterals;

namespace {

QAccessibleInterface* Iface(const QObject& w, const char* name)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(Control<QWidget>(w, name));
    if (!iface)
        qFatal("no accessible interface for %s", name);
    return iface;
}

void AltKey(TfrmMain& w, char letter)
{
    QTest::keyClick(&w, static_cast<Qt::Key>(Qt::Key_A + (letter - 'a')), Qt::AltModifier);
}

QString Pressing(QAccessible::Role role)
{
    if (role == QAccessible::CheckBox)
        return QAccessibleActionInterface::toggleAction();
    return QAccessibleActionInterface::pressAction();
}

}   // namespace

class TestAccess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void controls_data();
    void controls();
    void actionsPressAsAClick_data();
    void actionsPressAsAClick();
    void windowIsAFrame();
    void startByActionListsTheStart();
    void tickBoxToggledByActionAndSpace();
    void okayByActionTakesTheOptions();
    void passwordNeverExposed();
    void tabOrder_data();
    void tabOrder();
    void spacePressesTheFocusedControl();
    void focusMarkOnlyFromTheKeyboard();
    void panelsExposeAddressAndLines();
};

void TestAccess::controls_data()
{
    QTest::addColumn<QString>("keys");   // Alt letters that open the view
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("checked");   // -1: no check box; else its state

    const int button = QAccessible::Button, link = QAccessible::Link, check = QAccessible::CheckBox;
    const int edit = QAccessible::EditableText;
    const struct {
        const char* view;
        const char* keys;
    } titled[] = {{"main", ""}, {"options", "o"}, {"about", "a"}};
    for (const auto& v : titled) {
        const auto row = [&](const char* control, int role, const QString& name, int checked = -1) {
            QTest::addRow("%s: %s", v.view, control)
                << QString::fromLatin1(v.keys) << QString::fromLatin1(control) << role << name << checked;
        };
        row("lblOptions", button, u"Options"_s);
        row("lblAbout", button, u"About"_s);
        row("lblMinimize", button, u"Minimise to tray"_s);
        row("lblQuit", button, u"Exit"_s);
        if (QLatin1String(v.view) == QLatin1String("main")) {
            row("lblStatus", button, u"Start"_s);
            row("lblUp", button, u"Up"_s);
            row("lblDown", button, u"Down"_s);
            row("imgIP", button, u"11.1.2.3"_s);
            row("imgList", edit, u"Messages"_s);
        } else if (QLatin1String(v.view) == QLatin1String("options")) {
            row("txtAddr", edit, u"Address:"_s);
            row("txtUser", edit, u"User Name:"_s);
            row("txtPass", edit, u"Password:"_s);
            row("txtWebIP", edit, u"Web IP:"_s);
            row("lblTest", button, u"test"_s);
            // The test settings: no log, no auto start, pictures on.
            row("imgLogBox", check, u"Use Activity.log"_s, 0);
            row("imgAutoBox", check, u"Auto Start"_s, 0);
            row("imgPictTick", check, u"Show Images"_s, 1);
            row("lblOK", button, u"okay"_s);
            row("lblCancel", button, u"cancel"_s);
        } else {
            row("lblAbout3", link, QStringLiteral(NUVARI_HOMEPAGE));
            row("lblAbout4", link, u"readme.txt"_s);
        }
    }
    QTest::addRow("full: lblFull") << u"f"_s << u"lblFull"_s << button << u"Leave the full picture"_s << -1;
}

void TestAccess::controls()
{
    QFETCH(QString, keys);
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    QFETCH(int, checked);

    WindowFixture f;
    TfrmMain& w = f.openComplete();
    for (const QChar key : keys)
        AltKey(w, key.toLatin1());
    QAccessibleInterface* iface = Iface(w, control.toLatin1().constData());

    QCOMPARE(int(iface->role()), role);
    QCOMPARE(iface->text(QAccessible::Name), name);
    const QAccessible::State state = iface->state();
    QVERIFY(!state.invisible);
    QVERIFY(state.focusable);
    QCOMPARE(state.checkable, checked >= 0);
    if (checked >= 0)
        QCOMPARE(int(state.checked), checked);
    if (role == QAccessible::Button || role == QAccessible::Link || role == QAccessible::CheckBox) {
        QVERIFY(iface->actionInterface());
        QVERIFY(iface->actionInterface()->actionNames().contains(Pressing(QAccessible::Role(role))));
    }
}

void TestAccess::actionsPressAsAClick_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("control");
    const char* const main[] = {"lblOptions", "lblAbout", "lblMinimize", "lblQuit",
                                "lblStatus",  "lblUp",    "lblDown",     "imgIP"};
    for (const char* c : main)
        QTest::addRow("main: %s", c) << u""_s << QString::fromLatin1(c);
    const char* const options[] = {"lblTest", "imgLogBox", "imgAutoBox", "imgPictTick", "lblOK", "lblCancel"};
    for (const char* c : options)
        QTest::addRow("options: %s", c) << u"o"_s << QString::fromLatin1(c);
    QTest::addRow("about: lblAbout3") << u"a"_s << u"lblAbout3"_s;
    QTest::addRow("about: lblAbout4") << u"a"_s << u"lblAbout4"_s;
    QTest::addRow("full: lblFull") << u"f"_s << u"lblFull"_s;
}

// The action runs the very handler the click runs: the control's click
// signal, once; a control that does not show does nothing, as for the mouse.
void TestAccess::actionsPressAsAClick()
{
    QFETCH(QString, keys);
    QFETCH(QString, control);

    WindowFixture f;
    TfrmMain& w = f.openComplete();
    for (const QChar key : keys)
        AltKey(w, key.toLatin1());
    QWidget* widget = Control<QWidget>(w, control.toLatin1().constData());
    QSignalSpy clicks(widget, SIGNAL(clicked()));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    const QString action = Pressing(iface->role());

    // Nothing but the spy: the handler itself is another test's business.
    QObject::disconnect(widget, SIGNAL(clicked()), &w, nullptr);
    widget->hide();
    iface->actionInterface()->doAction(action);
    QCOMPARE(clicks.size(), 0);
    widget->show();
    iface->actionInterface()->doAction(action);
    QCOMPARE(clicks.size(), 1);
}

void TestAccess::windowIsAFrame()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&w);
    QCOMPARE(iface->role(), QAccessible::Window);
    QCOMPARE(iface->text(QAccessible::Name), u"Nuvari"_s);
}

void TestAccess::startByActionListsTheStart()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete();
    Iface(w, "lblStatus")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(Probe(w).FRunning());
    QCOMPARE(Iface(w, "lblStatus")->text(QAccessible::Name), u"Stop"_s);
    QVERIFY(Probe(w).FMessages().back().find("start (") != std::string::npos);
}

void TestAccess::tickBoxToggledByActionAndSpace()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete();
    AltKey(w, 'o');
    Iface(w, "imgLogBox")->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(!Image(w, "imgLogTick")->isHidden());
    QVERIFY(Iface(w, "imgLogTick")->state().checked);
    QVERIFY(Iface(w, "imgLogBox")->state().checked);   // the same box, hidden

    // Space on the focused box flips it back; the keyboard stays on the box.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    Image(w, "imgLogTick")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Image(w, "imgLogTick"), Qt::Key_Space);
    QVERIFY(Image(w, "imgLogTick")->isHidden());
    QVERIFY(!Iface(w, "imgLogBox")->state().checked);
    QVERIFY(Image(w, "imgLogBox")->hasFocus());
    QTest::keyClick(Image(w, "imgLogBox"), Qt::Key_Space);
    QVERIFY(!Image(w, "imgLogTick")->isHidden());
    QVERIFY(Image(w, "imgLogTick")->hasFocus());
}

void TestAccess::okayByActionTakesTheOptions()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete();
    AltKey(w, 'o');
    Iface(w, "imgAutoBox")->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    Iface(w, "lblOK")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(!Probe(w).FOptionsShown());
    QVERIFY(Probe(w).FAutoStart());
    QVERIFY(f.readFile(u"nuvari.ini"_s).contains("autostart=1"));
}

void TestAccess::passwordNeverExposed()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete();
    AltKey(w, 'o');
    QAccessibleInterface* iface = Iface(w, "txtPass");
    QVERIFY(iface->state().passwordEdit);
    const QString secret = QString::fromLatin1(WindowFixture::completeSettings().Password);
    QVERIFY(!iface->text(QAccessible::Value).contains(secret));
    QVERIFY(!iface->text(QAccessible::Name).contains(secret));
    QVERIFY(iface->textInterface());
    QVERIFY(!iface->textInterface()->text(0, iface->textInterface()->characterCount()).contains(secret));
}

void TestAccess::panelsExposeAddressAndLines()
{
    WindowFixture f;
    Settings s = WindowFixture::completeSettings();
    s.LastIP.clear();
    TfrmMain& w = f.openComplete(true, s);
    QCOMPARE(Iface(w, "imgIP")->text(QAccessible::Name), u"no address"_s);
    Probe(w).SetFLastIP("192.0.2.7");
    Click(Label(w, "lblUp"));   // any repaint of the panels
    AltKey(w, 'o');
    AltKey(w, 'o');
    QCOMPARE(Iface(w, "imgIP")->text(QAccessible::Name), u"192.0.2.7"_s);
    Click(Image(w, "imgIP"));
    QCOMPARE(QGuiApplication::clipboard()->text(), u"192.0.2.7"_s);

    // Twelve lines: the page shows the last ten, and Up the two before them.
    for (int i = 1; i < 12; ++i)
        Iface(w, "lblUp")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QAccessibleTextInterface* text = Iface(w, "imgList")->textInterface();
    QVERIFY(text);
    QStringList messages;
    for (const std::string& m : Probe(w).FMessages())
        messages << QString::fromLatin1(m.data(), static_cast<qsizetype>(m.size()));
    while (messages.size() < 12) {
        Probe(w).SetFLastIP("192.0.2.7");
        Click(Image(w, "imgIP"));   // "copied ..." each time
        messages.clear();
        for (const std::string& m : Probe(w).FMessages())
            messages << QString::fromLatin1(m.data(), static_cast<qsizetype>(m.size()));
    }
    QCOMPARE(text->text(0, text->characterCount()), messages.mid(messages.size() - 10).join(u'\n'));
    Iface(w, "lblUp")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(text->text(0, text->characterCount()), messages.mid(0, 10).join(u'\n'));
    QVERIFY(Iface(w, "imgList")->state().readOnly);
}

void TestAccess::tabOrder_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("order");   // from the first Tab on, once round
    const QStringList title = {u"lblOptions"_s, u"lblAbout"_s, u"lblMinimize"_s, u"lblQuit"_s};
    QTest::newRow("main") << u""_s
                          << QStringList{u"imgIP"_s, u"lblStatus"_s, u"imgList"_s, u"lblUp"_s, u"lblDown"_s} + title;
    // The test settings: no log, no auto start, pictures on.
    QTest::newRow("options") << u"o"_s
                             << QStringList{u"txtAddr"_s, u"txtUser"_s,   u"txtPass"_s,    u"txtWebIP"_s,
                                            u"lblTest"_s, u"imgLogBox"_s, u"imgAutoBox"_s, u"imgPictTick"_s,
                                            u"lblOK"_s,   u"lblCancel"_s}
            + title;
    QTest::newRow("about") << u"a"_s << QStringList{u"imgList"_s, u"lblAbout3"_s, u"lblAbout4"_s} + title;
    QTest::newRow("full") << u"f"_s << QStringList{u"lblFull"_s};
}

void TestAccess::tabOrder()
{
    QFETCH(QString, keys);
    QFETCH(QStringList, order);

    WindowFixture f;
    TfrmMain& w = f.openComplete();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    for (const QChar key : keys)
        AltKey(w, key.toLatin1());
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    QStringList visited;
    for (qsizetype i = 0; i <= order.size(); ++i) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget*>(&w);
        QTest::keyClick(target, Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget());
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, order + QStringList{order.front()});

    // Shift+Tab goes back the same way.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), order.back());
}

// Space, Enter and Return press the control the keyboard is on, as a click
// does; the other keys go on to the window's commands.
void TestAccess::spacePressesTheFocusedControl()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    Label(w, "lblStatus")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Label(w, "lblStatus"), Qt::Key_Space);
    QVERIFY(Probe(w).FRunning());
    QTest::keyClick(Label(w, "lblStatus"), Qt::Key_Return);
    QVERIFY(!Probe(w).FRunning());
    QTest::keyClick(Label(w, "lblStatus"), Qt::Key_O, Qt::AltModifier);
    QVERIFY(Probe(w).FOptionsShown());
    Label(w, "lblOK")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Label(w, "lblOK"), Qt::Key_Enter);
    QVERIFY(!Probe(w).FOptionsShown());
}

// The mouse user's window looks as it always did: the mark shows only once
// the keyboard moved the focus or pressed a control.
void TestAccess::focusMarkOnlyFromTheKeyboard()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QWidget* mark = Control<QWidget>(w, "focusMark");
    const QImage before = w.grab().toImage();
    // The window's activation puts the focus on the first control, unmarked.
    QCOMPARE(QApplication::focusWidget(), Image(w, "imgIP"));
    QVERIFY(!mark->isVisible());
    Click(Label(w, "lblUp"));
    QVERIFY(!mark->isVisible());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Label(w, "lblStatus"));
    QVERIFY(mark->isVisible());
    QCOMPARE(mark->geometry(), Label(w, "lblStatus")->geometry().adjusted(-2, -2, 2, 2));
    QVERIFY(w.grab().toImage() != before);

    // Options opened with the mouse: the hidden control lets the focus go.
    Label(w, "lblStatus")->clearFocus();
    Image(w, "imgIP")->setFocus(Qt::ActiveWindowFocusReason);
    Click(Label(w, "lblOptions"));
    QVERIFY(!mark->isVisible());
    Click(Label(w, "lblCancel"));
    QVERIFY(!mark->isVisible());
    QCOMPARE(w.grab().toImage(), before);
}

QTEST_MAIN(TestAccess)
#include "test_access.moc"
