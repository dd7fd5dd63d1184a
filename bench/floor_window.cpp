// The floor under the program's start-up: a window of its size that loads
// every library the program loads at start (linked as the program is, none of
// them used), draws its background picture and one line of text in its face.
// What the program takes beyond this is its own doing.

#include <QApplication>
#include <QLabel>

#include "ui/fonts.h"
#include "ui/widgets.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QLabel window;
    window.setWindowTitle(QStringLiteral("floor"));
    window.setFixedSize(336, 372);
    window.setPixmap(DecodePicture(QStringLiteral(":/images/back.jpg"), true));
    auto* text = new QLabel(QStringLiteral("15:07: initalised"), &window);
    text->setFont(WindowFont(8));
    text->move(20, 300);
    window.show();
    return QApplication::exec();
}
