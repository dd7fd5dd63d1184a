// The one-instance guard: which starts meet, where its files go, and that
// another user can neither answer it nor stand in its way.

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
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
}

// A folder that another user owns or may write to is never used: not the
// runtime folder, and not a guard folder with someone's socket waiting in it.
void TestInstance::otherUsersFolders()
{
    QFETCH(QString, kind);
    QFETCH(bool, needsRoot);
    if (needsRoot && ::geteuid() != 0)
        QSKIP("needs root to make files of another user");
    QTemporaryDir settings;
    QVERIFY(settings.isValid());

    if (kind == QLatin1String("runtime")) {
        QVERIFY(Chown(FRuntimeDir->path()));
        SingleInstance only(settings.path());
        QCOMPARE(only.ClaimFolder(0), Claim::Owner);
        QVERIFY(Entries(FRuntimeDir->path()).isEmpty());
        QCOMPARE(Entries(FTempDir->path(), QStringLiteral("nuvari*")),
                 QStringList{QStringLiteral("nuvari-%1").arg(::geteuid())});
        return;
    }

    // A listening socket in the guard folder, as a squatter would leave it.
    qunsetenv("XDG_RUNTIME_DIR");
    SingleInstance squatter(settings.path());
    QSignalSpy asked(&squatter, &SingleInstance::showRequested);
    QCOMPARE(squatter.ClaimFolder(0), Claim::Owner);
    const QString guardFolder = FTempDir->filePath(QStringLiteral("nuvari-%1").arg(::geteuid()));
    if (kind == QLatin1String("owner"))
        QVERIFY(ChownAll(guardFolder));
    else
        QCOMPARE(::chmod(QFile::encodeName(guardFolder).constData(), 0777), 0);

    SingleInstance ours(settings.path());
    QCOMPARE(ours.ClaimFolder(0), Claim::Unguarded);
    QCoreApplication::processEvents();
    QCOMPARE(asked.count(), 0);
}

QTEST_GUILESS_MAIN(TestInstance)
#include "test_instance.moc"
