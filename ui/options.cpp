#include "ui/main.h"

void TfrmMain::OptionsOkay() {}
void TfrmMain::OptionsCancel() {}
void TfrmMain::ToggleUseLog() {}
void TfrmMain::ToggleAutoStart() {}
void TfrmMain::ToggleShowImages() {}
void TfrmMain::txtAddrEnter() {}
void TfrmMain::lblOKClick() { OptionsOkay(); }
void TfrmMain::lblCancelClick() { OptionsCancel(); }
