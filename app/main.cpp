#include "ui/main.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nuvari"));
    QApplication::setApplicationDisplayName(QStringLiteral("Nuvari"));

    auto* window = new TfrmMain();
    window->Guard([window] { window->FormCreate(); });
    if (window->ShowOnStart())
        window->ShowCentred();
    const int rc = app.exec();
    delete window;   // runs FormDestroy
    CheckLauncher::AbortAll();
    CheckLauncher::WaitForAll(2000);
    return rc;
}
