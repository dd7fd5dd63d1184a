#include "ui/desktop.h"

#include <cstdlib>
#include <stdexcept>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>

#include <xcb/xcb.h>

#include "buildconfig.h"
#include "ui/strings.h"

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kNoticeChars = 120;   // a reply can be a whole page of text

const QString kLogin1 = u"org.freedesktop.login1"_s;
const QString kLogin1Path = u"/org/freedesktop/login1"_s;
const QString kLogin1Manager = u"org.freedesktop.login1.Manager"_s;

const QString kNetworkManager = u"org.freedesktop.NetworkManager"_s;

const QString kNotifications = u"org.freedesktop.Notifications"_s;
const QString kNotificationsPath = u"/org/freedesktop/Notifications"_s;
const QString kWatcher = u"org.kde.StatusNotifierWatcher"_s;
const QString kWatcherPath = u"/StatusNotifierWatcher"_s;
constexpr int kBusCallMs = 2000;   // a tray's watcher that hangs must not hold the window up
constexpr int kNoticeMs = 10000;   // as long as the tray icon's own message stays

// Line breaks and other control bytes of a reply would garble the notice.
QString NoticeText(const std::string& bytes)
{
    QString text = ToQ(bytes);
    for (QChar& c : text) {
        if (c.unicode() < 32 || c.unicode() == 127)
            c = u' ';
    }
    text = text.simplified();
    if (text.size() > kNoticeChars)
        text = text.left(kNoticeChars - 3) + u"..."_s;
    return text;
}

bool HasControlChars(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 32 || c.unicode() == 127)
            return true;
    }
    return false;
}

// One argument of an Exec line: quoted when it holds a reserved character, with
// the quoting rule's escapes, then the string value's own escape of the
// backslash, and "%" doubled so that it is no field code.
QString ExecArgument(const QString& argument)
{
    static const QString kReserved = u" \t\n\"'\\><~|&;$*?#()`"_s;
    static const QString kEscaped = u"\"`$\\"_s;
    bool quote = false;
    for (const QChar c : argument)
        quote = quote || kReserved.contains(c);
    QString out;
    for (const QChar c : argument) {
        if (quote && kEscaped.contains(c))
            out += u'\\';
        out += c;
    }
    if (quote)
        out = u'"' + out + u'"';
    out.replace(u"\\"_s, u"\\\\"_s);
    out.replace(u"%"_s, u"%%"_s);
    return out;
}

// A string value: only the backslash needs its escape here (no control bytes).
QString StringValue(const QString& text)
{
    QString out = text;
    return out.replace(u"\\"_s, u"\\\\"_s);
}

// A StatusNotifier tray: the watcher on the session bus, with a host (the
// panel's tray) registered with it. Qt 6.4 asks for both before it makes an
// icon a StatusNotifierItem, later versions for the watcher alone.
bool StatusNotifierTray()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(kWatcher).value())
        return false;
    QDBusMessage get =
        QDBusMessage::createMethodCall(kWatcher, kWatcherPath, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << kWatcher << u"IsStatusNotifierHostRegistered"_s;
    const QDBusMessage reply = bus.call(get, QDBus::Block, kBusCallMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().at(0).value<QDBusVariant>().variant().toBool();
}

xcb_connection_t* X11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The XEmbed tray's selection, _NET_SYSTEM_TRAY_S<screen>, as Qt's own icon
// looks for it.
xcb_atom_t XEmbedTraySelection(xcb_connection_t* connection)
{
    static xcb_atom_t atom = XCB_ATOM_NONE;
    if (atom != XCB_ATOM_NONE)
        return atom;
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype dot = display.lastIndexOf('.');
    const qsizetype colon = display.lastIndexOf(':');
    const QByteArray screen = dot > colon ? display.mid(dot + 1) : QByteArray("0");
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + screen;
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection,
                              xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.constData()),
                              nullptr);
    if (reply) {
        atom = reply->atom;
        std::free(reply);
    }
    return atom;
}

// An XEmbed tray (trayer, stalonetray, a panel's system tray) on X11.
bool XEmbedTray()
{
    xcb_connection_t* connection = X11Connection();
    if (!connection)
        return false;
    const xcb_atom_t selection = XEmbedTraySelection(connection);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

// What the tray icon's message sends to the notification server, plus the
// desktop-entry hint, which Qt leaves out: without it the notification centre
// cannot file the notice under Nuvari's name and icon.
void SendNotice(QSystemTrayIcon::MessageIcon icon, const QString& text)
{
    QDBusMessage notify =
        QDBusMessage::createMethodCall(kNotifications, kNotificationsPath, kNotifications, u"Notify"_s);
    const bool warning = icon == QSystemTrayIcon::Warning;
    const QVariantMap hints{
        {u"urgency"_s, QVariant::fromValue<uchar>(warning ? 1 : 0)},
        {u"desktop-entry"_s, u"nuvari"_s},
    };
    notify << QCoreApplication::applicationName() << 0U << (warning ? u"dialog-warning"_s : u"dialog-information"_s)
           << QStringLiteral(NUVARI_TITLE) << text << QStringList() << hints << kNoticeMs;
    QDBusConnection::sessionBus().send(notify);
}

[[noreturn]] void CannotWrite(const QString& path)
{
    throw std::runtime_error("Unable to write to " + path.toLocal8Bit().toStdString());
}

class SystemEvents final : public DesktopEvents {
    Q_OBJECT
public:
    SystemEvents()
    {
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected())
            return;
        // Before the first check goes out: a wake-up right after it must count.
        FLogind =
            bus.connect(kLogin1, kLogin1Path, kLogin1Manager, u"PrepareForSleep"_s, this, SLOT(PrepareForSleep(bool)));
        // The backend's plugin and its calls on the bus would hold up the
        // window by milliseconds: they wait for the message loop, which the
        // window's start reaches first. The backend reads the state as it loads.
        QMetaObject::invokeMethod(this, &SystemEvents::WatchNetwork, Qt::QueuedConnection);
    }
    ~SystemEvents() override
    {
        if (FLogind)
            QDBusConnection::systemBus().disconnect(kLogin1, kLogin1Path, kLogin1Manager, u"PrepareForSleep"_s, this,
                                                    SLOT(PrepareForSleep(bool)));
    }

    Reachability reachability() const override { return FInfo ? FInfo->reachability() : Reachability::Unknown; }

private:
    void WatchNetwork()
    {
        // The NetworkManager backend ships with libqt6network6; it declines to
        // load when NetworkManager is not on the bus, but only after loading
        // its plugin, which costs more than asking the bus.
        const QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.interface()->isServiceRegistered(kNetworkManager).value())
            return;
        if (QNetworkInformation::loadBackendByName(u"networkmanager")) {
            FInfo = QNetworkInformation::instance();
            connect(FInfo, &QNetworkInformation::reachabilityChanged, this, &DesktopEvents::reachabilityChanged);
            // Its first word, which the integration took as Unknown so far.
            if (FInfo->reachability() != Reachability::Unknown)
                Q_EMIT reachabilityChanged(FInfo->reachability());
        }
    }

private Q_SLOTS:
    // Sent with true before sleep and with false after waking.
    void PrepareForSleep(bool start)
    {
        if (!start)
            Q_EMIT resumed();
    }

private:
    bool FLogind = false;
    QNetworkInformation* FInfo = nullptr;
};

}   // namespace

std::unique_ptr<DesktopEvents> SystemDesktopEvents() { return std::make_unique<SystemEvents>(); }

DesktopIntegration::DesktopIntegration(TrayMessage message, std::unique_ptr<DesktopEvents> events, int checkDelay,
                                       QObject* parent)
    : QObject(parent)
    , FMessage(std::move(message))
    , FEvents(std::move(events))
    , FReachability(FEvents->reachability())
    , FNoticesOverDBus(false)
{
    WatchTrays();
    // Armed only by an event: nothing here wakes the program while it idles.
    FSoon.setSingleShot(true);
    FSoon.setInterval(checkDelay);
    connect(&FSoon, &QTimer::timeout, this, &DesktopIntegration::checkWanted);
    connect(FEvents.get(), &DesktopEvents::resumed, this, &DesktopIntegration::Soon);
    connect(FEvents.get(), &DesktopEvents::reachabilityChanged, this, &DesktopIntegration::Reachable);
}

DesktopIntegration::~DesktopIntegration()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

// Both kinds of tray say when they come, and nothing is asked meanwhile: the
// bus tells of the watcher's name and of a host registered with it, and an
// XEmbed tray announces itself to the root window, whose structure events Qt
// takes anyway.
void DesktopIntegration::WatchTrays()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        auto* watcher = new QDBusServiceWatcher(kWatcher, bus, QDBusServiceWatcher::WatchForRegistration, this);
        connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &DesktopIntegration::trayAppeared);
        bus.connect(kWatcher, kWatcherPath, kWatcher, u"StatusNotifierHostRegistered"_s, this, SIGNAL(trayAppeared()));
    }
    if (X11Connection())
        QCoreApplication::instance()->installNativeEventFilter(this);
}

bool DesktopIntegration::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    constexpr uint8_t kClientMessage = XCB_CLIENT_MESSAGE;
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != kClientMessage)
        return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    xcb_connection_t* connection = X11Connection();
    if (client->format != 32 || !connection)
        return false;
    // MANAGER, sent by whoever takes a manager selection; data[1] names it.
    static xcb_atom_t manager = XCB_ATOM_NONE;
    if (manager == XCB_ATOM_NONE) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 7, "MANAGER"), nullptr);
        if (reply)
            manager = reply->atom;
        std::free(reply);
    }
    if (client->type == manager && client->data.data32[1] == XEmbedTraySelection(connection))
        QMetaObject::invokeMethod(this, &DesktopIntegration::trayAppeared, Qt::QueuedConnection);
    return false;
}

bool DesktopIntegration::TrayShown() const
{
    switch (FTrayKind) {
    case TrayKind::StatusNotifier:
        return StatusNotifierTray();
    case TrayKind::XEmbed:
        return XEmbedTray();
    case TrayKind::None:
        break;
    }
    return StatusNotifierTray() || XEmbedTray();
}

QSystemTrayIcon* DesktopIntegration::MakeTray(QObject* parent)
{
    // Asked just before Qt asks the same. A StatusNotifierItem's messages go
    // to the notification server from here.
    const bool statusNotifier = StatusNotifierTray();
    FTrayKind = statusNotifier ? TrayKind::StatusNotifier : TrayKind::XEmbed;
    FNoticesOverDBus = !FMessage && statusNotifier;
    FTray = new QSystemTrayIcon(parent);
    return FTray;
}

void DesktopIntegration::CheckingStopped(const std::string& reason)
{
    Notice(QSystemTrayIcon::Warning, u"checking stopped: "_s + NoticeText(reason));
}

void DesktopIntegration::UpdateAccepted(const std::string& host, const std::string& address)
{
    Notice(QSystemTrayIcon::Information, NoticeText(host + " now " + address));
}

void DesktopIntegration::Notice(QSystemTrayIcon::MessageIcon icon, const QString& text)
{
    // The icon shows exactly while the window is hidden in the tray; the
    // tray's message needs it anyway.
    if (!FTray || !FTray->isVisible())
        return;
    if (FMessage)
        FMessage(icon, text);
    else if (FNoticesOverDBus)
        SendNotice(icon, text);
    else
        FTray->showMessage(QStringLiteral(NUVARI_TITLE), text, icon);
}

// A wake-up and a network return close together give one check, not two;
// the delay lets the network settle after waking.
void DesktopIntegration::Soon()
{
    if (!FSoon.isActive())
        FSoon.start();
}

void DesktopIntegration::Reachable(DesktopEvents::Reachability now)
{
    using R = DesktopEvents::Reachability;
    // From Unknown it is the backend's first word, not a return.
    const bool back =
        now == R::Online && (FReachability == R::Disconnected || FReachability == R::Local || FReachability == R::Site);
    FReachability = now;
    if (back)
        Soon();
}

QString DesktopIntegration::AutostartPath()
{
    // As nuvari-launch reads it: a relative value does not count.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!config.startsWith(u'/'))
        config = QDir::homePath() + u"/.config"_s;
    return config + u"/autostart/nuvari.desktop"_s;
}

QString DesktopIntegration::Launcher()
{
    // Installed, the launcher sits beside the program; run from a build
    // folder, the entry names it and TryExec lets the session skip it when
    // it is not installed.
    const QString beside = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(u"nuvari-launch"_s);
    const QFileInfo info(beside);
    if (info.isFile() && info.isExecutable() && !HasControlChars(beside))
        return beside;
    return u"nuvari-launch"_s;
}

QString DesktopIntegration::AutostartEntry(const QString& launcher)
{
    return u"[Desktop Entry]\n"
           u"Type=Application\n"
           u"Name=Nuvari\n"
           u"Comment=Keep a DynDNS host name pointed at this machine's public address\n"
           u"Exec="_s
        + ExecArgument(launcher) + u"\nTryExec="_s + StringValue(launcher)
        + u"\n"
          u"Icon=nuvari\n"
          u"Terminal=false\n"
          u"StartupNotify=false\n"_s;
}

void DesktopIntegration::SetAutostartEntry(bool on)
{
    const QString path = AutostartPath();
    const QFileInfo info(path);
    if (!on) {
        if ((info.exists() || info.isSymLink()) && !QFile::remove(path))
            CannotWrite(path);
        return;
    }
    const QByteArray entry = AutostartEntry(Launcher()).toUtf8();
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == entry)
        return;
    if (!QDir().mkpath(info.absolutePath()))
        CannotWrite(path);
    // Written beside and renamed over: a session starting meanwhile reads the
    // old entry or the new one, never half of one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        CannotWrite(path);
    // No secrets in it; the launcher's umask would make it owner-only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                        | QFileDevice::ReadOther);
    if (file.write(entry) != entry.size() || !file.commit())
        CannotWrite(path);
}

#include "desktop.moc"
