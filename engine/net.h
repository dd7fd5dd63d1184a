#pragma once

// The check job: one worker thread per check (class Internet). It works on
// its own copy of the settings and, as its last act, hands its outcome over;
// engine/launcher.h creates the workers and carries the hand-over to the
// main thread.

#include <atomic>
#include <string>

#include <QThread>

#include "engine/checkoptions.h"
#include "engine/checkoutcome.h"
#include "engine/checkrequest.h"

class HttpClient;

class Internet : public QThread {
    Q_OBJECT
public:
    // Pure helpers, usable without a thread.
    static std::string ExtractIP(std::string page);
    static bool IsValidIP(const std::string& text);

protected:
    Internet(CheckRequest request, CheckOptions options);

    void run() override;
    // Runs on this thread as the check's last step; returns once the outcome
    // has been handled on the main thread or dropped.
    virtual void HandOverResult(const CheckOutcome& outcome) = 0;

    std::atomic<bool> FAborted{false};   // makes every exchange of the check fail at once

private:
    void Execute();
    void RunCheck(HttpClient& client);
    bool IsValidIP(const std::string& text, bool StopOnBad);
    CheckOutcome Outcome() const;

    CheckRequest FRequest;   // its LastIP is replaced when an update is answered
    CheckOptions FOptions;
    std::string Reply;
    CheckStatus Status = stUnchanged;
};
