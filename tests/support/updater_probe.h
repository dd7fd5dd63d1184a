#pragma once

// Tests' one look inside the Updater: the last outcome handed over, its
// timer, and the set-ups no call of its own makes.

#include "updater/updater.h"

class UpdaterProbe {
public:
    explicit UpdaterProbe(Updater& updater) : FUpdater(updater) {}

    bool FRunning() const { return FUpdater.FRunning; }
    const std::string& FReply() const { return FUpdater.FReply; }
    CheckStatus FStatus() const { return FUpdater.FStatus; }
    QTimer* Timer() const { return FUpdater.Timer; }
    void UpdateIP() { FUpdater.UpdateIP(); }

    // An address as a check records it; an outcome no check gives (to see
    // the next hand-over arrive).
    void SetFLastIP(const std::string& ip) { FUpdater.FSettings.LastIP = ip; }
    void SetFStatus(CheckStatus status) { FUpdater.FStatus = status; }

private:
    Updater& FUpdater;
};
