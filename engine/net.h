#pragma once

// The check job: one worker thread per check (class Internet) and the
// hand-over of its outcome to the main thread.
//
// Contract used by the window (ui/):
//   FLauncher = std::make_unique<CheckLauncher>(*this, options);   // main thread
//   Internet* w = FLauncher->Create();          // suspended, frees itself when done
//   w->TestOnly = false; w->LastIP = ...; ...; w->start();
//   // later, on the main thread, inside a blocking hand-over:
//   //   receiver.ReceiveLastIP(...)   (normal mode only)
//   //   receiver.ReceiveOutcome(reply, status)
//   //   receiver.HandleResult()
//   FLauncher->Close();      // first step of the window's destruction: later hand-overs are dropped
//   CheckLauncher::AbortAll(); CheckLauncher::WaitForAll(ms);   // at program exit
//
// Create, fill and start on the main thread (the thread that processes the
// hand-overs). A worker frees itself after its hand-over; its hand-over is
// dropped (never run) once its launcher is closed or destroyed, or after AbortAll.

#include "engine/checkoptions.h"
#include "engine/checkstatus.h"

#include <atomic>
#include <memory>
#include <string>

#include <QThread>

// What a finished check reports to, on the main thread.
class CheckReceiver {
public:
    virtual ~CheckReceiver() = default;
    virtual void ReceiveLastIP(const std::string& lastIP) = 0;
    virtual void ReceiveOutcome(const std::string& reply, CheckStatus status) = 0;
    virtual void HandleResult() = 0;
};

class CheckLauncher;
class HttpClient;

class Internet : public QThread {
    Q_OBJECT
public:
    bool TestOnly = false;
    std::string LastIP;
    std::string Address;
    std::string UserName;
    std::string Password;
    std::string WebIP;
    std::string UpdateServer;   // scheme, host and port; empty: the build setting
    bool HoldUpdate = false;    // the service asked for a pause: fetch and compare only
    std::string Reply;
    CheckStatus Status = stUnchanged;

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

    Internet(std::shared_ptr<Desk> desk, CheckOptions options);

    void Execute();
    void RunCheck(HttpClient& client);
    void HandOverResult();
    void RunHandOver();
    void ReportResult(CheckReceiver& receiver);
    bool IsValidIP(const std::string& text, bool StopOnBad);

    std::shared_ptr<Desk> FDesk;
    CheckOptions FOptions;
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

    Internet* Create();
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
