#include "app/singleinstance.h"

#include <cerrno>
#include <cstdio>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr QByteArrayView kShow = "show\n";
// A request is five bytes sent at once: a connection is served or dropped
// within this time, and no more than a few are open at any time.
constexpr int kRequestMs = 1000;
constexpr qsizetype kMaxConnections = 4;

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

// Where the owner's socket may be: the session's runtime folder (logind
// makes it ours alone), else the temporary folder with the user in the name.
QStringList GuardFolders()
{
    QStringList folders;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && OwnPrivateFolder(runtime))
        folders << QDir(runtime).filePath(QStringLiteral("nuvari"));
    folders << QDir(QDir::tempPath()).filePath(QStringLiteral("nuvari-%1").arg(::geteuid()));
    return folders;
}

// `path`, made 0700 when missing; false when it is not ours alone.
bool MakePrivateFolder(const QString& path)
{
    const QString parent = QFileInfo(path).path();
    if (!QDir::isAbsolutePath(parent) || !SafeParent(parent))
        return false;
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) == 0)
        ::chmod(native.constData(), 0700);   // whatever the umask took away
    else if (errno != EEXIST)
        return false;
    return OwnPrivateFolder(path);
}

bool FitsSocketName(const QString& path)
{
    return QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path));
}

}   // namespace

SingleInstance::SingleInstance(const QString& settingsFolder, QObject* parent)
    : QObject(parent), FFolder(settingsFolder)
{
}

SingleInstance::~SingleInstance() { Release(); }

SingleInstance::Claim SingleInstance::ClaimFolder(int waitMs)
{
    // A lock on the folder itself: taken through a link or a bind mount it
    // is the same lock, and the process's end lets go of it.
    FFolderFd = ::open(QFile::encodeName(FFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (FFolderFd < 0 || ::fstat(FFolderFd, &st) != 0) {
        Release();
        return Claim::Unguarded;
    }
    FKey = QStringLiteral("%1-%2").arg(quint64(st.st_dev), 0, 16).arg(quint64(st.st_ino), 0, 16);
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (::flock(FFolderFd, LOCK_EX | LOCK_NB) == 0) {
            Listen();
            return Claim::Owner;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            Release();
            return Claim::Unguarded;
        }
        if (AskOwner()) {
            Release();
            return Claim::Asked;
        }
        if (deadline.hasExpired()) {
            Release();
            return Claim::NoAnswer;
        }
        QThread::msleep(50);
    }
}

void SingleInstance::Listen()
{
    for (const QString& folder : GuardFolders()) {
        const QString path = QDir(folder).filePath(FKey);
        if (!FitsSocketName(path) || !MakePrivateFolder(folder))
            continue;
        // A socket left by a killed owner would refuse the new one.
        QLocalServer::removeServer(path);
        FServer = new QLocalServer(this);
        FServer->setSocketOptions(QLocalServer::UserAccessOption);
        FServer->setMaxPendingConnections(kMaxConnections);
        connect(FServer, &QLocalServer::newConnection, this, &SingleInstance::Accept);
        if (FServer->listen(path))
            return;
        std::fprintf(stderr, "nuvari: %s\n", qPrintable(FServer->errorString()));
        delete FServer;
        FServer = nullptr;
        return;
    }
}

// The owner listens in the first private folder it had; a start with
// another environment (no runtime folder) looks in each.
bool SingleInstance::AskOwner() const
{
    for (const QString& folder : GuardFolders()) {
        const QString path = QDir(folder).filePath(FKey);
        if (!FitsSocketName(path) || !OwnPrivateFolder(folder))
            continue;
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(2000))
            continue;
        socket.write(kShow.data(), kShow.size());
        if (!socket.waitForBytesWritten(2000))
            continue;
        socket.disconnectFromServer();
        if (socket.state() != QLocalSocket::UnconnectedState)
            socket.waitForDisconnected(2000);
        return true;
    }
    return false;
}

void SingleInstance::Accept()
{
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
        // Held connections must not use up our descriptors: the oldest goes.
        if (FConnections.size() >= kMaxConnections)
            Drop(FConnections.front());
        FConnections.append(socket);
        socket->setReadBufferSize(kShow.size());
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, socket] { Drop(socket); });
        deadline->start(kRequestMs);
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { Drop(socket); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadRequest(socket); });
        ReadRequest(socket);
    }
}

void SingleInstance::ReadRequest(QLocalSocket* socket)
{
    if (!FConnections.contains(socket) || socket->bytesAvailable() < kShow.size())
        return;
    const bool show = socket->read(kShow.size()) == kShow;
    Drop(socket);
    if (show)
        emit showRequested();
}

void SingleInstance::Drop(QLocalSocket* socket)
{
    if (!FConnections.removeOne(socket))
        return;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();   // with its deadline
}

void SingleInstance::StopListening()
{
    if (!FServer)
        return;
    FConnections.clear();
    FServer->close();
    delete FServer;   // with the connections it still holds
    FServer = nullptr;
}

void SingleInstance::Release()
{
    StopListening();
    if (FFolderFd >= 0)
        ::close(FFolderFd);   // unlocks
    FFolderFd = -1;
}
