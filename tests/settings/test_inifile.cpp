#include <array>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "settings/inifile.h"
#include "settings/safefile.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace {

QStringList FolderEntries(const QTemporaryDir& dir)
{
    QStringList names;
    for (const auto& entry : fs::directory_iterator(dir.path().toStdString()))
        names << QString::fromStdString(entry.path().filename().string());
    names.sort();
    return names;
}

QByteArray Repeat(char c, int n) { return QByteArray(n, c); }

// A process id that no process has: a child that has ended and been reaped.
pid_t DeadPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// Someone else: files and links handed to this uid belong to another user.
constexpr uid_t kOtherUser = 65534;

}   // namespace

class TestIniFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readRules_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("expected");
        // Every row reads the key "address" of section "main", default "<none>".
        QTest::newRow("plain") << QByteArray("[main]\naddress=host\n") << QByteArray("host");
        QTest::newRow("names in other case") << QByteArray("[MAIN]\nAddress=host\n") << QByteArray("host");
        QTest::newRow("crlf") << QByteArray("[Main]\r\nADDRESS=host\r\nx=1\r\n") << QByteArray("host");
        QTest::newRow("no final newline") << QByteArray("[main]\naddress=host") << QByteArray("host");
        QTest::newRow("equals signs in value") << QByteArray("[main]\naddress=a==b=\n") << QByteArray("a==b=");
        QTest::newRow("blanks and tabs dropped")
            << QByteArray("[main]\naddress= \t host name \t \n") << QByteArray("host name");
        QTest::newRow("blanks around name") << QByteArray("  [main]  \n\t address\t = host\n") << QByteArray("host");
        QTest::newRow("double quotes") << QByteArray("[main]\naddress=\"host\"\n") << QByteArray("host");
        QTest::newRow("single quotes") << QByteArray("[main]\naddress='host'\n") << QByteArray("host");
        QTest::newRow("blanks inside quotes kept")
            << QByteArray("[main]\naddress= \" host \" \n") << QByteArray(" host ");
        QTest::newRow("only one pair removed")
            << QByteArray("[main]\naddress=\"\"host\"\"\n") << QByteArray("\"host\"");
        QTest::newRow("unmatched quotes kept") << QByteArray("[main]\naddress=\"host'\n") << QByteArray("\"host'");
        QTest::newRow("lone quote kept") << QByteArray("[main]\naddress=\"\n") << QByteArray("\"");
        QTest::newRow("empty quotes") << QByteArray("[main]\naddress=\"\"\n") << QByteArray("");
        QTest::newRow("empty value is not missing") << QByteArray("[main]\naddress=\n") << QByteArray("");
        QTest::newRow("missing key") << QByteArray("[main]\nuser=u\n") << QByteArray("<none>");
        QTest::newRow("missing section") << QByteArray("[other]\naddress=x\n") << QByteArray("<none>");
        QTest::newRow("empty file") << QByteArray("") << QByteArray("<none>");
        QTest::newRow("key of another section")
            << QByteArray("[other]\naddress=x\n[main]\nuser=u\n[more]\naddress=y\n") << QByteArray("<none>");
        QTest::newRow("key before any section") << QByteArray("address=x\n[main]\n") << QByteArray("<none>");
        QTest::newRow("no prefix match") << QByteArray("[main]\naddress2=x\naddres=y\naddress=z\n") << QByteArray("z");
        QTest::newRow("commented out") << QByteArray("[main]\n;address=x\n# address=y\naddress=z\n") << QByteArray("z");
        QTest::newRow("line without equals") << QByteArray("[main]\naddress\naddress=z\n") << QByteArray("z");
        QTest::newRow("first of two keys")
            << QByteArray("[main]\naddress=first\naddress=second\n") << QByteArray("first");
        QTest::newRow("first of two sections")
            << QByteArray("[main]\nx=1\n[main]\naddress=second\n") << QByteArray("<none>");
        QTest::newRow("text after header") << QByteArray("[main] ; settings\naddress=host\n") << QByteArray("host");
        QTest::newRow("mixed line endings") << QByteArray("[main]\r\nx=1\naddress=host\r\n") << QByteArray("host");
        QTest::newRow("utf-8 mark") << QByteArray("\xEF\xBB\xBF[main]\naddress=host\n") << QByteArray("host");
        QTest::newRow("8-bit bytes") << QByteArray("[main]\naddress=h\xe9\xff\x01st\n")
                                     << QByteArray("h\xe9\xff\x01st");
        QTest::newRow("2047 kept") << QByteArray("[main]\naddress=" + Repeat('a', 2047) + "\n") << Repeat('a', 2047);
        QTest::newRow("2048 cut") << QByteArray("[main]\naddress=" + Repeat('a', 2047) + "b\n") << Repeat('a', 2047);
        QTest::newRow("long value cut") << QByteArray("[main]\naddress=  " + Repeat('c', 5000) + "\n")
                                        << Repeat('c', 2047);
        QTest::newRow("long quoted value cut")
            << QByteArray("[main]\naddress=\"" + Repeat('q', 3000) + "\"\n") << Repeat('q', 2047);
    }

    void readRules()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("test.ini")).toStdString();
        WriteBytes(path, content);
        const IniFile ini(path);
        const std::string value = ini.ReadString("main", "address", "<none>");
        QCOMPARE(QByteArray(value.data(), static_cast<qsizetype>(value.size())), expected);
    }

    void readingAMissingFileCreatesNothing()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("none.ini")).toStdString();
        QCOMPARE(IniFile(path).ReadString("main", "address", "dflt"), std::string("dflt"));
        QVERIFY(!fs::exists(path));
    }

    void writeRules_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("after");
        // Every row writes the key "address" of section "main".
        QTest::newRow("value replaced where it stands")
            << QByteArray("; top\n[main]\nuselog=1\naddress=old\nwebip=w\n\n[other]\naddress=o\n") << QByteArray("new")
            << QByteArray("; top\n[main]\nuselog=1\naddress=new\nwebip=w\n\n[other]\naddress=o\n");
        QTest::newRow("spelling of key and blanks kept")
            << QByteArray("[MAIN]\n  Address = old value ; x\n") << QByteArray("new")
            << QByteArray("[MAIN]\n  Address = new\n");
        QTest::newRow("crlf kept") << QByteArray("[main]\r\naddress=old\r\nx=1\r\n") << QByteArray("new")
                                   << QByteArray("[main]\r\naddress=new\r\nx=1\r\n");
        QTest::newRow("last line without newline")
            << QByteArray("[main]\naddress=old") << QByteArray("new") << QByteArray("[main]\naddress=new");
        QTest::newRow("first of two keys") << QByteArray("[main]\naddress=a\naddress=b\n") << QByteArray("new")
                                           << QByteArray("[main]\naddress=new\naddress=b\n");
        QTest::newRow("first of two sections") << QByteArray("[main]\nx=1\n[main]\naddress=b\n") << QByteArray("new")
                                               << QByteArray("[main]\nx=1\naddress=new\n[main]\naddress=b\n");
        QTest::newRow("empty value") << QByteArray("[main]\naddress=old\n") << QByteArray("")
                                     << QByteArray("[main]\naddress=\n");
        QTest::newRow("value with equals signs")
            << QByteArray("[main]\naddress=old\n") << QByteArray("Og==") << QByteArray("[main]\naddress=Og==\n");
        QTest::newRow("missing key after last key, before blanks and comments")
            << QByteArray("[main]\nx=1\n; about y\ny=2\n\n; the next one\n[other]\nb=2\n") << QByteArray("new")
            << QByteArray("[main]\nx=1\n; about y\ny=2\naddress=new\n\n; the next one\n[other]\nb=2\n");
        QTest::newRow("missing key in empty section")
            << QByteArray("[main]\n\n[other]\n") << QByteArray("new") << QByteArray("[main]\naddress=new\n\n[other]\n");
        QTest::newRow("missing key, crlf") << QByteArray("[main]\r\nx=1\r\n\r\n[o]\r\n") << QByteArray("new")
                                           << QByteArray("[main]\r\nx=1\r\naddress=new\r\n\r\n[o]\r\n");
        QTest::newRow("missing key, no final newline")
            << QByteArray("[main]\r\nx=1") << QByteArray("new") << QByteArray("[main]\r\nx=1\r\naddress=new\r\n");
        QTest::newRow("commented key is not the key") << QByteArray("[main]\nx=1\n;address=old\n") << QByteArray("new")
                                                      << QByteArray("[main]\nx=1\naddress=new\n;address=old\n");
        QTest::newRow("missing section at the end") << QByteArray("[other]\nb=2\n\n; end\n") << QByteArray("new")
                                                    << QByteArray("[other]\nb=2\n\n; end\n[main]\naddress=new\n");
        QTest::newRow("missing section, crlf") << QByteArray("[other]\r\nb=2\r\n") << QByteArray("new")
                                               << QByteArray("[other]\r\nb=2\r\n[main]\r\naddress=new\r\n");
        QTest::newRow("missing section, no final newline")
            << QByteArray("[other]\nb=2") << QByteArray("new") << QByteArray("[other]\nb=2\n[main]\naddress=new\n");
        QTest::newRow("empty file") << QByteArray("") << QByteArray("new") << QByteArray("[main]\naddress=new\n");
        QTest::newRow("utf-8 mark kept") << QByteArray("\xEF\xBB\xBF[main]\r\naddress=old\r\n") << QByteArray("new")
                                         << QByteArray("\xEF\xBB\xBF[main]\r\naddress=new\r\n");
        QTest::newRow("key before any section is not the key")
            << QByteArray("address=x\n") << QByteArray("new") << QByteArray("address=x\n[main]\naddress=new\n");
        // A line break in a value would let the value write keys of its own.
        QTest::newRow("value cut at line break")
            << QByteArray("[main]\naddress=old\n") << QByteArray("evil\npassword=x")
            << QByteArray("[main]\naddress=evil\n");
    }

    void writeRules()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("test.ini")).toStdString();
        WriteBytes(path, before);
        IniFile ini(path);
        ini.WriteString("main", "address", value.toStdString());
        ini.Save();
        QCOMPARE(ReadBytes(path), after);
        QCOMPARE(FolderEntries(dir), QStringList{QStringLiteral("test.ini")});
    }

    void writeManyMatchesOneByOne_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("keys in another order")
            << QByteArray("[x]\na=1\n\n[MAIN]\nWebIP = old\n; c\nextra=1\n\n; n\n[t]\n");
        QTest::newRow("crlf, no final newline") << QByteArray("[main]\r\naddress=h\r\nx=1");
        QTest::newRow("no section") << QByteArray("; only a comment\n[other]\nb=2");
        QTest::newRow("two sections") << QByteArray("[main]\nx=1\n[main]\nuselog=1\n");
        QTest::newRow("lone cr at the end") << QByteArray("[main]\r\naddress=h\r");
        QTest::newRow("utf-8 mark") << QByteArray("\xEF\xBB\xBF[main]\naddress=a\n");
        QTest::newRow("header only") << QByteArray("[main]");
    }

    void writeManyMatchesOneByOne()
    {
        QFETCH(QByteArray, content);
        const std::array<IniValue, 9> values{{{"uselog", "1"},
                                              {"autostart", "0"},
                                              {"background", "1"},
                                              {"lastip", "192.0.2.1"},
                                              {"address", "h.example.org"},
                                              {"username", "u"},
                                              {"webip", "http://x/\nx=1"},
                                              {"password", "ab=="},
                                              {"UseLog", "0"}}};
        std::string one = content.toStdString();
        for (const IniValue& v : values)
            IniWriteString(one, "main", v.key, v.value);
        std::string many = content.toStdString();
        IniWriteStrings(many, "main", values);
        QCOMPARE(QByteArray::fromStdString(many), QByteArray::fromStdString(one));
    }

    void newFileIsPrivate_data()
    {
        QTest::addColumn<int>("mask");
        QTest::newRow("umask 022") << 022;
        QTest::newRow("umask 000") << 0;
        QTest::newRow("umask 277") << 0277;
    }

    void newFileIsPrivate()
    {
        // The file holds the stored password; so does the temporary file, from
        // the moment it exists.
        QFETCH(int, mask);
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("new.ini")).toStdString();
        std::string content;
        IniWriteString(content, "main", "a", "1");
        IniWriteString(content, "main", "b", "");
        IniWriteString(content, "Main", "A", "2");
        mode_t whileWriting = 0;
        const FileWriter watch = [&](int fd, const char* data, std::size_t size) {
            struct stat st {};
            ::fstat(fd, &st);
            whileWriting = st.st_mode & 07777;
            return ::write(fd, data, size);
        };
        const mode_t old = ::umask(mode_t(mask));
        ReplaceFile(path, content, watch);
        ::umask(old);
        QCOMPARE(ReadBytes(path), QByteArray("[main]\na=2\nb=\n"));
        QCOMPARE(int(whileWriting), 0600);
        QCOMPARE(fs::status(path).permissions(), fs::perms(0600));
    }

    void permissionBitsKept()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("test.ini")).toStdString();
        WriteBytes(path, "[main]\n");
        fs::permissions(path, fs::perms(0640));
        IniFile ini(path);
        ini.WriteString("main", "a", "1");
        ini.Save();
        QCOMPARE(ReadBytes(path), QByteArray("[main]\na=1\n"));
        QCOMPARE(fs::status(path).permissions(), fs::perms(0640));
    }

    void linkStaysALink()
    {
        QTemporaryDir dir;
        const std::string real = dir.filePath(QStringLiteral("real.ini")).toStdString();
        const std::string link = dir.filePath(QStringLiteral("link.ini")).toStdString();
        WriteBytes(real, "[main]\na=0\n");
        fs::create_symlink(real, link);
        IniFile ini(link);
        ini.WriteString("main", "a", "1");
        ini.Save();
        QVERIFY(fs::is_symlink(link));
        QCOMPARE(ReadBytes(real), QByteArray("[main]\na=1\n"));
    }

    void failedWriteLeavesOldFile_data()
    {
        QTest::addColumn<int>("failAfter");
        QTest::newRow("nothing written") << 0;
        QTest::newRow("half written") << 40;
    }

    void failedWriteLeavesOldFile()
    {
        // A full disk half-way through: the old file must stay whole and the
        // temporary file must go.
        QFETCH(int, failAfter);
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("test.ini")).toStdString();
        const QByteArray old("[main]\naddress=old.example.org\npassword=K9RO7odKcsQ=\n");
        WriteBytes(path, old);
        std::string content = old.toStdString();
        IniWriteString(content, "main", "address", std::string(100, 'n'));
        std::size_t written = 0;
        const FileWriter diskFull = [&](int fd, const char* data, std::size_t size) -> ssize_t {
            const std::size_t room = std::size_t(failAfter) - written;
            if (room == 0) {
                errno = ENOSPC;
                return -1;
            }
            const ssize_t n = ::write(fd, data, std::min(size, room));
            if (n > 0)
                written += std::size_t(n);
            return n;
        };
        try {
            ReplaceFile(path, content, diskFull);
            QFAIL("no error");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromStdString(e.what()),
                     QStringLiteral("Unable to write to ") + QString::fromStdString(path));
        }
        QCOMPARE(written, std::size_t(failAfter));
        QCOMPARE(ReadBytes(path), old);
        QCOMPARE(FolderEntries(dir), QStringList{QStringLiteral("test.ini")});
    }

    void killedDuringWriteLeavesOldFile()
    {
        // A child process dies half-way through writing, as a kill or a
        // power cut would end it: the file must still be the whole old one.
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("test.ini")).toStdString();
        const QByteArray old("[main]\naddress=old.example.org\npassword=K9RO7odKcsQ=\n");
        WriteBytes(path, old);
        IniFile ini(path);
        ini.WriteString("main", "address", std::string(100, 'n'));
        std::string content = old.toStdString();
        IniWriteString(content, "main", "address", std::string(100, 'n'));

        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            const FileWriter dieHalfWay = [](int fd, const char* data, std::size_t size) -> ssize_t {
                [[maybe_unused]] const ssize_t n = ::write(fd, data, size / 2);
                ::_exit(0);
            };
            ReplaceFile(path, content, dieHalfWay);
            ::_exit(1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QCOMPARE(ReadBytes(path), old);
        // The next run reads the old settings and saves as usual.
        QCOMPARE(IniFile(path).ReadString("main", "address", ""), std::string("old.example.org"));
        ini.Save();
        QCOMPARE(IniFile(path).ReadString("main", "address", ""), std::string(100, 'n'));
    }

    void links_data()
    {
        QTest::addColumn<bool>("linkIsOurs");
        QTest::addColumn<bool>("fileIsOurs");
        QTest::addColumn<bool>("viaSecondLink");   // ours -> (someone else's) -> the file
        QTest::addColumn<bool>("written");
        QTest::newRow("own link to own file") << true << true << false << true;
        QTest::newRow("two own links to own file") << true << true << true << true;
        QTest::newRow("planted link to own file") << false << true << false << false;
        QTest::newRow("own link to another user's file") << true << false << false << false;
        QTest::newRow("own link, then a planted one") << false << true << true << false;
    }

    // As root, a link in the folder must not lead a save into a file the link's
    // maker could not write: the file stays, the save gives the write error.
    void links()
    {
        QFETCH(bool, linkIsOurs);
        QFETCH(bool, fileIsOurs);
        QFETCH(bool, viaSecondLink);
        QFETCH(bool, written);
        if (::geteuid() != 0)
            QSKIP("needs root to hand files and links to another user");

        QTemporaryDir dir;
        const std::string real = dir.filePath(QStringLiteral("passwd")).toStdString();
        const std::string middle = dir.filePath(QStringLiteral("middle")).toStdString();
        const std::string link = dir.filePath(QStringLiteral("nuvari.ini")).toStdString();
        const QByteArray old("root:x:0:0::/root:/bin/sh\n[main]\na=0\n");
        WriteBytes(real, old);
        if (!fileIsOurs)
            QCOMPARE(::chown(real.c_str(), kOtherUser, kOtherUser), 0);
        if (viaSecondLink) {
            fs::create_symlink("passwd", middle);
            fs::create_symlink("middle", link);
            // The second link is the one that is not ours, where there is one.
            if (!linkIsOurs)
                QCOMPARE(::lchown(middle.c_str(), kOtherUser, kOtherUser), 0);
        } else {
            fs::create_symlink("passwd", link);
            if (!linkIsOurs)
                QCOMPARE(::lchown(link.c_str(), kOtherUser, kOtherUser), 0);
        }

        IniFile ini(link);
        QCOMPARE(ini.ReadString("main", "a", ""), std::string("0"));   // reading follows any link
        ini.WriteString("main", "a", "1");
        bool refused = false;
        try {
            ini.Save();
        } catch (const std::runtime_error& e) {
            refused = true;
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Unable to write to ") + QString::fromStdString(link));
        }
        QCOMPARE(refused, !written);
        QVERIFY(fs::is_symlink(link));
        QCOMPARE(ReadBytes(real), written ? QByteArray("root:x:0:0::/root:/bin/sh\n[main]\na=1\n") : old);
        struct stat st {};
        QCOMPARE(::stat(real.c_str(), &st), 0);
        QCOMPARE(st.st_uid, fileIsOurs ? uid_t(0) : kOtherUser);
        QCOMPARE(FolderEntries(dir).size(), viaSecondLink ? 3 : 2);
    }

    void staleTemporariesRemoved()
    {
        // What a save killed half-way leaves: "<name>.<pid>.<n>.tmp". Only
        // those, only regular files, and none of a process that still runs.
        QTemporaryDir dir;
        const auto make = [&](const QString& name) { WriteBytes(dir.filePath(name).toStdString(), "password=x\n"); };
        const QString dead = QString::number(DeadPid());
        const QString alive = QString::number(::getppid());
        make(QStringLiteral("nuvari.ini"));
        make(QStringLiteral("nuvari.ini.%1.0.tmp").arg(dead));
        make(QStringLiteral("nuvari.ini.%1.17.tmp").arg(dead));
        make(QStringLiteral("nuvari.ini.%1.0.tmp").arg(::getpid()));   // an earlier process with our pid
        make(QStringLiteral("nuvari.ini.%1.0.tmp").arg(alive));
        make(QStringLiteral("nuvari.ini.%1.0.tmp.bak").arg(dead));
        make(QStringLiteral("nuvari.ini.%1.tmp").arg(dead));
        make(QStringLiteral("nuvari.ini.%1.x.tmp").arg(dead));
        make(QStringLiteral("nuvari.ini.-%1.0.tmp").arg(dead));
        make(QStringLiteral("nuvari.ini.tmp"));
        make(QStringLiteral("other.ini.%1.0.tmp").arg(dead));
        make(QStringLiteral("keep"));
        fs::create_directory(dir.filePath(QStringLiteral("nuvari.ini.%1.1.tmp").arg(dead)).toStdString());
        fs::create_symlink("keep", dir.filePath(QStringLiteral("nuvari.ini.%1.2.tmp").arg(dead)).toStdString());

        RemoveStaleTemporaries(dir.filePath(QStringLiteral("nuvari.ini")).toStdString());

        QStringList expected{QStringLiteral("keep"),
                             QStringLiteral("nuvari.ini"),
                             QStringLiteral("nuvari.ini.%1.0.tmp").arg(alive),
                             QStringLiteral("nuvari.ini.%1.0.tmp.bak").arg(dead),
                             QStringLiteral("nuvari.ini.%1.tmp").arg(dead),
                             QStringLiteral("nuvari.ini.%1.x.tmp").arg(dead),
                             QStringLiteral("nuvari.ini.-%1.0.tmp").arg(dead),
                             QStringLiteral("nuvari.ini.tmp"),
                             QStringLiteral("other.ini.%1.0.tmp").arg(dead),
                             QStringLiteral("nuvari.ini.%1.1.tmp").arg(dead),
                             QStringLiteral("nuvari.ini.%1.2.tmp").arg(dead)};
        expected.sort();
        QCOMPARE(FolderEntries(dir), expected);
        QCOMPARE(ReadBytes(dir.filePath(QStringLiteral("keep")).toStdString()), QByteArray("password=x\n"));
    }
};

QTEST_APPLESS_MAIN(TestIniFile)
#include "test_inifile.moc"
