#include "ui/main.h"

#include <QEvent>

void TfrmMain::CreateTray() {}
void TfrmMain::AppMinimize() {}
void TfrmMain::lblMinimizeClick() {}
void TfrmMain::WMTrayIcon(QSystemTrayIcon::ActivationReason) {}
void TfrmMain::mniRestoreClick() {}
void TfrmMain::SetTrayTip(const std::string& text) { FTrayData.szTip = text.substr(0, 63); }
void TfrmMain::RestoreFromTray() {}
void TfrmMain::changeEvent(QEvent* event) { QWidget::changeEvent(event); }
