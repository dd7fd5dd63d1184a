#pragma once

// Launching checks and carrying their outcomes to the main thread.
//
// Contract used by the updater (updater/):
//   FLauncher = std::make_unique<CheckLauncher>(*this, options);   // main thread
//   FLauncher->Launch(request);   // a worker thread of its own; it ends once its outcome is posted
//   FLauncher->Launch(requests);  // several host names in one worker, the pages read once
//   // later, on the main thread, in one queued call with the outcomes by value:
//   //   receiver.ReportResults(outcomes)   // by default ReportResult for each
//   // and before it, for each name but the last whose record changed, as
//   // soon as its turn ends (queued, by value, in the requests' order):
//   //   receiver.ReportTaken(position, outcome)
//   FLauncher->Close();      // later outcomes are dropped
//   CheckLauncher::AbortAll(); CheckLauncher::WaitForAll(ms);   // at program exit
//
// Launch on the main thread (the thread that runs the queued calls). No
// worker waits for the main thread. A queued outcome is dropped (never
// reported) once its launcher is closed or destroyed, or after AbortAll.

#include <cstddef>
#include <memory>
#include <vector>

#include "engine/checkoptions.h"
#include "engine/checkoutcome.h"
#include "engine/checkrequest.h"

// What a finished check reports to, on the main thread.
class CheckReceiver {
public:
    virtual ~CheckReceiver() = default;
    virtual void ReportResult(const CheckOutcome& outcome) = 0;
    // The outcomes of one worker, one per request in their order.
    virtual void ReportResults(const std::vector<CheckOutcome>& outcomes)
    {
        for (const CheckOutcome& outcome : outcomes)
            ReportResult(outcome);
    }
    // A name whose record changed, while the later names of its check go on;
    // its outcome comes again in ReportResults. position: among the requests.
    virtual void ReportTaken(std::size_t /*position*/, const CheckOutcome& /*outcome*/) {}
};

struct LauncherDesk;

// Launches workers for one receiver and owns the desk their outcomes are reported through.
class CheckLauncher {
public:
    CheckLauncher(CheckReceiver& receiver, CheckOptions options);
    ~CheckLauncher();   // closes the desk
    CheckLauncher(const CheckLauncher&) = delete;
    CheckLauncher& operator=(const CheckLauncher&) = delete;

    void Launch(CheckRequest request);
    void Launch(std::vector<CheckRequest> requests);   // engine/net.h's RunChecks
    void Close();

    // Program exit: make every running exchange fail at once and drop the
    // outcomes of those workers; then wait (on the main thread) for them to end.
    static void AbortAll();
    static bool WaitForAll(int milliseconds);   // true when every worker has ended and been freed

private:
    std::shared_ptr<LauncherDesk> FDesk;
    CheckOptions FOptions;
    bool FCurlReady = false;
};
