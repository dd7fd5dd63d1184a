#include "settings/keyring.h"

#include <utility>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <qt6keychain/keychain.h>

namespace {

const QString kSecretService = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kDefaultCollection = QStringLiteral("/org/freedesktop/secrets/aliases/default");

// A service that hangs must not hold the window for D-Bus's 25 seconds.
constexpr int kAskTimeoutMs = 5000;

// QtKeychain labels an item with its service when the key is empty: the
// label is what the user sees, so the whole of it is the service.
QString ItemService(const std::string& host) { return QString::fromStdString(Keyring::Label(host)); }

}   // namespace

const char* KeyringResultText(KeyringResult result)
{
    switch (result) {
    case KeyringResult::Done:
        return "done";
    case KeyringResult::Locked:
        return "keyring locked";
    case KeyringResult::NoService:
        return "no keyring";
    case KeyringResult::NotFound:
        return "password not in keyring";
    case KeyringResult::Failed:
        break;
    }
    return "keyring failed";
}

Keyring::Keyring(QObject* parent) : QObject(parent) {}

Keyring::~Keyring() = default;

std::string Keyring::Label(const std::string& host) { return "Nuvari: " + host; }

KeyringResult Keyring::State() const
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return KeyringResult::NoService;
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(kSecretService);
    if (!owned.isValid())
        return KeyringResult::NoService;
    if (!owned.value()) {
        // Started by the bus on the first call, as at a desktop's login.
        const QDBusReply<QStringList> names = bus.interface()->call(QStringLiteral("ListActivatableNames"));
        if (!names.isValid() || !names.value().contains(kSecretService))
            return KeyringResult::NoService;
    }
    QDBusMessage get =
        QDBusMessage::createMethodCall(kSecretService, kDefaultCollection,
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage reply = bus.call(get, QDBus::Block, kAskTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        const QString error = reply.errorName();
        if (error == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")
            || error == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"))
            return KeyringResult::NoService;
        // No default collection: one is made only through a prompt.
        return KeyringResult::Locked;
    }
    const QVariant locked = reply.arguments().value(0).value<QDBusVariant>().variant();
    return locked.toBool() ? KeyringResult::Locked : KeyringResult::Done;
}

// QtKeychain's errors say little for sure: a read of a locked item may come
// back as "not found", a service gone as "other". The bus says which.
KeyringResult Keyring::AfterFailure(int error) const
{
    const KeyringResult state = State();
    if (state != KeyringResult::Done)
        return state;
    switch (error) {
    case QKeychain::EntryNotFound:
        return KeyringResult::NotFound;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return KeyringResult::Locked;
    case QKeychain::NoBackendAvailable:
        return KeyringResult::NoService;
    default:
        return KeyringResult::Failed;
    }
}

// Every answer comes from the event loop, as a job's does: never inside the call.
void Keyring::Later(std::function<void()> call)
{
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void Keyring::Store(const std::string& host, const std::string& password, std::function<void(KeyringResult)> done)
{
    // Asked first: libsecret would prompt to unlock, and without a desktop
    // nobody answers.
    if (const KeyringResult state = State(); state != KeyringResult::Done) {
        Later([done = std::move(done), state] { done(state); });
        return;
    }
    auto* job = new QKeychain::WritePasswordJob(ItemService(host), this);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(QString());
    job->setTextData(QString::fromLatin1(password.data(), qsizetype(password.size())));
    connect(job, &QKeychain::Job::finished, this, [this, done = std::move(done)](QKeychain::Job* j) {
        done(j->error() == QKeychain::NoError ? KeyringResult::Done : AfterFailure(j->error()));
    });
    job->start();
}

void Keyring::Read(const std::string& host, std::function<void(KeyringResult, const std::string&)> done)
{
    if (const KeyringResult state = State(); state != KeyringResult::Done) {
        Later([done = std::move(done), state] { done(state, {}); });
        return;
    }
    auto* job = new QKeychain::ReadPasswordJob(ItemService(host), this);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(QString());
    connect(job, &QKeychain::Job::finished, this, [this, done = std::move(done)](QKeychain::Job* j) {
        if (j->error() != QKeychain::NoError) {
            done(AfterFailure(j->error()), {});
            return;
        }
        const auto* read = static_cast<QKeychain::ReadPasswordJob*>(j);
        done(KeyringResult::Done, read->textData().toLatin1().toStdString());
    });
    job->start();
}

void Keyring::Remove(const std::string& host, std::function<void(KeyringResult)> done)
{
    if (const KeyringResult state = State(); state != KeyringResult::Done) {
        Later([done = std::move(done), state] { done(state); });
        return;
    }
    auto* job = new QKeychain::DeletePasswordJob(ItemService(host), this);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(QString());
    connect(job, &QKeychain::Job::finished, this, [this, done = std::move(done)](QKeychain::Job* j) {
        done(j->error() == QKeychain::NoError ? KeyringResult::Done : AfterFailure(j->error()));
    });
    job->start();
}

void Keyring::Watch(bool on)
{
    if (on == FWatching)
        return;
    FWatching = on;
    QDBusConnection bus = QDBusConnection::sessionBus();
    const auto slot = [this] { emit Changed(); };
    if (on) {
        // Unlocking and locking a collection come as CollectionChanged.
        for (const char* member : {"CollectionChanged", "CollectionCreated"})
            bus.connect(kSecretService, kServicePath, kServiceInterface, QLatin1String(member), this,
                        SIGNAL(Changed()));
        FServiceWatch = new QDBusServiceWatcher(kSecretService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(FServiceWatch, &QDBusServiceWatcher::serviceOwnerChanged, this, slot);
    } else {
        for (const char* member : {"CollectionChanged", "CollectionCreated"})
            bus.disconnect(kSecretService, kServicePath, kServiceInterface, QLatin1String(member), this,
                           SIGNAL(Changed()));
        delete FServiceWatch;
        FServiceWatch = nullptr;
    }
}
