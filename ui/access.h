#pragma once

// What assistive technology (a screen reader, through the desktop's
// accessibility bus) is told of the window's painted controls: the role each
// plays, its name and state, and the action that presses it.

class QWidget;
class QString;

// Once per program, before the window is made.
void InstallAccessibility();

// Tells assistive technology that the read-only text of `control` changed:
// by a line added at its end, or otherwise.
void AnnounceText(QWidget* control, bool lineAdded);
// Tells it that the name or the checked state of `control` changed.
void AnnounceName(QWidget* control);
void AnnounceChecked(QWidget* control);
