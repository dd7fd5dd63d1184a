#include "settings/writable.h"

#include <filesystem>
#include <fstream>

#include <QTemporaryDir>
#include <QTest>

namespace fs = std::filesystem;

class TestWritable : public QObject {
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
};

QTEST_APPLESS_MAIN(TestWritable)
#include "test_writable.moc"
