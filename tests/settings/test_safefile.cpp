#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include "settings/safefile.h"
#include "support/files.h"

namespace fs = std::filesystem;

class TestSafeFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readOnlyFileIsNotWritable()
    {
        QTemporaryDir dir;
        const std::string file = dir.filePath(QStringLiteral("a.ini")).toStdString();
        std::ofstream(file) << "x";
        QVERIFY(IsWritablePath(file));
        fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
        QVERIFY(!IsWritablePath(file));
    }

    void missingFileFollowsItsFolder()
    {
        QTemporaryDir dir;
        const fs::path folder = dir.path().toStdString();
        const std::string file = (folder / "new.ini").string();
        QVERIFY(IsWritablePath(file));
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        QVERIFY(!IsWritablePath(file));
        fs::permissions(folder, fs::perms::owner_all);
    }

    void writeAll_data()
    {
        // How each call of the writer behaves: at most `chunk` bytes go out
        // (0: all asked for); every other call is first interrupted by a
        // signal; after `failAfter` bytes (-1: never) a call fails with
        // ENOSPC, or writes nothing without an error.
        QTest::addColumn<int>("chunk");
        QTest::addColumn<bool>("interrupted");
        QTest::addColumn<int>("failAfter");
        QTest::addColumn<bool>("zeroInsteadOfError");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("error");
        QTest::addColumn<QByteArray>("fileBytes");

        const QByteArray all("5/14/2005 3:07:09 PM start (host.example.org)\r\n");
        QTest::newRow("plain write") << 0 << false << -1 << false << true << 0 << all;
        QTest::newRow("short writes") << 3 << false << -1 << false << true << 0 << all;
        QTest::newRow("interrupted") << 7 << true << -1 << false << true << 0 << all;
        QTest::newRow("disk full") << 4 << true << 10 << false << false << ENOSPC << all.left(10);
        QTest::newRow("disk full at once") << 0 << false << 0 << false << false << ENOSPC << QByteArray();
        QTest::newRow("writes nothing") << 5 << false << 15 << true << false << EIO << all.left(15);
    }

    // Every byte goes out once, in order, whatever the calls do; a failure
    // leaves its errno for the caller's message.
    void writeAll()
    {
        QFETCH(int, chunk);
        QFETCH(bool, interrupted);
        QFETCH(int, failAfter);
        QFETCH(bool, zeroInsteadOfError);
        QFETCH(bool, ok);
        QFETCH(int, error);
        QFETCH(QByteArray, fileBytes);

        QTemporaryDir dir;
        const std::string file = dir.filePath(QStringLiteral("activity.log")).toStdString();
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        const std::string line = "5/14/2005 3:07:09 PM start (host.example.org)\r\n";
        int calls = 0;
        int written = 0;
        const FileWriter writer = [&](int to, const char* data, std::size_t size) -> ssize_t {
            if (interrupted && calls++ % 2 == 0) {
                errno = EINTR;
                return -1;
            }
            if (failAfter >= 0 && written >= failAfter) {
                if (zeroInsteadOfError)
                    return 0;
                errno = ENOSPC;
                return -1;
            }
            std::size_t n = chunk > 0 ? std::min(size, std::size_t(chunk)) : size;
            if (failAfter >= 0)
                n = std::min(n, std::size_t(failAfter - written));
            const ssize_t done = ::write(to, data, n);
            if (done > 0)
                written += int(done);
            return done;
        };

        const bool plain = chunk == 0 && !interrupted && failAfter < 0;   // ::write itself
        errno = 0;
        const bool result = WriteAll(fd, line.data(), line.size(), plain ? FileWriter{} : writer);
        const int kept = errno;
        ::close(fd);
        QCOMPARE(result, ok);
        if (!ok)
            QCOMPARE(kept, error);
        QCOMPARE(ReadBytes(file), fileBytes);
    }

    void failedSaveClosesEverything_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("through a temporary file") << false;
        QTest::newRow("rewritten in place") << true;
    }

    // A save that fails on a full disk throws half-way: every descriptor it
    // opened must be closed all the same, or a program that saves at every
    // check would run out of them.
    void failedSaveClosesEverything()
    {
        QFETCH(bool, inPlace);
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("test.ini")).toStdString();
        WriteBytes(path, "[main]\na=0\n");
        if (inPlace)   // a folder that takes no new file leaves only the rewrite
            fs::permissions(dir.path().toStdString(), fs::perms(0555));
        int calls = 0;
        const FileWriter diskFull = [&](int, const char*, std::size_t) -> ssize_t {
            ++calls;
            errno = ENOSPC;
            return -1;
        };
        const std::size_t before = OpenDescriptorCount();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, ReplaceFile(path, "[main]\na=1\n", diskFull));
        const std::size_t after = OpenDescriptorCount();
        fs::permissions(dir.path().toStdString(), fs::perms(0700));
        QCOMPARE(calls, 1);
        QCOMPARE(after, before);
        QCOMPARE(ReadBytes(path), QByteArray("[main]\na=0\n"));
    }
};

QTEST_APPLESS_MAIN(TestSafeFile)
#include "test_safefile.moc"
