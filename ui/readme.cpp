#include "ui/readme.h"

#include <QDir>
#include <QFileInfo>

#include "buildconfig.h"

QString ReadmeFile(const QString& workDir, const QString& programDir, const QString& sourceCopy)
{
    const QString own = QDir(workDir).absoluteFilePath(QStringLiteral("readme.txt"));
    const QString installed =
        QDir::cleanPath(QDir(programDir).filePath(QStringLiteral(NUVARI_DOC_FROM_BIN "/readme.txt")));
    for (const QString& candidate : {own, installed, sourceCopy}) {
        if (!candidate.isEmpty() && QFileInfo(candidate).isFile())
            return candidate;
    }
    return own;
}
