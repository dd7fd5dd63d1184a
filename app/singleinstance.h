#pragma once

// One Nuvari per settings folder and user. The first start in a folder owns
// it (a lock file) and listens on a local socket; a later start in the same
// folder asks it to come forward and leaves. Both files live in a folder of
// the user's own ($XDG_RUNTIME_DIR/nuvari, else nuvari-<uid> in the temporary
// folder), named after the settings folder's canonical path, so the settings
// folder gets nothing new and a kill leaves nothing that Qt cannot tell stale.

#include <memory>

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QLockFile;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        Owner,       // this start owns the folder and takes requests
        Asked,       // the owner was asked to come forward: leave
        NoAnswer,    // an owner holds the folder but takes no requests
        Unguarded,   // no private place for the lock: run without one
    };

    explicit SingleInstance(const QString& settingsFolder, QObject* parent = nullptr);
    ~SingleInstance() override;   // releases the folder

    // Takes the folder, or asks its owner to come forward. An owner that is
    // still starting or already ending is waited for up to `waitMs`.
    Claim ClaimFolder(int waitMs);
    // Takes no more requests; the folder stays ours until Release().
    void StopListening();
    void Release();

Q_SIGNALS:
    void showRequested();

private:
    bool AskOwner() const;
    void Accept();
    void ReadRequest(QLocalSocket* socket);

    QString FLockPath, FSocketPath;   // empty: no private place
    std::unique_ptr<QLockFile> FLock;
    QLocalServer* FServer = nullptr;
};
