#include "ui/tfrmmain.h"

#include <algorithm>
#include <functional>

#include <QEvent>

#include "ui/strings.h"
#include "ui/widgets.h"

namespace {

// Calls back when the pointer enters a watched widget.
class EnterWatch : public QObject {
public:
    EnterWatch(QObject* parent, std::function<void()> entered) : QObject(parent), FEntered(std::move(entered)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Enter)
            FEntered();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> FEntered;
};

}   // namespace

// With one name the view looks as it always did: the way to add a second
// shows once the pointer comes to the address, and stays while the view is open.
void TfrmMain::WatchForAdd()
{
    auto* watch = new EnterWatch(this, [this] {
        if (!FOptionsShown || FAddRevealed)
            return;
        FAddRevealed = true;
        lblAdd->show();
    });
    for (QWidget* w : std::initializer_list<QWidget*>{lblAddr, shpAddr, txtAddr})
        w->installEventFilter(watch);
}

void TfrmMain::LoadPages()
{
    FPages.clear();
    for (std::size_t i = 0; i < FUpdater->HostCount(); ++i) {
        const HostSettings& host = FUpdater->Host(i);
        FPages.push_back({i, ToQ(host.Address), ToQ(host.UserName), ToQ(host.Password), host.PasswordInKeyring()});
    }
    FPage = 0;
}

void TfrmMain::StorePage()
{
    if (FPage >= FPages.size())
        return;
    FPages[FPage].address = txtAddr->text();
    FPages[FPage].user = txtUser->text();
    FPages[FPage].pass = txtPass->text();
    if (FKeyringThere)
        FPages[FPage].keyring = !imgKeyTick->isHidden();
}

void TfrmMain::ShowPage()
{
    const OptionsPage& page = FPages[FPage];
    txtAddr->setText(page.address);
    txtUser->setText(page.user);
    txtPass->setText(page.pass);
    const bool several = FPages.size() > 1;
    lblPage->setCaption(QStringLiteral("%1/%2").arg(FPage + 1).arg(FPages.size()));
    for (TLabel* label : {lblPage, lblPrev, lblNext})
        label->setVisible(several);
    lblAdd->setVisible(several || FAddRevealed);
    lblRemove->setVisible(FPage > 0);
    // Without a Secret Service each password stays where it is.
    imgKeyTick->setVisible(FKeyringThere && page.keyring);
    imgKeyBox->setVisible(FKeyringThere && !page.keyring);
    lblKeyring->setCaption(FKeyringThere ? QStringLiteral("Keep password in keyring") : QStringLiteral("no keyring"));
    lblKeyring->move(FKeyringThere ? 190 : 174, lblKeyring->y());
}

// Marks of missing fields belong to the page they were found on.
void TfrmMain::ClearMarks()
{
    for (TEdit* edit : {txtAddr, txtUser, txtPass})
        edit->setMarked(false);
}

void TfrmMain::TurnPage(int step)
{
    if (!FOptionsShown || FPages.size() < 2)
        return;
    StorePage();
    const auto count = static_cast<long>(FPages.size());
    FPage = static_cast<std::size_t>(std::clamp(static_cast<long>(FPage) + step, 0L, count - 1));
    ClearMarks();
    ShowPage();
}

void TfrmMain::lblPrevClick() { TurnPage(-1); }
void TfrmMain::lblNextClick() { TurnPage(1); }

void TfrmMain::lblAddClick()
{
    if (!FOptionsShown)
        return;
    StorePage();
    FPages.push_back({});
    FPage = FPages.size() - 1;
    ClearMarks();
    ShowPage();
    txtAddr->setFocus();
}

// [main]'s name, the first, stays: its section holds what all names share.
void TfrmMain::lblRemoveClick()
{
    if (!FOptionsShown || FPage == 0)
        return;
    FPages.erase(FPages.begin() + static_cast<std::ptrdiff_t>(FPage));
    FPage = std::min(FPage, FPages.size() - 1);
    ClearMarks();
    ShowPage();
}

std::string TfrmMain::NamePrefix(std::size_t index, const std::string& address) const
{
    if (FUpdater->HostCount() < 2 && FPages.size() < 2)
        return {};
    return (address.empty() ? "name " + std::to_string(index + 1) : address) + ": ";
}
