#include "ui/main.h"

#include <QKeyEvent>

void TfrmMain::HandleKey(int key, Qt::KeyboardModifiers shift)
{
    // Paging works with any modifiers held.
    if (key == Qt::Key_Down || key == Qt::Key_PageDown)
        ScrollDown();
    else if (key == Qt::Key_Up || key == Qt::Key_PageUp)
        ScrollUp();

    if (!(shift & Qt::AltModifier))
        return;
    switch (key) {
    case Qt::Key_A: ToggleAbout(); break;
    case Qt::Key_C: OptionsCancel(); break;
    case Qt::Key_D: ScrollDown(); break;
    case Qt::Key_F: ToggleFull(); break;
    case Qt::Key_K: OptionsOkay(); break;
    case Qt::Key_O: ToggleOptions(); break;
    case Qt::Key_S: StartStop(); break;
    case Qt::Key_U: ScrollUp(); break;
    default: break;
    }
}

// FormKeyUp: keys released while no edit box holds the focus. A held key
// repeats its release; only the last one, the real release, counts.
void TfrmMain::keyReleaseEvent(QKeyEvent* event)
{
    if (event->isAutoRepeat())
        return;
    Guard([this, event] { HandleKey(event->key(), event->modifiers()); });
}
