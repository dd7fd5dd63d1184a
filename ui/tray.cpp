#include "ui/tfrmmain.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStyleHints>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <xcb/xcb.h>

#include "buildconfig.h"
#include "ui/strings.h"
#include "ui/widgets.h"

namespace {

constexpr std::size_t kTipBytes = 63;   // the shell's tip field holds 64 bytes with its zero

// The program's own icon; a plain stand-in when the artwork is not built in,
// since a tray icon without a picture does not show at all.
QIcon ProgramIcon(const QWidget* window)
{
    QIcon icon = window->windowIcon();
    if (icon.isNull())
        icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = QIcon(QStringLiteral(":/images/nuvari.png"));
    if (!icon.isNull() && !icon.availableSizes().isEmpty())
        return icon;
    QPixmap pixmap(32, 32);
    pixmap.fill(QColor(0x00, 0x00, 0x80));
    QPainter painter(&pixmap);
    painter.setPen(Qt::white);
    painter.drawRect(1, 1, 29, 29);
    return QIcon(pixmap);
}

// The minimise wrote "start iconic" into the X window's WM_HINTS, and hiding
// the minimised window leaves it there: the window manager withdraws the
// window and Qt takes it for normal again, so nothing clears the hint. Shown
// with it, the window is mapped minimised, and that minimise hides it to the
// tray at once.
void ClearIconicStart(QWidget* window)
{
    constexpr quint32 kStateHint = 1U << 1;   // ICCCM: initial_state is set
    constexpr quint32 kNormalState = 1;
    constexpr quint32 kIconicState = 3;
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !window->windowHandle())
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9),
                               nullptr);
    if (!reply)
        return;
    if (reply->format == 32 && xcb_get_property_value_length(reply) >= 3 * 4) {
        std::vector<quint32> hints(xcb_get_property_value_length(reply) / 4);
        std::memcpy(hints.data(), xcb_get_property_value(reply), hints.size() * 4);
        if ((hints[0] & kStateHint) && hints[2] == kIconicState) {
            hints[2] = kNormalState;
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                                static_cast<quint32>(hints.size()), hints.data());
        }
    }
    std::free(reply);
}

}   // namespace

void TfrmMain::CreateTray()
{
    // The icon itself waits for a tray: see TrayIcon().
    FTrayLinger = new QTimer(this);
    FTrayLinger->setSingleShot(true);
    connect(FTrayLinger, &QTimer::timeout, this, [this] {
        if (!FInTray)
            HideTrayIcon();
    });
    connect(FDesktop, &DesktopIntegration::trayAppeared, this, [this] { Guard([this] { TrayAppeared(); }); });
    SetTrayTip(NUVARI_TITLE);
}

QSystemTrayIcon* TfrmMain::TrayIcon()
{
    if (FTrayIcon)
        return FTrayIcon;
    FTrayIcon = FDesktop->MakeTray(this);
    FTrayIcon->setObjectName(QStringLiteral("FTrayIcon"));
    FTrayIcon->setIcon(ProgramIcon(this));
    FTrayIcon->setToolTip(ToQ(FTrayData.szTip));
    // The icon's own menu: a StatusNotifier host draws it by the icon from the
    // exported menu; an XEmbed icon pops it up at the pointer itself.
    FTrayIcon->setContextMenu(mnuTray);
    connect(FTrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { Guard([this, reason] { TrayIconActivated(reason); }); });
    return FTrayIcon;
}

bool TfrmMain::TrayAvailable() const { return FEnv.trayAvailable ? FEnv.trayAvailable() : FDesktop->TrayShown(); }

void TfrmMain::ShowTrayIcon()
{
    FTrayLinger->stop();
    TrayIcon()->setToolTip(ToQ(FTrayData.szTip));
    FTrayIcon->show();
}

void TfrmMain::ShowTrayTip()
{
    if (FTrayIcon)
        FTrayIcon->setToolTip(ToQ(FTrayData.szTip));
}

void TfrmMain::HideTrayIcon()
{
    FTrayLinger->stop();
    if (FTrayIcon)
        FTrayIcon->hide();
}

std::string TfrmMain::AddressTip() const
{
    const std::size_t count = FUpdater->HostCount();
    if (count > 1) {
        std::string tip = "Nuvari - " + std::to_string(count) + " names " + FUpdater->SharedIP();
        std::string stopped, paused;
        int stoppedCount = 0, pausedCount = 0;
        const auto add = [](std::string& list, int& n, const std::string& name) {
            list += (list.empty() ? "" : " ") + name;
            ++n;
        };
        for (std::size_t i = 0; i < count; ++i) {
            if (!FUpdater->HostActive(i))
                add(stopped, stoppedCount, FUpdater->Host(i).Address);
            else if (FUpdater->HostPaused(i))
                add(paused, pausedCount, FUpdater->Host(i).Address);
        }
        // The names where they fit, else how many.
        std::string named = tip, counted = tip;
        if (stoppedCount > 0) {
            named += ", stopped: " + stopped;
            counted += ", " + std::to_string(stoppedCount) + " stopped";
        }
        if (pausedCount > 0) {
            named += ", paused: " + paused;
            counted += ", " + std::to_string(pausedCount) + " paused";
        }
        return named.size() <= kTipBytes ? named : counted;
    }
    std::string tip = "Nuvari - " + CurrentSettings().Address + " " + CurrentSettings().LastIP;
    // A cut address would mislead: the IPv6 one shows whole or not at all.
    if (!CurrentSettings().WebIP6.empty() && !CurrentSettings().LastIP6.empty()
        && tip.size() + 1 + CurrentSettings().LastIP6.size() <= kTipBytes)
        tip += " " + CurrentSettings().LastIP6;
    return tip;
}

void TfrmMain::SetTrayTip(const std::string& text)
{
    FTrayData.szTip = text.substr(0, kTipBytes);
    if (FInTray)
        ShowTrayTip();
}

void TfrmMain::AppMinimize()
{
    // Without a tray, a hidden window could never be brought back: stay on the taskbar.
    if (FInTray || !TrayAvailable())
        return;
    FInTray = true;
    ShowTrayIcon();
    hide();
}

void TfrmMain::StartInTray()
{
    if (TrayAvailable()) {
        FShowMainForm = false;
        FInTray = true;
        ShowTrayIcon();
    } else {
        // Shown on the taskbar, minimised, so that the program can be reached.
        // Placed first: placing an X11 window sets it back to normal, and the
        // window manager must map it iconic from the start.
        FShowMainForm = true;
        CentreWindow();
        setWindowState(windowState() | Qt::WindowMinimized);
    }
}

// A window minimised for want of a tray, as an auto start before the panel
// leaves it, goes to the tray that came.
void TfrmMain::TrayAppeared()
{
    if (!FInTray && isMinimized())
        AppMinimize();
}

void TfrmMain::lblMinimizeClick()
{
    // Straight to the tray: Wayland compositors never report a minimised
    // window, so waiting for that state would leave the window on the task bar.
    if (TrayAvailable())
        AppMinimize();
    else
        showMinimized();
}

void TfrmMain::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    if (!isMinimized() && (change->oldState() & Qt::WindowMinimized)) {
        // Panels left out of date while minimised draw as they show.
        imgIP->update();
        imgList->update();
        return;
    }
    if (!isMinimized() || (change->oldState() & Qt::WindowMinimized))
        return;
    // After the minimise has finished: showMinimized() makes the window
    // visible again once this event returns.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isMinimized())
                Guard([this] { AppMinimize(); });
        },
        Qt::QueuedConnection);
}

void TfrmMain::TrayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::DoubleClick:
    case QSystemTrayIcon::Trigger:   // a single click; a StatusNotifier host's Activate
        if (FTrayLinger->isActive()) {
            // The second half of the double click that restored the window:
            // the press on the icon must not take the focus from it.
            activateWindow();
            break;
        }
        // Once the icon's own mouse event is over.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (FInTray)
                    Guard([this] { RestoreFromIcon(); });
            },
            Qt::QueuedConnection);
        break;
    case QSystemTrayIcon::Context:
        if (FTrayLinger->isActive())
            break;
        // Shown already where the icon pops its menu up itself; a host that
        // asks for it by ContextMenu gets it at the pointer.
        if (!mnuTray->isVisible())
            ShowTrayMenu();
        break;
    default:
        break;
    }
}

void TfrmMain::ShowTrayMenu()
{
    activateWindow();
    // Not exec(): "E&xit" must be able to end the program without a nested
    // event loop still running inside this handler.
    mnuTray->popup(QCursor::pos());
}

void TfrmMain::mniRestoreClick() { RestoreFromTray(); }

void TfrmMain::RestoreFromTray()
{
    HideTrayIcon();
    ShowRestored();
}

// Gone at once, the icon would leave a double click's second click to
// whatever slides under the pointer: a neighbour's icon, or the task bar
// button of the window just shown. It stays, inert, for the double-click
// interval, then goes.
void TfrmMain::RestoreFromIcon()
{
    FTrayLinger->start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    ShowRestored();
}

void TfrmMain::ShowRestored()
{
    // After an auto start the window is shown here for the first time.
    if (!testAttribute(Qt::WA_WState_ExplicitShowHide)) {
        ShowCentred();
    } else {
        // Normal before it is shown: shown minimised, it would come up
        // minimised, and that minimise hides it to the tray again.
        ClearIconicStart(this);
        if (isMinimized())
            setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
    }
    raise();
    activateWindow();
    FInTray = false;
    DrawIP();
    DrawList();
}
