#pragma once

// What Nuvari does for the desktop around it: tray notices, a check soon after
// waking from sleep or after the network comes back, and the autostart entry.
// The window owns one DesktopIntegration and hears from it by a signal; the
// object knows nothing of the window.

#include <functional>
#include <memory>
#include <string>

#include <QAbstractNativeEventFilter>
#include <QNetworkInformation>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>

// Where wake-ups and changes of network reachability come from. This base
// never reports anything: tests emit its signals by hand.
class DesktopEvents : public QObject {
    Q_OBJECT
public:
    using Reachability = QNetworkInformation::Reachability;
    virtual Reachability reachability() const { return Reachability::Unknown; }

Q_SIGNALS:
    void resumed();   // the machine woke from sleep
    void reachabilityChanged(Reachability reachability);
};

// The platform's own: logind's PrepareForSleep on the system bus and
// NetworkManager through Qt's network information. Without a system bus, logind
// or NetworkManager, the part concerned stays silent.
std::unique_ptr<DesktopEvents> SystemDesktopEvents();

class DesktopIntegration : public QObject, private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    using TrayMessage = std::function<void(QSystemTrayIcon::MessageIcon icon, const QString& text)>;

    // `message` empty: the tray icon's own message. `checkDelay`: ms from a
    // wake-up or the network's return to checkWanted().
    DesktopIntegration(TrayMessage message, std::unique_ptr<DesktopEvents> events, int checkDelay,
                       QObject* parent = nullptr);
    ~DesktopIntegration() override;

    // Whether a tray shows an icon now: before the icon is made, any tray;
    // after, one of the kind Qt made it for.
    bool TrayShown() const;
    // Makes the window's tray icon; made only once a tray is there to show
    // it. Qt decides once per run, as its first icon is made or its tray
    // asked for, whether icons are StatusNotifierItems: asked while no such
    // tray runs, it never makes one.
    QSystemTrayIcon* MakeTray(QObject* parent);

    // Notices. Shown only while the tray icon shows: with the window in view
    // its list already says it.
    void CheckingStopped(const std::string& reason);
    void UpdateAccepted(const std::string& host, const std::string& address);

    // Writes or removes the autostart entry. Throws std::runtime_error
    // ("Unable to write to <path>") when the entry cannot be written or removed.
    static void SetAutostartEntry(bool on);
    static QString AutostartPath();                           // $XDG_CONFIG_HOME/autostart/nuvari.desktop
    static QString AutostartEntry(const QString& launcher);   // the entry's text
    static QString Launcher();                                // nuvari-launch beside the program, or by name

Q_SIGNALS:
    void checkWanted();    // after a wake-up or the network's return
    void trayAppeared();   // a tray came, or came back

private:
    enum class TrayKind { None, StatusNotifier, XEmbed };
    void Notice(QSystemTrayIcon::MessageIcon icon, const QString& text);
    void Soon();
    void Reachable(DesktopEvents::Reachability now);
    void WatchTrays();
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    QSystemTrayIcon* FTray = nullptr;
    TrayKind FTrayKind = TrayKind::None;
    TrayMessage FMessage;
    std::unique_ptr<DesktopEvents> FEvents;
    DesktopEvents::Reachability FReachability;
    bool FNoticesOverDBus;   // a StatusNotifier tray: notices go to the notification server from here
    QTimer FSoon;
};
