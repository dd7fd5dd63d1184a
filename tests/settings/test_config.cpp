#include "settings/config.h"
#include "support/files.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

QStringList FolderEntries()
{
    QStringList names = QDir::current().entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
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

} // namespace

// Every test runs inside its own temporary folder, where the program's own
// name for the file, "./nuvari.ini", points.
class TestConfig : public QObject {
    Q_OBJECT
private:
    QTemporaryDir* m_dir = nullptr;
    QString m_oldCwd;

private Q_SLOTS:
    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        m_oldCwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir->path()));
    }

    void cleanup()
    {
        QDir::setCurrent(m_oldCwd);
        fs::permissions(m_dir->path().toStdString(), fs::perms::owner_all, fs::perm_options::add);
        delete m_dir;
        m_dir = nullptr;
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
            << QByteArray("[MAIN]\r\nUpdateServer = \"https://dynupdate.no-ip.com\"\r\n") << QByteArray("https://dynupdate.no-ip.com");
        QTest::newRow("bad value kept as read") << QByteArray("[main]\r\nupdateserver=ftp://x/y\r\n") << QByteArray("ftp://x/y");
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
        WriteBytes(kSettingsFile, "[main]\nautostart=" + stored + "\nbackground=" + stored + "\nuselog=" + stored + "\n");
        const Settings s = ReadSettings(kSettingsFile);
        QCOMPARE(s.AutoStart, autostart);
        QCOMPARE(s.ShowImages, background);
        QCOMPARE(s.UseLog, autostart);   // same default as autostart
    }

    void readsTheEightKeys()
    {
        WriteBytes(kSettingsFile, "; written by hand\r\n"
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
        QCOMPARE(ReadBytes(kSettingsFile), QByteArray("[main]\n"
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
        QTest::newRow("crlf, no main section, no final newline")
            << QByteArray("[other]\r\nkey=value\r\n; note")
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
        // The new file is made beside the old one before it replaces it.
        QTest::newRow("writable file") << true;
    }

    void readOnlyFolder()
    {
        QFETCH(bool, fileExists);
        const QByteArray old("[main]\naddress=old.example.org\n");
        if (fileExists)
            WriteBytes(kSettingsFile, old);
        fs::permissions(".", fs::perms(0555));
        try {
            WriteSettings(kSettingsFile, Sample());
            QFAIL("no error");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Unable to write to ./nuvari.ini"));
        }
        fs::permissions(".", fs::perms::owner_all, fs::perm_options::add);
        if (fileExists) {
            QCOMPARE(ReadBytes(kSettingsFile), old);
            QCOMPARE(FolderEntries(), QStringList{QStringLiteral("nuvari.ini")});
        } else {
            QVERIFY(FolderEntries().isEmpty());
        }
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
