#include "app/singleinstance.h"

#include <cerrno>
#include <cstdio>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr QByteArrayView kShow = "show\n";

// A folder that no other user can put anything into: ours, a real folder
// (not a link to one), closed to group and others.
bool OwnPrivateFolder(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 077) == 0;
}

// Where our entry cannot be renamed or replaced by another user: a folder
// of ours, or a sticky one such as /tmp.
bool SafeParent(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && (st.st_uid == ::geteuid() || (st.st_mode & S_ISVTX) != 0);
}

// `parent`/`name`, made 0700 when missing; empty when it is not ours alone.
QString PrivateFolderIn(const QString& parent, const QString& name)
{
    if (!QDir::isAbsolutePath(parent) || !SafeParent(parent))
        return {};
    const QString path = QDir(parent).filePath(name);
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) == 0)
        ::chmod(native.constData(), 0700);   // whatever the umask took away
    else if (errno != EEXIST)
        return {};
    return OwnPrivateFolder(path) ? path : QString();
}

// The session's runtime folder (logind makes it ours alone), else the
// temporary folder with the user in the name.
QString GuardFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && OwnPrivateFolder(runtime)) {
        const QString folder = PrivateFolderIn(runtime, QStringLiteral("nuvari"));
        if (!folder.isEmpty())
            return folder;
    }
    return PrivateFolderIn(QDir::tempPath(), QStringLiteral("nuvari-%1").arg(::geteuid()));
}

}   // namespace

SingleInstance::SingleInstance(const QString& settingsFolder, QObject* parent) : QObject(parent)
{
    const QString canonical = QDir(settingsFolder).canonicalPath();
    if (canonical.isEmpty())
        return;
    const QString folder = GuardFolder();
    if (folder.isEmpty())
        return;
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(canonical), QCryptographicHash::Sha256).toHex().left(32));
    const QString socketPath = QDir(folder).filePath(key);
    if (QFile::encodeName(socketPath).size() >= qsizetype(sizeof(sockaddr_un::sun_path)))
        return;
    FSocketPath = socketPath;
    FLockPath = socketPath + QStringLiteral(".lock");
}

SingleInstance::~SingleInstance() { Release(); }

SingleInstance::Claim SingleInstance::ClaimFolder(int waitMs)
{
    if (FLockPath.isEmpty())
        return Claim::Unguarded;
    FLock = std::make_unique<QLockFile>(FLockPath);
    // An owner may run for months: only a dead one leaves a stale lock.
    FLock->setStaleLockTime(0);
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (FLock->tryLock(0)) {
            // A socket left by a killed owner would refuse the new one.
            QLocalServer::removeServer(FSocketPath);
            FServer = new QLocalServer(this);
            FServer->setSocketOptions(QLocalServer::UserAccessOption);
            connect(FServer, &QLocalServer::newConnection, this, &SingleInstance::Accept);
            if (!FServer->listen(FSocketPath))
                std::fprintf(stderr, "nuvari: %s\n", qPrintable(FServer->errorString()));
            return Claim::Owner;
        }
        if (FLock->error() != QLockFile::LockFailedError) {
            FLock.reset();
            return Claim::Unguarded;
        }
        if (AskOwner()) {
            FLock.reset();
            return Claim::Asked;
        }
        if (deadline.hasExpired()) {
            FLock.reset();
            return Claim::NoAnswer;
        }
        QThread::msleep(50);
    }
}

bool SingleInstance::AskOwner() const
{
    QLocalSocket socket;
    socket.connectToServer(FSocketPath);
    if (!socket.waitForConnected(2000))
        return false;
    socket.write(kShow.data(), kShow.size());
    if (!socket.waitForBytesWritten(2000))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(2000);
    return true;
}

void SingleInstance::Accept()
{
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadRequest(socket); });
        ReadRequest(socket);
    }
}

void SingleInstance::ReadRequest(QLocalSocket* socket)
{
    if (socket->bytesAvailable() < kShow.size())
        return;
    const bool show = socket->read(kShow.size()) == kShow;
    socket->disconnectFromServer();
    if (show)
        emit showRequested();
}

void SingleInstance::StopListening()
{
    if (!FServer)
        return;
    FServer->close();
    delete FServer;   // with the connections it still holds
    FServer = nullptr;
}

void SingleInstance::Release()
{
    StopListening();
    FLock.reset();   // unlocks: the lock file goes
}
