#pragma once

// Turns SIGTERM, SIGINT and SIGHUP into an ordinary end of the message loop,
// so that the window's destruction (and with it the saving of the settings)
// runs as after the quit label.

#include <QObject>

class QSocketNotifier;

class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

Q_SIGNALS:
    void received(int signal);

private:
    void Drain();
    QSocketNotifier* FNotifier = nullptr;
};
