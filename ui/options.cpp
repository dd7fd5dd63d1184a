#include "ui/tfrmmain.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "ui/access.h"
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
    TImage* shown = ticked ? box : tick;
    TImage* hidden = ticked ? tick : box;
    // The keyboard stays on the box: the picture shown now takes its focus.
    const bool focused = hidden->hasFocus();
    shown->setVisible(true);
    if (focused)
        shown->setFocus(Qt::OtherFocusReason);
    hidden->setVisible(false);
    AnnounceChecked(shown);
}

}   // namespace

void TfrmMain::OptionsOkay()
{
    if (!FOptionsShown)
        return;
    StorePage();
    // Settings are 8-bit strings: a character beyond Latin-1 would become
    // "?" on the way, and a password would change without a word. Such a box
    // is refused and its setting keeps its value.
    Settings accepted = CurrentSettings();
    std::vector<HostEdit> more;
    struct Refused {
        std::size_t page;
        TEdit* edit;
        const char* name;
    };
    std::vector<Refused> refused;
    const QString webIP = txtWebIP->text();
    for (std::size_t i = 0; i < FPages.size(); ++i) {
        const OptionsPage& page = FPages[i];
        HostEdit edit{page.from, {}, {}, {}, page.keyring};
        if (i > 0 && page.from) {
            const HostSettings& kept = FUpdater->Host(*page.from);
            edit.Address = kept.Address;
            edit.UserName = kept.UserName;
            edit.Password = kept.Password;
        }
        struct Box {
            const QString& text;
            TEdit* edit;
            std::string& setting;
            const char* name;
        };
        const Box boxes[] = {
            {page.address, txtAddr, i == 0 ? accepted.Address : edit.Address, "dyndns address"},
            {webIP, txtWebIP, accepted.WebIP, "web ip address"},
            {page.user, txtUser, i == 0 ? accepted.UserName : edit.UserName, "dyndns user name"},
            {page.pass, txtPass, i == 0 ? accepted.Password : edit.Password, "dyndns password"},
        };
        for (const Box& box : boxes) {
            if (box.edit == txtWebIP && i > 0)
                continue;
            if (IsLatin1(box.text))
                box.setting = TrimControls(FromQ(box.text));
            else
                refused.push_back({i, box.edit, box.name});
        }
        if (i > 0)
            more.push_back(std::move(edit));
    }
    const std::vector<SameAddress> same = RefuseSameAddresses(accepted, more);
    accepted.UseLog = !imgLogTick->isHidden();
    accepted.AutoStart = !imgAutoTick->isHidden();
    accepted.ShowImages = !imgPictTick->isHidden();
    accepted.PasswordStore = FPages.front().keyring ? HostSettings::kPasswordInKeyring : "";
    const bool severalBefore = FUpdater->HostCount() > 1;
    FUpdater->Accept(accepted, more);
    // A name added or removed changes the tip's count now, not at the next check.
    if (severalBefore || FUpdater->HostCount() > 1)
        HostsChanged();
    // The pages now stand for the names as accepted; the boxes keep what was typed.
    const std::size_t shown = FPage;
    LoadPages();
    FPage = std::min(shown, FPages.size() - 1);
    StorePage();
    ShowPage();
    ApplyBackground();
    const bool complete = CheckSettings(false);
    for (const Refused& box : refused) {
        if (box.page == FPage || box.edit == txtWebIP)
            box.edit->setMarked(true);
        AddMessage(NamePrefix(box.page, FUpdater->Host(box.page).Address) + "not latin-1: " + box.name);
    }
    for (const SameAddress& twice : same) {
        if (twice.page == FPage)
            txtAddr->setMarked(true);
        AddMessage(NamePrefix(twice.page, twice.typed) + "same address as [" + SectionOfHost(twice.other) + "]");
    }
    if (complete && refused.empty() && same.empty())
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

// One host name on two pages: the later page's new address is refused and
// keeps the one it had, or, where that one is taken by an earlier page's
// new address, the earlier one's is. Two unchanged (a file edited by hand)
// are both kept; the later is marked, so the user sees it stays off.
std::vector<TfrmMain::SameAddress> TfrmMain::RefuseSameAddresses(Settings& accepted, std::vector<HostEdit>& more) const
{
    std::vector<std::string*> addresses{&accepted.Address};
    std::vector<std::string> before{FUpdater->Host(0).Address};
    for (HostEdit& edit : more) {
        addresses.push_back(&edit.Address);
        before.push_back(edit.from && *edit.from < FUpdater->HostCount() ? FUpdater->Host(*edit.from).Address : "");
    }
    std::vector<SameAddress> same;
    // Each pass takes one new address back, so the passes end.
    for (bool again = true; again;) {
        again = false;
        for (std::size_t i = 1; i < addresses.size() && !again; ++i) {
            for (std::size_t j = 0; j < i && !again; ++j) {
                if (!SameHostName(*addresses[i], *addresses[j]))
                    continue;
                const bool laterNew = *addresses[i] != before[i];
                const std::size_t back = laterNew || *addresses[j] == before[j] ? i : j;
                const std::size_t other = back == i ? j : i;
                if (std::none_of(same.begin(), same.end(), [back](const SameAddress& s) { return s.page == back; }))
                    same.push_back({back, other, *addresses[back]});
                if (*addresses[back] != before[back]) {
                    *addresses[back] = before[back];
                    again = true;
                }
            }
        }
    }
    return same;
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
void TfrmMain::ToggleKeyring() { FlipTick(imgKeyTick, imgKeyBox); }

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
