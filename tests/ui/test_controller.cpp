// The update controller on the real window.

#include "support/window_fixture.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QColor kBlack(0x00, 0x00, 0x00);
const QColor kRed(0xFF, 0x00, 0x00);
const QColor kWhite(0xFF, 0xFF, 0xFF);

void FillSettings(TfrmMain& w, const std::string& webIP = "http://127.0.0.1:9/ip")
{
    w.FAddress = "host.example.org";
    w.FWebIP = webIP;
    w.FUserName = "user";
    w.FPassword = "pa55word";
}

} // namespace

class TestController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startWithMissingSettings_data();
    void startWithMissingSettings();
};

void TestController::startWithMissingSettings_data()
{
    QTest::addColumn<QStringList>("empty");      // settings left empty
    QTest::addColumn<QStringList>("messages");   // what the list receives, in order

    QTest::newRow("address") << QStringList{u"txtAddr"_s} << QStringList{u"missing: dyndns address"_s};
    QTest::newRow("web ip") << QStringList{u"txtWebIP"_s} << QStringList{u"missing: web ip address"_s};
    QTest::newRow("user name") << QStringList{u"txtUser"_s} << QStringList{u"missing: dyndns user name"_s};
    QTest::newRow("password") << QStringList{u"txtPass"_s} << QStringList{u"missing: dyndns password"_s};
    QTest::newRow("all four")
        << QStringList{u"txtAddr"_s, u"txtWebIP"_s, u"txtUser"_s, u"txtPass"_s}
        << QStringList{u"missing: dyndns address"_s, u"missing: web ip address"_s, u"missing: dyndns user name"_s,
                       u"missing: dyndns password"_s};
}

void TestController::startWithMissingSettings()
{
    QFETCH(QStringList, empty);
    QFETCH(QStringList, messages);

    WindowFixture f;
    TfrmMain& w = f.create();
    FillSettings(w);
    w.FUseLog = true;
    if (empty.contains(QStringLiteral("txtAddr")))
        w.FAddress.clear();
    if (empty.contains(QStringLiteral("txtWebIP")))
        w.FWebIP.clear();
    if (empty.contains(QStringLiteral("txtUser")))
        w.FUserName.clear();
    if (empty.contains(QStringLiteral("txtPass")))
        w.FPassword.clear();
    w.FMessages.clear();

    QTest::mouseClick(w.findChild<TLabel*>(QStringLiteral("lblStatus")), Qt::LeftButton);

    QStringList listed;
    for (const std::string& line : w.FMessages)
        listed << QString::fromStdString(line).mid(7);   // after "15:07: "
    QCOMPARE(listed, messages);
    QVERIFY(!w.FRunning);
    QVERIFY(!w.Timer->isActive());
    QCOMPARE(w.lblStatus->caption(), QStringLiteral("&Start"));
    QVERIFY(!QFile::exists(f.path(QStringLiteral("activity.log"))));   // nothing logged
    QVERIFY(f.errors.isEmpty());

    const QColor window = QApplication::palette().color(QPalette::Base);
    for (const char* name : {"txtAddr", "txtWebIP", "txtUser", "txtPass"}) {
        const auto* edit = w.findChild<TEdit*>(QLatin1String(name));
        const bool missing = empty.contains(QLatin1String(name));
        QCOMPARE(edit->fieldColour(), missing ? kRed : window);
        QCOMPARE(edit->textColour(), missing ? kWhite : kBlack);
    }

    // Filled in again, the next check turns every box back to normal.
    FillSettings(w);
    QVERIFY(w.CheckSettings(false));
    for (const char* name : {"txtAddr", "txtWebIP", "txtUser", "txtPass"})
        QCOMPARE(w.findChild<TEdit*>(QLatin1String(name))->fieldColour(), window);
}

QTEST_MAIN(TestController)
#include "test_controller.moc"
