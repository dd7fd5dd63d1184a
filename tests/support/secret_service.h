#pragma once

// A real Secret Service for tests: gnome-keyring-daemon on a private session
// bus of its own (no service files, so nothing is started behind the test's
// back), with its keyrings in a temporary home. Start() before the first use
// of the session bus in the process: it points DBUS_SESSION_BUS_ADDRESS at
// the private bus.

#include <memory>
#include <optional>
#include <string>

#include <QMap>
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
    // The label as the service shows it, when an item of an open collection carries it.
    std::optional<QString> ItemLabel(const QString& label) const;
    // How many items of open collections carry that label.
    int ItemCount(const QString& label) const;
    // The label of the item with these attributes, from an open collection.
    std::optional<QString> LabelOf(const QMap<QString, QString>& attributes) const;
    int CountOf(const QMap<QString, QString>& attributes) const;
    // An item written as another program would: the bytes as they are.
    bool PutItem(const QString& label, const QMap<QString, QString>& attributes, const QByteArray& value);
    void RemoveAll();   // every item of the open collections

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
