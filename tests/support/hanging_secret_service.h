#pragma once

// A Secret Service that takes every call and never answers, as a daemon
// that hangs: on a bus connection of its own, so that the calls travel the
// bus as they would to another process. Start() once the real service is
// gone from the bus.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

class HangingSecretService : public QDBusVirtualObject {
public:
    explicit HangingSecretService(const QString& address)
        : FBus(QDBusConnection::connectToBus(address, QStringLiteral("hanging-secret-service")))
    {
    }
    ~HangingSecretService() override
    {
        FBus.unregisterService(QStringLiteral("org.freedesktop.secrets"));
        FBus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(QStringLiteral("hanging-secret-service"));
    }
    HangingSecretService(const HangingSecretService&) = delete;
    HangingSecretService& operator=(const HangingSecretService&) = delete;

    bool Start()
    {
        return FBus.isConnected() && FBus.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath)
            && FBus.registerService(QStringLiteral("org.freedesktop.secrets"));
    }
    int asked() const { return FAsked; }   // calls taken, none answered

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override
    {
        ++FAsked;
        return true;   // taken; no answer ever follows
    }

private:
    QDBusConnection FBus;
    int FAsked = 0;
};
