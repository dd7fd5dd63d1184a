#include "ui/main.h"

void TfrmMain::UpdateIP() {}
void TfrmMain::StartTimer() {}
void TfrmMain::StopTimer() {}
void TfrmMain::StartStop() {}
void TfrmMain::TestWebIP() {}
void TfrmMain::HandleResult() {}
void TfrmMain::TimerTimer() { UpdateIP(); }
void TfrmMain::lblStatusClick() { StartStop(); }
void TfrmMain::lblTestClick() { TestWebIP(); }
void TfrmMain::ReceiveLastIP(const std::string& lastIP) { FLastIP = lastIP; }
void TfrmMain::ReceiveOutcome(const std::string& reply, CheckStatus status) { FReply = reply; FStatus = status; }
