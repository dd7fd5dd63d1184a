// The activity log file itself: what a line is appended to, and what makes
// the append fail instead.

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "activity/activitylog.h"
#include "support/bounded.h"
#include "support/files.h"

namespace {

const std::string kLine = "5/14/2005 3:07:09 PM stop\r\n";

// The error text of one append, or nothing when it went in.
QString AppendError(const std::string& path, const std::string& line)
{
    try {
        AppendLogLine(path, line);
    } catch (const std::runtime_error& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

}   // namespace

class TestActivityLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void logFileKinds_data();
    void logFileKinds();
    void newLogIsPrivate_data();
    void newLogIsPrivate();
    void lockedByAnother_data();
    void lockedByAnother();
    void failingWrite_data();
    void failingWrite();
    void failedAppendClosesEverything_data();
    void failedAppendClosesEverything();
};

void TestActivityLog::logFileKinds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("needsRoot");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("reason");   // empty: depends on who runs the test
    const QString notRegular = QStringLiteral("not a regular file");
    const QString foreignLink = QStringLiteral("a link Nuvari does not write through");
    QTest::newRow("fifo, nobody reading") << "fifo" << false << false << notRegular;
    QTest::newRow("fifo, someone reading") << "fifo read" << false << false << notRegular;
    QTest::newRow("link to /dev/null") << "null" << false << false << QString();
    QTest::newRow("own link to own file") << "own link" << false << true << QString();
    QTest::newRow("planted link to root's file") << "planted link" << true << false << foreignLink;
    QTest::newRow("own link to another user's file") << "link to other" << true << false << foreignLink;
}

// Only a regular file is appended to, and through a link only when the link
// and its file are the user's own; anything else is the log's write error,
// and opening never waits.
void TestActivityLog::logFileKinds()
{
    namespace fs = std::filesystem;
    QFETCH(QString, kind);
    QFETCH(bool, needsRoot);
    QFETCH(bool, written);
    QFETCH(QString, reason);
    if (needsRoot && ::geteuid() != 0)
        QSKIP("needs root to hand files and links to another user");
    constexpr uid_t kOtherUser = 65534;

    QTemporaryDir dir;
    const std::string log = dir.filePath(QStringLiteral("activity.log")).toStdString();
    const std::string real = dir.filePath(QStringLiteral("shadow")).toStdString();
    WriteBytes(real, "root:*:1::::::\n");
    int reader = -1;
    if (kind.startsWith(QStringLiteral("fifo"))) {
        QCOMPARE(::mkfifo(log.c_str(), 0600), 0);
        if (kind == QStringLiteral("fifo read"))
            reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK);
    } else if (kind == QStringLiteral("null")) {
        fs::create_symlink("/dev/null", log);
    } else {
        fs::create_symlink("shadow", log);
        if (kind == QStringLiteral("planted link"))
            QCOMPARE(::lchown(log.c_str(), kOtherUser, kOtherUser), 0);
        if (kind == QStringLiteral("link to other"))
            QCOMPARE(::chown(real.c_str(), kOtherUser, kOtherUser), 0);
    }

    QString error;
    QVERIFY(ReturnsWithin(std::chrono::seconds(10), [&] { error = AppendError(log, kLine); }));

    if (written) {
        QCOMPARE(error, QString());
        QCOMPARE(ReadBytes(real), QByteArray("root:*:1::::::\n5/14/2005 3:07:09 PM stop\r\n"));
        QVERIFY(fs::is_symlink(log));
        return;
    }
    QVERIFY2(error.startsWith(QStringLiteral("I/O error writing activity.log: ")), qPrintable(error));
    if (!reason.isEmpty())
        QCOMPARE(error, QStringLiteral("I/O error writing activity.log: ") + reason);
    QCOMPARE(ReadBytes(real), QByteArray("root:*:1::::::\n"));
    if (reader >= 0) {
        char byte = 0;
        QVERIFY(::read(reader, &byte, 1) <= 0);   // nothing came through
        ::close(reader);
    }
    QVERIFY(kind.startsWith(QStringLiteral("fifo")) ? fs::is_fifo(log) : fs::is_symlink(log));
}

void TestActivityLog::newLogIsPrivate_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("existingMode");   // 0: no file yet
    QTest::newRow("new, umask 022") << 022 << 0;
    QTest::newRow("new, umask 000") << 0 << 0;
    QTest::newRow("new, umask 277") << 0277 << 0;
    QTest::newRow("existing 0644 kept") << 077 << 0644;
}

// The log names the host and its addresses: a new one is for the user alone.
void TestActivityLog::newLogIsPrivate()
{
    QFETCH(int, mask);
    QFETCH(int, existingMode);
    QTemporaryDir dir;
    const std::string log = dir.filePath(QStringLiteral("activity.log")).toStdString();
    if (existingMode) {
        WriteBytes(log, "earlier\r\n");
        QCOMPARE(::chmod(log.c_str(), mode_t(existingMode)), 0);
    }
    const mode_t old = ::umask(mode_t(mask));
    const QString first = AppendError(log, kLine);
    const QString second = AppendError(log, kLine);
    ::umask(old);
    QCOMPARE(first, QString());
    QCOMPARE(second, QString());
    struct stat st {};
    QCOMPARE(::stat(log.c_str(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), existingMode ? existingMode : 0600);
    QCOMPARE(ReadBytes(log), QByteArray(existingMode ? "earlier\r\n" : "") + QByteArray::fromStdString(kLine + kLine));
}

void TestActivityLog::lockedByAnother_data()
{
    QTest::addColumn<int>("lock");
    QTest::newRow("writer holds it") << int(LOCK_EX);
    QTest::newRow("reader holds it") << int(LOCK_SH);
}

// A program holding a lock on the file makes the line fail at once rather
// than wait or mix its bytes into the other's; once the lock is gone the next
// line goes in.
void TestActivityLog::lockedByAnother()
{
    QFETCH(int, lock);
    QTemporaryDir dir;
    const std::string log = dir.filePath(QStringLiteral("activity.log")).toStdString();
    WriteBytes(log, "earlier\r\n");
    const int other = ::open(log.c_str(), O_RDWR | O_CLOEXEC);
    QVERIFY(other >= 0);
    QCOMPARE(::flock(other, lock | LOCK_NB), 0);

    QString error;
    QVERIFY(ReturnsWithin(std::chrono::seconds(10), [&] { error = AppendError(log, kLine); }));
    QCOMPARE(error, QStringLiteral("I/O error writing activity.log: another program is writing it"));
    QCOMPARE(ReadBytes(log), QByteArray("earlier\r\n"));

    QCOMPARE(::flock(other, LOCK_UN), 0);
    QCOMPARE(AppendError(log, kLine), QString());
    ::close(other);
    QCOMPARE(ReadBytes(log), QByteArray("earlier\r\n") + QByteArray::fromStdString(kLine));
}

void TestActivityLog::failingWrite_data()
{
    QTest::addColumn<int>("room");   // bytes the file may still grow by
    QTest::newRow("file at its size limit") << 0;
    QTest::newRow("limit inside the line") << 12;
}

// A write the system refuses (here: the file size limit) ends the line with
// the system's reason; what went in before stays.
void TestActivityLog::failingWrite()
{
    QFETCH(int, room);
    QTemporaryDir dir;
    const std::string log = dir.filePath(QStringLiteral("activity.log")).toStdString();
    const QByteArray earlier("earlier\r\n");
    WriteBytes(log, earlier);

    // Past the limit the write fails with EFBIG instead of ending the process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = rlim_t(earlier.size() + room);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString error = AppendError(log, kLine);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(error, QStringLiteral("I/O error writing activity.log: ") + QString::fromUtf8(std::strerror(EFBIG)));
    QCOMPARE(ReadBytes(log), earlier + QByteArray::fromStdString(kLine.substr(0, std::size_t(room))));
}

void TestActivityLog::failedAppendClosesEverything_data()
{
    QTest::addColumn<bool>("locked");
    QTest::newRow("locked by another") << true;
    QTest::newRow("write refused") << false;
}

// The log is written at every check: a line that fails after the file was
// opened must close it all the same, or the program runs out of descriptors.
void TestActivityLog::failedAppendClosesEverything()
{
    QFETCH(bool, locked);
    QTemporaryDir dir;
    const std::string log = dir.filePath(QStringLiteral("activity.log")).toStdString();
    const QByteArray earlier("earlier\r\n");
    WriteBytes(log, earlier);
    const int other = ::open(log.c_str(), O_RDWR | O_CLOEXEC);
    QVERIFY(other >= 0);
    if (locked)
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);

    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    if (!locked)
        small.rlim_cur = rlim_t(earlier.size());
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::size_t before = OpenDescriptorCount();
    const QString error = AppendError(log, kLine);
    const std::size_t after = OpenDescriptorCount();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ::close(other);

    QVERIFY(!error.isEmpty());
    QCOMPARE(after, before);
    QCOMPARE(ReadBytes(log), earlier);
}

QTEST_APPLESS_MAIN(TestActivityLog)
#include "test_activitylog.moc"
