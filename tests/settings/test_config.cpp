#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>

#include "settings/config.h"
#include "settings/inifile.h"
#include "support/bounded.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace {

QStringList FolderEntries()
{
    QStringList names = QDir::current().entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

Settings Sample()
{
    Settings s;
    s.LastIP = "192.0.2.7";
    s.Address = "myhost.example.org";
    s.UserName = "someone";
    s.Password = "K9RO7odKcsQ=";
    s.WebIP = "http://checkip.example.org/";
    s.AutoStart = true;
    s.ShowImages = false;
    s.UseLog = true;
    return s;
}

// Two names, as the program wrote them, before a hand edit.
QByteArray HandEditStart()
{
    return "[main]\r\nuselog=0\r\nautostart=1\r\nbackground=1\r\nlastip=192.0.2.1\r\n"
           "address=a.example.org\r\nusername=jo\r\nwebip=http://ip.example/\r\n"
           "password=cA==\r\n[host2]\r\naddress=b.example.org\r\nusername=kim\r\n"
           "password=dA==\r\nlastip=192.0.2.2\r\n";
}

}   // namespace

// Every test runs inside its own temporary folder, where the program's own
// name for the file, "./nuvari.ini", points.
class TestConfig : public QObject {
    Q_OBJECT
private:
    QTemporaryDir* FDir = nullptr;
    QString FOldCwd;

private Q_SLOTS:
    void init()
    {
        FDir = new QTemporaryDir;
        QVERIFY(FDir->isValid());
        FOldCwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(FDir->path()));
    }

    void cleanup()
    {
        QDir::setCurrent(FOldCwd);
        fs::permissions(FDir->path().toStdString(), fs::perms::owner_all, fs::perm_options::add);
        delete FDir;
        FDir = nullptr;
    }

    void missingFileGivesDefaults()
    {
        const Settings s = ReadSettings(kSettingsFile);
        QVERIFY(s.LastIP.empty() && s.Address.empty() && s.UserName.empty());
        QVERIFY(s.Password.empty() && s.WebIP.empty());
        QCOMPARE(s.AutoStart, false);
        QCOMPARE(s.ShowImages, true);
        QCOMPARE(s.UseLog, false);
        QVERIFY(!fs::exists(kSettingsFile));
    }

    // "updateserver" is read but never written: a file without it stays as it
    // is, one with it keeps its line, whatever the field holds.
    void updateServerReadNeverWritten_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("read");
        QTest::newRow("missing") << QByteArray("[main]\r\n") << QByteArray();
        QTest::newRow("empty") << QByteArray("[main]\r\nupdateserver=\r\n") << QByteArray();
        QTest::newRow("set, quoted, odd case")
            << QByteArray("[MAIN]\r\nUpdateServer = \"https://dynupdate.no-ip.com\"\r\n")
            << QByteArray("https://dynupdate.no-ip.com");
        QTest::newRow("bad value kept as read")
            << QByteArray("[main]\r\nupdateserver=ftp://x/y\r\n") << QByteArray("ftp://x/y");
    }
    void updateServerReadNeverWritten()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, read);
        WriteBytes(kSettingsFile, file);
        const Settings in = ReadSettings(kSettingsFile);
        QCOMPARE(QByteArray::fromStdString(in.UpdateServer), read);

        Settings out = Sample();
        out.UpdateServer = "https://written.example";
        WriteSettings(kSettingsFile, out);
        const QByteArray after = ReadBytes(kSettingsFile);
        QVERIFY(!after.contains("written.example"));
        QCOMPARE(after.count("pdate"), file.count("pdate"));   // the key's line, if any, as it was
        QCOMPARE(QByteArray::fromStdString(ReadSettings(kSettingsFile).UpdateServer), read);

        // A file the program wrote without the key is written back byte for byte.
        const QByteArray written = ReadBytes(kSettingsFile);
        WriteSettings(kSettingsFile, ReadSettings(kSettingsFile));
        QCOMPARE(ReadBytes(kSettingsFile), written);
    }

    // "ip6form" is read, never written: a file without it stays without it,
    // one with it keeps its line as it was.
    void ip6FormReadNeverWritten_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("read");
        QTest::newRow("missing") << QByteArray("[main]\r\nwebip6=https://v6.example/\r\n") << QByteArray();
        QTest::newRow("split") << QByteArray("[main]\r\nip6form=split\r\nwebip6=https://v6.example/\r\n")
                               << QByteArray("split");
        QTest::newRow("quoted, odd case, no webip6")
            << QByteArray("[Main]\r\nIP6Form = \"myipv6\"\r\n") << QByteArray("myipv6");
        QTest::newRow("unknown value kept as read") << QByteArray("[main]\r\nip6form=Both\r\n") << QByteArray("Both");
    }
    void ip6FormReadNeverWritten()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, read);
        WriteBytes(kSettingsFile, file);
        const Settings in = ReadSettings(kSettingsFile);
        QCOMPARE(QByteArray::fromStdString(in.IP6Form), read);

        Settings out = Sample();
        out.WebIP6 = in.WebIP6;
        out.IP6Form = "written";
        WriteSettings(kSettingsFile, out);
        const QByteArray after = ReadBytes(kSettingsFile);
        QVERIFY(!after.contains("written"));
        QCOMPARE(after.toLower().count("ip6form"), file.toLower().count("ip6form"));
        QVERIFY(after.startsWith(file));   // its lines as they were, the keys written after them
        QCOMPARE(QByteArray::fromStdString(ReadSettings(kSettingsFile).IP6Form), read);
    }

    // "webip6" is read, never written; "lastip6" is read and written only
    // while "webip6" is set, so a file without them stays byte for byte.
    void ipv6KeysWrittenOnlyWithWebIP6_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("webip6");
        QTest::addColumn<QByteArray>("lastip6");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("neither") << QByteArray("[main]\r\nlastip=192.0.2.7\r\n") << QByteArray() << QByteArray()
                                 << QByteArray(
                                        "[main]\r\nlastip=192.0.2.7\r\nuselog=1\r\nautostart=1\r\nbackground=0\r\n"
                                        "address=myhost.example.org\r\nusername=someone\r\n"
                                        "webip=http://checkip.example.org/\r\npassword=K9RO7odKcsQ=\r\n");
        QTest::newRow("lastip6 without webip6 kept as it stands")
            << QByteArray("[main]\r\nlastip6=2001:db8::9\r\n") << QByteArray() << QByteArray("2001:db8::9")
            << QByteArray("[main]\r\nlastip6=2001:db8::9\r\nuselog=1\r\nautostart=1\r\nbackground=0\r\n"
                          "lastip=192.0.2.7\r\naddress=myhost.example.org\r\nusername=someone\r\n"
                          "webip=http://checkip.example.org/\r\npassword=K9RO7odKcsQ=\r\n");
        QTest::newRow("webip6, no lastip6 yet")
            << QByteArray("[Main]\r\nWebIP6 = \"http://[::1]:8/ip\"\r\n") << QByteArray("http://[::1]:8/ip")
            << QByteArray()
            << QByteArray("[Main]\r\nWebIP6 = \"http://[::1]:8/ip\"\r\nuselog=1\r\nautostart=1\r\nbackground=0\r\n"
                          "lastip=192.0.2.7\r\naddress=myhost.example.org\r\nusername=someone\r\n"
                          "webip=http://checkip.example.org/\r\npassword=K9RO7odKcsQ=\r\n"
                          "lastip6=2001:db8::1\r\n");
        QTest::newRow("webip6 and lastip6 in place")
            << QByteArray("[main]\r\nlastip6=2001:db8::9\r\nwebip6=https://v6.example/\r\n")
            << QByteArray("https://v6.example/") << QByteArray("2001:db8::9")
            << QByteArray("[main]\r\nlastip6=2001:db8::1\r\nwebip6=https://v6.example/\r\nuselog=1\r\n"
                          "autostart=1\r\nbackground=0\r\nlastip=192.0.2.7\r\naddress=myhost.example.org\r\n"
                          "username=someone\r\nwebip=http://checkip.example.org/\r\npassword=K9RO7odKcsQ=\r\n");
    }
    void ipv6KeysWrittenOnlyWithWebIP6()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, webip6);
        QFETCH(QByteArray, lastip6);
        QFETCH(QByteArray, after);
        WriteBytes(kSettingsFile, file);
        const Settings in = ReadSettings(kSettingsFile);
        QCOMPARE(QByteArray::fromStdString(in.WebIP6), webip6);
        QCOMPARE(QByteArray::fromStdString(in.LastIP6), lastip6);

        Settings out = Sample();
        out.WebIP6 = in.WebIP6;
        out.LastIP6 = "2001:db8::1";
        if (webip6.isEmpty())
            out.WebIP6.clear();
        WriteSettings(kSettingsFile, out);
        QCOMPARE(ReadBytes(kSettingsFile), after);

        // Read and written back unchanged: byte for byte.
        WriteSettings(kSettingsFile, ReadSettings(kSettingsFile));
        QCOMPARE(ReadBytes(kSettingsFile), after);
    }

    void booleans_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("autostart");    // default false
        QTest::addColumn<bool>("background");   // default true
        QTest::newRow("1") << QByteArray("1") << true << true;
        QTest::newRow("0") << QByteArray("0") << false << false;
        QTest::newRow("2") << QByteArray("2") << true << true;
        QTest::newRow("-1") << QByteArray("-1") << true << true;
        QTest::newRow("+0") << QByteArray("+0") << false << false;
        QTest::newRow("-0") << QByteArray("-0") << false << false;
        QTest::newRow("$10") << QByteArray("$10") << true << true;
        QTest::newRow("$0") << QByteArray("$0") << false << false;
        QTest::newRow("x1f") << QByteArray("x1f") << true << true;
        QTest::newRow("X0") << QByteArray("X0") << false << false;
        QTest::newRow("0x0") << QByteArray("0x0") << false << false;
        QTest::newRow("0X10") << QByteArray("0X10") << true << true;
        QTest::newRow("0xAbC") << QByteArray("0xAbC") << true << true;
        QTest::newRow("blanks around") << QByteArray("  1  ") << true << true;
        QTest::newRow("leading blanks kept by quotes") << QByteArray("\"  0\"") << false << false;
        QTest::newRow("007") << QByteArray("007") << true << true;
        QTest::newRow("int max") << QByteArray("2147483647") << true << true;
        QTest::newRow("int min") << QByteArray("-2147483648") << true << true;
        QTest::newRow("hex all bits") << QByteArray("$FFFFFFFF") << true << true;
        QTest::newRow("hex zero, long") << QByteArray("$000000000000") << false << false;
        // Everything below fails to convert and gives the key's default.
        QTest::newRow("empty") << QByteArray("") << false << true;
        QTest::newRow("yes") << QByteArray("yes") << false << true;
        QTest::newRow("no") << QByteArray("no") << false << true;
        QTest::newRow("true") << QByteArray("true") << false << true;
        QTest::newRow("1a") << QByteArray("1a") << false << true;
        QTest::newRow("0x alone") << QByteArray("0x") << false << true;
        QTest::newRow("$ alone") << QByteArray("$") << false << true;
        QTest::newRow("sign alone") << QByteArray("-") << false << true;
        QTest::newRow("sign before hex") << QByteArray("-$1") << false << true;
        QTest::newRow("double sign") << QByteArray("+-1") << false << true;
        QTest::newRow("blank inside") << QByteArray("1 0") << false << true;
        QTest::newRow("trailing blank kept by quotes") << QByteArray("\"0 \"") << false << true;
        QTest::newRow("tab before number") << QByteArray("\"\t0\"") << false << true;
        QTest::newRow("0x0x1") << QByteArray("0x0x1") << false << true;
        QTest::newRow("decimal overflow") << QByteArray("2147483648") << false << true;
        QTest::newRow("negative overflow") << QByteArray("-2147483649") << false << true;
        QTest::newRow("hex overflow") << QByteArray("$100000000") << false << true;
        QTest::newRow("huge") << QByteArray("99999999999999999999999") << false << true;
        QTest::newRow("decimal point") << QByteArray("1.0") << false << true;
    }

    void booleans()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, autostart);
        QFETCH(bool, background);
        WriteBytes(kSettingsFile,
                   "[main]\nautostart=" + stored + "\nbackground=" + stored + "\nuselog=" + stored + "\n");
        const Settings s = ReadSettings(kSettingsFile);
        QCOMPARE(s.AutoStart, autostart);
        QCOMPARE(s.ShowImages, background);
        QCOMPARE(s.UseLog, autostart);   // same default as autostart
    }

    void readsTheEightKeys()
    {
        WriteBytes(kSettingsFile,
                   "; written by hand\r\n"
                   "[Main]\r\n"
                   "WebIP = \"http://checkip.example.org/\"\r\n"
                   "password=K9RO7odKcsQ=\r\n"
                   "LASTIP=192.0.2.7\r\n"
                   "address=  myhost.example.org\t\r\n"
                   "username='someone'\r\n"
                   "uselog=1\r\n"
                   "Background=0\r\n"
                   "autostart=$1\r\n");
        const Settings s = ReadSettings(kSettingsFile);
        const Settings e = Sample();
        QCOMPARE(s.LastIP, e.LastIP);
        QCOMPARE(s.Address, e.Address);
        QCOMPARE(s.UserName, e.UserName);
        QCOMPARE(s.Password, e.Password);
        QCOMPARE(s.WebIP, e.WebIP);
        QCOMPARE(s.AutoStart, true);
        QCOMPARE(s.ShowImages, false);
        QCOMPARE(s.UseLog, true);
    }

    void newFileHoldsTheKeysInWriteOrder()
    {
        WriteSettings(kSettingsFile, Settings{});
        QCOMPARE(ReadBytes(kSettingsFile),
                 QByteArray("[main]\n"
                            "uselog=0\n"
                            "autostart=0\n"
                            "background=1\n"
                            "lastip=\n"
                            "address=\n"
                            "username=\n"
                            "webip=\n"
                            "password=\n"));
        QCOMPARE(FolderEntries(), QStringList{QStringLiteral("nuvari.ini")});
    }

    void roundTrip()
    {
        WriteSettings(kSettingsFile, Sample());
        const Settings s = ReadSettings(kSettingsFile);
        const Settings e = Sample();
        QCOMPARE(s.LastIP, e.LastIP);
        QCOMPARE(s.Address, e.Address);
        QCOMPARE(s.UserName, e.UserName);
        QCOMPARE(s.Password, e.Password);
        QCOMPARE(s.WebIP, e.WebIP);
        QCOMPARE(s.AutoStart, e.AutoStart);
        QCOMPARE(s.ShowImages, e.ShowImages);
        QCOMPARE(s.UseLog, e.UseLog);
    }

    void existingFileKeepsItsOtherLines_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("lf, keys in another order, other sections")
            << QByteArray("; Nuvari settings\n"
                          "[other]\n"
                          "address=not ours\n"
                          "\n"
                          "[MAIN]\n"
                          "password=old\n"
                          "  WebIP = http://old/\n"
                          "extra=kept\n"
                          "Address=old.example.org\n"
                          "; autostart=1\n"
                          "uselog=0\n"
                          "\n"
                          "; trailing comment\n"
                          "[tail]\n"
                          "x=1\n")
            << QByteArray("; Nuvari settings\n"
                          "[other]\n"
                          "address=not ours\n"
                          "\n"
                          "[MAIN]\n"
                          "password=K9RO7odKcsQ=\n"
                          "  WebIP = http://checkip.example.org/\n"
                          "extra=kept\n"
                          "Address=myhost.example.org\n"
                          "; autostart=1\n"
                          "uselog=1\n"
                          "autostart=1\n"
                          "background=0\n"
                          "lastip=192.0.2.7\n"
                          "username=someone\n"
                          "\n"
                          "; trailing comment\n"
                          "[tail]\n"
                          "x=1\n");
        QTest::newRow("crlf, no main section, no final newline") << QByteArray("[other]\r\nkey=value\r\n; note")
                                                                 << QByteArray("[other]\r\nkey=value\r\n; note\r\n"
                                                                               "[main]\r\n"
                                                                               "uselog=1\r\n"
                                                                               "autostart=1\r\n"
                                                                               "background=0\r\n"
                                                                               "lastip=192.0.2.7\r\n"
                                                                               "address=myhost.example.org\r\n"
                                                                               "username=someone\r\n"
                                                                               "webip=http://checkip.example.org/\r\n"
                                                                               "password=K9RO7odKcsQ=\r\n");
    }

    void existingFileKeepsItsOtherLines()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        WriteBytes(kSettingsFile, before);
        WriteSettings(kSettingsFile, Sample());
        QCOMPARE(ReadBytes(kSettingsFile), after);
        QCOMPARE(FolderEntries(), QStringList{QStringLiteral("nuvari.ini")});
    }

    // Each further name is a section of its own, read and written with the
    // keys [main] uses for the same things.
    void furtherHostsRoundTrip()
    {
        Settings s = Sample();
        HostSettings second;
        second.Address = "second.example.net";
        second.UserName = "pk1_key";
        second.Password = "U2VjcmV0";
        second.Provider = "porkbun";
        second.LastIP = "192.0.2.8";
        HostSettings third;
        third.Address = "third";
        third.Password = "VG9rZW4=";
        third.Provider = "duckdns";
        third.UpdateServer = "https://127.0.0.1:8443";
        third.IP6Form = "split";
        third.LastIP6 = "2001:db8::7";
        s.MoreHosts = {second, third};
        WriteSettings(kSettingsFile, s);
        QCOMPARE(ReadBytes(kSettingsFile),
                 QByteArray("[main]\n"
                            "uselog=1\n"
                            "autostart=1\n"
                            "background=0\n"
                            "lastip=192.0.2.7\n"
                            "address=myhost.example.org\n"
                            "username=someone\n"
                            "webip=http://checkip.example.org/\n"
                            "password=K9RO7odKcsQ=\n"
                            "[host2]\n"
                            "address=second.example.net\n"
                            "username=pk1_key\n"
                            "password=U2VjcmV0\n"
                            "provider=porkbun\n"
                            "lastip=192.0.2.8\n"
                            "[host3]\n"
                            "address=third\n"
                            "username=\n"
                            "password=VG9rZW4=\n"
                            "provider=duckdns\n"
                            "updateserver=https://127.0.0.1:8443\n"
                            "ip6form=split\n"
                            "lastip6=2001:db8::7\n"));

        const Settings r = ReadSettings(kSettingsFile);
        QCOMPARE(r.Address, s.Address);
        QCOMPARE(r.MoreHosts.size(), std::size_t(2));
        for (std::size_t i = 0; i < 2; ++i) {
            const HostSettings& got = r.MoreHosts[i];
            const HostSettings& want = s.MoreHosts[i];
            QCOMPARE(got.Address, want.Address);
            QCOMPARE(got.UserName, want.UserName);
            QCOMPARE(got.Password, want.Password);
            QCOMPARE(got.Provider, want.Provider);
            QCOMPARE(got.UpdateServer, want.UpdateServer);
            QCOMPARE(got.IP6Form, want.IP6Form);
            QCOMPARE(got.LastIP, want.LastIP);
            QCOMPARE(got.LastIP6, want.LastIP6);
        }
    }

    // Sections are named without regard to case, and read up to the first
    // number missing; what follows a gap is not a name of ours.
    void furtherHostsReadUpToAGap()
    {
        WriteBytes(kSettingsFile,
                   "[main]\naddress=a.example.org\n"
                   "[HOST2]\nAddress = b.example.org\nlastip=192.0.2.2\n"
                   "[host4]\naddress=d.example.org\n");
        const Settings s = ReadSettings(kSettingsFile);
        QCOMPARE(s.MoreHosts.size(), std::size_t(1));
        QCOMPARE(s.MoreHosts[0].Address, std::string("b.example.org"));
        QCOMPARE(s.MoreHosts[0].LastIP, std::string("192.0.2.2"));
    }

    // A file of one name, as Nuvari or the original program wrote it or as
    // written by hand, is not changed by a load and a save.
    void oneNameFileUnchangedByARound_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("as written") << QByteArray("[main]\n"
                                                  "uselog=1\n"
                                                  "autostart=1\n"
                                                  "background=0\n"
                                                  "lastip=192.0.2.7\n"
                                                  "address=myhost.example.org\n"
                                                  "username=someone\n"
                                                  "webip=http://checkip.example.org/\n"
                                                  "password=K9RO7odKcsQ=\n");
        QTest::newRow("by hand, crlf, other sections")
            << QByteArray("; mine\r\n[other]\r\nhost2=x\r\n\r\n[MAIN]\r\nWebIP = http://checkip.example.org/\r\n"
                          "password=K9RO7odKcsQ=\r\nLASTIP=192.0.2.7\r\naddress=myhost.example.org\r\n"
                          "username=someone\r\nuselog=1\r\nBackground=0\r\nautostart=1\r\n"
                          "provider=duckdns\r\n[hosts]\r\na=1\r\n[host]\r\n");
    }

    void oneNameFileUnchangedByARound()
    {
        QFETCH(QByteArray, file);
        WriteBytes(kSettingsFile, file);
        WriteSettings(kSettingsFile, ReadSettings(kSettingsFile));
        QCOMPARE(ReadBytes(kSettingsFile), file);
    }

    // Where each name's password is: read from [main] and a further
    // section, written only where set or already there, emptied (not
    // dropped) when the password comes back to the file.
    void passwordStoreKey()
    {
        WriteBytes(kSettingsFile,
                   "[main]\naddress=a.example.org\npassword=\npasswordstore=keyring\n"
                   "[host2]\naddress=b.example.org\npassword=cA==\n"
                   "[host3]\naddress=c.example.org\npassword=\nPasswordStore = keyring\n");
        Settings s = ReadSettings(kSettingsFile);
        QVERIFY(s.PasswordInKeyring());
        QCOMPARE(s.MoreHosts.size(), std::size_t(2));
        QVERIFY(!s.MoreHosts[0].PasswordInKeyring());
        QVERIFY(s.MoreHosts[1].PasswordInKeyring());

        s.PasswordStore.clear();
        s.Password = "dA==";
        s.MoreHosts[0].PasswordStore = HostSettings::kPasswordInKeyring;
        s.MoreHosts[0].Password.clear();
        WriteSettings(kSettingsFile, s);
        QCOMPARE(ReadBytes(kSettingsFile),
                 QByteArray("[main]\naddress=a.example.org\npassword=dA==\npasswordstore=\n"
                            "uselog=0\nautostart=0\nbackground=1\nlastip=\nusername=\nwebip=\n"
                            "[host2]\naddress=b.example.org\npassword=\nusername=\npasswordstore=keyring\n"
                            "[host3]\naddress=c.example.org\npassword=\nPasswordStore = keyring\nusername=\n"));

        // A file that never had it gets none.
        WriteBytes(kSettingsFile, "[main]\naddress=a.example.org\npassword=cA==\n[host2]\naddress=b\n");
        WriteSettings(kSettingsFile, ReadSettings(kSettingsFile));
        QVERIFY(!ReadBytes(kSettingsFile).contains("passwordstore"));
    }

    // A name removed: the ones after it move up a number, each section in
    // its place with its own keys; a key the moved name lacks is emptied,
    // never left from the name before; the last section goes whole.
    void removedHostRenumbered()
    {
        WriteBytes(kSettingsFile,
                   "[main]\naddress=a.example.org\n\n"
                   "[host2]\naddress=b.example.org\nusername=u\npassword=cA==\nprovider=cloudflare\n"
                   "lastip=192.0.2.2\n\n"
                   "[host3]\naddress=c.example.org\nusername=v\npassword=dA==\nlastip=192.0.2.3\n"
                   "; note\n"
                   "[tail]\nx=1\n");
        Settings s = ReadSettings(kSettingsFile);
        QCOMPARE(s.MoreHosts.size(), std::size_t(2));
        s.MoreHosts.erase(s.MoreHosts.begin());
        WriteSettings(kSettingsFile, s);
        QCOMPARE(ReadBytes(kSettingsFile),
                 QByteArray("[main]\naddress=a.example.org\n"
                            "uselog=0\nautostart=0\nbackground=1\nlastip=\nusername=\nwebip=\npassword=\n\n"
                            "[host2]\naddress=c.example.org\nusername=v\npassword=dA==\nprovider=\n"
                            "lastip=192.0.2.3\n\n"
                            "[tail]\nx=1\n"));
        const Settings r = ReadSettings(kSettingsFile);
        QCOMPARE(r.MoreHosts.size(), std::size_t(1));
        QCOMPARE(r.MoreHosts[0].Address, std::string("c.example.org"));
        QCOMPARE(r.MoreHosts[0].Provider, std::string());

        s.MoreHosts.clear();
        WriteSettings(kSettingsFile, s);
        QVERIFY(!ReadBytes(kSettingsFile).contains("host"));
        QVERIFY(ReadBytes(kSettingsFile).endsWith("password=\n\n[tail]\nx=1\n"));
    }

    // "lastipfor" says what the records were taken for: read in every
    // section, written only where the key is or beside "provider" or
    // "updateserver", so a plain file never gets it.
    void lastIPForKeyRules_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("plain file: never")
            << QByteArray("[main]\naddress=a.example.org\nlastip=192.0.2.1\n")
            << QByteArray("[main]\naddress=a.example.org\nlastip=192.0.2.1\nuselog=0\nautostart=0\nbackground=1\n"
                          "username=\nwebip=\npassword=\n");
        QTest::newRow("beside updateserver")
            << QByteArray("[main]\naddress=a.example.org\nupdateserver=https://u.example\n")
            << QByteArray("[main]\naddress=a.example.org\nupdateserver=https://u.example\nuselog=0\nautostart=0\n"
                          "background=1\nlastip=192.0.2.1\nusername=\nwebip=\npassword=\nlastipfor=sum-main\n");
        QTest::newRow("already there, Odd Case")
            << QByteArray("[main]\naddress=a.example.org\nLastIPFor = old\n")
            << QByteArray("[main]\naddress=a.example.org\nLastIPFor = sum-main\nuselog=0\nautostart=0\n"
                          "background=1\nlastip=192.0.2.1\nusername=\nwebip=\npassword=\n");
        QTest::newRow("further name beside provider")
            << QByteArray("[main]\naddress=a.example.org\n[host2]\naddress=b.example.org\nprovider=duckdns\n")
            << QByteArray("[main]\naddress=a.example.org\nuselog=0\nautostart=0\nbackground=1\nlastip=192.0.2.1\n"
                          "username=\nwebip=\npassword=\n"
                          "[host2]\naddress=b.example.org\nprovider=duckdns\nusername=\npassword=\n"
                          "lastip=192.0.2.2\nlastipfor=sum-2\n");
    }
    void lastIPForKeyRules()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, written);
        WriteBytes(kSettingsFile, file);
        Settings s = ReadSettings(kSettingsFile);
        s.LastIP = "192.0.2.1";
        s.LastIPFor = "sum-main";
        for (HostSettings& h : s.MoreHosts) {
            h.LastIP = "192.0.2.2";
            h.LastIPFor = "sum-2";
        }
        WriteSettings(kSettingsFile, s);
        QCOMPARE(ReadBytes(kSettingsFile), written);
        const Settings r = ReadSettings(kSettingsFile);
        QCOMPARE(QByteArray::fromStdString(r.LastIPFor), written.contains("sum-main") ? "sum-main" : QByteArray());
        for (const HostSettings& h : r.MoreHosts)
            QCOMPARE(h.LastIPFor, std::string("sum-2"));
    }

    // The file edited by hand while the program ran: a save writes only the
    // program's own changes into the file as it now is, and says it found
    // an edit; a record goes only where the section still names its name.
    void handEditsKeptBySave_data()
    {
        QTest::addColumn<QByteArray>("edited");
        QTest::addColumn<QByteArray>("saved");
        const QByteArray start = HandEditStart();
        QByteArray e = start;
        QTest::newRow("section added")
            << e.append("[host3]\r\naddress=c.example.org\r\n")
            << QByteArray(start).replace("192.0.2.", "203.0.113.").append("[host3]\r\naddress=c.example.org\r\n");
        e = start;
        QTest::newRow("key added to a section") << e.replace("dA==\r\n", "dA==\r\nprovider=duckdns\r\n")
                                                << QByteArray(start)
                                                       .replace("192.0.2.1", "203.0.113.1")
                                                       .replace("dA==\r\n", "dA==\r\nprovider=duckdns\r\n");
        e = start;
        QTest::newRow("[main] key changed") << e.replace("http://ip.example/", "https://other.example/")
                                            << QByteArray(start)
                                                   .replace("192.0.2.", "203.0.113.")
                                                   .replace("http://ip.example/", "https://other.example/");
        e = start;
        QTest::newRow("comment added") << e.prepend("; by hand\r\n")
                                       << QByteArray(start).replace("192.0.2.", "203.0.113.").prepend("; by hand\r\n");
        e = start;
        QTest::newRow("name changed by hand")
            << e.replace("a.example.org", "z.example.org")
            << QByteArray(start).replace("a.example.org", "z.example.org").replace("192.0.2.2", "203.0.113.2");
        e = start;
        QTest::newRow("section removed by hand")
            << e.left(e.indexOf("[host2]")) << start.left(start.indexOf("[host2]")).replace("192.0.2.1", "203.0.113.1");
    }
    void handEditsKeptBySave()
    {
        QFETCH(QByteArray, edited);
        QFETCH(QByteArray, saved);
        const QByteArray start = HandEditStart();
        WriteBytes(kSettingsFile, start);
        SettingsFile seen;
        Settings mine = ReadSettings(kSettingsFile, seen);
        mine.LastIP = "203.0.113.1";
        mine.MoreHosts[0].LastIP = "203.0.113.2";
        WriteBytes(kSettingsFile, edited);
        QVERIFY(SaveSettings(kSettingsFile, mine, seen));
        QCOMPARE(ReadBytes(kSettingsFile), saved);
        QCOMPARE(FolderEntries(), QStringList{QStringLiteral("nuvari.ini")});

        // The edits are the file's from now on: a later save keeps them too,
        // and finds no new edit.
        mine.LastIP = "203.0.113.9";
        QVERIFY(!SaveSettings(kSettingsFile, mine, seen));
        const QByteArray again = ReadBytes(kSettingsFile);
        QCOMPARE(again.contains("lastip=203.0.113.9\r\n"), !saved.contains("z.example.org"));
        QCOMPARE(QByteArray(again).replace("203.0.113.9", "203.0.113.1"), saved);
    }

    // Nothing edited: a save is WriteSettings' own, byte for byte, and a
    // file removed meanwhile is written whole.
    void unEditedOrRemovedFileWrittenWhole()
    {
        const QByteArray file = "[main]\nuselog=1\nautostart=1\nbackground=0\nlastip=192.0.2.7\n"
                                "address=myhost.example.org\nusername=someone\nwebip=http://checkip.example.org/\n"
                                "password=K9RO7odKcsQ=\n";
        WriteBytes(kSettingsFile, file);
        SettingsFile seen;
        Settings s = ReadSettings(kSettingsFile, seen);
        QVERIFY(!SaveSettings(kSettingsFile, s, seen));
        QCOMPARE(ReadBytes(kSettingsFile), file);
        s.LastIP = "192.0.2.8";
        QVERIFY(!SaveSettings(kSettingsFile, s, seen));
        QCOMPARE(ReadBytes(kSettingsFile), QByteArray(file).replace("192.0.2.7", "192.0.2.8"));

        fs::remove(kSettingsFile);
        QVERIFY(!SaveSettings(kSettingsFile, s, seen));
        QCOMPARE(ReadBytes(kSettingsFile), QByteArray(file).replace("192.0.2.7", "192.0.2.8"));
    }

    void readOnlyFileIsLeftAlone()
    {
        const QByteArray old("[main]\naddress=old.example.org\n");
        WriteBytes(kSettingsFile, old);
        fs::permissions(kSettingsFile, fs::perms(0444));
        try {
            WriteSettings(kSettingsFile, Sample());
            QFAIL("no error");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Unable to write to ./nuvari.ini"));
        }
        QCOMPARE(ReadBytes(kSettingsFile), old);
        QCOMPARE(fs::status(kSettingsFile).permissions(), fs::perms(0444));
        QCOMPARE(FolderEntries(), QStringList{QStringLiteral("nuvari.ini")});
    }

    void readOnlyFolder_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::newRow("no file yet") << false;
        // No temporary file can be made beside it: the file is rewritten in place.
        QTest::newRow("writable file") << true;
    }

    void readOnlyFolder()
    {
        QFETCH(bool, fileExists);
        // Longer than the new content, which must not keep its tail.
        const QByteArray old("[main]\naddress=" + QByteArray(300, 'o') + "\n");
        struct stat before {};
        if (fileExists) {
            WriteBytes(kSettingsFile, old);
            fs::permissions(kSettingsFile, fs::perms(0640));
            QCOMPARE(::stat(kSettingsFile, &before), 0);
        }
        fs::permissions(".", fs::perms(0555));
        QString error;
        try {
            WriteSettings(kSettingsFile, Sample());
        } catch (const std::runtime_error& e) {
            error = QString::fromUtf8(e.what());
        }
        fs::permissions(".", fs::perms::owner_all, fs::perm_options::add);
        if (fileExists) {
            QCOMPARE(error, QString());
            QCOMPARE(ReadBytes(kSettingsFile),
                     QByteArray("[main]\n"
                                "address=myhost.example.org\n"
                                "uselog=1\n"
                                "autostart=1\n"
                                "background=0\n"
                                "lastip=192.0.2.7\n"
                                "username=someone\n"
                                "webip=http://checkip.example.org/\n"
                                "password=K9RO7odKcsQ=\n"));
            struct stat after {};
            QCOMPARE(::stat(kSettingsFile, &after), 0);
            QCOMPARE(after.st_ino, before.st_ino);
            QCOMPARE(after.st_mode & 07777, mode_t(0640));
            QCOMPARE(FolderEntries(), QStringList{QStringLiteral("nuvari.ini")});
        } else {
            QCOMPARE(error, QStringLiteral("Unable to write to ./nuvari.ini"));
            QVERIFY(FolderEntries().isEmpty());
        }
    }

    void unreadableFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("folder") << "folder";
        QTest::newRow("link to /dev/zero") << "zero";
        QTest::newRow("over the size limit") << "big";
        QTest::newRow("sparse, far over the limit") << "sparse";
    }

    // What cannot be read is neither waited on nor loaded whole: the program
    // starts with the defaults and does not overwrite it at exit.
    void unreadableFile()
    {
        QFETCH(QString, kind);
        const QByteArray head("[main]\nuselog=1\nautostart=1\naddress=old.example.org\n");
        QByteArray big;
        if (kind == QStringLiteral("fifo")) {
            QCOMPARE(::mkfifo(kSettingsFile, 0600), 0);
        } else if (kind == QStringLiteral("folder")) {
            fs::create_directory(kSettingsFile);
        } else if (kind == QStringLiteral("zero")) {
            fs::create_symlink("/dev/zero", kSettingsFile);
        } else if (kind == QStringLiteral("big")) {
            big = head + QByteArray(int(kMaxIniFileSize) + 1 - int(head.size()), '\n');
            WriteBytes(kSettingsFile, big);
        } else {
            WriteBytes(kSettingsFile, head);
            fs::resize_file(kSettingsFile, std::uintmax_t(1) << 40);
        }

        Settings s;
        QVERIFY(ReturnsWithin(std::chrono::seconds(10), [&] { s = ReadSettings(kSettingsFile); }));
        QVERIFY(s.Address.empty());
        QCOMPARE(s.UseLog, false);
        QCOMPARE(s.AutoStart, false);

        QString error;
        QVERIFY(ReturnsWithin(std::chrono::seconds(10), [&] {
            try {
                WriteSettings(kSettingsFile, Sample());
            } catch (const std::runtime_error& e) {
                error = QString::fromUtf8(e.what());
            }
        }));
        QCOMPARE(error, QStringLiteral("Unable to write to ./nuvari.ini"));
        QCOMPARE(FolderEntries().size(), kind == QStringLiteral("folder") ? 0 : 1);   // no temporary file left
        if (kind == QStringLiteral("fifo"))
            QVERIFY(fs::is_fifo(kSettingsFile));
        else if (kind == QStringLiteral("zero"))
            QVERIFY(fs::is_symlink(kSettingsFile));
        else if (kind == QStringLiteral("big"))
            QCOMPARE(ReadBytes(kSettingsFile), big);
        else if (kind == QStringLiteral("sparse"))
            QCOMPARE(fs::file_size(kSettingsFile), std::uintmax_t(1) << 40);
    }

    void largestFileReadAndWritten()
    {
        // Up to the limit the file is an ordinary settings file, the section
        // at its very end included.
        const QByteArray tail("[main]\naddress=old.example.org\n");
        const QByteArray content = QByteArray(int(kMaxIniFileSize) - int(tail.size()), '\n') + tail;
        WriteBytes(kSettingsFile, content);
        QCOMPARE(ReadSettings(kSettingsFile).Address, std::string("old.example.org"));
        Settings s{};
        s.Address = "new.example.org";
        // Written back it would grow past the limit and not be read again.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, WriteSettings(kSettingsFile, s));
        QCOMPARE(ReadBytes(kSettingsFile), content);
        WriteBytes(kSettingsFile, content.mid(1024));
        WriteSettings(kSettingsFile, s);
        QCOMPARE(ReadSettings(kSettingsFile).Address, std::string("new.example.org"));
        QVERIFY(ReadBytes(kSettingsFile).startsWith(content.mid(1024, 4096)));
    }

    void missingFolderGivesTheError()
    {
        try {
            WriteSettings("./no/such/folder/nuvari.ini", Sample());
            QFAIL("no error");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Unable to write to ./no/such/folder/nuvari.ini"));
        }
    }

    void diskFullDuringWriteKeepsOldFile()
    {
        // The file size limit makes write() fail with EFBIG part-way through,
        // as a full disk would.
        const QByteArray old("[main]\nuselog=0\naddress=old.example.org\npassword=OpNRvg==\n");
        WriteBytes(kSettingsFile, old);
        Settings big = Sample();
        big.WebIP = std::string(1800, 'w');

        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction oldAction {};
        ::sigaction(SIGXFSZ, &ignore, &oldAction);
        rlimit oldLimit{};
        ::getrlimit(RLIMIT_FSIZE, &oldLimit);
        rlimit limit = oldLimit;
        limit.rlim_cur = 512;
        ::setrlimit(RLIMIT_FSIZE, &limit);

        QString error;
        try {
            WriteSettings(kSettingsFile, big);
        } catch (const std::runtime_error& e) {
            error = QString::fromUtf8(e.what());
        }
        ::setrlimit(RLIMIT_FSIZE, &oldLimit);
        ::sigaction(SIGXFSZ, &oldAction, nullptr);

        QCOMPARE(error, QStringLiteral("Unable to write to ./nuvari.ini"));
        QCOMPARE(ReadBytes(kSettingsFile), old);
        QCOMPARE(FolderEntries(), QStringList{QStringLiteral("nuvari.ini")});
        // With room again the same write goes through.
        WriteSettings(kSettingsFile, big);
        QCOMPARE(ReadSettings(kSettingsFile).WebIP, big.WebIP);
    }
};

QTEST_APPLESS_MAIN(TestConfig)
#include "test_config.moc"
