#pragma once

// A real Secret Service for tests: gnome-keyring-daemon on a private session
// bus of its own (no service files, so nothing is started behind the test's
// back), with its keyrings in a temporary home. Start() before the first use
// of the session bus in the process: it points DBUS_SESSION_BUS_ADDRESS at
// the private bus.

#include <memory>
#include <optional>
#include <string>

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

class QProcess;

class PrivateSecretService {
public:
    PrivateSecretService();
    ~PrivateSecretService();

    // The bus alone; false (with why() set) when dbus-daemon is missing.
    bool StartBus();
    // The keyring daemon on that bus, its login collection made or opened
    // with kPassword; locked: then locked again at once.
    bool StartKeyring(bool locked = false);
    void StopKeyring();   // the service goes away; the bus stays

    bool Lock();
    bool Unlock();   // as a login would, without a prompt
    // The item's label as the service shows it, found by its attribute
    // "server" (QtKeychain's service), from an open collection.
    std::optional<QString> ItemLabel(const QString& server) const;
    // How many items carry that "server".
    int ItemCount(const QString& server) const;

    QString address() const { return FAddress; }
    // For a program started by the test: the private bus and home.
    QProcessEnvironment environment() const;
    const QString& why() const { return FWhy; }

    static constexpr const char* kPassword = "login-pw-not-a-secret";

private:
    QTemporaryDir FDir;
    QString FAddress;
    QString FWhy;
    std::unique_ptr<QProcess> FBus;
    std::unique_ptr<QProcess> FKeyring;
};
