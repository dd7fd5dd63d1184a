#pragma once

#include <QString>

// The readme.txt that the about view opens: the working folder's (the menu
// entry's launcher links one there), else the copy installed beside the
// program, else the source tree's for a run from the build folder. With none
// of them there, the working folder's name, as before.
QString ReadmeFile(const QString& workDir, const QString& programDir, const QString& sourceCopy);
