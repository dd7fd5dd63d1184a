#include "ui/main.h"

bool TfrmMain::CheckSettings(bool) { return false; }
