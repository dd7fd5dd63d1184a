#include "ui/keys.h"

#include "ui/tfrmmain.h"

#include <bitset>
#include <cstdlib>
#include <functional>
#include <utility>

#include <QGuiApplication>
#include <QKeyEvent>

#include <xcb/xcb.h>

namespace {

// XKB keycodes (evdev codes + 8) of the letter keys, by their place on the
// keyboard: the same in every layout, under X11 and Wayland alike.
constexpr struct {
    quint32 keycode;
    int key;
} kLetterKeys[] = {
    {24, Qt::Key_Q}, {25, Qt::Key_W}, {26, Qt::Key_E}, {27, Qt::Key_R}, {28, Qt::Key_T}, {29, Qt::Key_Y},
    {30, Qt::Key_U}, {31, Qt::Key_I}, {32, Qt::Key_O}, {33, Qt::Key_P}, {38, Qt::Key_A}, {39, Qt::Key_S},
    {40, Qt::Key_D}, {41, Qt::Key_F}, {42, Qt::Key_G}, {43, Qt::Key_H}, {44, Qt::Key_J}, {45, Qt::Key_K},
    {46, Qt::Key_L}, {52, Qt::Key_Z}, {53, Qt::Key_X}, {54, Qt::Key_C}, {55, Qt::Key_V}, {56, Qt::Key_B},
    {57, Qt::Key_N}, {58, Qt::Key_M},
};

bool IsLatinLetter(int key) { return key >= Qt::Key_A && key <= Qt::Key_Z; }

// Whether the X server still holds the key down. Its repeats of a held key
// come as release-press pairs that Qt does not always mark as repeats.
bool HeldOnServer(const QKeyEvent& event)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    const quint32 keycode = event.nativeScanCode();
    if (!connection || keycode < 8 || keycode > 255)
        return false;
    xcb_query_keymap_reply_t* keymap = xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
    if (!keymap)
        return false;
    const bool down = (keymap->keys[keycode / 8] & (1u << (keycode % 8))) != 0;
    std::free(keymap);
    return down;
}

// The last release acted on; a key whose next release is a repeat's; a
// release that waits for its key's next press.
struct {
    quint32 keycode = 0;
    quint64 time = 0;
} gActed;
quint32 gStillHeld = 0;
struct {
    quint32 keycode = 0;
    quint64 time = 0;
    std::function<void()> act;
} gPending;
// Keys pressed while Alt was held, by keycode, until their release acts.
std::bitset<256> gAltAtPress;

// Alt counts as held at a key's release when it was held at its press: a
// quick typist, like `xdotool key alt+s`, lets go of Alt before the letter.
Qt::KeyboardModifiers ModifiersOfPress(const QKeyEvent& release)
{
    Qt::KeyboardModifiers modifiers = release.modifiers();
    const quint32 keycode = release.nativeScanCode();
    if (keycode < gAltAtPress.size() && gAltAtPress.test(keycode)) {
        modifiers |= Qt::AltModifier;
        gAltAtPress.reset(keycode);
    }
    return modifiers;
}

}   // namespace

int CommandKey(const QKeyEvent& event)
{
    const int key = event.key();
    if (IsLatinLetter(key) || key < 0 || key > 0x10FFFF || !QChar::isLetter(static_cast<char32_t>(key)))
        return key;
    for (const auto& letter : kLetterKeys)
        if (letter.keycode == event.nativeScanCode())
            return letter.key;
    return key;
}

void NoteKeyPress(const QKeyEvent& event)
{
    // A repeat's press carries the time stamp of the release before it.
    const quint32 keycode = event.nativeScanCode();
    const auto repeats = [&event, keycode](quint32 releasedKey, quint64 releaseTime) {
        return keycode != 0 && keycode == releasedKey && event.timestamp() != 0 && event.timestamp() == releaseTime;
    };
    // A repeat's press says nothing of how the key was first pressed.
    const bool repeat =
        event.isAutoRepeat() || repeats(gPending.keycode, gPending.time) || repeats(gActed.keycode, gActed.time);
    if (keycode < gAltAtPress.size()) {
        if (event.modifiers() & Qt::AltModifier)
            gAltAtPress.set(keycode);
        else if (!repeat)
            gAltAtPress.reset(keycode);
    }
    if (gPending.act && keycode == gPending.keycode) {
        const bool repeat = repeats(gPending.keycode, gPending.time);
        const std::function<void()> act = std::move(gPending.act);
        gPending = {};
        if (!repeat)
            act();
    }
    if (repeats(gActed.keycode, gActed.time))
        gStillHeld = keycode;
    gActed = {};
}

void OnKeyRelease(const QKeyEvent& event, const std::function<void(Qt::KeyboardModifiers)>& act)
{
    const quint32 keycode = event.nativeScanCode();
    if (event.isAutoRepeat())
        return;
    if (keycode != 0 && keycode == gStillHeld) {
        gStillHeld = 0;
        return;
    }
    const Qt::KeyboardModifiers modifiers = ModifiersOfPress(event);
    if (HeldOnServer(event)) {
        // Down again already: a repeat, or a quick new press. Its press tells.
        gPending = {keycode, event.timestamp(), [act, modifiers] { act(modifiers); }};
        return;
    }
    gActed = {keycode, event.timestamp()};
    act(modifiers);
}

void TfrmMain::HandleKey(int key, Qt::KeyboardModifiers shift)
{
    // In the options view the page keys turn the names' pages.
    if (FOptionsShown && FPages.size() > 1 && (key == Qt::Key_PageDown || key == Qt::Key_PageUp)) {
        TurnPage(key == Qt::Key_PageDown ? 1 : -1);
        return;
    }
    // Paging works with any modifiers held.
    if (key == Qt::Key_Down || key == Qt::Key_PageDown)
        ScrollDown();
    else if (key == Qt::Key_Up || key == Qt::Key_PageUp)
        ScrollUp();

    if (!(shift & Qt::AltModifier))
        return;
    switch (key) {
    case Qt::Key_A:
        ToggleAbout();
        break;
    case Qt::Key_C:
        OptionsCancel();
        break;
    case Qt::Key_D:
        ScrollDown();
        break;
    case Qt::Key_F:
        ToggleFull();
        break;
    case Qt::Key_K:
        OptionsOkay();
        break;
    case Qt::Key_O:
        ToggleOptions();
        break;
    case Qt::Key_S:
        StartStop();
        break;
    case Qt::Key_U:
        ScrollUp();
        break;
    default:
        break;
    }
}

void TfrmMain::keyPressEvent(QKeyEvent* event)
{
    NoteKeyPress(*event);
    QWidget::keyPressEvent(event);
}

// FormKeyUp: keys released while no edit box holds the focus. A held key
// acts once, on its real release.
void TfrmMain::keyReleaseEvent(QKeyEvent* event)
{
    const int key = CommandKey(*event);
    OnKeyRelease(*event,
                 [this, key](Qt::KeyboardModifiers shift) { Guard([this, key, shift] { HandleKey(key, shift); }); });
}
