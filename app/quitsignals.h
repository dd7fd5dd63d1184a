#pragma once

// Turns SIGTERM, SIGINT and SIGHUP into an ordinary end of the message loop,
// so that the window's destruction (and with it the saving of the settings)
// runs as after the quit label.

#include <QObject>

class QSocketNotifier;

// A write to a pipe or socket whose reader has gone (standard error read by a
// journal that restarted, a closed terminal) fails with EPIPE instead of
// ending the program. Programs it starts get the default back from Qt.
void IgnoreBrokenPipes();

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
