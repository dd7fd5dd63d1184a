#include "ui/main.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

TfrmMain* frmMain = nullptr;

TfrmMain::TfrmMain(TfrmMainEnv env)
    : FEnv(std::move(env))
{
    frmMain = this;
    CreateControls();
    CreateTray();
    FLauncher = std::make_unique<CheckLauncher>(*this, FEnv.check);
}

TfrmMain::~TfrmMain()
{
    if (!FDestroying)
        Guard([this] { FormDestroy(); });
    if (frmMain == this)
        frmMain = nullptr;
}

void TfrmMain::FormCreate() {}

void TfrmMain::FormDestroy()
{
    FDestroying = true;
    FLauncher->Close();
}

void TfrmMain::ShowCentred()
{
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(std::max(0, (area.width() - width()) / 2), std::max(0, (area.height() - height()) / 2));
    }
    show();
}

void TfrmMain::lblQuitClick() {}
void TfrmMain::mniExitClick() {}
void TfrmMain::closeEvent(QCloseEvent* event) { QWidget::closeEvent(event); }
