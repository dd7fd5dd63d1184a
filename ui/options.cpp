#include "ui/main.h"

bool TfrmMain::CheckSettings(bool) { return false; }
void TfrmMain::OptionsOkay() {}
void TfrmMain::OptionsCancel() {}
void TfrmMain::ToggleUseLog() {}
void TfrmMain::ToggleAutoStart() {}
void TfrmMain::ToggleShowImages() {}
void TfrmMain::txtAddrEnter() {}
void TfrmMain::lblOKClick() { OptionsOkay(); }
void TfrmMain::lblCancelClick() { OptionsCancel(); }
