#pragma once

// Catches a check at the moment its outcome waits in the main thread's queue.

#include <chrono>
#include <mutex>

#include "engine/launcher_p.h"

// Blocks (without handling events) until some worker's thread has ended, its
// outcome posted to the main thread and not yet taken; lets tests close a
// launcher or the window at exactly that moment.
inline bool WaitForPostedOutcome(int milliseconds)
{
    LaunchedChecks& workers = TheLaunchedChecks();
    std::unique_lock lock(workers.lock);
    return workers.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
        for (const CheckWorker* worker : workers.live) {
            if (worker->ended)
                return true;
        }
        return false;
    });
}
