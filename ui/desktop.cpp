#include "ui/desktop.h"

#include <stdexcept>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

// Qt makes its tray icon a StatusNotifierItem when a watcher is on the session
// bus as the icon is made, and its messages then go to the notification server.
bool StatusNotifierTray()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface()->isServiceRegistered(kWatcher).value();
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

DesktopIntegration::DesktopIntegration(QSystemTrayIcon* tray, TrayMessage message,
                                       std::unique_ptr<DesktopEvents> events, int checkDelay, QObject* parent)
    : QObject(parent)
    , FTray(tray)
    , FMessage(std::move(message))
    , FEvents(std::move(events))
    , FReachability(FEvents->reachability())
    , FNoticesOverDBus(!FMessage && StatusNotifierTray())
{
    // Armed only by an event: nothing here wakes the program while it idles.
    FSoon.setSingleShot(true);
    FSoon.setInterval(checkDelay);
    connect(&FSoon, &QTimer::timeout, this, &DesktopIntegration::checkWanted);
    connect(FEvents.get(), &DesktopEvents::resumed, this, &DesktopIntegration::Soon);
    connect(FEvents.get(), &DesktopEvents::reachabilityChanged, this, &DesktopIntegration::Reachable);
}

DesktopIntegration::~DesktopIntegration() = default;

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
