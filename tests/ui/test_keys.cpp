// Every key command, released on the window and in an edit box, in the main
// and the options view.

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include "support/window_fixture.h"
#include "support/window_probe.h"
#include "ui/widgets.h"

using namespace Qt::StringLiterals;

namespace {

// What a key is expected to do, by the key tables.
enum class Effect { None, Up, Down, About, Cancel, Full, Okay, Options, StartStop };

Effect AltLetter(Qt::Key key)
{
    switch (key) {
    case Qt::Key_A:
        return Effect::About;
    case Qt::Key_C:
        return Effect::Cancel;
    case Qt::Key_D:
        return Effect::Down;
    case Qt::Key_F:
        return Effect::Full;
    case Qt::Key_K:
        return Effect::Okay;
    case Qt::Key_O:
        return Effect::Options;
    case Qt::Key_S:
        return Effect::StartStop;
    case Qt::Key_U:
        return Effect::Up;
    default:
        return Effect::None;
    }
}

constexpr int kMessages = 40;
constexpr int kMiddlePage = 10;

// A window with complete settings and a list long enough to page both ways.
TfrmMain& Open(WindowFixture& f, bool options)
{
    f.forceTray(true);
    f.writeSettings(WindowFixture::completeSettings());
    TfrmMain& w = f.create();
    w.ShowCentred();
    while (static_cast<int>(Probe(w).FMessages().size()) < kMessages)
        Probe(w).AddMessage("line " + std::to_string(Probe(w).FMessages().size()));
    // From the newest page back to the middle one.
    QTest::mouseClick(w.findChild<TLabel*>(u"lblUp"_s), Qt::LeftButton);
    QTest::mouseClick(w.findChild<TLabel*>(u"lblUp"_s), Qt::LeftButton);
    if (options)
        Click(Label(w, "lblOptions"));
    return w;
}

void SendKey(QWidget* target, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    QKeyEvent event(type, key, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(target, &event);
}

}   // namespace

Q_DECLARE_METATYPE(Effect)

class TestKeys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keys_data();
    void keys();
    void heldKeyActsOnceOnRelease_data();
    void heldKeyActsOnceOnRelease();
    void repeatSeenTooLate_data();
    void repeatSeenTooLate();
    void altSInFullView();
    void altLettersInAnyLayout_data();
    void altLettersInAnyLayout();
};

void TestKeys::keys_data()
{
    QTest::addColumn<bool>("options");   // the options view shows
    QTest::addColumn<bool>("inEdit");    // released in txtAddr, not on the window
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<Effect>("effect");

    const struct {
        Qt::Key key;
        const char* name;
    } keys[] = {{Qt::Key_Up, "Up"}, {Qt::Key_PageUp, "PgUp"}, {Qt::Key_Down, "Down"}, {Qt::Key_PageDown, "PgDn"},
                {Qt::Key_A, "A"},   {Qt::Key_C, "C"},         {Qt::Key_D, "D"},       {Qt::Key_F, "F"},
                {Qt::Key_K, "K"},   {Qt::Key_O, "O"},         {Qt::Key_S, "S"},       {Qt::Key_U, "U"},
                {Qt::Key_X, "X"},   {Qt::Key_1, "1"}};
    const struct {
        bool options, inEdit;
        const char* name;
    } places[] = {{false, false, "main"}, {true, false, "options"}, {true, true, "options, edit box"}};

    for (const auto& place : places) {
        for (const auto& k : keys) {
            for (const bool alt : {false, true}) {
                const bool paging = k.key == Qt::Key_Up || k.key == Qt::Key_PageUp || k.key == Qt::Key_Down
                    || k.key == Qt::Key_PageDown;
                Effect effect = Effect::None;
                if (paging)
                    effect = (k.key == Qt::Key_Up || k.key == Qt::Key_PageUp) ? Effect::Up : Effect::Down;
                else if (alt)
                    effect = AltLetter(k.key);
                QTest::addRow("%s: %s%s", place.name, alt ? "Alt+" : "", k.name)
                    << place.options << place.inEdit << k.key
                    << (alt ? Qt::KeyboardModifiers(Qt::AltModifier) : Qt::KeyboardModifiers()) << effect;
            }
        }
        const Qt::KeyboardModifiers altShift = Qt::AltModifier | Qt::ShiftModifier;
        QTest::addRow("%s: Alt+Shift+O", place.name)
            << place.options << place.inEdit << Qt::Key_O << altShift << Effect::Options;
        QTest::addRow("%s: Ctrl+Alt+K", place.name)
            << place.options << place.inEdit << Qt::Key_K << (Qt::AltModifier | Qt::ControlModifier) << Effect::Okay;
        QTest::addRow("%s: Shift+PgDn", place.name) << place.options << place.inEdit << Qt::Key_PageDown
                                                    << Qt::KeyboardModifiers(Qt::ShiftModifier) << Effect::Down;
        QTest::addRow("%s: Ctrl+Up", place.name)
            << place.options << place.inEdit << Qt::Key_Up << Qt::KeyboardModifiers(Qt::ControlModifier) << Effect::Up;
    }
}

void TestKeys::keys()
{
    QFETCH(bool, options);
    QFETCH(bool, inEdit);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(Effect, effect);

    WindowFixture f;
    TfrmMain& w = Open(f, options);
    const QString typedBefore = u"new.example.org"_s;
    Edit(w, "txtAddr")->setText(typedBefore);
    const std::size_t messages = Probe(w).FMessages().size();

    QWidget* target = inEdit ? static_cast<QWidget*>(Edit(w, "txtAddr")) : &w;
    QTest::keyClick(target, key, modifiers);

    // Paging moves exactly one page; a new message shows the newest page.
    int listTop = kMiddlePage;
    if (effect == Effect::Up)
        listTop -= 10;
    else if (effect == Effect::Down)
        listTop += 10;
    else if (effect == Effect::StartStop)
        listTop = kMessages + 1 - 10;
    QCOMPARE(Probe(w).FListTop(), listTop);

    bool optionsAfter = options;
    bool aboutAfter = false;
    bool fullAfter = false;
    bool running = false;
    std::string address = "host.example.org";
    std::size_t messagesAfter = messages;
    switch (effect) {
    case Effect::About:
        aboutAfter = true;
        optionsAfter = false;
        break;
    case Effect::Full:
        fullAfter = true;
        optionsAfter = false;
        break;
    case Effect::Options:
        optionsAfter = !options;
        break;
    case Effect::Okay:
        if (options) {
            optionsAfter = false;
            address = "new.example.org";
        }
        break;
    case Effect::Cancel:
        optionsAfter = false;
        break;
    case Effect::StartStop:
        running = true;
        messagesAfter = messages + 1;   // "start (host.example.org)"
        break;
    default:
        break;
    }
    QCOMPARE(Probe(w).FOptionsShown(), optionsAfter);
    QCOMPARE(Probe(w).FAboutShown(), aboutAfter);
    QCOMPARE(Probe(w).FFullView(), fullAfter);
    QCOMPARE(Probe(w).FRunning(), running);
    QCOMPARE(Probe(w).FAddress(), address);
    QCOMPARE(Probe(w).FMessages().size(), messagesAfter);

    // In an edit box a letter or digit without Alt types; with Alt nothing ever does.
    const bool printable = (key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9);
    const bool types = inEdit && printable && !(modifiers & Qt::AltModifier);
    QString shown = types ? typedBefore + QChar(key).toLower() : typedBefore;
    if (effect == Effect::Options && !options)
        shown = u"host.example.org"_s;   // opening the view fills the boxes
    QCOMPARE(Edit(w, "txtAddr")->text(), shown);
}

void TestKeys::heldKeyActsOnceOnRelease_data()
{
    QTest::addColumn<bool>("inEdit");
    QTest::newRow("window") << false;
    QTest::newRow("edit box") << true;
}

void TestKeys::heldKeyActsOnceOnRelease()
{
    QFETCH(bool, inEdit);
    WindowFixture f;
    TfrmMain& w = Open(f, inEdit);
    QWidget* target = inEdit ? static_cast<QWidget*>(Edit(w, "txtAddr")) : &w;

    SendKey(target, QEvent::KeyPress, Qt::Key_PageDown, {}, false);
    QCOMPARE(Probe(w).FListTop(), kMiddlePage);   // nothing on the press
    for (int i = 0; i < 3; ++i) {
        SendKey(target, QEvent::KeyRelease, Qt::Key_PageDown, {}, true);
        SendKey(target, QEvent::KeyPress, Qt::Key_PageDown, {}, true);
    }
    QCOMPARE(Probe(w).FListTop(), kMiddlePage);
    SendKey(target, QEvent::KeyRelease, Qt::Key_PageDown, {}, false);
    QCOMPARE(Probe(w).FListTop(), kMiddlePage + 10);
}

// An X server repeats a held key as a release and a press with the same
// time stamp. When the release had to be taken for a real one (the key
// seemed up already), the press that follows tells it was a repeat: the
// key's next release must not act again.
void TestKeys::repeatSeenTooLate_data() { heldKeyActsOnceOnRelease_data(); }

void TestKeys::repeatSeenTooLate()
{
    QFETCH(bool, inEdit);
    WindowFixture f;
    TfrmMain& w = Open(f, inEdit);
    QWidget* target = inEdit ? static_cast<QWidget*>(Edit(w, "txtAddr")) : &w;
    const auto send = [target](QEvent::Type type, quint64 time) {
        QKeyEvent event(type, Qt::Key_PageDown, {}, 117, 0xff56, 0);
        event.setTimestamp(time);
        QApplication::sendEvent(target, &event);
    };

    send(QEvent::KeyPress, 1000);
    send(QEvent::KeyRelease, 1660);   // a repeat, not marked as one
    QCOMPARE(Probe(w).FListTop(), kMiddlePage + 10);
    send(QEvent::KeyPress, 1660);
    send(QEvent::KeyRelease, 2100);   // the real release
    QCOMPARE(Probe(w).FListTop(), kMiddlePage + 10);

    // The next press and release act as ever.
    send(QEvent::KeyPress, 3000);
    send(QEvent::KeyRelease, 3080);
    QCOMPARE(Probe(w).FListTop(), kMiddlePage + 20);
}

void TestKeys::altSInFullView()
{
    WindowFixture f;
    TfrmMain& w = Open(f, false);
    QTest::keyClick(&w, Qt::Key_F, Qt::AltModifier);
    QVERIFY(Probe(w).FFullView());
    QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
    QVERIFY(Probe(w).FRunning());
    QVERIFY(Probe(w).FFullView());
    QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
    QVERIFY(!Probe(w).FRunning());
}

// What X11 and Wayland report for a key: the produced key, and the XKB
// keycode of the physical key (evdev code + 8) as the native scan code.
void TestKeys::altLettersInAnyLayout_data()
{
    QTest::addColumn<bool>("inEdit");
    QTest::addColumn<int>("produced");
    QTest::addColumn<quint32>("keycode");
    QTest::addColumn<Effect>("effect");

    for (const bool inEdit : {false, true}) {
        const char* place = inEdit ? "edit box" : "window";
        // Russian: the keys of O, A, K, C, S, F, D and U.
        QTest::addRow("%s: russian O", place) << inEdit << 0x0429 << 32u << Effect::Options;
        QTest::addRow("%s: russian A", place) << inEdit << 0x0424 << 38u << Effect::About;
        QTest::addRow("%s: russian K", place) << inEdit << 0x041B << 45u << Effect::Okay;
        QTest::addRow("%s: russian C", place) << inEdit << 0x0421 << 54u << Effect::Cancel;
        QTest::addRow("%s: russian S", place) << inEdit << 0x042B << 39u << Effect::StartStop;
        QTest::addRow("%s: russian F", place) << inEdit << 0x0410 << 41u << Effect::Full;
        QTest::addRow("%s: russian D", place) << inEdit << 0x0412 << 40u << Effect::Down;
        QTest::addRow("%s: russian U", place) << inEdit << 0x0413 << 30u << Effect::Up;
        QTest::addRow("%s: greek O", place) << inEdit << 0x039F << 32u << Effect::Options;
        QTest::addRow("%s: hebrew A", place) << inEdit << 0x05E9 << 38u << Effect::About;
        // Latin layouts keep their own letters, as Windows does: on AZERTY
        // the key that QWERTY calls A gives Q.
        QTest::addRow("%s: french Q on the A key", place) << inEdit << int(Qt::Key_Q) << 38u << Effect::None;
        QTest::addRow("%s: french A on the Q key", place) << inEdit << int(Qt::Key_A) << 24u << Effect::About;
        // A non-letter key stays without a command.
        QTest::addRow("%s: russian period key", place) << inEdit << 0x042E << 60u << Effect::None;
    }
}

void TestKeys::altLettersInAnyLayout()
{
    QFETCH(bool, inEdit);
    QFETCH(int, produced);
    QFETCH(quint32, keycode);
    QFETCH(Effect, effect);

    WindowFixture f;
    TfrmMain& w = Open(f, inEdit);
    QWidget* target = inEdit ? static_cast<QWidget*>(Edit(w, "txtAddr")) : &w;
    const bool optionsBefore = Probe(w).FOptionsShown();
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, produced, Qt::AltModifier, keycode, 0, 0, QString(QChar(produced)).toLower());
        QApplication::sendEvent(target, &event);
    }
    QCOMPARE(Probe(w).FOptionsShown(),
             effect == Effect::Options ? !optionsBefore
                 : (effect == Effect::None || effect == Effect::Up || effect == Effect::Down
                    || effect == Effect::StartStop)
                 ? optionsBefore
                 : false);
    QCOMPARE(Probe(w).FAboutShown(), effect == Effect::About);
    QCOMPARE(Probe(w).FFullView(), effect == Effect::Full);
    QCOMPARE(Probe(w).FRunning(), effect == Effect::StartStop);
    QCOMPARE(Probe(w).FListTop(),
             effect == Effect::Up              ? kMiddlePage - 10
                 : effect == Effect::Down      ? kMiddlePage + 10
                 : effect == Effect::StartStop ? kMessages + 1 - 10
                                               : kMiddlePage);
    if (inEdit)
        QCOMPARE(Edit(w, "txtAddr")->text(), u"host.example.org"_s);   // an Alt chord never types
}

QTEST_MAIN(TestKeys)
#include "test_keys.moc"
