#include "ui/tfrmmain.h"

#include <exception>
#include <optional>
#include <string>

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
    } catch (const std::exception& e) {
        error = ErrorText(e.what());
    } catch (...) {
        error = QStringLiteral("Unknown error.");
    }
    // A log line that failed on the way did not end the handler: its error shows now.
    std::optional<std::string> logError;
    logError.swap(FLogError);
    if (error.isEmpty() && logError)
        error = ErrorText(logError->c_str());
    if (error.isEmpty())
        return;
    // Nobody answers boxes once a signal has closed one: the text is not lost,
    // and the program does not wait.
    if (FBoxesWaived)
        qWarning().noquote() << error;
    else
        FEnv.errorBox(this, error);
}
