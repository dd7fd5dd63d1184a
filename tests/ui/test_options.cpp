// The options view: accepting, cancelling, tick boxes, the password box and
// the address box's first entry.

#include "support/window_fixture.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QPalette>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QColor kBlack(0x00, 0x00, 0x00);
const QColor kRed(0xFF, 0x00, 0x00);
const QColor kWhite(0xFF, 0xFF, 0xFF);


bool IsRed(const TEdit* edit) { return edit->fieldColour() == kRed && edit->textColour() == kWhite; }
bool IsNormal(const TEdit* edit)
{
    return edit->fieldColour() == QApplication::palette().color(QPalette::Base) && edit->textColour() == kBlack;
}

QStringList MessageTexts(const TfrmMain& w, std::size_t from)
{
    QStringList out;
    for (std::size_t i = from; i < w.FMessages.size(); ++i)
        out << QString::fromStdString(w.FMessages[i].substr(w.FMessages[i].find(": ") + 2));
    return out;
}

} // namespace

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
};

void TestOptions::acceptTakesTrimmedValues()
{
    // First start: no settings, the window opens on the options view.
    WindowFixture f;
    f.forceTray(true);
    TfrmMain& w = f.create();
    w.ShowCentred();
    QVERIFY(w.FOptionsShown);

    w.txtAddr->setText(u" \t my.host.example.org  "_s);
    w.txtUser->setText(QString(QChar(1)) + u"user name "_s);
    w.txtPass->setText(u"  pass word\t"_s);
    w.txtWebIP->setText(u"http://127.0.0.1:9/ip"_s + QChar(31));
    w.ToggleUseLog();
    QTest::mouseClick(w.lblOK, Qt::LeftButton);

    QCOMPARE(w.FAddress, std::string("my.host.example.org"));
    QCOMPARE(w.FUserName, std::string("user name"));
    QVERIFY(w.FPassword == "pass word");
    QCOMPARE(w.FWebIP, std::string("http://127.0.0.1:9/ip"));
    QVERIFY(w.FUseLog);
    QVERIFY(!w.FAutoStart);
    QVERIFY(w.FShowImages);
    QVERIFY(!w.FOptionsShown);
    QVERIFY(!w.imgList->isHidden());
    for (const TEdit* edit : {w.txtAddr, w.txtUser, w.txtPass, w.txtWebIP})
        QVERIFY(IsNormal(edit));
    QCOMPARE(MessageTexts(w, 0), QStringList{u"initalised"_s});
}

void TestOptions::acceptWithMissingSettings_data()
{
    QTest::addColumn<QString>("box");        // the box left empty or blank
    QTest::addColumn<QString>("content");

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
    const std::size_t messages = w.FMessages.size();
    w.txtAddr->setText(u"new.example.org"_s);
    w.txtUser->setText(u"new user"_s);
    w.txtPass->setText(u"new-pw"_s);
    w.txtWebIP->setText(u"http://127.0.0.1:9/new"_s);
    w.findChild<TEdit*>(box)->setText(content);

    QTest::mouseClick(w.lblOK, Qt::LeftButton);

    QVERIFY(w.FOptionsShown);
    QCOMPARE(w.FMessages.size(), messages);
    for (const TEdit* edit : {w.txtAddr, w.txtUser, w.txtPass, w.txtWebIP})
        QVERIFY2(edit->objectName() == box ? IsRed(edit) : IsNormal(edit), qPrintable(edit->objectName()));
    // Taken all the same, the empty one too; the typed text stays.
    QCOMPARE(w.FAddress, std::string(box == u"txtAddr"_s ? "" : "new.example.org"));
    QCOMPARE(w.FUserName, std::string(box == u"txtUser"_s ? "" : "new user"));
    QVERIFY(w.FPassword == (box == u"txtPass"_s ? "" : "new-pw"));
    QCOMPARE(w.FWebIP, std::string(box == u"txtWebIP"_s ? "" : "http://127.0.0.1:9/new"));
    QCOMPARE(w.findChild<TEdit*>(box)->text(), content);
}

void TestOptions::cancelAtFirstStart()
{
    WindowFixture f;
    f.forceTray(true);
    TfrmMain& w = f.create();
    w.ShowCentred();
    QVERIFY(w.FOptionsShown);

    QTest::mouseClick(w.lblCancel, Qt::LeftButton);
    QVERIFY(!w.FOptionsShown);
    QCOMPARE(MessageTexts(w, 0),
             (QStringList{u"initalised"_s, u"missing: dyndns address"_s, u"missing: web ip address"_s,
                          u"missing: dyndns user name"_s, u"missing: dyndns password"_s}));
    for (const TEdit* edit : {w.txtAddr, w.txtUser, w.txtPass, w.txtWebIP})
        QVERIFY(IsRed(edit));
    // The list shows them at once.
    const QImage list = Shown(w.imgList);
    w.DrawList();
    QCOMPARE(Shown(w.imgList), list);
    QVERIFY(list != Shown(w.imgOrgList));
}

void TestOptions::failedAcceptThenCancelThenReopen()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete();
    QTest::mouseClick(w.lblOptions, Qt::LeftButton);
    const std::size_t messages = w.FMessages.size();
    w.txtAddr->setText(u"  accepted.example.org"_s);
    w.txtPass->clear();
    QTest::mouseClick(w.lblOK, Qt::LeftButton);
    QVERIFY(w.FOptionsShown);

    QTest::mouseClick(w.lblCancel, Qt::LeftButton);
    QVERIFY(!w.FOptionsShown);
    QCOMPARE(MessageTexts(w, messages), QStringList{u"missing: dyndns password"_s});

    QTest::mouseClick(w.lblOptions, Qt::LeftButton);
    QCOMPARE(w.txtAddr->text(), u"accepted.example.org"_s);
    QVERIFY(w.txtPass->text().isEmpty());
    QVERIFY(IsRed(w.txtPass));
    QVERIFY(IsNormal(w.txtAddr));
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
    QVERIFY(!w.imgPictTick->isHidden());
    QTest::mouseClick(w.imgPictTick, Qt::LeftButton);
    QVERIFY(w.imgPictTick->isHidden());
    QVERIFY(!w.imgPictBox->isHidden());
    QVERIFY(w.FShowImages);   // only accepting takes it

    QTest::mouseClick(accept ? w.lblOK : w.lblCancel, Qt::LeftButton);
    QVERIFY(!w.FOptionsShown);
    QCOMPARE(w.FShowImages, !accept);
    const TImage* back = accept ? w.imgBackBlue : w.imgOrgBack;
    const TImage* list = accept ? w.imgListBlue : w.imgOrgList;
    const TImage* ip = accept ? w.imgIPBlue : w.imgOrgIP;
    QCOMPARE(w.imgBack->picture().cacheKey(), back->picture().cacheKey());
    QCOMPARE(Shown(w.imgList).pixelColor(220, 8), Shown(list).pixelColor(220, 8));
    QCOMPARE(Shown(w.imgIP).pixelColor(125, 4), Shown(ip).pixelColor(125, 4));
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
    const bool ticked = !tickPicture->isHidden();
    QCOMPARE(boxPicture->isHidden(), ticked);

    // A click on whichever picture shows flips the box; exactly one shows.
    for (int i = 1; i <= 3; ++i) {
        TImage* shown = (ticked != (i % 2 == 0)) ? tickPicture : boxPicture;
        QVERIFY(!shown->isHidden());
        QTest::mouseClick(shown, Qt::LeftButton);
        QCOMPARE(!tickPicture->isHidden(), ticked != (i % 2 == 1));
        QCOMPARE(boxPicture->isHidden(), !tickPicture->isHidden());
    }
    QTest::mouseClick(w.lblOK, Qt::LeftButton);
    const bool expected = !ticked;
    if (tick == u"imgLogTick"_s)
        QCOMPARE(w.FUseLog, expected);
    else if (tick == u"imgAutoTick"_s)
        QCOMPARE(w.FAutoStart, expected);
    else
        QCOMPARE(w.FShowImages, expected);
}

void TestOptions::okayAndCancelOnlyInOptionsView()
{
    WindowFixture f;
    Settings s = WindowFixture::completeSettings();
    s.Password.clear();
    f.writeSettings(s);
    f.forceTray(true);
    TfrmMain& w = f.create();
    QTest::keyClick(&w, Qt::Key_C, Qt::AltModifier);   // closes the view opened at start
    QVERIFY(!w.FOptionsShown);
    const std::size_t messages = w.FMessages.size();
    w.txtAddr->setText(u"ignored.example.org"_s);

    w.OptionsOkay();
    w.OptionsCancel();
    QCOMPARE(w.FAddress, std::string("host.example.org"));
    QCOMPARE(w.FMessages.size(), messages);
    QVERIFY(!w.FOptionsShown);
}

void TestOptions::passwordShowsStars()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete();
    QTest::keyClick(&w, Qt::Key_O, Qt::AltModifier);
    QCOMPARE(w.txtPass->echoMode(), QLineEdit::Password);
    QCOMPARE(w.txtPass->displayText(), QString(w.txtPass->text().size(), u'*'));
    QVERIFY(!w.txtPass->text().isEmpty());
}

void TestOptions::caretRuleOnFirstEntry()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QCOMPARE(w.txtAddr->Tag, 0);
    QTest::keyClick(&w, Qt::Key_O, Qt::AltModifier);
    QCOMPARE(w.txtAddr->Tag, 1);

    // First entry from the keyboard: caret at the start, nothing selected.
    QTest::keyClick(&w, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.txtAddr);
    QVERIFY(!w.txtAddr->hasSelectedText());
    QCOMPARE(w.txtAddr->cursorPosition(), 0);
    QCOMPARE(w.txtAddr->Tag, 0);
    QTest::keyClicks(w.txtAddr, u"x"_s);
    QCOMPARE(w.txtAddr->text(), u"xhost.example.org"_s);

    // Later entries select the whole text as usual.
    QTest::keyClick(w.txtAddr, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.txtUser);
    QTest::keyClick(w.txtUser, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), w.txtAddr);
    QCOMPARE(w.txtAddr->selectedText(), u"xhost.example.org"_s);

    // Reopening the view marks the box again.
    QTest::keyClick(w.txtAddr, Qt::Key_C, Qt::AltModifier);
    QTest::keyClick(&w, Qt::Key_O, Qt::AltModifier);
    QCOMPARE(w.txtAddr->Tag, 1);
}

QTEST_MAIN(TestOptions)
#include "test_options.moc"
