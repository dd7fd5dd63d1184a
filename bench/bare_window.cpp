// The yardstick for the program's private memory: the least a Qt Widgets
// window of the program's size takes, built with the same compiler and flags.

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.setFixedSize(336, 372);
    window.show();
    return QApplication::exec();
}
