#include "ui/main.h"

void TfrmMain::Log(const std::string& message) { AddMessage(message); }
void TfrmMain::AddMessage(const std::string& message) { FMessages.push_back(message); }
void TfrmMain::ScrollUp() {}
void TfrmMain::ScrollDown() {}
void TfrmMain::lblUpClick() { ScrollUp(); }
void TfrmMain::lblDownClick() { ScrollDown(); }
