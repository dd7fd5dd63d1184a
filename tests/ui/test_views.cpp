// Switching between the main, options, about and full-picture views.

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "buildconfig.h"
#include "support/window_fixture.h"
#include "support/window_probe.h"
#include "ui/readme.h"
#include "ui/widgets.h"

using namespace Qt::StringLiterals;

namespace {

const QStringList kTitleBar = {u"lblOptions"_s, u"lblAbout"_s, u"lblMinimize"_s, u"lblQuit"_s};
const QStringList kMainPanel = {u"imgIP"_s, u"lblStatus"_s, u"lblUp"_s, u"lblDown"_s};
// With the test settings: no log, no auto start, pictures on.
const QStringList kOptionsShown = {u"lblAddr"_s,    u"shpAddr"_s,  u"txtAddr"_s,     u"lblUser"_s,   u"shpUser"_s,
                                   u"txtUser"_s,    u"lblPass"_s,  u"shpPass"_s,     u"txtPass"_s,   u"lblWebIP"_s,
                                   u"shpWebIP"_s,   u"txtWebIP"_s, u"lblUseLog"_s,   u"imgLogBox"_s, u"lblAutoStart"_s,
                                   u"imgAutoBox"_s, u"lblPict"_s,  u"imgPictTick"_s, u"lblOK"_s,     u"lblCancel"_s,
                                   u"lblTest"_s};
// The hidden halves of the box and tick pairs whose other halves stand in kOptionsShown. With the
// log and auto start off and pictures on, one of these showing would mean that the form displays a
// setting the wrong way round.
const QStringList kOptionsUnticked = {u"imgLogTick"_s, u"imgAutoTick"_s, u"imgPictBox"_s};
const QStringList kAbout = {u"lblAbout1"_s, u"lblAbout2"_s, u"lblAbout3"_s, u"lblAbout4"_s, u"lblAbout5"_s};

// Groups: T title bar, M main panel controls, L imgList, O options, A about labels, F lblFull.
QStringList Expand(const QString& groups)
{
    // Letters outside the table are ignored and an empty string gives an empty list. The order of
    // the result follows the tests below, not the letters, so callers only ask whether a name is
    // contained.
    QStringList names;
    if (groups.contains(u'T'))
        names += kTitleBar;
    if (groups.contains(u'M'))
        names += kMainPanel;
    if (groups.contains(u'L'))
        names += u"imgList"_s;
    if (groups.contains(u'O'))
        names += kOptionsShown;
    if (groups.contains(u'A'))
        names += kAbout;
    if (groups.contains(u'F'))
        names += u"lblFull"_s;
    return names;
}

// The unticked halves belong to no group letter, so no row can expect them: sequences() demands
// that they are hidden in every state.
QStringList AllSwitched() { return Expand(u"TMLOAF"_s) + kOptionsUnticked; }

// Takes a lower case letter from a to z, as the key is counted from Key_A: 'f' is 5 after 'a' and
// gives Key_F.
void AltKey(TfrmMain& w, char letter)
{
    QTest::keyClick(&w, static_cast<Qt::Key>(Qt::Key_A + (letter - 'a')), Qt::AltModifier);
}

// A window larger than the screen is put at 0 instead of a negative place: 557 high on a 480 high
// screen would give -38. Only the screen's size counts here, its origin is not added.
QPoint CentreFor(const QSize& size)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return {std::max(0, (screen.width() - size.width()) / 2), std::max(0, (screen.height() - size.height()) / 2)};
}

// Takes the "file" URLs the window asks the desktop to open, while it lives.
class FileOpens : public QObject {
    Q_OBJECT
public:
    // Qt finds the receiving method by this name, so open must stay a slot that takes one QUrl.
    // While the handler is set, a "file" URL is recorded here and starts no desktop program.
    FileOpens() { QDesktopServices::setUrlHandler(u"file"_s, this, "open"); }
    ~FileOpens() override { QDesktopServices::unsetUrlHandler(u"file"_s); }
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};

// Resolves links and ".." so that two spellings of one file compare equal. A file that does not
// exist gives an empty string, so two missing files would compare equal too; callers check first
// that the wanted one exists.
QString Canonical(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

}   // namespace

class TestViews : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sequences_data();
    void sequences();
    void clicksSwitchViews();
    void fullViewResizesAndCentres();
    void leavingFullViewKeepsBlueSkin();
    void aboutClearsListAndRepaintsOnClose();
    void aboutCaptionEachTime();
    void switchingAwayDropsEdits_data();
    void switchingAwayDropsEdits();
    void readmeLinkOpensOneThatIsThere_data();
    void readmeLinkOpensOneThatIsThere();
    void readmeFileOrder_data();
    void readmeFileOrder();
};

// Each letter toggles its view, so a doubled letter opens and closes it. Flags and visible groups
// are separate columns because the same flag can go with different controls, depending on whether
// the full picture lies beneath.
void TestViews::sequences_data()
{
    QTest::addColumn<QString>("keys");      // Alt+letter, in order
    QTest::addColumn<QString>("flags");     // O options, A about, F full picture
    QTest::addColumn<QString>("visible");   // groups, see Expand

    QTest::newRow("start") << u""_s << u""_s << u"TML"_s;
    QTest::newRow("options") << u"o"_s << u"O"_s << u"TO"_s;
    QTest::newRow("options closed") << u"oo"_s << u""_s << u"TML"_s;
    // The about view keeps imgList, as its labels lie on that panel, while the main panel controls
    // go.
    QTest::newRow("about") << u"a"_s << u"A"_s << u"TLA"_s;
    QTest::newRow("about closed") << u"aa"_s << u""_s << u"TML"_s;
    QTest::newRow("options then about") << u"oa"_s << u"A"_s << u"TLA"_s;
    QTest::newRow("about then options") << u"ao"_s << u"O"_s << u"TO"_s;
    QTest::newRow("full") << u"f"_s << u"F"_s << u"F"_s;
    QTest::newRow("full left") << u"ff"_s << u""_s << u"TML"_s;
    QTest::newRow("about to full") << u"af"_s << u"F"_s << u"F"_s;
    QTest::newRow("about, full, left: main") << u"aff"_s << u""_s << u"TML"_s;
    QTest::newRow("options to full") << u"of"_s << u"F"_s << u"F"_s;
    QTest::newRow("options, full, left: main") << u"off"_s << u""_s << u"TML"_s;
    // Over the full picture the about labels come without the list panel and without the title
    // bar, unlike the plain about row.
    QTest::newRow("about over full") << u"fa"_s << u"AF"_s << u"AF"_s;
    QTest::newRow("about over full, full left") << u"faf"_s << u""_s << u"TML"_s;
    QTest::newRow("options over full") << u"fo"_s << u"OF"_s << u"OF"_s;
    // Closing the options over the full picture brings the main controls and the list back on top
    // of it, but not the title bar. The state therefore shows more than a plain "f" does, though
    // the flags are the same.
    QTest::newRow("options over full closed") << u"foo"_s << u"F"_s << u"MLF"_s;
    QTest::newRow("about, then options over full") << u"fao"_s << u"OF"_s << u"OF"_s;
    // Leaving the full view closes an options view opened over it, untaken.
    QTest::newRow("options over full, full left") << u"fof"_s << u""_s << u"TML"_s;
    // Shows that the third key really cleared the options flag: had it stayed set, this fourth key
    // would close the options instead of opening them.
    QTest::newRow("... and options again") << u"fofo"_s << u"O"_s << u"TO"_s;
}

void TestViews::sequences()
{
    QFETCH(QString, keys);
    QFETCH(QString, flags);
    QFETCH(QString, visible);

    WindowFixture f;
    TfrmMain& w = f.openComplete();
    for (const QChar key : keys)
        AltKey(w, key.toLatin1());

    QCOMPARE(Probe(w).FOptionsShown(), flags.contains(u'O'));
    QCOMPARE(Probe(w).FAboutShown(), flags.contains(u'A'));
    QCOMPARE(Probe(w).FFullView(), flags.contains(u'F'));

    // Walks all switched controls and not just the expected ones, so a control left over from the
    // previous view is caught as well as one that is missing.
    const QStringList expected = Expand(visible);
    for (const QString& name : AllSwitched()) {
        const auto* control = w.findChild<QWidget*>(name);
        QVERIFY2(control, qPrintable(name));
        // Hidden and expected must be opposites: lblUp in the "options" row is hidden (true) and
        // not expected (false), which passes. isHidden() looks at the control's own flag and does
        // not depend on whether the window is on the screen.
        QVERIFY2(control->isHidden() != expected.contains(name),
                 qPrintable(name + (control->isHidden() ? u" is hidden"_s : u" is shown"_s)));
    }
    QVERIFY(!Image(w, "imgBack")->isHidden());
    const bool full = Probe(w).FFullView();
    QCOMPARE(w.size(), full ? QSize(420, 557) : QSize(336, 372));
    // Equal cache keys mean that both controls share one and the same picture data, which is
    // stricter than equal pixels and cheaper to compare.
    QCOMPARE(Image(w, "imgBack")->picture().cacheKey(),
             Image(w, full ? "imgFull" : "imgOrgBack")->picture().cacheKey());
    QVERIFY(f.errors.isEmpty());
}

void TestViews::clicksSwitchViews()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete();
    QTest::mouseClick(Label(w, "lblOptions"), Qt::LeftButton);
    QVERIFY(Probe(w).FOptionsShown());
    QTest::mouseClick(Label(w, "lblAbout"), Qt::LeftButton);
    QVERIFY(Probe(w).FAboutShown());
    QVERIFY(!Probe(w).FOptionsShown());
    QTest::mouseClick(Label(w, "lblAbout"), Qt::LeftButton);
    QVERIFY(!Probe(w).FAboutShown());

    AltKey(w, 'f');
    QVERIFY(Probe(w).FFullView());
    QTest::mouseClick(Label(w, "lblFull"), Qt::LeftButton);
    QVERIFY(!Probe(w).FFullView());
    QVERIFY(!Label(w, "lblOptions")->isHidden());
}

void TestViews::fullViewResizesAndCentres()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete();
    // Moves the window off centre first; otherwise a window that happened to be centred already
    // would pass without having been moved. The same is done again below before the full view is
    // left.
    w.move(5, 7);
    AltKey(w, 'f');
    QCOMPARE(w.size(), QSize(420, 557));
    QCOMPARE(Image(w, "imgBack")->size(), QSize(420, 557));
    QCOMPARE(w.pos(), CentreFor(QSize(420, 557)));

    w.move(5, 7);
    AltKey(w, 'f');
    QCOMPARE(w.size(), QSize(336, 372));
    QCOMPARE(w.pos(), CentreFor(QSize(336, 372)));
}

void TestViews::leavingFullViewKeepsBlueSkin()
{
    WindowFixture f;
    Settings s = WindowFixture::completeSettings();
    s.ShowImages = false;
    TfrmMain& w = f.openComplete(true, s);
    AltKey(w, 'f');
    AltKey(w, 'f');
    QCOMPARE(Image(w, "imgBack")->picture().cacheKey(), Image(w, "imgBackBlue")->picture().cacheKey());
    // The panels are repainted on the blue skin's blanks.
    QVERIFY(Shown(Image(w, "imgListBlue")).pixelColor(220, 8) != Shown(Image(w, "imgOrgList")).pixelColor(220, 8));
    QVERIFY(Shown(Image(w, "imgIPBlue")).pixelColor(125, 4) != Shown(Image(w, "imgOrgIP")).pixelColor(125, 4));
    // These two comparisons mean something only because the two before them showed that the
    // sampled points differ between the skins. At a point where both blanks had one colour, the
    // wrong skin would pass as well.
    QCOMPARE(Shown(Image(w, "imgList")).pixelColor(220, 8), Shown(Image(w, "imgListBlue")).pixelColor(220, 8));
    QCOMPARE(Shown(Image(w, "imgIP")).pixelColor(125, 4), Shown(Image(w, "imgIPBlue")).pixelColor(125, 4));
}

void TestViews::aboutClearsListAndRepaintsOnClose()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete();
    Probe(w).AddMessage("before about");
    const QImage ipBefore = Shown(Image(w, "imgIP"));
    // Proves that the list has text on it, so that the match with the blank panel below shows a
    // real clearing.
    QVERIFY(Shown(Image(w, "imgList")) != Shown(Image(w, "imgOrgList")));

    AltKey(w, 'a');
    QCOMPARE(Shown(Image(w, "imgList")), Shown(Image(w, "imgOrgList")));   // the blank panel, the labels lie on it

    // Neither reaches its panel while the about view shows ...
    Probe(w).AddMessage("during about");
    Probe(w).SetFLastIP("11.7.7.7");
    QCOMPARE(Shown(Image(w, "imgList")), Shown(Image(w, "imgOrgList")));
    // The address panel is not blanked like the list: it keeps its old picture until the view
    // closes.
    QCOMPARE(Shown(Image(w, "imgIP")), ipBefore);

    // ... both do as it closes.
    AltKey(w, 'a');
    const QImage list = Shown(Image(w, "imgList"));
    const QImage ip = Shown(Image(w, "imgIP"));
    QVERIFY(list != Shown(Image(w, "imgOrgList")));
    QVERIFY(ip != ipBefore);
    // Drawing once more by hand must change nothing, which shows that closing the view had already
    // painted the newest state and not just some change.
    Probe(w).DrawList();
    Probe(w).DrawIP();
    QCOMPARE(Shown(Image(w, "imgList")), list);
    QCOMPARE(Shown(Image(w, "imgIP")), ip);
}

void TestViews::aboutCaptionEachTime()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete();
    // The caption is spoilt before each of two openings, so setting it only at the first one would
    // fail in the second round.
    for (int i = 0; i < 2; ++i) {
        Label(w, "lblAbout1")->setCaption(u"something else"_s);
        AltKey(w, 'a');
        QCOMPARE(Label(w, "lblAbout1")->caption(), u"Nuvari v1.070"_s);
        AltKey(w, 'a');
    }
}

void TestViews::switchingAwayDropsEdits_data()
{
    // The column type must match the QFETCH type exactly; a plain character literal is a char, so
    // the rows need no cast.
    QTest::addColumn<char>("away");
    QTest::newRow("to the about view") << 'a';
    QTest::newRow("to the full-picture view") << 'f';
}

void TestViews::switchingAwayDropsEdits()
{
    QFETCH(char, away);
    WindowFixture f;
    TfrmMain& w = f.openComplete();
    AltKey(w, 'o');
    // Counted after the options view has opened, so a message from the opening itself could not
    // disturb the comparison.
    const int messages = static_cast<int>(Probe(w).FMessages().size());
    // Three kinds of edit: a changed text, an emptied field and a swapped box. The box is swapped
    // by hand through its two pictures, without a click.
    Edit(w, "txtAddr")->setText(u"other.example.org"_s);
    Edit(w, "txtPass")->clear();
    Image(w, "imgPictTick")->hide();
    Image(w, "imgPictBox")->show();

    // The first key leaves the options for the other view, the second returns to the main view, so
    // both changes of view had a chance to take the edits over.
    AltKey(w, away);
    AltKey(w, away);
    QCOMPARE(Probe(w).FAddress(), std::string("host.example.org"));
    QVERIFY(!Probe(w).FPassword().empty());
    QVERIFY(Probe(w).FShowImages());
    QCOMPARE(static_cast<int>(Probe(w).FMessages().size()), messages);   // no settings check either

    // The settings being untouched is not enough: the form must also be filled from them again, or
    // the dropped edits would reappear and could still be accepted with okay.
    AltKey(w, 'o');
    QCOMPARE(Edit(w, "txtAddr")->text(), u"host.example.org"_s);
    QVERIFY(!Edit(w, "txtPass")->text().isEmpty());
    QVERIFY(!Image(w, "imgPictTick")->isHidden());
    QVERIFY(Image(w, "imgPictBox")->isHidden());
    QVERIFY(Edit(w, "txtAddr")->firstEntry);
}

void TestViews::readmeLinkOpensOneThatIsThere_data()
{
    QTest::addColumn<bool>("inFolder");
    QTest::newRow("the working folder's") << true;
    // The test program has no installed copy beside it.
    QTest::newRow("none in the folder: the source tree's") << false;
}

void TestViews::readmeLinkOpensOneThatIsThere()
{
    QFETCH(bool, inFolder);
    WindowFixture f;
    if (inFolder)
        f.writeFile(u"readme.txt"_s, "how to\r\n");
    TfrmMain& w = f.openComplete();
    FileOpens opens;
    AltKey(w, 'a');
    Click(Label(w, "lblAbout4"));
    // Stops the test before first() is called on an empty list, and rules out that one click opens
    // the file twice.
    QCOMPARE(opens.urls.size(), 1);
    const QString wanted = inFolder ? f.path(u"readme.txt"_s) : QStringLiteral(NUVARI_SOURCE_README);
    // Without this check a missing file would make both canonical paths empty, and the comparison
    // below would pass on nothing.
    QVERIFY(QFileInfo(wanted).isFile());
    QCOMPARE(Canonical(opens.urls.first().toLocalFile()), Canonical(wanted));
}

void TestViews::readmeFileOrder_data()
{
    // The rows fix the order of choice: working folder, then installed copy, then source tree. If
    // none of them exists, the working folder's name comes back although there is no such file.
    QTest::addColumn<QString>("present");   // W working folder, I installed beside the program, S source tree
    QTest::addColumn<QChar>("chosen");
    QTest::newRow("all three") << u"WIS"_s << QChar(u'W');
    QTest::newRow("installed and source") << u"IS"_s << QChar(u'I');
    QTest::newRow("source only") << u"S"_s << QChar(u'S');
    QTest::newRow("none: the working folder's name") << QString() << QChar(u'W');
}

void TestViews::readmeFileOrder()
{
    QFETCH(QString, present);
    QFETCH(QChar, chosen);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QDir top(root.path());
    // An installed tree: <prefix>/bin/nuvari and its documentation folder.
    const QString work = top.filePath(u"work"_s), bin = top.filePath(u"prefix/bin"_s), src = top.filePath(u"src"_s);
    // The documentation folder is given relative to the program's folder. cleanPath folds the ".."
    // steps as text, without asking the disk, so it works before the folders are made; the next
    // check makes sure that the result stays inside the prefix.
    const QString docs = QDir::cleanPath(QDir(bin).filePath(QStringLiteral(NUVARI_DOC_FROM_BIN)));
    QVERIFY(docs.startsWith(top.filePath(u"prefix/"_s)));
    const QHash<QChar, QString> file = {{u'W', work + u"/readme.txt"_s},
                                        {u'I', docs + u"/readme.txt"_s},
                                        {u'S', src + u"/readme.txt"_s}};
    // All folders are made in every row, so that only the presence of the files decides which one
    // is chosen.
    for (const QString& folder : {work, bin, docs, src})
        QVERIFY(top.mkpath(folder));
    for (QChar c : present) {
        // Opening for writing creates an empty file, and f closes it at the end of each round. The
        // content does not matter, only that the file exists.
        QFile f(file[c]);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QCOMPARE(ReadmeFile(work, bin, file[u'S']), file[chosen]);
}

QTEST_MAIN(TestViews)
#include "test_views.moc"
