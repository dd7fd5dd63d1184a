#include "secret_service.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "settings/dbussecret.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kLogin = QStringLiteral("/org/freedesktop/secrets/collection/login");

QDBusMessage Call(const QString& path, const QString& interface, const QString& method, const QVariantList& args)
{
    QDBusMessage m = QDBusMessage::createMethodCall(kService, path, interface, method);
    m.setArguments(args);
    return QDBusConnection::sessionBus().call(m, QDBus::Block, 10000);
}

// A text secret in a session without encryption, the value left to fill.
std::optional<DBusSecret> PlainSecret()
{
    qDBusRegisterMetaType<DBusSecret>();
    const QDBusMessage opened =
        Call(QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
             QStringLiteral("OpenSession"), {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    if (opened.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    return DBusSecret{opened.arguments().value(1).value<QDBusObjectPath>(), {}, {}, QStringLiteral("text/plain")};
}

}   // namespace

PrivateSecretService::PrivateSecretService() = default;

PrivateSecretService::~PrivateSecretService()
{
    StopKeyring();
    if (FBus) {
        FBus->terminate();
        FBus->waitForFinished(10000);
    }
}

bool PrivateSecretService::StartBus()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
        FWhy = QStringLiteral("dbus-daemon is not installed");
        return false;
    }
    for (const char* dir : {"/run", "/home", "/home/.local/share", "/home/.config"})
        QDir().mkpath(FDir.path() + QLatin1String(dir));
    QFile(FDir.path() + QStringLiteral("/run"))
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile conf(FDir.path() + QStringLiteral("/bus.conf"));
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    // No <servicedir>: a service the test stops stays stopped.
    conf.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir=");
    conf.write(FDir.path().toUtf8());
    conf.write("</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n");
    conf.close();
    FBus = std::make_unique<QProcess>();
    FBus->setProcessChannelMode(QProcess::SeparateChannels);
    FBus->start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--config-file=") + conf.fileName(), QStringLiteral("--nofork"),
                 QStringLiteral("--print-address=1")});
    if (!FBus->waitForStarted(10000)) {
        FWhy = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    const QDeadlineTimer deadline(20000);
    while (!FBus->canReadLine() && !deadline.hasExpired())
        FBus->waitForReadyRead(1000);
    FAddress = QString::fromUtf8(FBus->readLine()).trimmed();
    if (FAddress.isEmpty()) {
        FWhy = QStringLiteral("dbus-daemon gave no address");
        return false;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", FAddress.toUtf8());
    // QtKeychain picks KWallet on a KDE desktop: these tests speak to the Secret Service.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION",
                             "GNOME_DESKTOP_SESSION_ID"})
        qunsetenv(name);
    return true;
}

QProcessEnvironment PrivateSecretService::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FAddress);
    env.insert(QStringLiteral("HOME"), FDir.path() + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FDir.path() + QStringLiteral("/run"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), FDir.path() + QStringLiteral("/home/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), FDir.path() + QStringLiteral("/home/.config"));
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION",
                             "GNOME_DESKTOP_SESSION_ID"})
        env.remove(QLatin1String(name));
    return env;
}

bool PrivateSecretService::StartKeyring(bool locked)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty()) {
        FWhy = QStringLiteral("gnome-keyring-daemon is not installed");
        return false;
    }
    FKeyring = std::make_unique<QProcess>();
    FKeyring->setProcessEnvironment(environment());
    FKeyring->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FKeyring->setStandardOutputFile(QProcess::nullDevice());
    // --unlock reads the login password from standard input and makes the
    // login collection with it when there is none.
    FKeyring->start(QStringLiteral("gnome-keyring-daemon"),
                    {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"),
                     QStringLiteral("--unlock")});
    if (!FKeyring->waitForStarted(10000)) {
        FWhy = QStringLiteral("gnome-keyring-daemon did not start");
        return false;
    }
    FKeyring->write(kPassword);
    FKeyring->closeWriteChannel();
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    const bool there = QTest::qWaitFor([bus] { return bus->isServiceRegistered(kService).value(); }, 20000);
    if (!there) {
        FWhy = QStringLiteral("the Secret Service did not come on the bus");
        return false;
    }
    // The login collection is made as the daemon starts: wait until it is the default.
    const bool made = QTest::qWaitFor(
        [] {
            const QDBusMessage r =
                Call(QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
                     QStringLiteral("ReadAlias"), {QStringLiteral("default")});
            return r.type() == QDBusMessage::ReplyMessage
                && r.arguments().value(0).value<QDBusObjectPath>().path() == kLogin;
        },
        20000);
    if (!made) {
        FWhy = QStringLiteral("no login collection");
        return false;
    }
    return !locked || Lock();
}

void PrivateSecretService::StopKeyring()
{
    if (!FKeyring)
        return;
    FKeyring->terminate();
    if (!FKeyring->waitForFinished(10000)) {
        FKeyring->kill();
        FKeyring->waitForFinished(10000);
    }
    FKeyring.reset();
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    (void)QTest::qWaitFor([bus] { return !bus->isServiceRegistered(kService).value(); }, 20000);
}

bool PrivateSecretService::Lock()
{
    const QDBusMessage r =
        Call(QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
             QStringLiteral("Lock"), {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kLogin)})});
    return r.type() == QDBusMessage::ReplyMessage;
}

bool PrivateSecretService::Unlock()
{
    std::optional<DBusSecret> secret = PlainSecret();
    if (!secret)
        return false;
    secret->value = kPassword;
    // gnome-keyring's own way to unlock without a prompter, as its PAM module does.
    const QDBusMessage r = Call(QStringLiteral("/org/freedesktop/secrets"),
                                QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                                QStringLiteral("UnlockWithMasterPassword"),
                                {QVariant::fromValue(QDBusObjectPath(kLogin)), QVariant::fromValue(*secret)});
    return r.type() == QDBusMessage::ReplyMessage;
}

namespace {

QList<QDBusObjectPath> Search(const QMap<QString, QString>& attributes)
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    const QDBusMessage r =
        Call(QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
             QStringLiteral("SearchItems"), {QVariant::fromValue(attributes)});
    if (r.type() != QDBusMessage::ReplyMessage)
        return {};
    return qdbus_cast<QList<QDBusObjectPath>>(r.arguments().value(0));
}

std::optional<QString> Label(const QDBusObjectPath& item)
{
    const QDBusMessage r = Call(item.path(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                {QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("Label")});
    if (r.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    return r.arguments().value(0).value<QDBusVariant>().variant().toString();
}

}   // namespace

std::optional<QString> PrivateSecretService::ItemLabel(const QString& label) const
{
    return ItemCount(label) > 0 ? std::optional<QString>(label) : std::nullopt;
}

int PrivateSecretService::ItemCount(const QString& label) const
{
    int n = 0;
    for (const QDBusObjectPath& item : Search({}))
        n += Label(item) == label ? 1 : 0;
    return n;
}

std::optional<QString> PrivateSecretService::LabelOf(const QMap<QString, QString>& attributes) const
{
    const QList<QDBusObjectPath> items = Search(attributes);
    return items.isEmpty() ? std::nullopt : Label(items.front());
}

int PrivateSecretService::CountOf(const QMap<QString, QString>& attributes) const
{
    return int(Search(attributes).size());
}

bool PrivateSecretService::PutItem(const QString& label, const QMap<QString, QString>& attributes,
                                   const QByteArray& value)
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    std::optional<DBusSecret> secret = PlainSecret();
    if (!secret)
        return false;
    secret->value = value;
    const QVariantMap properties{
        {QStringLiteral("org.freedesktop.Secret.Item.Label"), label},
        {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributes)},
    };
    const QDBusMessage r = Call(kLogin, QStringLiteral("org.freedesktop.Secret.Collection"),
                                QStringLiteral("CreateItem"), {properties, QVariant::fromValue(*secret), true});
    return r.type() == QDBusMessage::ReplyMessage;
}

void PrivateSecretService::RemoveAll()
{
    for (const QDBusObjectPath& item : Search({}))
        Call(item.path(), QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("Delete"), {});
}
