#pragma once

// A name's password in the desktop's Secret Service (GNOME Keyring, KWallet,
// KeePassXC), spoken to over D-Bus without ever waiting on it: a service
// that hangs holds nothing but its own answer. Each name's password is one
// item, found by an id of its own that nuvari.ini keeps beside it, and
// labelled "Nuvari: <host name>" so the user finds it in the keyring's own
// window. A locked keyring or none at all is an answer, never a reason to
// keep the password anywhere else.

#include <functional>
#include <memory>
#include <string>

#include <QObject>

class QDBusMessage;
class QDBusServiceWatcher;
class SecretSession;

enum class KeyringResult {
    Done,
    Locked,      // the collection is locked, or the user refused
    NoService,   // no Secret Service on the session bus
    NotFound,    // read or removed: no item for that name
    Unusable,    // read: the item holds what cannot be sent as it is
    Failed,      // anything else, a service that does not answer too; the text never holds the password
};

// Short, plain, for list lines: "keyring locked", "no keyring", ...
const char* KeyringResultText(KeyringResult result);

// Which item: by its id; an empty id is an item stored before items had
// ids, found by the host name in its label.
struct KeyringItem {
    std::string id;
    std::string host;   // its label's
};

class Keyring final : public QObject {
    Q_OBJECT
public:
    explicit Keyring(QObject* parent = nullptr);
    ~Keyring() override;

    static std::string Label(const std::string& host);
    // A new item's id: random, never shared by two names.
    static std::string NewId();

    // Whether a Secret Service is on the bus or can be started by it: asked
    // of the bus itself, never of the service.
    bool There() const;
    // Done when the default collection is open, Locked when it is locked or
    // there is none yet, NoService without a Secret Service. Never prompts.
    void State(std::function<void(KeyringResult)> done);

    // Asynchronous; `done` runs later from the event loop on this thread,
    // never once the keyring is gone. A locked collection is answered without
    // asking the user. Passwords are 8-bit text, kept as UTF-8 text.
    void Store(const KeyringItem& item, const std::string& password, std::function<void(KeyringResult)> done);
    void Read(const KeyringItem& item, std::function<void(KeyringResult, const std::string&)> done);
    void Remove(const KeyringItem& item, std::function<void(KeyringResult)> done);

    // While on, Changed() tells that a collection was unlocked, locked or
    // created, or that the service came or went. Only the bus's signals:
    // off, nothing of the keyring reaches the program.
    void Watch(bool on);

signals:
    void Changed();

private:
    void Ask(const QDBusMessage& call, std::function<void(const QDBusMessage&)> answered);
    void Found(const KeyringItem& item, std::function<void(KeyringResult, const QStringList&)> done);
    KeyringResult Failure(const QDBusMessage& reply) const;
    void Relabel(const QString& path, const QString& label);
    void Open(std::function<void(KeyringResult, const std::shared_ptr<SecretSession>&)> done);
    void Close(const SecretSession& session);
    void Later(std::function<void()> call);

    bool FWatching = false;
    QDBusServiceWatcher* FServiceWatch = nullptr;
};
