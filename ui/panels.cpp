#include "ui/main.h"

void TfrmMain::DrawList() {}
void TfrmMain::DrawIP() {}
void TfrmMain::imgIPClick() {}
void TfrmMain::mniCopyIPClick() {}
