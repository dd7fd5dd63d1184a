#pragma once

// The check job: one worker thread per check (class Internet) and the
// hand-over of its outcome to the main thread.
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
// worker frees itself after its hand-over; its hand-over is dropped (never
// run) once its launcher is closed or destroyed, or after AbortAll.

#include "engine/checkoptions.h"
#include "engine/checkoutcome.h"
#include "engine/checkrequest.h"

#include <atomic>
#include <memory>
#include <string>

#include <QThread>

// What a finished check reports to, on the main thread.
class CheckReceiver {
public:
    virtual ~CheckReceiver() = default;
    virtual void ReportResult(const CheckOutcome& outcome) = 0;
};

class CheckLauncher;
class HttpClient;

class Internet : public QThread {
    Q_OBJECT
public:
    // Pure helpers, usable without a thread.
    static std::string ExtractIP(std::string page);
    static bool IsValidIP(const std::string& text);

    ~Internet() override;

protected:
    void run() override;

private:
    friend class CheckLauncher;
    struct Desk;
    enum class HandOver { None, Waiting, Running, Done, Dropped };

    Internet(std::shared_ptr<Desk> desk, CheckRequest request, CheckOptions options);

    void Execute();
    void RunCheck(HttpClient& client);
    void HandOverResult();
    void RunHandOver();
    bool IsValidIP(const std::string& text, bool StopOnBad);
    CheckOutcome Outcome() const;

    std::shared_ptr<Desk> FDesk;
    CheckRequest FRequest;   // its LastIP is replaced when an update is answered
    CheckOptions FOptions;
    std::string Reply;
    CheckStatus Status = stUnchanged;
    std::atomic<bool> FAborted{false};
    HandOver FHandOver = HandOver::None;   // these two are guarded by the workers' lock in net.cpp
    bool FQueued = false;
};

// Creates workers for one receiver and owns the door their hand-overs come through.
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

    // Blocks (without handling events) until some worker waits in its hand-over;
    // lets tests close a launcher at exactly that moment.
    static bool WaitForQueuedHandOver(int milliseconds);

private:
    std::shared_ptr<Internet::Desk> FDesk;
    CheckOptions FOptions;
};
