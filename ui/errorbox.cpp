#include "ui/main.h"

#include <exception>

#include <QDebug>

namespace {

// The standard error box ends its text with a full stop.
QString ErrorText(const char* what)
{
    QString text = QString::fromLocal8Bit(what);
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

}   // namespace

void TfrmMain::Guard(const std::function<void()>& handler)
{
    // An exception must never cross the Qt event loop.
    QString error;
    try {
        handler();
        return;
    } catch (const std::exception& e) {
        error = ErrorText(e.what());
    } catch (...) {
        error = QStringLiteral("Unknown error.");
    }
    // Nobody answers boxes once a signal has closed one: the text is not lost,
    // and the program does not wait.
    if (FBoxesWaived)
        qWarning().noquote() << error;
    else
        FEnv.errorBox(this, error);
}
