#pragma once

// The launcher's inner state: for engine/launcher.cpp, and for tests that
// must catch a hand-over at a given moment.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

#include "engine/launcher.h"
#include "engine/net.h"

struct LauncherDesk {
    CheckReceiver* receiver = nullptr;   // null once the launcher is closed; main thread only
};

// A check whose outcome goes to the main thread through its launcher's desk.
class LaunchedCheck final : public Internet {
public:
    enum class HandOver { None, Waiting, Running, Done, Dropped };

    LaunchedCheck(std::shared_ptr<LauncherDesk> desk, CheckRequest request, CheckOptions options);
    ~LaunchedCheck() override;

    void Abort() { FAborted = true; }

    const std::shared_ptr<LauncherDesk> desk;
    HandOver handOver = HandOver::None;   // these two are guarded by the workers' lock
    bool queued = false;                  // the hand-over has been posted to the main thread

protected:
    void HandOverResult(const CheckOutcome& outcome) override;

private:
    void RunHandOver();

    CheckOutcome FOutcome;   // written before the hand-over is posted, read while this thread waits
};

// Every live worker, and the lock that also guards the hand-over states.
// Never destroyed: a worker abandoned at exit may still touch it.
struct LaunchedChecks {
    std::mutex lock;
    std::condition_variable changed;
    std::set<LaunchedCheck*> live;
    unsigned long finished = 0;   // threads that have ended
};

LaunchedChecks& TheLaunchedChecks();
