// The options view: accepting, cancelling, tick boxes, the password box and
// the address box's first entry.

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QScopeGuard>
#include <QTest>

#include "support/window_fixture.h"
#include "support/window_probe.h"
#include "ui/widgets.h"

using namespace Qt::StringLiterals;

namespace {

// Drives the options view as a user would: text goes into the four edit boxes, tick pictures are
// clicked, and the view is left through lblOK or lblCancel. The outcome is then read from the
// settings behind Probe, the messages added to the list and the colours of the boxes, where white
// on red marks a missing or refused value. Accepting takes the usable values even when another box
// keeps the view open, and cancelling does not undo values taken that way. The helpers below turn
// colours, pixels and messages into comparable values. Further tests cover focus, glyph clipping
// and a dark palette.
const QColor kRed(0xFF, 0x00, 0x00);
const QColor kWhite(0xFF, 0xFF, 0xFF);

bool IsRed(const TEdit* edit) { return FieldColour(edit) == kRed && TextColour(edit) == kWhite; }
// Normal boxes take field and letters from the desktop's palette.
bool IsNormal(const TEdit* edit)
{
    const QPalette desktop = QApplication::palette();
    return FieldColour(edit) == desktop.color(QPalette::Base) && TextColour(edit) == desktop.color(QPalette::Text);
}

// Rows of pixels holding ink: darker, or lighter, than the field by a margin.
QPair<int, int> InkRows(const QImage& image, const QColor& field)
{
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAbs(qGray(image.pixel(x, y)) - qGray(field.rgb())) > 60) {
                if (top < 0)
                    top = y;
                bottom = y;
                // One inked pixel settles the row, so the scan moves on to the next.
                break;
            }
        }
    }
    return {top, bottom};
}

// The text of an edit box drawn with its font and colours on an unclipped
// canvas: what the box must show whole.
QImage Unclipped(const TEdit* edit, const QString& text)
{
    QImage canvas(400, 60, QImage::Format_RGB32);
    canvas.fill(FieldColour(edit));
    QPainter painter(&canvas);
    painter.setFont(edit->font());
    painter.setPen(TextColour(edit));
    // The point is the start of the baseline, so row 30 of 60 leaves space for accents above and
    // descenders below.
    painter.drawText(QPointF(10, 30), text);
    return canvas;
}

// Gives the messages from index from onwards without their time, so tests can compare wording
// alone. An index equal to the message count gives an empty list.
QStringList MessageTexts(TfrmMain& w, std::size_t from)
{
    QStringList out;
    // The first colon followed by a space ends the time: in "15:07: missing: dyndns address" it is
    // found at 5, and the text from 7 on keeps its own colon.
    for (std::size_t i = from; i < Probe(w).FMessages().size(); ++i)
        out << QString::fromStdString(Probe(w).FMessages()[i].substr(Probe(w).FMessages()[i].find(": ") + 2));
    return out;
}

}   // namespace

// Qt Test runs a slot once for each row of the slot with the same name and _data added. Every test
// builds its own fixture and window, so the application object, with its palette, is what they
// have in common.
class TestOptions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void acceptTakesTrimmedValues();
    void acceptWithMissingSettings_data();
    void acceptWithMissingSettings();
    void cancelAtFirstStart();
    void failedAcceptThenCancelThenReopen();
    void skinChange_data();
    void skinChange();
    void tickBoxes_data();
    void tickBoxes();
    void okayAndCancelOnlyInOptionsView();
    void passwordShowsStars();
    void caretRuleOnFirstEntry();
    void refusesNonLatin1_data();
    void refusesNonLatin1();
    void wholeCharacters_data();
    void wholeCharacters();
    void darkDesktop();
};

void TestOptions::acceptTakesTrimmedValues()
{
    // First start: no settings, the window opens on the options view.
    WindowFixture f;
    f.forceTray(true);
    TfrmMain& w = f.create();
    w.ShowCentred();
    QVERIFY(Probe(w).FOptionsShown());

    // Spaces, tabs and control characters such as 1 and 31 are cut from both ends, while the space
    // inside "user name" and "pass word" has to survive.
    Edit(w, "txtAddr")->setText(u" \t my.host.example.org  "_s);
    Edit(w, "txtUser")->setText(QString(QChar(1)) + u"user name "_s);
    Edit(w, "txtPass")->setText(u"  pass word\t"_s);
    Edit(w, "txtWebIP")->setText(u"http://127.0.0.1:9/ip"_s + QChar(31));
    Click(Image(w, "imgLogBox"));
    QTest::mouseClick(Label(w, "lblOK"), Qt::LeftButton);

    QCOMPARE(Probe(w).FAddress(), std::string("my.host.example.org"));
    QCOMPARE(Probe(w).FUserName(), std::string("user name"));
    QVERIFY(Probe(w).FPassword() == "pass word");
    QCOMPARE(Probe(w).FWebIP(), std::string("http://127.0.0.1:9/ip"));
    QVERIFY(Probe(w).FUseLog());
    // These two tick boxes were not touched, so accepting must leave them at their first-start
    // values: no auto start, pictures shown.
    QVERIFY(!Probe(w).FAutoStart());
    QVERIFY(Probe(w).FShowImages());
    QVERIFY(!Probe(w).FOptionsShown());
    QVERIFY(!Image(w, "imgList")->isHidden());
    for (const TEdit* edit : {Edit(w, "txtAddr"), Edit(w, "txtUser"), Edit(w, "txtPass"), Edit(w, "txtWebIP")})
        QVERIFY(IsNormal(edit));
    // The startup line is alone in the list: an accept with nothing missing adds no message.
    QCOMPARE(MessageTexts(w, 0), QStringList{u"initalised"_s});
}

void TestOptions::acceptWithMissingSettings_data()
{
    QTest::addColumn<QString>("box");   // the box left empty or blank
    QTest::addColumn<QString>("content");

    // Each row blanks a different box, and the contents vary because spaces or a tab must count as
    // missing just as an empty text does.
    QTest::newRow("password empty") << u"txtPass"_s << u""_s;
    QTest::newRow("address spaces only") << u"txtAddr"_s << u"   "_s;
    QTest::newRow("web ip tab only") << u"txtWebIP"_s << u"\t"_s;
    QTest::newRow("user name empty") << u"txtUser"_s << u""_s;
}

void TestOptions::acceptWithMissingSettings()
{
    QFETCH(QString, box);
    QFETCH(QString, content);

    WindowFixture f;
    TfrmMain& w = f.openComplete();
    QTest::keyClick(&w, Qt::Key_O, Qt::AltModifier);
    // Taken after the view is open, so the later comparison shows that a failed accept marks the
    // box without listing anything.
    const std::size_t messages = Probe(w).FMessages().size();
    Edit(w, "txtAddr")->setText(u"new.example.org"_s);
    Edit(w, "txtUser")->setText(u"new user"_s);
    Edit(w, "txtPass")->setText(u"new-pw"_s);
    Edit(w, "txtWebIP")->setText(u"http://127.0.0.1:9/new"_s);
    // Overwrites one of the four good values just typed, which leaves a single fault per row.
    w.findChild<TEdit*>(box)->setText(content);

    QTest::mouseClick(Label(w, "lblOK"), Qt::LeftButton);

    QVERIFY(Probe(w).FOptionsShown());
    QCOMPARE(Probe(w).FMessages().size(), messages);
    for (const TEdit* edit : {Edit(w, "txtAddr"), Edit(w, "txtUser"), Edit(w, "txtPass"), Edit(w, "txtWebIP")})
        QVERIFY2(edit->objectName() == box ? IsRed(edit) : IsNormal(edit), qPrintable(edit->objectName()));
    // Taken all the same, the empty one too; the typed text stays.
    QCOMPARE(Probe(w).FAddress(), std::string(box == u"txtAddr"_s ? "" : "new.example.org"));
    QCOMPARE(Probe(w).FUserName(), std::string(box == u"txtUser"_s ? "" : "new user"));
    QVERIFY(Probe(w).FPassword() == (box == u"txtPass"_s ? "" : "new-pw"));
    QCOMPARE(Probe(w).FWebIP(), std::string(box == u"txtWebIP"_s ? "" : "http://127.0.0.1:9/new"));
    // The setting was trimmed to nothing, but the box still holds the raw content, for instance
    // its three spaces.
    QCOMPARE(w.findChild<TEdit*>(box)->text(), content);
}

void TestOptions::cancelAtFirstStart()
{
    WindowFixture f;
    f.forceTray(true);
    TfrmMain& w = f.create();
    w.ShowCentred();
    QVERIFY(Probe(w).FOptionsShown());

    // Cancelling leaves the view even with nothing set, and it is the cancel that reports what is
    // missing, one line per setting. The order is address, web address, user name, password, which
    // is not the order of the boxes in the loops here.
    QTest::mouseClick(Label(w, "lblCancel"), Qt::LeftButton);
    QVERIFY(!Probe(w).FOptionsShown());
    QCOMPARE(MessageTexts(w, 0),
             (QStringList{u"initalised"_s, u"missing: dyndns address"_s, u"missing: web ip address"_s,
                          u"missing: dyndns user name"_s, u"missing: dyndns password"_s}));
    for (const TEdit* edit : {Edit(w, "txtAddr"), Edit(w, "txtUser"), Edit(w, "txtPass"), Edit(w, "txtWebIP")})
        QVERIFY(IsRed(edit));
    // The list shows them at once.
    const QImage list = Shown(Image(w, "imgList"));
    Probe(w).DrawList();
    QCOMPARE(Shown(Image(w, "imgList")), list);
    QVERIFY(list != Shown(Image(w, "imgOrgList")));
}

void TestOptions::failedAcceptThenCancelThenReopen()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete();
    QTest::mouseClick(Label(w, "lblOptions"), Qt::LeftButton);
    const std::size_t messages = Probe(w).FMessages().size();
    // A valid address with leading spaces goes in together with an empty password, so one accept
    // both takes a value and fails.
    Edit(w, "txtAddr")->setText(u"  accepted.example.org"_s);
    Edit(w, "txtPass")->clear();
    QTest::mouseClick(Label(w, "lblOK"), Qt::LeftButton);
    QVERIFY(Probe(w).FOptionsShown());

    QTest::mouseClick(Label(w, "lblCancel"), Qt::LeftButton);
    QVERIFY(!Probe(w).FOptionsShown());
    // Cancelling adds a message for the password only; the address taken by the failed accept is
    // no longer missing.
    QCOMPARE(MessageTexts(w, messages), QStringList{u"missing: dyndns password"_s});

    QTest::mouseClick(Label(w, "lblOptions"), Qt::LeftButton);
    // The box is filled from the setting on reopening: the leading spaces are gone and the value
    // has outlived the cancel.
    QCOMPARE(Edit(w, "txtAddr")->text(), u"accepted.example.org"_s);
    QVERIFY(Edit(w, "txtPass")->text().isEmpty());
    QVERIFY(IsRed(Edit(w, "txtPass")));
    QVERIFY(IsNormal(Edit(w, "txtAddr")));
}

void TestOptions::skinChange_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted") << true;
    QTest::newRow("cancelled") << false;
}

void TestOptions::skinChange()
{
    QFETCH(bool, accept);
    WindowFixture f;
    TfrmMain& w = f.openComplete();
    QTest::keyClick(&w, Qt::Key_O, Qt::AltModifier);
    QVERIFY(!Image(w, "imgPictTick")->isHidden());
    QTest::mouseClick(Image(w, "imgPictTick"), Qt::LeftButton);
    QVERIFY(Image(w, "imgPictTick")->isHidden());
    QVERIFY(!Image(w, "imgPictBox")->isHidden());
    QVERIFY(Probe(w).FShowImages());   // only accepting takes it

    QTest::mouseClick(accept ? Label(w, "lblOK") : Label(w, "lblCancel"), Qt::LeftButton);
    QVERIFY(!Probe(w).FOptionsShown());
    // The tick was on at the start and was clicked once, so an accept ends with false and a cancel
    // keeps true.
    QCOMPARE(Probe(w).FShowImages(), !accept);
    // With pictures switched off the blue set is expected, otherwise the imgOrg set.
    const TImage* back = accept ? Image(w, "imgBackBlue") : Image(w, "imgOrgBack");
    const TImage* list = accept ? Image(w, "imgListBlue") : Image(w, "imgOrgList");
    const TImage* ip = accept ? Image(w, "imgIPBlue") : Image(w, "imgOrgIP");
    // Equal cache keys mean both hold the same shared picture, not merely a similar one.
    QCOMPARE(Image(w, "imgBack")->picture().cacheKey(), back->picture().cacheKey());
    // One pixel stands for the whole picture here, since messages are drawn onto imgList and it
    // need not equal its source everywhere.
    QCOMPARE(Shown(Image(w, "imgList")).pixelColor(220, 8), Shown(list).pixelColor(220, 8));
    QCOMPARE(Shown(Image(w, "imgIP")).pixelColor(125, 4), Shown(ip).pixelColor(125, 4));
}

void TestOptions::tickBoxes_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("tick");
    QTest::newRow("activity log") << u"imgLogBox"_s << u"imgLogTick"_s;
    QTest::newRow("auto start") << u"imgAutoBox"_s << u"imgAutoTick"_s;
    QTest::newRow("show images") << u"imgPictBox"_s << u"imgPictTick"_s;
}

void TestOptions::tickBoxes()
{
    QFETCH(QString, box);
    QFETCH(QString, tick);
    WindowFixture f;
    TfrmMain& w = f.openComplete();
    QTest::keyClick(&w, Qt::Key_O, Qt::AltModifier);
    auto* boxPicture = w.findChild<TImage*>(box);
    auto* tickPicture = w.findChild<TImage*>(tick);
    // The starting state differs between the boxes, so everything after is worked out relative to
    // it.
    const bool ticked = !tickPicture->isHidden();
    QCOMPARE(boxPicture->isHidden(), ticked);

    // A click on whichever picture shows flips the box; exactly one shows.
    for (int i = 1; i <= 3; ++i) {
        // Before odd clicks the box is in its starting state, before even clicks in the opposite
        // one. Starting ticked, the clicks land on the tick, the empty box and the tick again.
        TImage* shown = (ticked != (i % 2 == 0)) ? tickPicture : boxPicture;
        QVERIFY(!shown->isHidden());
        QTest::mouseClick(shown, Qt::LeftButton);
        QCOMPARE(!tickPicture->isHidden(), ticked != (i % 2 == 1));
        QCOMPARE(boxPicture->isHidden(), !tickPicture->isHidden());
    }
    QTest::mouseClick(Label(w, "lblOK"), Qt::LeftButton);
    // Three clicks are an odd number, so the accepted value must differ from the start; an even
    // number would end where it began and show nothing about accepting.
    const bool expected = !ticked;
    if (tick == u"imgLogTick"_s)
        QCOMPARE(Probe(w).FUseLog(), expected);
    else if (tick == u"imgAutoTick"_s)
        QCOMPARE(Probe(w).FAutoStart(), expected);
    else
        QCOMPARE(Probe(w).FShowImages(), expected);
}

void TestOptions::okayAndCancelOnlyInOptionsView()
{
    WindowFixture f;
    Settings s = WindowFixture::completeSettings();
    // Without a password the view opens by itself at the start. It also makes a wrongly obeyed
    // cancel visible later, as that would list the missing password again.
    s.Password.clear();
    f.writeSettings(s);
    f.forceTray(true);
    TfrmMain& w = f.create();
    QTest::keyClick(&w, Qt::Key_C, Qt::AltModifier);   // closes the view opened at start
    QVERIFY(!Probe(w).FOptionsShown());
    const std::size_t messages = Probe(w).FMessages().size();
    // Typed while the view is closed: if lblOK acted now, this address would replace
    // host.example.org.
    Edit(w, "txtAddr")->setText(u"ignored.example.org"_s);

    Click(Label(w, "lblOK"));
    Click(Label(w, "lblCancel"));
    QCOMPARE(Probe(w).FAddress(), std::string("host.example.org"));
    QCOMPARE(Probe(w).FMessages().size(), messages);
    QVERIFY(!Probe(w).FOptionsShown());
}

void TestOptions::passwordShowsStars()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete();
    QTest::keyClick(&w, Qt::Key_O, Qt::AltModifier);
    QCOMPARE(Edit(w, "txtPass")->echoMode(), QLineEdit::Password);
    // One star per character is required. The character QLineEdit uses for masking otherwise
    // depends on the style, so the echo mode alone would not settle it.
    QCOMPARE(Edit(w, "txtPass")->displayText(), QString(Edit(w, "txtPass")->text().size(), u'*'));
    // Without this the comparison above could pass on two empty strings.
    QVERIFY(!Edit(w, "txtPass")->text().isEmpty());
}

void TestOptions::caretRuleOnFirstEntry()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete();
    w.activateWindow();
    // Focus is only reported for an active window, so the focusWidget checks below depend on this
    // wait.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(!Edit(w, "txtAddr")->firstEntry);
    // Opening the view sets firstEntry, and the first time the box gains focus clears it.
    QTest::keyClick(&w, Qt::Key_O, Qt::AltModifier);
    QVERIFY(Edit(w, "txtAddr")->firstEntry);

    // First entry from the keyboard: caret at the start, nothing selected.
    QTest::keyClick(&w, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Edit(w, "txtAddr"));
    QVERIFY(!Edit(w, "txtAddr")->hasSelectedText());
    QCOMPARE(Edit(w, "txtAddr")->cursorPosition(), 0);
    QVERIFY(!Edit(w, "txtAddr")->firstEntry);
    // Typing shows where the caret really is: the x lands in front of the old text, whereas a
    // selection would have been replaced and left only "x".
    QTest::keyClicks(Edit(w, "txtAddr"), u"x"_s);
    QCOMPARE(Edit(w, "txtAddr")->text(), u"xhost.example.org"_s);

    // Later entries select the whole text as usual.
    QTest::keyClick(Edit(w, "txtAddr"), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Edit(w, "txtUser"));
    // Going back with Shift+Tab is the second entry, with firstEntry already cleared, so the usual
    // selection of the whole text applies.
    QTest::keyClick(Edit(w, "txtUser"), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), Edit(w, "txtAddr"));
    QCOMPARE(Edit(w, "txtAddr")->selectedText(), u"xhost.example.org"_s);

    // Reopening the view marks the box again.
    QTest::keyClick(Edit(w, "txtAddr"), Qt::Key_C, Qt::AltModifier);
    QTest::keyClick(&w, Qt::Key_O, Qt::AltModifier);
    QVERIFY(Edit(w, "txtAddr")->firstEntry);
}

void TestOptions::refusesNonLatin1_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");   // empty: taken

    QTest::newRow("password, euro sign") << u"txtPass"_s << u"pass\u20ACword"_s << u"not latin-1: dyndns password"_s;
    QTest::newRow("address, cyrillic") << u"txtAddr"_s << u"\u0445\u043E\u0441\u0442.example.org"_s
                                       << u"not latin-1: dyndns address"_s;
    // This character lies outside the 16-bit range and takes two QChars in a QString, neither of
    // which fits in one byte.
    QTest::newRow("user name, emoji") << u"txtUser"_s << u"user\U0001F600"_s << u"not latin-1: dyndns user name"_s;
    QTest::newRow("web ip, cjk") << u"txtWebIP"_s << u"http://127.0.0.1:9/\u5730\u5740"_s
                                 << u"not latin-1: web ip address"_s;
    // U+0100 is 256, the first value that no longer fits in a byte, so this row tests the exact
    // limit.
    QTest::newRow("password, one past latin-1") << u"txtPass"_s << u"ab\u0100"_s << u"not latin-1: dyndns password"_s;
    QTest::newRow("password, latin-1 accents") << u"txtPass"_s << u"p\u00E4ss w\u00F6rd \u00A7\u00FF"_s << QString();
    QString everyByte;
    // Starts at 0x21 because a leading space or control character would be trimmed away and the
    // result would no longer equal the typed text. That leaves 223 characters.
    for (int c = 0x21; c <= 0xFF; ++c)
        everyByte += QChar(c);
    QTest::newRow("password, every latin-1 character") << u"txtPass"_s << everyByte << QString();
    QTest::newRow("user name, every latin-1 character") << u"txtUser"_s << everyByte << QString();
}

void TestOptions::refusesNonLatin1()
{
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, message);

    WindowFixture f;
    TfrmMain& w = f.openComplete();
    const Settings before = WindowFixture::completeSettings();
    QTest::keyClick(&w, Qt::Key_O, Qt::AltModifier);
    const std::size_t messages = Probe(w).FMessages().size();
    TEdit* edit = w.findChild<TEdit*>(box);
    // The other three boxes get a 2 appended so that a value taken from them can be told from one
    // left as it was.
    for (TEdit* other : {Edit(w, "txtAddr"), Edit(w, "txtUser"), Edit(w, "txtPass"), Edit(w, "txtWebIP")})
        if (other != edit)
            other->setText(other->text() + u"2"_s);
    edit->setText(typed);
    QTest::mouseClick(Label(w, "lblOK"), Qt::LeftButton);

    const TfrmMainProbe p(w);
    // The three arrays run in the same order, address, user name, password, web address, so one
    // index means the same setting in all of them.
    const std::string* settings[] = {&p.FAddress(), &p.FUserName(), &p.FPassword(), &p.FWebIP()};
    const std::string* old[] = {&before.Address, &before.UserName, &before.Password, &before.WebIP};
    const TEdit* boxes[] = {Edit(w, "txtAddr"), Edit(w, "txtUser"), Edit(w, "txtPass"), Edit(w, "txtWebIP")};
    if (message.isEmpty()) {
        // Every Latin-1 character is kept as its one byte.
        QVERIFY(!Probe(w).FOptionsShown());
        // The expected bytes are one per character, for example E4 for U+00E4, where UTF-8 would
        // need two.
        const QByteArray bytes = typed.toLatin1();
        for (int i = 0; i < 4; ++i)
            QVERIFY(boxes[i] == edit ? *settings[i] == bytes.toStdString() : *settings[i] == *old[i] + "2");
        QCOMPARE(Probe(w).FMessages().size(), messages);
        return;
    }
    // Refused: the box turns red, its setting keeps its value, the list says
    // which; the other boxes are taken as an accept takes them.
    QVERIFY(Probe(w).FOptionsShown());
    QCOMPARE(MessageTexts(w, messages), QStringList{message});
    for (int i = 0; i < 4; ++i) {
        QVERIFY2(boxes[i] == edit ? IsRed(boxes[i]) : IsNormal(boxes[i]), qPrintable(boxes[i]->objectName()));
        // The refused setting keeps its old value rather than becoming empty, unlike a blank box,
        // and the others must end in 2.
        QVERIFY(boxes[i] == edit ? *settings[i] == *old[i] : *settings[i] == *old[i] + "2");
    }
    QVERIFY(edit->text() == typed);

    // Nothing of it reaches the file either.
    f.destroy();
    const Settings stored = ReadSettings(f.path(u"nuvari.ini"_s).toStdString());
    // The password is stored encoded, so it is decoded with the fixture's passphrase before it is
    // compared with the plain value.
    QVERIFY(DecodePassword(stored.Password, f.env.passphrase)
            == (box == u"txtPass"_s ? before.Password : before.Password + "2"));
    QCOMPARE(stored.Address, box == u"txtAddr"_s ? before.Address : before.Address + "2");
}

void TestOptions::wholeCharacters_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pixels");   // of the box's face; 0: the box's own font
    for (const char* name : {"txtAddr", "txtUser", "txtPass", "txtWebIP"}) {
        QTest::addRow("%s: descenders", name) << QString::fromLatin1(name) << u"gjpqy"_s << 0;
        // Accents on capitals reach highest and g and j lowest, so together they need the full
        // height of the box.
        QTest::addRow("%s: accented capitals", name) << QString::fromLatin1(name) << u"\u00C5\u00C9\u00D1 gj"_s << 0;
        QTest::addRow("%s: cedilla and bars", name) << QString::fromLatin1(name) << u"\u00C7\u00E7|\u00FE\u00DE"_s << 0;
        // A face whose line is taller than the box, as Verdana's is at the
        // box's 11 pixels: the descenders must stay whole all the same.
        QTest::addRow("%s: tall line, descenders", name) << QString::fromLatin1(name) << u"myhost gjpqy"_s << 12;
    }
}

void TestOptions::wholeCharacters()
{
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(int, pixels);
    WindowFixture f;
    TfrmMain& w = f.openComplete();
    QTest::keyClick(&w, Qt::Key_O, Qt::AltModifier);
    TEdit* edit = w.findChild<TEdit*>(box);
    // Only the rows with a pixel size change the font; 0 leaves the one the window gave the box.
    if (pixels) {
        QFont font = edit->font();
        font.setPixelSize(pixels);
        edit->setFont(font);
    }
    edit->setText(text);
    edit->clearFocus();   // no caret in the picture
    // The box must keep its 13 rows even with the taller face, or the test would pass merely
    // because it had grown.
    QCOMPARE(edit->geometry(), QRect(9, edit->y(), 159, 13));

    // Every row of ink the text has unclipped shows in the box as well.
    const QPair<int, int> whole = InkRows(Unclipped(edit, edit->displayText()), FieldColour(edit));
    const QPair<int, int> shown = InkRows(edit->grab().toImage(), FieldColour(edit));
    // Guards against an empty drawing: with no ink in either picture both differences would be 0
    // and the next check would pass.
    QVERIFY(whole.first >= 0);
    // Heights are compared, not positions, as the canvas and the box have different baselines. Ink
    // on rows 21 to 33 spans 12, so rows 0 to 12 in the box match, while losing one row gives 11.
    QVERIFY2(shown.second - shown.first == whole.second - whole.first,
             qPrintable(
                 u"ink rows %1..%2 of %3..%4"_s.arg(shown.first).arg(shown.second).arg(whole.first).arg(whole.second)));
}

void TestOptions::darkDesktop()
{
    const QPalette light = QApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    dark.setColor(QPalette::Window, QColor(0x2A, 0x2A, 0x2A));
    dark.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::WindowText, QColor(0xF5, 0xF5, 0xF5));
    QApplication::setPalette(dark);
    // Restores the palette even when a check fails and returns early, since later tests would
    // inherit it. Being declared before the fixture, it runs after the window has been destroyed.
    const auto restore = qScopeGuard([&light] { QApplication::setPalette(light); });

    WindowFixture f;
    TfrmMain& w = f.openComplete();
    QTest::keyClick(&w, Qt::Key_O, Qt::AltModifier);
    for (TEdit* edit : {Edit(w, "txtAddr"), Edit(w, "txtUser"), Edit(w, "txtPass"), Edit(w, "txtWebIP")}) {
        edit->setText(u"HHHH"_s);
        edit->clearFocus();
        QVERIFY(IsNormal(edit));
        // Light letters on the dark field.
        const QImage shown = edit->grab().toImage();
        int lightest = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                lightest = qMax(lightest, qGray(shown.pixel(x, y)));
        // The letters are 0xEE and the field 0x1E. The limit of 0xB0 lies well above the field but
        // allows for thin strokes that smoothing has dimmed.
        QVERIFY2(lightest > 0xB0, qPrintable(edit->objectName()));
        // Two pixels from the right edge at half height lies beyond the short text, so it must
        // show the plain field.
        QCOMPARE(shown.pixelColor(shown.width() - 2, shown.height() / 2), dark.color(QPalette::Base));
    }

    // The about labels stand on the skin's pale panel: dark letters there,
    // whatever the desktop's palette says.
    QTest::keyClick(&w, Qt::Key_A, Qt::AltModifier);
    // The whole window is grabbed so that the panel behind the labels is in the picture, and label
    // positions are used directly as pixel positions in it.
    const QImage window = w.grab().toImage();
    for (const TLabel* label : {Label(w, "lblAbout1"), Label(w, "lblAbout2"), Label(w, "lblAbout5")}) {
        int darkest = 0xFF;
        const QRect r = label->geometry();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                darkest = qMin(darkest, qGray(window.pixel(x, y)));
        // Letters that followed the desktop would be 0xF5 here; a pixel darker than 0x50 shows
        // that the label keeps its own dark colour.
        QVERIFY2(darkest < 0x50, qPrintable(label->objectName()));
    }
}

QTEST_MAIN(TestOptions)
#include "test_options.moc"
