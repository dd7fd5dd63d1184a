#include "ui/tfrmmain.h"

#include <cstdio>
#include <ctime>

#include <QGuiApplication>
#include <QMessageBox>

#include "buildconfig.h"

TfrmMainEnv TfrmMainEnv::Default()
{
    TfrmMainEnv env;
    env.updateServer = NUVARI_UPDATE_SERVER;
    env.passphrase = NUVARI_PASSPHRASE;
    env.errorBox = [](QWidget* owner, const QString& text) {
        // Without a display (a service) nobody sees a box, and nobody would
        // ever answer it: the text goes to standard error and nothing waits.
        if (!BoxesShown()) {
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
            std::fflush(stderr);
            return;
        }
        ErrorBox(owner, text);
    };
    return env;
}

void TfrmMainEnv::ErrorBox(QWidget* owner, const QString& text)
{
    QMessageBox::critical(owner, QStringLiteral(NUVARI_TITLE), text);
}

bool TfrmMainEnv::BoxesShown() { return QGuiApplication::platformName() != QLatin1String("offscreen"); }

qint64 TfrmMainEnv::BootClockMs()
{
    // CLOCK_BOOTTIME, unlike the steady clock, goes on while the machine
    // sleeps: a pause the service asked for ends on time after a resume.
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
