#pragma once

// One Nuvari per settings folder. The first start in a folder owns it: it
// holds a lock on the folder itself (flock on the folder, so the folder gets
// nothing new, the lock goes with the process, and no other user can take
// the name first) and listens on a local socket in a folder of the user's
// own ($XDG_RUNTIME_DIR/nuvari, else nuvari-<uid> in the temporary folder).
// A later start in the same folder asks it there to come forward and leaves.
// Where no such folder can be had, the lock still holds: a later start
// cannot reach the owner and ends without running.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        Owner,       // this start owns the folder and takes requests
        Asked,       // the owner was asked to come forward: leave
        NoAnswer,    // an owner holds the folder but takes no requests
        Unguarded,   // the folder cannot be locked: run without a guard
    };

    explicit SingleInstance(const QString& settingsFolder, QObject* parent = nullptr);
    ~SingleInstance() override;   // releases the folder

    // Takes the folder, or asks its owner to come forward. An owner that is
    // still starting or already ending is waited for up to `waitMs`.
    Claim ClaimFolder(int waitMs);
    // The owner takes requests: it found a private place for its socket.
    bool Listening() const { return FServer != nullptr; }
    // Takes no more requests; the folder stays ours until Release().
    void StopListening();
    void Release();

Q_SIGNALS:
    void showRequested();

private:
    bool AskOwner() const;
    void Listen();
    void Accept();
    void ReadRequest(QLocalSocket* socket);
    void Drop(QLocalSocket* socket);

    QString FFolder;
    QString FKey;         // the locked folder's identity: its socket's name
    int FFolderFd = -1;   // holds the lock while open
    QLocalServer* FServer = nullptr;
    QList<QLocalSocket*> FConnections;
};
