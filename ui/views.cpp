#include "ui/main.h"

void TfrmMain::ToggleOptions() {}
void TfrmMain::ToggleAbout() {}
void TfrmMain::ToggleFull() {}
void TfrmMain::lblOptionsClick() { ToggleOptions(); }
void TfrmMain::lblAboutClick() { ToggleAbout(); }
void TfrmMain::lblFullClick() { ToggleFull(); }
