#include "ui/main.h"

#include <exception>

#include <QMessageBox>

namespace {

// The standard error box ends its text with a full stop.
QString ErrorText(const char* what)
{
    QString text = QString::fromLocal8Bit(what);
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

} // namespace

void TfrmMain::Guard(const std::function<void()>& handler)
{
    // An exception must never cross the Qt event loop.
    try {
        handler();
    } catch (const std::exception& e) {
        FEnv.errorBox(this, ErrorText(e.what()));
    } catch (...) {
        FEnv.errorBox(this, QStringLiteral("Unknown error."));
    }
}
