#pragma once

// The keys of one Secret Service session: what travels the bus between the
// program and the service is encrypted as libsecret does it
// (dh-ietf1024-sha256-aes128-cbc-pkcs7), or plain where the service offers
// nothing else.

#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>

#include "settings/dbussecret.h"

class SecretSession {
public:
    SecretSession();   // a plain session
    ~SecretSession();
    SecretSession(const SecretSession&) = delete;
    SecretSession& operator=(const SecretSession&) = delete;

    // The algorithm OpenSession is asked for, and its input.
    static std::unique_ptr<SecretSession> Encrypted();
    QString Algorithm() const;
    QByteArray PublicKey() const;
    // The service's answer to OpenSession: false when its key is refused.
    bool Agree(const QByteArray& servicePublicKey, const QDBusObjectPath& path);

    const QDBusObjectPath& path() const { return FPath; }
    void SetPath(const QDBusObjectPath& path) { FPath = path; }
    DBusSecret Wrap(const QByteArray& text) const;
    std::optional<QByteArray> Unwrap(const DBusSecret& secret) const;

private:
    struct Keys;
    std::unique_ptr<Keys> FKeys;   // none: plain
    QDBusObjectPath FPath;
};
