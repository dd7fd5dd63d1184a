#pragma once

// Catches a check's hand-over at a given moment.

#include <chrono>
#include <mutex>

#include "engine/launcher_p.h"

// Blocks (without handling events) until some worker waits in its hand-over;
// lets tests close a launcher or the window at exactly that moment.
inline bool WaitForQueuedHandOver(int milliseconds)
{
    LaunchedChecks& workers = TheLaunchedChecks();
    std::unique_lock lock(workers.lock);
    return workers.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
        for (const CheckWorker* worker : workers.live) {
            if (worker->handOver == CheckWorker::HandOver::Waiting)
                return true;
        }
        return false;
    });
}
