#pragma once

// The launcher's inner state: for engine/launcher.cpp, and for tests that
// must act at a given moment of a check.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <QThread>

#include "engine/launcher.h"

struct LauncherDesk {
    CheckReceiver* receiver = nullptr;   // null once the launcher is closed; main thread only
};

// The worker thread of one check: runs RunChecks (engine/net.h), posts each
// name's taken update as its turn ends and then its outcomes to the main
// thread in one queued call, and ends.
class CheckWorker final : public QThread {
    Q_OBJECT
public:
    CheckWorker(std::shared_ptr<LauncherDesk> desk, std::vector<CheckRequest> requests, CheckOptions options);
    ~CheckWorker() override;

    void Abort() { *FAborted = true; }

    bool ended = false;   // the thread has ended (its outcome posted or dropped); guarded by the workers' lock

protected:
    void run() override;

private:
    const std::shared_ptr<LauncherDesk> FDesk;
    const std::vector<CheckRequest> FRequests;
    const CheckOptions FOptions;
    // Makes every exchange of the check fail at once; shared with the posted
    // call, which may run after this worker is gone.
    const std::shared_ptr<std::atomic<bool>> FAborted = std::make_shared<std::atomic<bool>>(false);
};

// Every live worker. Never destroyed: a worker abandoned at exit may still touch it.
struct LaunchedChecks {
    std::mutex lock;
    std::condition_variable changed;
    std::set<CheckWorker*> live;
    unsigned long finished = 0;   // threads that have ended
};

LaunchedChecks& TheLaunchedChecks();
