#pragma once

// Launching checks and carrying their outcomes to the main thread.
//
// Contract used by the window (ui/):
//   FLauncher = std::make_unique<CheckLauncher>(*this, options);   // main thread
//   FLauncher->Launch(request);   // a worker of its own; it frees itself when done
//   // later, on the main thread, inside a blocking hand-over:
//   //   receiver.ReportResult(outcome)
//   FLauncher->Close();      // first step of the window's destruction: later hand-overs are dropped
//   CheckLauncher::AbortAll(); CheckLauncher::WaitForAll(ms);   // at program exit
//
// Launch on the main thread (the thread that processes the hand-overs). A
// worker's hand-over is dropped (never run) once its launcher is closed or
// destroyed, or after AbortAll.

#include <memory>

#include "engine/checkoptions.h"
#include "engine/checkoutcome.h"
#include "engine/checkrequest.h"

// What a finished check reports to, on the main thread.
class CheckReceiver {
public:
    virtual ~CheckReceiver() = default;
    virtual void ReportResult(const CheckOutcome& outcome) = 0;
};

struct LauncherDesk;

// Launches workers for one receiver and owns the door their hand-overs come through.
class CheckLauncher {
public:
    CheckLauncher(CheckReceiver& receiver, CheckOptions options);
    ~CheckLauncher();   // closes the door
    CheckLauncher(const CheckLauncher&) = delete;
    CheckLauncher& operator=(const CheckLauncher&) = delete;

    void Launch(CheckRequest request);
    void Close();

    // Program exit: make every running exchange fail at once and drop the
    // hand-overs of those workers; then wait (on the main thread) for them to end.
    static void AbortAll();
    static bool WaitForAll(int milliseconds);   // true when every worker has ended and been freed

private:
    std::shared_ptr<LauncherDesk> FDesk;
    CheckOptions FOptions;
    bool FCurlReady = false;
};
