// The one-instance guard: which starts meet, where its files go, that
// another user can neither answer it nor switch it off, and that held
// connections cost it nothing lasting.

#include <algorithm>
#include <vector>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/singleinstance.h"

namespace {

constexpr uid_t kNobody = 65534;

using Claim = SingleInstance::Claim;

bool Chown(const QString& path) { return ::lchown(QFile::encodeName(path).constData(), kNobody, kNobody) == 0; }

// The guard's own folder and everything in it handed to another user.
bool ChownAll(const QString& folder)
{
    bool ok = Chown(folder);
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        ok = Chown(QDir(folder).filePath(name)) && ok;
    return ok;
}

QStringList Entries(const QString& folder, const QString& pattern = QStringLiteral("*"))
{
    return QDir(folder).entryList({pattern}, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

int OpenDescriptors() { return int(Entries(QStringLiteral("/proc/self/fd")).size()); }

// A connection to the local socket at `path` that sends nothing; -1 when the
// socket takes none. A full backlog waits for the owner to take some.
int HoldConnection(const QString& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    qstrncpy(address.sun_path, native.constData(), sizeof address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int result = -1;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
            return result != EAGAIN;
        },
        10000));
    if (result != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The other end closed the connection.
bool Dropped(int fd)
{
    pollfd p{fd, POLLIN, 0};
    char byte = 0;
    return ::poll(&p, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

}   // namespace

Q_DECLARE_METATYPE(SingleInstance::Claim)

class TestInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void secondStart_data();
    void secondStart();
    void releasedFolderIsFree();
    void otherUsersFolders_data();
    void otherUsersFolders();
    void heldConnections();

private:
    QByteArray FRuntime, FTemp;
    std::unique_ptr<QTemporaryDir> FRuntimeDir, FTempDir;
};

// Each test gets its own runtime and temporary folders: none of the machine's.
void TestInstance::init()
{
    FRuntime = qgetenv("XDG_RUNTIME_DIR");
    FTemp = qgetenv("TMPDIR");
    FRuntimeDir = std::make_unique<QTemporaryDir>();
    FTempDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FRuntimeDir->isValid() && FTempDir->isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(FRuntimeDir->path()));
    qputenv("TMPDIR", QFile::encodeName(FTempDir->path()));
}

void TestInstance::cleanup()
{
    for (const auto& [name, value] : {std::pair{"XDG_RUNTIME_DIR", FRuntime}, std::pair{"TMPDIR", FTemp}}) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    FRuntimeDir.reset();
    FTempDir.reset();
}

void TestInstance::secondStart_data()
{
    QTest::addColumn<QString>("where");   // of the second start
    QTest::addColumn<Claim>("claim");
    QTest::newRow("same folder") << "same" << Claim::Asked;
    QTest::newRow("same folder through a link") << "link" << Claim::Asked;
    QTest::newRow("another folder") << "other" << Claim::Owner;
}

void TestInstance::secondStart()
{
    QFETCH(QString, where);
    QFETCH(Claim, claim);
    QTemporaryDir settings, other, links;
    QVERIFY(settings.isValid() && other.isValid() && links.isValid());
    const QString link = links.filePath(QStringLiteral("settings"));
    QVERIFY(QFile::link(settings.path(), link));
    const QString second = where == QLatin1String("same") ? settings.path()
        : where == QLatin1String("link")                  ? link
                                                          : other.path();

    SingleInstance first(settings.path());
    QSignalSpy asked(&first, &SingleInstance::showRequested);
    QCOMPARE(first.ClaimFolder(0), Claim::Owner);
    SingleInstance later(second);
    QCOMPARE(later.ClaimFolder(0), claim);
    if (claim == Claim::Asked)
        QVERIFY(asked.wait(10000));
    QCoreApplication::processEvents();
    QCOMPARE(asked.count(), claim == Claim::Asked ? 1 : 0);

    // Nothing new in the settings folders: the guard keeps to the runtime folder.
    QVERIFY(Entries(settings.path()).isEmpty());
    QVERIFY(Entries(other.path()).isEmpty());
    QVERIFY(!Entries(FRuntimeDir->filePath(QStringLiteral("nuvari"))).isEmpty());
    QVERIFY(Entries(FTempDir->path(), QStringLiteral("nuvari*")).isEmpty());
}

// An owner that ended, or let go at the end of its shutdown, leaves the folder
// to the next start, which then answers starts after it.
void TestInstance::releasedFolderIsFree()
{
    QTemporaryDir settings;
    QVERIFY(settings.isValid());
    {
        SingleInstance first(settings.path());
        QCOMPARE(first.ClaimFolder(0), Claim::Owner);
        first.StopListening();
        SingleInstance meanwhile(settings.path());
        QCOMPARE(meanwhile.ClaimFolder(300), Claim::NoAnswer);
        first.Release();
        SingleInstance next(settings.path());
        QCOMPARE(next.ClaimFolder(0), Claim::Owner);
    }
    SingleInstance next(settings.path());
    QSignalSpy asked(&next, &SingleInstance::showRequested);
    QCOMPARE(next.ClaimFolder(0), Claim::Owner);
    SingleInstance later(settings.path());
    QCOMPARE(later.ClaimFolder(0), Claim::Asked);
    QVERIFY(asked.wait(10000));
}

void TestInstance::otherUsersFolders_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("needsRoot");   // to make files of another user
    QTest::newRow("runtime folder of another user") << "runtime" << true;
    QTest::newRow("guard folder of another user") << "owner" << true;
    QTest::newRow("guard folder open to others") << "mode" << false;
    QTest::newRow("guard folder's name taken by a link") << "link" << false;
    QTest::newRow("guard folder's name taken by a file") << "file" << false;
}

// A folder that another user owns or may write to is never used: not the
// runtime folder, and not a guard folder with someone's socket waiting in it.
// Without a private place the lock on the settings folder still holds: a
// second start finds no one to ask and never runs beside the first.
void TestInstance::otherUsersFolders()
{
    QFETCH(QString, kind);
    QFETCH(bool, needsRoot);
    if (needsRoot && ::geteuid() != 0)
        QSKIP("needs root to make files of another user");
    QTemporaryDir settings, elsewhere;
    QVERIFY(settings.isValid() && elsewhere.isValid());

    if (kind == QLatin1String("runtime")) {
        QVERIFY(Chown(FRuntimeDir->path()));
        SingleInstance only(settings.path());
        QCOMPARE(only.ClaimFolder(0), Claim::Owner);
        QVERIFY(only.Listening());
        QVERIFY(Entries(FRuntimeDir->path()).isEmpty());
        QCOMPARE(Entries(FTempDir->path(), QStringLiteral("nuvari*")),
                 QStringList{QStringLiteral("nuvari-%1").arg(::geteuid())});
        return;
    }

    qunsetenv("XDG_RUNTIME_DIR");
    const QString guardFolder = FTempDir->filePath(QStringLiteral("nuvari-%1").arg(::geteuid()));
    if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(elsewhere.path(), guardFolder));
    else if (kind == QLatin1String("file"))
        QVERIFY(QFile(guardFolder).open(QIODevice::WriteOnly));

    // For "owner" and "mode" a listening socket in the guard folder, as a
    // squatter would leave it.
    SingleInstance first(settings.path());
    QSignalSpy asked(&first, &SingleInstance::showRequested);
    QCOMPARE(first.ClaimFolder(0), Claim::Owner);
    if (kind == QLatin1String("owner"))
        QVERIFY(ChownAll(guardFolder));
    else if (kind == QLatin1String("mode"))
        QCOMPARE(::chmod(QFile::encodeName(guardFolder).constData(), 0777), 0);
    else
        QVERIFY(!first.Listening());

    SingleInstance ours(settings.path());
    QCOMPARE(ours.ClaimFolder(300), Claim::NoAnswer);
    QCoreApplication::processEvents();
    QCOMPARE(asked.count(), 0);
    QVERIFY(Entries(elsewhere.path()).isEmpty());
    first.Release();
    SingleInstance next(settings.path());
    QCOMPARE(next.ClaimFolder(0), Claim::Owner);
}

// Connections that send nothing hold no more than a few descriptors, and
// only for a moment; the owner then answers the next start at once, and
// nothing of theirs is left to wake it.
void TestInstance::heldConnections()
{
    QTemporaryDir settings;
    QVERIFY(settings.isValid());
    SingleInstance owner(settings.path());
    QSignalSpy asked(&owner, &SingleInstance::showRequested);
    QCOMPARE(owner.ClaimFolder(0), Claim::Owner);
    const QString guardFolder = FRuntimeDir->filePath(QStringLiteral("nuvari"));
    QStringList sockets = Entries(guardFolder);
    sockets.removeIf([&](const QString& name) {
        struct stat st {};
        return ::stat(QFile::encodeName(QDir(guardFolder).filePath(name)).constData(), &st) != 0
            || !S_ISSOCK(st.st_mode);
    });
    QCOMPARE(sockets.size(), 1);

    constexpr int kHeld = 200;
    const int before = OpenDescriptors();
    std::vector<int> held;
    for (int i = 0; i < kHeld; ++i) {
        const int fd = HoldConnection(QDir(guardFolder).filePath(sockets.first()));
        QVERIFY2(fd >= 0, qPrintable(QStringLiteral("connection %1 refused").arg(i)));
        held.push_back(fd);
    }
    const auto ownersShare = [&] { return OpenDescriptors() - before - kHeld; };
    QVERIFY2(QTest::qWaitFor([&] { return ownersShare() <= 5; }, 5000),
             qPrintable(QStringLiteral("the owner holds %1 descriptors").arg(ownersShare())));
    QVERIFY(QTest::qWaitFor([&] { return std::all_of(held.begin(), held.end(), Dropped); }, 10000));
    QVERIFY(QTest::qWaitFor(
        [&] { return owner.findChildren<QLocalSocket*>().isEmpty() && owner.findChildren<QTimer*>().isEmpty(); },
        5000));

    SingleInstance later(settings.path());
    QCOMPARE(later.ClaimFolder(0), Claim::Asked);
    QVERIFY(asked.wait(10000));
    for (int fd : held)
        ::close(fd);
}

QTEST_GUILESS_MAIN(TestInstance)
#include "test_instance.moc"
