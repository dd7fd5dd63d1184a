// Several host names in the window: the options view's pages (paging, add,
// remove, okay, cancel, the page keys), and what the list, the tray tip and
// the notices say of each name.

#include <QTest>

#include "loopback_server.h"
#include "support/window_fixture.h"
#include "support/window_probe.h"
#include "ui/widgets.h"

using namespace Qt::StringLiterals;

namespace {

HostSettings Named(const std::string& address, const std::string& user, const std::string& password)
{
    HostSettings h;
    h.Address = address;
    h.UserName = user;
    h.Password = password;
    h.LastIP = "11.0.0.1";
    return h;
}

Settings ThreeNames()
{
    Settings s = WindowFixture::completeSettings();
    s.MoreHosts = {Named("second.example.org", "user2", "secret2"), Named("third.example.org", "user3", "secret3")};
    return s;
}

QString Text(const TEdit* edit) { return edit->text(); }
bool Marked(const TEdit* edit) { return FieldColour(edit) == QColor(0xFF, 0x00, 0x00); }

// The page shown: its number and the three boxes.
QStringList Page(const TfrmMain& w)
{
    return {Label(w, "lblPage")->caption(), Text(Edit(w, "txtAddr")), Text(Edit(w, "txtUser")),
            Text(Edit(w, "txtPass"))};
}

// With one name "(add)" waits for the pointer at the address.
void AddName(const TfrmMain& w)
{
    QTest::mouseMove(Edit(w, "txtAddr"));
    QTRY_VERIFY(!Label(w, "lblAdd")->isHidden());
    Click(Label(w, "lblAdd"));
}

}   // namespace

class TestHostPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneNameViewAsBefore();
    void pagingThroughNames();
    void addedNameSavedByOkay();
    void removedNameGoneByOkay();
    void renamedByOkayIntoAFileEditedByHand();
    void cancelDropsEveryChange();
    void okayChecksEveryName();
    void sameAddressRefusedAtOkay();
    void listTipAndNoticesNameTheirName();
    void removingTheLastNameCheckingEndsChecking();
};

// One name: no page number, no arrows, no remove, and no add until the
// pointer comes to the address; the page keys change nothing.
void TestHostPages::oneNameViewAsBefore()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete();
    for (int visit = 0; visit < 2; ++visit) {
        QTest::mouseMove(Label(w, "lblOptions"));
        Click(Label(w, "lblOptions"));
        for (const char* hidden : {"lblPage", "lblPrev", "lblNext", "lblRemove", "lblAdd"})
            QVERIFY2(Label(w, hidden)->isHidden(), hidden);
        QTest::keyClick(Edit(w, "txtAddr"), Qt::Key_PageDown);
        QCOMPARE(Text(Edit(w, "txtAddr")), u"host.example.org"_s);
        QTest::mouseMove(Label(w, "lblWebIP"));
        QVERIFY(Label(w, "lblAdd")->isHidden());
        QTest::mouseMove(Edit(w, "txtAddr"));
        QTRY_VERIFY(!Label(w, "lblAdd")->isHidden());
        // Once shown it stays while the view is open, the pointer gone elsewhere.
        QTest::mouseMove(Label(w, "lblWebIP"));
        QVERIFY(!Label(w, "lblAdd")->isHidden());
        // The options view's labels go with it; a second visit starts as the first.
        Click(Label(w, "lblCancel"));
        QVERIFY(Label(w, "lblAdd")->isHidden());
    }
}

// The arrows and the page keys turn the pages; what is typed on a page stays
// with it while the others are shown.
void TestHostPages::pagingThroughNames()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete(true, ThreeNames());
    Click(Label(w, "lblOptions"));
    QCOMPARE(Page(w), (QStringList{u"1/3"_s, u"host.example.org"_s, u"user"_s, u"pw-for-tests"_s}));
    for (const char* shown : {"lblPage", "lblPrev", "lblNext"})
        QVERIFY2(!Label(w, shown)->isHidden(), shown);
    QVERIFY(Label(w, "lblRemove")->isHidden());   // the first name stays

    Click(Label(w, "lblNext"));
    QCOMPARE(Page(w), (QStringList{u"2/3"_s, u"second.example.org"_s, u"user2"_s, u"secret2"_s}));
    QVERIFY(!Label(w, "lblRemove")->isHidden());
    Edit(w, "txtUser")->setText(u"typed"_s);
    QTest::keyClick(Edit(w, "txtUser"), Qt::Key_PageDown);
    QCOMPARE(Page(w), (QStringList{u"3/3"_s, u"third.example.org"_s, u"user3"_s, u"secret3"_s}));
    QTest::keyClick(Edit(w, "txtAddr"), Qt::Key_PageDown);   // the last page stays
    QCOMPARE(Label(w, "lblPage")->caption(), u"3/3"_s);
    QTest::keyClick(Edit(w, "txtAddr"), Qt::Key_PageUp);
    QCOMPARE(Page(w), (QStringList{u"2/3"_s, u"second.example.org"_s, u"typed"_s, u"secret2"_s}));
    Click(Label(w, "lblPrev"));
    Click(Label(w, "lblPrev"));
    QCOMPARE(Label(w, "lblPage")->caption(), u"1/3"_s);
}

// An added name is a new last page; okay takes it and writes its section,
// its password stored as [main]'s is.
void TestHostPages::addedNameSavedByOkay()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete();
    const QByteArray before = f.readFile(u"nuvari.ini"_s);
    Click(Label(w, "lblOptions"));
    AddName(w);
    QCOMPARE(Page(w), (QStringList{u"2/2"_s, QString(), QString(), QString()}));
    Edit(w, "txtAddr")->setText(u" added.example.org "_s);
    Edit(w, "txtUser")->setText(u"user2"_s);
    Edit(w, "txtPass")->setText(u"secret2"_s);
    Click(Label(w, "lblOK"));
    QVERIFY(Edit(w, "txtAddr")->isHidden());   // accepted: the view closed

    const QByteArray file = f.readFile(u"nuvari.ini"_s);
    QVERIFY(file.startsWith(before));
    QVERIFY(file.contains("\n[host2]\naddress=added.example.org\nusername=user2\npassword="));
    QVERIFY(!file.contains("secret2"));
    const Settings stored = ReadSettings(f.path(u"nuvari.ini"_s).toStdString());
    QCOMPARE(stored.MoreHosts.size(), std::size_t(1));
    QCOMPARE(DecodePassword(stored.MoreHosts[0].Password, f.env.passphrase), std::string("secret2"));
}

// Remove takes the page shown; okay renumbers the sections after it.
void TestHostPages::removedNameGoneByOkay()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete(true, ThreeNames());
    Click(Label(w, "lblOptions"));
    Click(Label(w, "lblNext"));
    Click(Label(w, "lblRemove"));
    QCOMPARE(Page(w), (QStringList{u"2/2"_s, u"third.example.org"_s, u"user3"_s, u"secret3"_s}));
    Click(Label(w, "lblOK"));
    QVERIFY(Edit(w, "txtAddr")->isHidden());

    const QByteArray file = f.readFile(u"nuvari.ini"_s);
    QVERIFY(!file.contains("[host3]"));
    QVERIFY(!file.contains("second.example.org"));
    const Settings stored = ReadSettings(f.path(u"nuvari.ini"_s).toStdString());
    QCOMPARE(stored.MoreHosts.size(), std::size_t(1));
    QCOMPARE(stored.MoreHosts[0].Address, std::string("third.example.org"));
    QCOMPARE(stored.MoreHosts[0].LastIP, std::string("11.0.0.1"));
}

// Okay while the file was edited by hand: the rename goes in, the name's
// record goes, the edits stay, and the list says so.
void TestHostPages::renamedByOkayIntoAFileEditedByHand()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete(true, ThreeNames());
    QByteArray edited = f.readFile(u"nuvari.ini"_s);
    edited.replace("webip=http://127.0.0.1:9/", "webip=http://127.0.0.1:9/mine")
        .replace("address=third.example.org\n", "address=third.example.org\nprovider=duckdns\n");
    f.writeFile(u"nuvari.ini"_s, edited);
    Click(Label(w, "lblOptions"));
    Click(Label(w, "lblNext"));
    Edit(w, "txtAddr")->setText(u"renamed.example.org"_s);
    Click(Label(w, "lblOK"));
    QVERIFY(Edit(w, "txtAddr")->isHidden());

    QByteArray want = edited;
    want.replace("address=second.example.org\n", "address=renamed.example.org\n")
        .replace("lastip=11.0.0.1\n[host3]", "lastip=\n[host3]");
    QCOMPARE(f.readFile(u"nuvari.ini"_s), want);
    QVERIFY(Probe(w).FMessages().back().ends_with(" nuvari.ini changed by hand: kept"));
}

// Cancel drops what was typed, added and removed on every page.
void TestHostPages::cancelDropsEveryChange()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete(true, ThreeNames());
    const QByteArray before = f.readFile(u"nuvari.ini"_s);
    Click(Label(w, "lblOptions"));
    Click(Label(w, "lblNext"));
    Edit(w, "txtAddr")->setText(u"changed.example.org"_s);
    Click(Label(w, "lblNext"));
    Click(Label(w, "lblRemove"));
    AddName(w);
    Edit(w, "txtAddr")->setText(u"added.example.org"_s);
    Click(Label(w, "lblCancel"));
    QVERIFY(Edit(w, "txtAddr")->isHidden());
    QCOMPARE(f.readFile(u"nuvari.ini"_s), before);

    Click(Label(w, "lblOptions"));
    QCOMPARE(Label(w, "lblPage")->caption(), u"1/3"_s);
    Click(Label(w, "lblNext"));
    QCOMPARE(Page(w), (QStringList{u"2/3"_s, u"second.example.org"_s, u"user2"_s, u"secret2"_s}));
    Click(Label(w, "lblCancel"));
    f.destroy();   // the save at exit keeps every name
    const Settings stored = ReadSettings(f.path(u"nuvari.ini"_s).toStdString());
    QCOMPARE(stored.MoreHosts.size(), std::size_t(2));
}

// Okay checks every name: one missing a field keeps the view open, says
// which name it is, and marks the box when its page is the one shown.
void TestHostPages::okayChecksEveryName()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete();
    Click(Label(w, "lblOptions"));
    AddName(w);
    Edit(w, "txtAddr")->setText(u"added.example.org"_s);
    Edit(w, "txtUser")->setText(u"user2"_s);
    const std::size_t before = Probe(w).FMessages().size();
    Click(Label(w, "lblOK"));
    QVERIFY(!Edit(w, "txtAddr")->isHidden());
    QCOMPARE(Label(w, "lblPage")->caption(), u"2/2"_s);
    QVERIFY(Marked(Edit(w, "txtPass")));
    QVERIFY(!Marked(Edit(w, "txtAddr")));
    QCOMPARE(Probe(w).FMessages().size(), before);   // okay lists nothing, as with one name
    // Another page shows its own boxes unmarked.
    Click(Label(w, "lblPrev"));
    QVERIFY(!Marked(Edit(w, "txtPass")));

    // Cancel says which name lacks what.
    Click(Label(w, "lblCancel"));
    QVERIFY(Probe(w).FMessages().size() > before);
    const std::string last = Probe(w).FMessages().back();
    QVERIFY2(last.find("added.example.org: missing: dyndns password") != std::string::npos, last.c_str());
}

// One host name on two pages (case and a trailing dot aside): okay keeps the
// view open, marks the address refused on its page and says which section
// has it; the name keeps the address it had, the other fields are taken.
void TestHostPages::sameAddressRefusedAtOkay()
{
    WindowFixture f;
    TfrmMain& w = f.openComplete(true, ThreeNames());
    const auto stored = [&f] { return ReadSettings(f.path(u"nuvari.ini"_s).toStdString()); };
    Click(Label(w, "lblOptions"));
    Click(Label(w, "lblNext"));
    Edit(w, "txtAddr")->setText(u"HOST.example.org."_s);
    Edit(w, "txtUser")->setText(u"typed"_s);
    Click(Label(w, "lblOK"));
    QVERIFY(!Edit(w, "txtAddr")->isHidden());
    QCOMPARE(Page(w), (QStringList{u"2/3"_s, u"HOST.example.org."_s, u"typed"_s, u"secret2"_s}));
    QVERIFY(Marked(Edit(w, "txtAddr")));
    QCOMPARE(Probe(w).FMessages().back().substr(Probe(w).FMessages().back().find(": ") + 2),
             std::string("HOST.example.org.: same address as [main]"));
    QCOMPARE(stored().MoreHosts.at(0).Address, std::string("second.example.org"));
    QCOMPARE(stored().MoreHosts.at(0).UserName, std::string("typed"));

    // The first page taking the third's address: the first's new one is refused.
    Edit(w, "txtAddr")->setText(u"other.example.org"_s);
    Click(Label(w, "lblPrev"));
    Edit(w, "txtAddr")->setText(u"third.example.org"_s);
    Click(Label(w, "lblOK"));
    QVERIFY(!Edit(w, "txtAddr")->isHidden());
    QVERIFY(Marked(Edit(w, "txtAddr")));
    QCOMPARE(Probe(w).FMessages().back().substr(Probe(w).FMessages().back().find(": ") + 2),
             std::string("third.example.org: same address as [host3]"));
    QCOMPARE(stored().Address, std::string("host.example.org"));
    QCOMPARE(stored().MoreHosts.at(0).Address, std::string("other.example.org"));
    QCOMPARE(stored().MoreHosts.at(1).Address, std::string("third.example.org"));

    Edit(w, "txtAddr")->setText(u"first.example.org"_s);
    Click(Label(w, "lblOK"));
    QVERIFY(Edit(w, "txtAddr")->isHidden());
    QCOMPARE(stored().Address, std::string("first.example.org"));
}

// Lines about one name begin with it, the tray tip counts the names and
// names the stopped one, and each notice names its name.
void TestHostPages::listTipAndNoticesNameTheirName()
{
    LoopbackServer server;
    server.SetHandler([](const QByteArray& request) {
        if (request.startsWith("GET /ip "))
            return LoopbackServer::Http(200, "Current IP Address: 11.1.2.3");
        return LoopbackServer::Http(200,
                                    request.contains("hostname=second.example.org&") ? "badauth" : "good 11.1.2.3");
    });
    WindowFixture f;
    f.env.updateServer = server.Url("");
    QStringList notices;
    f.env.trayMessage = [&notices](QSystemTrayIcon::MessageIcon icon, const QString& text) {
        notices << (icon == QSystemTrayIcon::Warning ? u"warning: "_s : u"information: "_s) + text;
    };
    Settings s = WindowFixture::completeSettings();
    s.WebIP = server.Url("/ip");
    s.LastIP = "11.0.0.1";
    s.AutoStart = true;   // in the tray, checking at once
    s.MoreHosts = {Named("second.example.org", "user2", "secret2")};
    f.forceTray(true);
    f.writeSettings(s);
    TfrmMain& w = f.create();

    QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 2, 20000);
    QCOMPARE(notices,
             (QStringList{u"information: host.example.org now 11.1.2.3"_s,
                          u"warning: checking stopped: second.example.org: badauth"_s}));
    QVERIFY(Probe(w).FRunning());
    QCOMPARE(QString::fromStdString(Probe(w).FTrayData().szTip),
             u"Nuvari - 2 names 11.1.2.3, stopped: second.example.org"_s);
    QStringList lines;
    for (const std::string& m : Probe(w).FMessages())
        lines << QString::fromStdString(m.substr(m.find(": ") + 2));
    QCOMPARE(lines.mid(1),
             (QStringList{u"start (host.example.org, second.example.org)"_s, u"host.example.org: good 11.1.2.3"_s,
                          u"second.example.org: badauth"_s, u"second.example.org: stop"_s}));

    // okay with a name removed or added tells the tip at once, not at the next check.
    w.showNormal();
    Click(Label(w, "lblOptions"));
    Click(Label(w, "lblNext"));
    Click(Label(w, "lblRemove"));
    Click(Label(w, "lblOK"));
    QCOMPARE(QString::fromStdString(Probe(w).FTrayData().szTip), u"Nuvari - host.example.org 11.1.2.3"_s);
    Click(Label(w, "lblOptions"));
    QTest::mouseMove(Edit(w, "txtAddr"));
    QTRY_VERIFY(!Label(w, "lblAdd")->isHidden());
    Click(Label(w, "lblAdd"));
    Edit(w, "txtAddr")->setText(u"third.example.org"_s);
    Edit(w, "txtUser")->setText(u"user3"_s);
    Edit(w, "txtPass")->setText(u"secret3"_s);
    Click(Label(w, "lblOK"));
    QCOMPARE(QString::fromStdString(Probe(w).FTrayData().szTip), u"Nuvari - 2 names 11.1.2.3"_s);
}

// The first name refused, the second removed by okay: checking ends, as
// when the last name is refused; no tick or wake-up sends the refused
// update again.
void TestHostPages::removingTheLastNameCheckingEndsChecking()
{
    LoopbackServer server;
    server.SetHandler([](const QByteArray& request) {
        if (request.startsWith("GET /ip "))
            return LoopbackServer::Http(200, "Current IP Address: 11.1.2.3");
        return LoopbackServer::Http(200, request.contains("hostname=host.example.org&") ? "badauth" : "good 11.1.2.3");
    });
    WindowFixture f;
    f.env.updateServer = server.Url("");
    Settings s = WindowFixture::completeSettings();
    s.WebIP = server.Url("/ip");
    s.LastIP = "11.0.0.1";
    s.AutoStart = true;
    s.MoreHosts = {Named("second.example.org", "user2", "secret2")};
    f.forceTray(false);
    f.writeSettings(s);
    TfrmMain& w = f.create();
    QTRY_VERIFY_WITH_TIMEOUT(Probe(w).Checks().HostCount() == 2 && !Probe(w).Checks().HostActive(0), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(Probe(w).Checks().Host(1).LastIP, std::string("11.1.2.3"), 20000);
    QVERIFY(Probe(w).FRunning());

    w.showNormal();
    Click(Label(w, "lblOptions"));
    Click(Label(w, "lblNext"));
    Click(Label(w, "lblRemove"));
    Click(Label(w, "lblOK"));
    QVERIFY(Edit(w, "txtAddr")->isHidden());
    QVERIFY(!Probe(w).FRunning());
    QVERIFY(!UpdaterOf(w).Timer()->isActive());
    Probe(w).Checks().CheckNow();
    QMetaObject::invokeMethod(UpdaterOf(w).Timer(), "timeout", Qt::DirectConnection);
    QVERIFY(CheckLauncher::WaitForAll(20000));
    QCoreApplication::processEvents();
    int updates = 0;
    for (const QByteArray& request : server.Requests())
        updates += request.startsWith("GET /nic/update?system=dyndns&hostname=host.example.org&") ? 1 : 0;
    QCOMPARE(updates, 1);
}

QTEST_MAIN(TestHostPages)
#include "test_host_pages.moc"
