#include "ui/tfrmmain.h"

#include <algorithm>
#include <exception>
#include <vector>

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

bool IsLatin1(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xFF; });
}

// Exactly one picture of a pair shows; the visible one is the box's state.
// isHidden(), not isVisible(): the state holds while the window is hidden too.
void FlipTick(TImage* tick, TImage* box)
{
    const bool ticked = !tick->isHidden();
    tick->setVisible(!ticked);
    box->setVisible(ticked);
}

}   // namespace

void TfrmMain::OptionsOkay()
{
    if (!FOptionsShown)
        return;
    // Settings are 8-bit strings: a character beyond Latin-1 would become
    // "?" on the way, and a password would change without a word. Such a box
    // is refused and its setting keeps its value.
    Settings accepted = CurrentSettings();
    struct Box {
        TEdit* edit;
        std::string& setting;
        const char* name;
    };
    const Box boxes[] = {
        {txtAddr, accepted.Address, "dyndns address"},
        {txtWebIP, accepted.WebIP, "web ip address"},
        {txtUser, accepted.UserName, "dyndns user name"},
        {txtPass, accepted.Password, "dyndns password"},
    };
    std::vector<const Box*> refused;
    for (const Box& box : boxes) {
        if (IsLatin1(box.edit->text()))
            box.setting = TrimControls(FromQ(box.edit->text()));
        else
            refused.push_back(&box);
    }
    accepted.UseLog = !imgLogTick->isHidden();
    accepted.AutoStart = !imgAutoTick->isHidden();
    accepted.ShowImages = !imgPictTick->isHidden();
    FUpdater->Accept(accepted);
    ApplyBackground();
    const bool complete = CheckSettings(false);
    for (const Box* box : refused) {
        box->edit->setMarked(true);
        AddMessage(std::string("not latin-1: ") + box->name);
    }
    if (complete && refused.empty())
        ToggleOptions();
    // Last: a failed write shows its error box with the okay already done.
    // Either write failing must not keep the other from being made.
    std::exception_ptr saveError;
    try {
        SaveSettings();
    } catch (...) {
        saveError = std::current_exception();
    }
    FDesktop->SetAutostartEntry(CurrentSettings().AutoStart);
    if (saveError)
        std::rethrow_exception(saveError);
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
    if (!txtAddr->firstEntry)
        return;
    txtAddr->deselect();
    txtAddr->setCursorPosition(0);
    txtAddr->firstEntry = false;
}

void TfrmMain::lblOKClick() { OptionsOkay(); }
void TfrmMain::lblCancelClick() { OptionsCancel(); }
