#pragma once

// What a key event means to the window's commands, whatever the platform
// makes of a held key or the keyboard layout.

class QKeyEvent;

// The key code a released key stands for. A letter of another script counts
// as the Latin letter on the same physical key, as Windows letter codes do.
int CommandKey(const QKeyEvent& event);

// Every key press of the window and its edit boxes passes here, so that a
// repeat found out only by its press is not taken twice.
void NoteKeyPress(const QKeyEvent& event);

// True when the release ends a press: false for the releases by which a
// held key repeats.
bool IsRealRelease(const QKeyEvent& event);
