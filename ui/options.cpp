#include "ui/main.h"
#include "ui/strings.h"
#include "ui/widgets.h"

namespace {

// Leading and trailing characters of code 32 or below go: spaces, tabs and
// pasted line breaks alike.
std::string TrimControls(const std::string& text)
{
    const auto kept = [](char c) { return static_cast<unsigned char>(c) > 32; };
    std::size_t first = 0;
    while (first < text.size() && !kept(text[first]))
        ++first;
    std::size_t last = text.size();
    while (last > first && !kept(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// Exactly one picture of a pair shows; the visible one is the box's state.
// isHidden(), not isVisible(): the state holds while the window is hidden too.
void FlipTick(TImage* tick, TImage* box)
{
    const bool ticked = !tick->isHidden();
    tick->setVisible(!ticked);
    box->setVisible(ticked);
}

} // namespace

void TfrmMain::OptionsOkay()
{
    if (!FOptionsShown)
        return;
    FAddress = TrimControls(FromQ(txtAddr->text()));
    FUserName = TrimControls(FromQ(txtUser->text()));
    FPassword = TrimControls(FromQ(txtPass->text()));
    FWebIP = TrimControls(FromQ(txtWebIP->text()));
    FUseLog = !imgLogTick->isHidden();
    FAutoStart = !imgAutoTick->isHidden();
    FShowImages = !imgPictTick->isHidden();
    ApplyBackground();
    if (CheckSettings(false))
        ToggleOptions();
    // Last: a failed write shows its error box with the okay already done.
    FDesktop->SetAutostartEntry(FAutoStart);
}

void TfrmMain::OptionsCancel()
{
    if (!FOptionsShown)
        return;
    CheckSettings(true);
    ToggleOptions();
}

void TfrmMain::ToggleUseLog() { FlipTick(imgLogTick, imgLogBox); }
void TfrmMain::ToggleAutoStart() { FlipTick(imgAutoTick, imgAutoBox); }
void TfrmMain::ToggleShowImages() { FlipTick(imgPictTick, imgPictBox); }

void TfrmMain::txtAddrEnter()
{
    // The first entry after the view opens must not select the host name, so
    // that typing does not replace it.
    if (txtAddr->Tag != 1)
        return;
    txtAddr->deselect();
    txtAddr->setCursorPosition(0);
    txtAddr->Tag = 0;
}

void TfrmMain::lblOKClick() { OptionsOkay(); }
void TfrmMain::lblCancelClick() { OptionsCancel(); }
