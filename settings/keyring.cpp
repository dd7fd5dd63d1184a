#include "settings/keyring.h"

#include <memory>
#include <optional>
#include <utility>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QRandomGenerator>
#include <QStringDecoder>

#include "settings/dbussecret.h"
#include "settings/secretsession.h"

namespace {

const QString kSecretService = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kDefaultCollection = QStringLiteral("/org/freedesktop/secrets/aliases/default");
const QString kNoPath = QStringLiteral("/");

// A service that never answers is given up on after this; nothing waits meanwhile.
constexpr int kAskTimeoutMs = 20000;

using Attributes = QMap<QString, QString>;

QDBusMessage Call(const QString& path, const QString& interface, const QString& method, const QVariantList& args = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(kSecretService, path, interface, method);
    call.setArguments(args);
    return call;
}

QDBusMessage ServiceCall(const QString& method, const QVariantList& args)
{
    return Call(kServicePath, kServiceInterface, method, args);
}

// An item of ours is found by its id alone; one stored before ids were kept
// by the label QtKeychain gave it as its "server".
Attributes ItemAttributes(const KeyringItem& item)
{
    if (item.id.empty())
        return {{QStringLiteral("server"), QString::fromStdString(Keyring::Label(item.host))}};
    return {{QStringLiteral("xdg:schema"), QStringLiteral("org.nuvari.Password")},
            {QStringLiteral("id"), QString::fromStdString(item.id)}};
}

// The program's passwords are 8-bit text: kept as UTF-8 so that the
// keyring's window shows them as typed.
QByteArray ToItemText(const std::string& password)
{
    return QString::fromLatin1(password.data(), qsizetype(password.size())).toUtf8();
}

// Only what turns back into the very bytes it stands for: a character
// beyond Latin-1, a byte that is no UTF-8, or a NUL would change the password on its way.
std::optional<std::string> FromItemText(const QByteArray& value)
{
    // A leading byte order mark is a character like any other: kept, and so refused.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = utf8.decode(value);
    if (utf8.hasError())
        return std::nullopt;
    std::string password;
    password.reserve(std::size_t(text.size()));
    for (const QChar c : text) {
        if (c.unicode() == 0 || c.unicode() > 0xFF)
            return std::nullopt;
        password.push_back(char(c.unicode()));
    }
    return password;
}

QList<QDBusObjectPath> PathsOf(const QVariant& argument) { return qdbus_cast<QList<QDBusObjectPath>>(argument); }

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
    case KeyringResult::Unusable:
        return "password in keyring cannot be sent as it is";
    case KeyringResult::Failed:
        break;
    }
    return "keyring failed";
}

Keyring::Keyring(QObject* parent) : QObject(parent)
{
    qDBusRegisterMetaType<DBusSecret>();
    qDBusRegisterMetaType<Attributes>();
}

Keyring::~Keyring() = default;

std::string Keyring::Label(const std::string& host) { return "Nuvari: " + host; }

std::string Keyring::NewId()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex().toStdString();
}

bool Keyring::There() const
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(kSecretService);
    if (!owned.isValid())
        return false;
    if (owned.value())
        return true;
    // Started by the bus on the first call, as at a desktop's login.
    const QDBusReply<QStringList> names = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return names.isValid() && names.value().contains(kSecretService);
}

// Every answer comes from the event loop: never inside the call.
void Keyring::Ask(const QDBusMessage& call, std::function<void(const QDBusMessage&)> answered)
{
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kAskTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, answered = std::move(answered)] {
        watcher->deleteLater();
        answered(watcher->reply());
    });
}

void Keyring::Later(std::function<void()> call)
{
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

KeyringResult Keyring::Failure(const QDBusMessage& reply) const
{
    const QString error = reply.errorName();
    if (error == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")
        || error == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return KeyringResult::NoService;
    if (error == QStringLiteral("org.freedesktop.Secret.Error.IsLocked"))
        return KeyringResult::Locked;
    return KeyringResult::Failed;
}

void Keyring::State(std::function<void(KeyringResult)> done)
{
    if (!There()) {
        Later([done = std::move(done)] { done(KeyringResult::NoService); });
        return;
    }
    Ask(Call(kDefaultCollection, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
             {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")}),
        [this, done = std::move(done)](const QDBusMessage& reply) {
            if (reply.type() == QDBusMessage::ReplyMessage) {
                const QVariant locked = reply.arguments().value(0).value<QDBusVariant>().variant();
                done(locked.toBool() ? KeyringResult::Locked : KeyringResult::Done);
                return;
            }
            // No default collection: one is made only through a prompt.
            const KeyringResult failure = Failure(reply);
            done(failure == KeyringResult::NoService || reply.errorName().endsWith(QStringLiteral(".NoReply"))
                     ? failure
                     : KeyringResult::Locked);
        });
}

// The open items that are this one, or why there are none.
void Keyring::Found(const KeyringItem& item, std::function<void(KeyringResult, const QStringList&)> done)
{
    if (!There()) {
        Later([done = std::move(done)] { done(KeyringResult::NoService, {}); });
        return;
    }
    Ask(ServiceCall(QStringLiteral("SearchItems"), {QVariant::fromValue(ItemAttributes(item))}),
        [this, done = std::move(done)](const QDBusMessage& reply) {
            if (reply.type() != QDBusMessage::ReplyMessage) {
                done(Failure(reply), {});
                return;
            }
            QStringList open;
            for (const QDBusObjectPath& path : PathsOf(reply.arguments().value(0)))
                open << path.path();
            if (!open.isEmpty()) {
                done(KeyringResult::Done, open);
                return;
            }
            if (!PathsOf(reply.arguments().value(1)).isEmpty()) {
                done(KeyringResult::Locked, {});
                return;
            }
            // A locked collection may hide its items' attributes too.
            State([done](KeyringResult state) {
                done(state == KeyringResult::Done ? KeyringResult::NotFound : state, {});
            });
        });
}

void Keyring::Store(const KeyringItem& item, const std::string& password, std::function<void(KeyringResult)> done)
{
    // Asked first: a service may prompt to unlock, and without a desktop nobody answers.
    State([this, item, text = ToItemText(password), done = std::move(done)](KeyringResult state) mutable {
        if (state != KeyringResult::Done || item.id.empty()) {
            done(state == KeyringResult::Done ? KeyringResult::Failed : state);
            return;
        }
        Open([this, item, text = std::move(text),
              done = std::move(done)](KeyringResult opened, const std::shared_ptr<SecretSession>& session) {
            if (opened != KeyringResult::Done) {
                done(opened);
                return;
            }
            const QVariantMap properties{
                {QStringLiteral("org.freedesktop.Secret.Item.Label"), QString::fromStdString(Label(item.host))},
                {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(ItemAttributes(item))},
            };
            // Replaced: the item of that id, its label the name's as it is now.
            Ask(Call(kDefaultCollection, QStringLiteral("org.freedesktop.Secret.Collection"),
                     QStringLiteral("CreateItem"), {properties, QVariant::fromValue(session->Wrap(text)), true}),
                [this, session, done](const QDBusMessage& created) {
                    Close(*session);
                    if (created.type() != QDBusMessage::ReplyMessage) {
                        done(Failure(created));
                        return;
                    }
                    // A prompt is never shown: the item waits for the keyring to open.
                    const bool made = created.arguments().value(0).value<QDBusObjectPath>().path() != kNoPath;
                    done(made ? KeyringResult::Done : KeyringResult::Locked);
                });
        });
    });
}

void Keyring::Read(const KeyringItem& item, std::function<void(KeyringResult, const std::string&)> done)
{
    Found(item, [this, item, done = std::move(done)](KeyringResult found, const QStringList& paths) {
        if (found != KeyringResult::Done) {
            done(found, {});
            return;
        }
        // A name renamed while the keyring was closed: its item takes the new label.
        if (!item.id.empty())
            Relabel(paths.front(), QString::fromStdString(Label(item.host)));
        Open([this, path = paths.front(), done](KeyringResult opened, const std::shared_ptr<SecretSession>& session) {
            if (opened != KeyringResult::Done) {
                done(opened, {});
                return;
            }
            Ask(Call(path, QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("GetSecret"),
                     {QVariant::fromValue(session->path())}),
                [this, session, done](const QDBusMessage& got) {
                    Close(*session);
                    if (got.type() != QDBusMessage::ReplyMessage) {
                        done(Failure(got), {});
                        return;
                    }
                    const std::optional<QByteArray> text =
                        session->Unwrap(qdbus_cast<DBusSecret>(got.arguments().value(0)));
                    if (!text) {
                        done(KeyringResult::Failed, {});
                        return;
                    }
                    const std::optional<std::string> password = FromItemText(*text);
                    done(password ? KeyringResult::Done : KeyringResult::Unusable, password.value_or(""));
                });
        });
    });
}

// A session for one exchange: encrypted where the service can, else plain, as libsecret does.
void Keyring::Open(std::function<void(KeyringResult, const std::shared_ptr<SecretSession>&)> done)
{
    std::shared_ptr<SecretSession> encrypted = SecretSession::Encrypted();
    Ask(ServiceCall(QStringLiteral("OpenSession"),
                    {encrypted->Algorithm(), QVariant::fromValue(QDBusVariant(encrypted->PublicKey()))}),
        [this, encrypted, done = std::move(done)](const QDBusMessage& opened) {
            if (opened.type() == QDBusMessage::ReplyMessage) {
                const QByteArray theirs = opened.arguments().value(0).value<QDBusVariant>().variant().toByteArray();
                if (encrypted->Agree(theirs, opened.arguments().value(1).value<QDBusObjectPath>())) {
                    done(KeyringResult::Done, encrypted);
                    return;
                }
                Close(*encrypted);
            } else if (opened.errorName() != QStringLiteral("org.freedesktop.DBus.Error.NotSupported")) {
                done(Failure(opened), nullptr);
                return;
            }
            auto plain = std::make_shared<SecretSession>();
            Ask(ServiceCall(QStringLiteral("OpenSession"),
                            {plain->Algorithm(), QVariant::fromValue(QDBusVariant(QString()))}),
                [this, plain, done](const QDBusMessage& opened) {
                    if (opened.type() != QDBusMessage::ReplyMessage) {
                        done(Failure(opened), nullptr);
                        return;
                    }
                    plain->SetPath(opened.arguments().value(1).value<QDBusObjectPath>());
                    done(KeyringResult::Done, plain);
                });
        });
}

void Keyring::Close(const SecretSession& session)
{
    Ask(Call(session.path().path(), QStringLiteral("org.freedesktop.Secret.Session"), QStringLiteral("Close")),
        [](const QDBusMessage&) {});
}

void Keyring::Relabel(const QString& path, const QString& label)
{
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    const QString itemInterface = QStringLiteral("org.freedesktop.Secret.Item");
    Ask(Call(path, properties, QStringLiteral("Get"), {itemInterface, QStringLiteral("Label")}),
        [this, path, label, properties, itemInterface](const QDBusMessage& reply) {
            if (reply.type() != QDBusMessage::ReplyMessage
                || reply.arguments().value(0).value<QDBusVariant>().variant().toString() == label)
                return;
            Ask(Call(path, properties, QStringLiteral("Set"),
                     {itemInterface, QStringLiteral("Label"), QVariant::fromValue(QDBusVariant(label))}),
                [](const QDBusMessage&) {});
        });
}

void Keyring::Remove(const KeyringItem& item, std::function<void(KeyringResult)> done)
{
    Found(item, [this, done = std::move(done)](KeyringResult found, const QStringList& paths) {
        if (found != KeyringResult::Done) {
            done(found);
            return;
        }
        // Every item that is this one goes; the last answer tells.
        auto left = std::make_shared<int>(int(paths.size()));
        auto worst = std::make_shared<KeyringResult>(KeyringResult::Done);
        for (const QString& path : paths) {
            Ask(Call(path, QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("Delete")),
                [this, left, worst, done](const QDBusMessage& reply) {
                    if (reply.type() != QDBusMessage::ReplyMessage)
                        *worst = Failure(reply);
                    else if (reply.arguments().value(0).value<QDBusObjectPath>().path() != kNoPath)
                        *worst = KeyringResult::Locked;   // a prompt: never shown
                    if (--*left == 0)
                        done(*worst);
                });
        }
    });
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
