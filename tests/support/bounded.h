#pragma once

// Runs a call that may block for ever (an open() of a FIFO waits for the other
// end) with a limit: once it has passed, SIGALRM, with no SA_RESTART, breaks
// the waiting system call with EINTR, so the test fails instead of hanging.

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace bounded_detail {
extern "C" inline void OnAlarm(int) {}
}   // namespace bounded_detail

// Whether `call` returned before `limit` passed.
template <class F>
bool ReturnsWithin(std::chrono::seconds limit, F&& call)
{
    struct sigaction action {};
    struct sigaction old {};
    action.sa_handler = bounded_detail::OnAlarm;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, &old);

    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool late = false;
    const pthread_t caller = ::pthread_self();
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (changed.wait_for(lock, limit, [&] { return done; }))
            return;
        late = true;
        // Again and again: one signal may fall between two system calls.
        while (!changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; }))
            ::pthread_kill(caller, SIGALRM);
    });
    call();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    changed.notify_all();
    watchdog.join();
    ::sigaction(SIGALRM, &old, nullptr);
    return !late;
}
