/*
 * Switches the main window between the main view, the options, the about text and the full
 * picture. Each view is a list of widgets shown or hidden together, and FOptionsShown, FAboutShown
 * and FFullView record which is open. Clicks reach the Toggle methods, which close a competing
 * view before opening their own. Opening the options fills the controls from the current settings;
 * coming back to the main view redraws it through DrawIP() and DrawList().
 */
#include "ui/tfrmmain.h"

#include <algorithm>
#include <vector>

#include <QGuiApplication>
#include <QScreen>

#include "buildconfig.h"
#include "ui/strings.h"
#include "ui/widgets.h"

namespace {

void SetVisible(const std::vector<QWidget*>& widgets, bool visible)
{
    for (QWidget* w : widgets)
        w->setVisible(visible);
}

}   // namespace

std::vector<QWidget*> TfrmMain::TitleBar() const { return {lblOptions, lblAbout, lblMinimize, lblQuit}; }

std::vector<QWidget*> TfrmMain::MainView() const { return {imgIP, imgList, lblStatus, lblUp, lblDown}; }

std::vector<QWidget*> TfrmMain::OptionsControls() const
{
    return {lblAddr,    shpAddr,     txtAddr,  lblUser,    shpUser,     txtUser,   lblPass,    shpPass,
            txtPass,    lblWebIP,    shpWebIP, txtWebIP,   lblUseLog,   imgLogBox, imgLogTick, lblAutoStart,
            imgAutoBox, imgAutoTick, lblPict,  imgPictBox, imgPictTick, lblOK,     lblCancel,  lblTest,
            lblPage,    lblPrev,     lblNext,  lblAdd,     lblRemove,   imgKeyBox, imgKeyTick, lblKeyring};
}

std::vector<QWidget*> TfrmMain::AboutLabels() const { return {lblAbout1, lblAbout2, lblAbout3, lblAbout4, lblAbout5}; }

// FOptionsShown and FAboutShown must not both be true on entry: this method and ToggleAbout() each
// close the other's view first, and would then call each other without end.
void TfrmMain::ToggleOptions()
{
    if (FAboutShown)
        ToggleAbout();
    if (FOptionsShown) {
        SetVisible(OptionsControls(), false);
        SetVisible(MainView(), true);
        FPage = 0;   // marks from here on are the first name's, as the view opens on it
        DrawIP();
        DrawList();
    } else {
        SetVisible(OptionsControls(), true);
        SetVisible(MainView(), false);
        FAddRevealed = false;
        FKeyringThere = FUpdater->KeyringThere();
        LoadPages();
        ShowPage();
        txtWebIP->setText(ToQ(CurrentSettings().WebIP));
        // Showing the whole list above made tick and box visible alike, so each pair is settled
        // after it: with UseLog true the tick stays and the box is hidden.
        imgLogTick->setVisible(CurrentSettings().UseLog);
        imgLogBox->setVisible(!CurrentSettings().UseLog);
        imgAutoTick->setVisible(CurrentSettings().AutoStart);
        imgAutoBox->setVisible(!CurrentSettings().AutoStart);
        imgPictTick->setVisible(CurrentSettings().ShowImages);
        imgPictBox->setVisible(!CurrentSettings().ShowImages);
        txtAddr->firstEntry = true;
    }
    FOptionsShown = !FOptionsShown;
}

void TfrmMain::ToggleAbout()
{
    if (FOptionsShown)
        ToggleOptions();
    if (FAboutShown) {
        FAboutShown = false;
        SetVisible(AboutLabels(), false);
        // The main view without imgList: the about labels lie on its panel.
        SetVisible({lblUp, lblDown, lblStatus, imgIP}, true);
        DrawIP();
        DrawList();
    } else {
        FAboutShown = true;
        // setPicture() also drops a draw left pending by setStale(), which could otherwise replace
        // this background at the next paint.
        imgList->setPicture(CurrentSettings().ShowImages ? imgOrgList->picture() : imgListBlue->picture());
        lblAbout1->show();
        lblAbout1->setCaption(QStringLiteral("Nuvari %1").arg(QLatin1String(NUVARI_VERSION)));
        SetVisible({lblAbout2, lblAbout3, lblAbout4, lblAbout5}, true);
        SetVisible({lblUp, lblDown, lblStatus, imgIP}, false);
    }
}

void TfrmMain::ToggleFull()
{
    if (FFullView) {
        SetVisible(MainView(), true);
        SetVisible(TitleBar(), true);
        lblFull->hide();
        // An options view opened over the full picture closes with it, untaken:
        // the about view's closing step below relies on the two never showing together.
        if (FOptionsShown) {
            SetVisible(OptionsControls(), false);
            FOptionsShown = false;
            FPage = 0;
        }
        ApplyBackground();
        imgFull->releasePicture();   // held only while its view shows
        CentreWindow();
        // Set so that ToggleAbout() takes its closing branch, which hides the labels and redraws
        // the main view.
        FAboutShown = true;
        ToggleAbout();
    } else {
        SetVisible(OptionsControls(), false);
        SetVisible(MainView(), false);
        SetVisible(TitleBar(), false);
        SetVisible(AboutLabels(), false);
        lblFull->show();
        imgBack->setPicture(imgFull->picture());
        // An auto-sized imgBack takes the picture's size in setPicture(), so the window is sized
        // after that and centred last.
        setFixedSize(imgBack->size());
        CentreWindow();
        FOptionsShown = false;
        FPage = 0;
        FAboutShown = false;
    }
    FFullView = !FFullView;
}

void TfrmMain::CentreWindow()
{
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!shown)
        return;
    const QRect area = shown->geometry();
    // A 400-pixel window on a 1920-pixel screen that starts at x 1920 goes to 1920 + 760 = 2680.
    // For a window wider than the screen the offset is negative and becomes 0, which keeps its
    // left edge in view.
    move(area.x() + std::max(0, (area.width() - width()) / 2), area.y() + std::max(0, (area.height() - height()) / 2));
}

void TfrmMain::lblOptionsClick() { ToggleOptions(); }
void TfrmMain::lblAboutClick() { ToggleAbout(); }
void TfrmMain::lblFullClick() { ToggleFull(); }
