#pragma once

// The launcher's inner state: for engine/launcher.cpp, and for tests that
// must catch a hand-over at a given moment.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

#include <QThread>

#include "engine/launcher.h"

struct LauncherDesk {
    CheckReceiver* receiver = nullptr;   // null once the launcher is closed; main thread only
};

// The worker thread of one check: runs RunCheck (engine/net.h), then hands
// its outcome to the main thread through its launcher's desk and waits.
class CheckWorker final : public QThread {
    Q_OBJECT
public:
    // Where the outcome's hand-over stands. Each state is set under the
    // workers' lock, and the worker waits until Done or Dropped:
    //   None     the check still runs, or its outcome was never posted (no
    //            receiver, or an abort)
    //   Waiting  the call is in the main thread's queue: set under the same
    //            lock as the posting, so Waiting always means "queued"
    //   Running  the main thread is in ReportResult
    //   Done     ReportResult has returned (or thrown)
    //   Dropped  the launcher was closed, AbortAll ran, or the posting failed,
    //            before the main thread took the call: it never runs
    enum class HandOver { None, Waiting, Running, Done, Dropped };

    CheckWorker(std::shared_ptr<LauncherDesk> desk, CheckRequest request, CheckOptions options);
    ~CheckWorker() override;

    void Abort() { FAborted = true; }

    const std::shared_ptr<LauncherDesk> desk;
    HandOver handOver = HandOver::None;   // guarded by the workers' lock

protected:
    void run() override;

private:
    void HandOverResult(const CheckOutcome& outcome);
    void RunHandOver();

    const CheckRequest FRequest;
    const CheckOptions FOptions;
    std::atomic<bool> FAborted{false};   // makes every exchange of the check fail at once
    CheckOutcome FOutcome;               // written before the hand-over is posted, read while this thread waits
};

// Every live worker, and the lock that also guards the hand-over states.
// Never destroyed: a worker abandoned at exit may still touch it.
struct LaunchedChecks {
    std::mutex lock;
    std::condition_variable changed;
    std::set<CheckWorker*> live;
    unsigned long finished = 0;   // threads that have ended
};

LaunchedChecks& TheLaunchedChecks();
