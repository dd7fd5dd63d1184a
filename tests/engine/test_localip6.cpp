/*
 * Checks the choice of a local IPv6 address in two ways. Hand-built tables go straight into
 * PickLocalIP6, one rule to a row. A second test starts this same program again inside a fresh
 * network namespace, with an environment variable telling the two runs apart. There it assigns
 * addresses with the ip command, reads them back through ReadLocalAddresses6 and runs whole checks
 * against loopback servers. Its steps build on one another: later checks reuse the request and the
 * addresses left by earlier ones.
 */
#include <cstring>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTest>

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <unistd.h>

#include "engine/localip6.h"
#include "engine/net.h"
#include "loopback_server.h"

using namespace Qt::StringLiterals;

using Table = std::vector<LocalAddress6>;
// QTest::addColumn and QFETCH keep values in a QVariant, which needs the vector registered as a
// metatype. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Table)

namespace {

constexpr std::uint32_t kForever = LocalAddress6::kForever;

LocalAddress6 Entry(const char* text, std::uint32_t preferred = kForever, std::uint32_t flags = 0,
                    unsigned interfaceIndex = 2)
{
    LocalAddress6 entry;
    // inet_pton gives 1 only for a well-formed address, so a typo in a row ends the run instead of
    // testing some other address.
    if (::inet_pton(AF_INET6, text, &entry.address) != 1)
        qFatal("not an address: %s", text);
    entry.interfaceIndex = interfaceIndex;
    entry.flags = flags;
    entry.preferredSeconds = preferred;
    // An address stays valid after its preferred time ends: preferred 0 gives valid 100, an
    // address still assigned but no longer preferred.
    entry.validSeconds = preferred == kForever ? kForever : preferred + 100;
    return entry;
}

// The result points into the table, so the table must outlive it and stay unchanged. Null means
// the address is absent; if two interfaces hold it, the first entry wins.
const LocalAddress6* Find(const Table& table, const char* text)
{
    in6_addr address{};
    ::inet_pton(AF_INET6, text, &address);
    for (const LocalAddress6& entry : table)
        if (std::memcmp(&entry.address, &address, sizeof address) == 0)
            return &entry;
    return nullptr;
}

// Runs a command inside the namespace; its output goes into the failure text.
bool Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // waitForFinished is also false when the program could not be started. The exit code means
    // something only after a normal exit, so it is looked at last.
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s %s: %s", qPrintable(program), qPrintable(arguments.join(u' ')), process.readAll().constData());
        return false;
    }
    return true;
}

// Splitting at each single space means no argument may contain one, and a doubled space would pass
// an empty argument to ip.
bool Ip(const QString& arguments) { return Run(QStringLiteral("ip"), arguments.split(u' ')); }

// The listing brings entries of its own, so the number serves only for comparing two calls, not as
// an exact count of descriptors.
int OpenFiles() { return int(QDir(QStringLiteral("/proc/self/fd")).count()); }

CheckOptions QuickOptions()
{
    CheckOptions options;
    options.connectTimeoutSeconds = 10;
    options.totalTimeoutSeconds = 30;
    return options;
}

}   // namespace

class TestLocalIP6 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pick_data();
    void pick();
    void inNetworkNamespace();
};

void TestLocalIP6::pick_data()
{
    QTest::addColumn<Table>("table");
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QString>("picked");

    // Each unfit address lasts forever and comes first: only its unfitness
    // keeps it from beating the fit one.
    const LocalAddress6 fit = Entry("2001:db8::5", 100);
    QTest::newRow("global stable address") << Table{fit} << QString() << u"2001:db8::5"_s;
    const struct {
        const char* name;
        LocalAddress6 entry;
    } unfit[] = {
        {"link-local", Entry("fe80::1")},
        {"unique-local", Entry("fd12:3456::1")},
        {"temporary", Entry("2001:db8::1", kForever, IFA_F_TEMPORARY)},
        {"deprecated", Entry("2001:db8::1", kForever, IFA_F_DEPRECATED)},
        {"preferred lifetime over", Entry("2001:db8::1", 0)},
        {"tentative", Entry("2001:db8::1", kForever, IFA_F_TENTATIVE)},
        {"dad failed", Entry("2001:db8::1", kForever, IFA_F_TENTATIVE | IFA_F_DADFAILED)},
        {"loopback", Entry("::1", kForever, IFA_F_PERMANENT, 1)},
        {"multicast", Entry("ff0e::1")},
        {"unspecified", Entry("::")},
        {"ipv4-mapped", Entry("::ffff:84.12.34.56")},
    };
    for (const auto& row : unfit)
        QTest::newRow(row.name) << Table{row.entry, fit} << QString() << u"2001:db8::5"_s;

    // Keeping the recorded address outranks lifetime: 100 seconds wins over forever here.
    QTest::newRow("recorded kept while assigned, though another lasts longer")
        << Table{Entry("2001:db8::1"), Entry("2001:db8:1::9", 100)} << u"2001:db8:1::9"_s << u"2001:db8:1::9"_s;
    // Both spellings give the same 16 bytes, so the match must be made on the address and not on
    // its text. The result comes back in the short lower-case form.
    QTest::newRow("recorded in another spelling")
        << Table{Entry("2001:db8::1"), Entry("2001:db8:1::9", 100)} << u"2001:DB8:1:0::9"_s << u"2001:db8:1::9"_s;
    // The longest lifetime, 300, sits between 50 and 200, so taking simply the first or last entry
    // would fail.
    QTest::newRow("recorded gone: longest preferred lifetime")
        << Table{Entry("2001:db8::1", 50), Entry("2001:db8::2", 300), Entry("2001:db8::3", 200)} << u"2001:db8::9"_s
        << u"2001:db8::2"_s;
    QTest::newRow("recorded deprecated: longest preferred lifetime")
        << Table{Entry("2001:db8::9", 100, IFA_F_DEPRECATED), Entry("2001:db8::1", 50), Entry("2001:db8::2", 300)}
        << u"2001:db8::9"_s << u"2001:db8::2"_s;
    // The recorded address would win on lifetime too, 100 against 50, so its flag alone rules it
    // out.
    QTest::newRow("recorded temporary: longest preferred lifetime")
        << Table{Entry("2001:db8::9", 100, IFA_F_TEMPORARY), Entry("2001:db8::1", 50)} << u"2001:db8::9"_s
        << u"2001:db8::1"_s;
    QTest::newRow("forever counts longest")
        << Table{Entry("2001:db8::1", kForever - 1), Entry("2001:db8::2")} << QString() << u"2001:db8::2"_s;
    // The lower address sits on the higher interface, so this row fails if addresses are compared
    // before interface indexes.
    QTest::newRow("tie: lowest interface index")
        << Table{Entry("2001:db8::1", 100, 0, 3), Entry("2001:db8::2", 100, 0, 2)} << QString() << u"2001:db8::2"_s;
    QTest::newRow("tie on one interface: lowest address")
        << Table{Entry("2001:db8::2", 100), Entry("2001:db8::1:0", 100), Entry("2001:db8::1", 100)} << QString()
        << u"2001:db8::1"_s;
    // A preferred lifetime of 0 would lose to 100 anyway in the rows above. Here it has no fit
    // rival and is even the recorded address, which shows that it is refused outright.
    QTest::newRow("nothing fit: empty") << Table{Entry("fe80::1"), Entry("fd00::1"), Entry("::1", kForever, 0, 1),
                                                 Entry("2001:db8::9", 0)}
                                        << u"2001:db8::9"_s << QString();
    QTest::newRow("empty table") << Table{} << u"2001:db8::9"_s << QString();
}

void TestLocalIP6::pick()
{
    QFETCH(Table, table);
    QFETCH(QString, recorded);
    QFETCH(QString, picked);
    // An empty result from PickLocalIP6 equals the null QString of the rows that expect nothing,
    // since QString compares the two as equal.
    QCOMPARE(QString::fromStdString(PickLocalIP6(table, recorded.toStdString())), picked);
}

// The kernel's own table, read for real: the test runs itself again in a
// network namespace of its own with documentation addresses, and there a
// check with webip6=local sends the stable global one.
void TestLocalIP6::inNetworkNamespace()
{
    // The variable marks the inner run. Setting it by hand would let the ip commands below act on
    // whatever network the test is started in.
    if (!qEnvironmentVariableIsSet("NUVARI_IN_NETNS")) {
        // Root may make a namespace; anyone else needs a user namespace too.
        QStringList unshare{u"--net"_s};
        if (::geteuid() != 0)
            unshare.prepend(u"--map-root-user"_s);
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        // Tries the same unshare options on a harmless command first. A failure here means the
        // machine does not allow it and skips the test; a failure in the child counts as a real
        // one.
        probe.start(u"unshare"_s, unshare + QStringList{u"true"_s});
        if (!probe.waitForFinished(20000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            QSKIP(qPrintable(u"no network namespace here: "_s + QString::fromLocal8Bit(probe.readAll()).trimmed()));

        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        // setProcessEnvironment replaces the whole environment, so the current one is copied
        // first; the child still needs PATH to find ip.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"NUVARI_IN_NETNS"_s, u"1"_s);
        child.setProcessEnvironment(environment);
        child.start(u"unshare"_s,
                    unshare + QStringList{QCoreApplication::applicationFilePath(), u"inNetworkNamespace"_s});
        QVERIFY(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            QFAIL(output.constData());
        // The exit code counts failures, so a skipped test would also end with 0. The PASS line
        // proves that the inner run went through to its end.
        QVERIFY2(output.contains("PASS   : TestLocalIP6::inNetworkNamespace()"), output.constData());
        return;
    }

    // Inside: nothing here but what the test adds.
    QVERIFY(Ip(u"link set lo up"_s));
    // Debian's own kernels have dummy links; some builds have only veth.
    if (!Run(u"ip"_s, {u"link"_s, u"add"_s, u"nv0"_s, u"type"_s, u"dummy"_s})) {
        // A veth end has a carrier only while its peer is up, so nv1 is raised as well.
        QVERIFY(Ip(u"link add nv0 type veth peer name nv1"_s));
        QVERIFY(Ip(u"link set nv1 up"_s));
    }
    QVERIFY(Ip(u"link set nv0 up"_s));
    // nodad skips duplicate address detection; otherwise the address could still be tentative when
    // the table is read right below.
    QVERIFY(Ip(u"-6 addr add 2001:db8::5/64 dev nv0 nodad preferred_lft 100 valid_lft 200"_s));
    QVERIFY(Ip(u"-6 addr add 2001:db8::6/64 dev nv0 nodad preferred_lft 0 valid_lft 200"_s));
    // No lifetimes are given, so this one lasts forever. The noprefixroute flag is 0x200, too big
    // for the 8-bit flags field of the address message, so it shows whether the wider attribute is
    // read.
    QVERIFY(Ip(u"-6 addr add fd00::5/64 dev nv0 nodad noprefixroute"_s));
    QVERIFY(Ip(u"-6 addr add fe80::5/64 dev nv0 nodad"_s));

    const int openBefore = OpenFiles();
    const Table table = ReadLocalAddresses6();
    QCOMPARE(OpenFiles(), openBefore);   // the netlink socket is closed again

    const LocalAddress6* stable = Find(table, "2001:db8::5");
    QVERIFY(stable);
    // The kernel counts lifetimes down, hence ranges instead of exact values. They do not overlap,
    // so mixing up preferred and valid would show.
    QVERIFY(stable->preferredSeconds > 0 && stable->preferredSeconds <= 100);
    QVERIFY(stable->validSeconds > 100 && stable->validSeconds <= 200);
    QCOMPARE(stable->flags & (IFA_F_DEPRECATED | IFA_F_TENTATIVE), 0u);
    const LocalAddress6* deprecated = Find(table, "2001:db8::6");
    QVERIFY(deprecated);
    QVERIFY(deprecated->flags & IFA_F_DEPRECATED);
    const LocalAddress6* uniqueLocal = Find(table, "fd00::5");
    QVERIFY(uniqueLocal);
    QCOMPARE(uniqueLocal->preferredSeconds, kForever);
    QVERIFY(uniqueLocal->flags & IFA_F_NOPREFIXROUTE);   // only in the 32-bit flags
    // Link-local and loopback addresses belong in the table: reading leaves them in, and
    // PickLocalIP6 does the sorting out.
    QVERIFY(Find(table, "fe80::5"));
    QVERIFY(Find(table, "::1"));
    QCOMPARE(stable->interfaceIndex, uniqueLocal->interfaceIndex);
    QCOMPARE(PickLocalIP6(table, ""), std::string("2001:db8::5"));
    QCOMPARE(PickLocalIP6(table, "2001:db8::6"), std::string("2001:db8::5"));

    // A check: both addresses in one update, then nothing while neither changes.
    LoopbackServer page;
    page.SetReply("/ip", LoopbackServer::Http(200, "84.12.34.56"));
    LoopbackServer update(LoopbackServer::Family::V6);
    update.SetReply("/nic/update", LoopbackServer::Http(200, "good"));
    CheckRequest request;
    request.LastIP = "1.2.3.4";
    request.Address = "home.example.org";
    request.UserName = "user";
    request.Password = "pass";
    request.WebIP = page.Url("/ip");
    request.WebIP6 = "local";
    request.UpdateServer = update.Url("");
    CheckOutcome outcome = RunCheck(request, QuickOptions());
    QCOMPARE(int(outcome.Status), int(stUpdated));
    QCOMPARE(outcome.Sent, std::string("84.12.34.56,2001:db8::5"));
    // Waiting first ensures that the list has an element for at(0).
    QVERIFY(update.WaitForRequests(1, 10000));
    QVERIFY(update.Requests().at(0).startsWith(
        "GET /nic/update?system=dyndns&hostname=home.example.org&myip=84.12.34.56,2001:db8::5&wildcard=off "));
    QCOMPARE(outcome.LastIP6.value_or(""), std::string("2001:db8::5"));
    // Feeds the outcome back in as the last known state; with both addresses equal to it, the
    // second check finds nothing to send.
    request.LastIP = *outcome.LastIP;
    request.LastIP6 = *outcome.LastIP6;
    outcome = RunCheck(request, QuickOptions());
    QCOMPARE(int(outcome.Status), int(stUnchanged));

    // The options view's test shows what each source gives.
    CheckRequest test;
    test.TestOnly = true;
    test.WebIP = page.Url("/ip");
    test.WebIP6 = "local";
    QCOMPARE(RunCheck(test, QuickOptions()).Reply, std::string("84.12.34.56, 2001:db8::5"));

    // Gone: no fit address is left, so the recorded one goes along.
    QVERIFY(Ip(u"-6 addr del 2001:db8::5/64 dev nv0"_s));
    QCOMPARE(RunCheck(test, QuickOptions()).Reply, std::string("84.12.34.56, no ipv6"));
    // An old IPv4 address forces another update, while LastIP6 still holds 2001:db8::5 from the
    // first check. That is the address sent, although the interface no longer has it.
    request.LastIP = "1.2.3.4";
    outcome = RunCheck(request, QuickOptions());
    QCOMPARE(outcome.Sent, std::string("84.12.34.56,2001:db8::5"));
    // Two requests in all, the first update and this one: neither the unchanged check nor the
    // test-only runs reached the update server.
    QCOMPARE(update.Requests().size(), 2);
}

// The guiless main creates a QCoreApplication, which applicationFilePath needs, and requires no
// display.
QTEST_GUILESS_MAIN(TestLocalIP6)
#include "test_localip6.moc"
