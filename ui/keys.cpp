#include "ui/main.h"

#include <QKeyEvent>

void TfrmMain::HandleKey(int, Qt::KeyboardModifiers) {}
void TfrmMain::keyReleaseEvent(QKeyEvent* event)
{
    if (!event->isAutoRepeat())
        Guard([this, event] { HandleKey(event->key(), event->modifiers()); });
}
