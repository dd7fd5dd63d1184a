#pragma once

// What a key event means to the window's commands, whatever the platform
// makes of a held key or the keyboard layout.

#include <functional>

#include <QtCore/qnamespace.h>

class QKeyEvent;

// The key code a released key stands for. A letter of another script counts
// as the Latin letter on the same physical key, as Windows letter codes do.
int CommandKey(const QKeyEvent& event);

// Every key press of the window and its edit boxes passes here: a press
// tells whether the release before it was a held key's repeat.
void NoteKeyPress(const QKeyEvent& event);

// Calls act once for a release that ends a press, never for the releases by
// which a held key repeats: at once, or, when the key is down again by the
// time the release is read, at its next press unless that press is a repeat.
// act gets the modifiers at the release, with Alt when Alt was held at the press.
void OnKeyRelease(const QKeyEvent& event, const std::function<void(Qt::KeyboardModifiers)>& act);
