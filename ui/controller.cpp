#include "ui/tfrmmain.h"

#include <algorithm>
#include <utility>

#include "buildconfig.h"
#include "ui/strings.h"
#include "ui/widgets.h"

void TfrmMain::StartStop()
{
    if (FUpdater->Running())
        FUpdater->Stop();
    else if (CheckSettings(true))
        FUpdater->Start();
}

void TfrmMain::TestWebIP()
{
    lblTest->setCaption(QStringLiteral("(detecting...)"));
    lblTest->setToolTip(QStringLiteral("Verify that this is your IP"));
    FUpdater->Test(FromQ(txtWebIP->text()));   // as typed: not trimmed, not yet accepted
}

void TfrmMain::ShowTestResult(const QString& result)
{
    // A long IPv6 address beside the IPv4 one can run past the window's edge:
    // the IPv6 part is then shortened in the middle, never the IPv4 part,
    // and the whole result is in the tip.
    const QString caption = QStringLiteral("(") + result + QStringLiteral(")");
    const int room = width() - lblTest->x() - 4;
    const QFontMetrics metrics = lblTest->fontMetrics();
    const qsizetype comma = result.indexOf(QStringLiteral(", "));
    if (comma < 0 || metrics.horizontalAdvance(caption) <= room) {
        lblTest->setCaption(caption);
        return;
    }
    const QString head = QStringLiteral("(") + result.left(comma + 2);
    const QString ip6 = result.mid(comma + 2);
    const int left = room - metrics.horizontalAdvance(head + QStringLiteral(")"));
    lblTest->setCaption(head + metrics.elidedText(ip6, Qt::ElideMiddle, std::max(left, 0)) + QStringLiteral(")"));
    lblTest->setToolTip(QStringLiteral("Verify that this is your IP\n") + result);
}

void TfrmMain::CheckNow() { FUpdater->CheckNow(); }
void TfrmMain::lblStatusClick() { StartStop(); }
void TfrmMain::lblTestClick() { TestWebIP(); }

void TfrmMain::LogLine(const std::string& message, bool fromCheck)
{
    if (!fromCheck) {
        Log(message);
        return;
    }
    // A check's line that fails to reach the log is dropped silently; an
    // error pending from a command stays for its own Guard.
    std::optional<std::string> pending;
    pending.swap(FLogError);
    Log(message);
    FLogError.swap(pending);
}

void TfrmMain::ListLine(const std::string& message) { AddMessage(message); }

void TfrmMain::RunningChanged(bool running)
{
    if (running) {
        SetTrayTip(AddressTip());
        lblStatus->setCaption(QStringLiteral("&Stop"));
    } else {
        SetTrayTip(NUVARI_TITLE);
        lblStatus->setCaption(QStringLiteral("&Start"));
        // Only now: the "stop" line was drawn with the old count.
        FMessageList.ResetSkips();
    }
}

void TfrmMain::SkipCounted()
{
    FMessageList.CountSkip();
    DrawList();
}

void TfrmMain::AddressTaken(bool firstOfTwo, std::size_t host)
{
    DrawIP();
    if (firstOfTwo)
        return;
    SetTrayTip(AddressTip());
    FDesktop->UpdateAccepted(FUpdater->Host(host).Address, FUpdater->Host(host).LastIP);
}

void TfrmMain::TestFinished(const std::string& result)
{
    if (FOptionsShown)
        ShowTestResult(ToQ(result));
}

void TfrmMain::CheckingStopped(const std::string& reason) { FDesktop->CheckingStopped(reason); }

void TfrmMain::HostsChanged()
{
    if (FUpdater->Running())
        SetTrayTip(AddressTip());
}
