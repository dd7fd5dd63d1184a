#pragma once

// A name's password in the desktop's Secret Service (GNOME Keyring, KWallet,
// KeePassXC) through QtKeychain. Each name's password is one item, labelled
// "Nuvari: <host name>" so the user finds it in the keyring's own window.
// A locked keyring or none at all is an answer, never a reason to keep the
// password anywhere else.

#include <functional>
#include <string>

#include <QObject>

class QDBusServiceWatcher;

enum class KeyringResult {
    Done,
    Locked,      // the collection is locked, or the user refused
    NoService,   // no Secret Service on the session bus
    NotFound,    // read or removed: no item for that name
    Failed,      // anything else; the text never holds the password
};

// Short, plain, for list lines: "keyring locked", "no keyring", ...
const char* KeyringResultText(KeyringResult result);

class Keyring final : public QObject {
    Q_OBJECT
public:
    explicit Keyring(QObject* parent = nullptr);
    ~Keyring() override;

    static std::string Label(const std::string& host);

    // Asked of the bus now: Done when the default collection is open,
    // Locked when it is locked or there is none yet, NoService without a
    // Secret Service (neither running nor startable). Never prompts.
    KeyringResult State() const;

    // Asynchronous; `done` runs later from the event loop on this thread,
    // never once the keyring is gone. A locked collection is answered without asking the user.
    void Store(const std::string& host, const std::string& password, std::function<void(KeyringResult)> done);
    void Read(const std::string& host, std::function<void(KeyringResult, const std::string&)> done);
    void Remove(const std::string& host, std::function<void(KeyringResult)> done);

    // While on, Changed() tells that a collection was unlocked, locked or
    // created, or that the service came or went. Only the bus's signals:
    // off, nothing of the keyring reaches the program.
    void Watch(bool on);

signals:
    void Changed();

private:
    KeyringResult AfterFailure(int error) const;
    void Later(std::function<void()> call);

    bool FWatching = false;
    QDBusServiceWatcher* FServiceWatch = nullptr;
};
