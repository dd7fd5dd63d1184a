#include "engine/net.h"

#include "engine/http.h"
#include "engine/reply.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

namespace {

// Every live worker, and the lock that also guards the hand-over states.
// Never destroyed: a worker abandoned at exit may still touch it.
struct Workers {
    std::mutex lock;
    std::condition_variable changed;
    std::set<Internet*> live;
    unsigned long finished = 0;   // threads that have ended
};

Workers& TheWorkers()
{
    static auto* workers = new Workers;
    return *workers;
}

// A check runs no event loop of its own, yet Qt would give its thread a full
// dispatcher (a GLib context and an eventfd) to set up and tear down.
class NoEvents final : public QAbstractEventDispatcher {
public:
    bool processEvents(QEventLoop::ProcessEventsFlags) override { return false; }
    void registerSocketNotifier(QSocketNotifier*) override {}
    void unregisterSocketNotifier(QSocketNotifier*) override {}
    void registerTimer(int, qint64, Qt::TimerType, QObject*) override {}
    bool unregisterTimer(int) override { return false; }
    bool unregisterTimers(QObject*) override { return false; }
    QList<TimerInfo> registeredTimers(QObject*) const override { return {}; }
    int remainingTime(int) override { return -1; }
    void wakeUp() override {}
    void interrupt() override {}
};

// Ends a check early; the clean-up and the hand-over still run.
struct CheckAborted {};

bool IsAddressChar(char c) { return (c >= '0' && c <= '9') || c == '.'; }

}  // namespace

struct Internet::Desk {
    CheckReceiver* receiver = nullptr;   // null once the launcher is closed; main thread only
};

// ---- the worker ----

Internet::Internet(std::shared_ptr<Desk> desk, CheckRequest request, CheckOptions options)
    : FDesk(std::move(desk)), FRequest(std::move(request)), FOptions(std::move(options))
{
}

Internet::~Internet()
{
    Workers& workers = TheWorkers();
    {
        const std::lock_guard guard(workers.lock);
        workers.live.erase(this);
    }
    workers.changed.notify_all();
}

void Internet::run() { Execute(); }

void Internet::Execute()
{
    Status = stUnchanged;
    try {
        HttpClient client(FOptions, &FAborted);
        RunCheck(client);
    } catch (const CheckAborted&) {
        // Reply and Status are already set.
    } catch (...) {
        // Only running out of memory gets here; hand over what there is.
    }
    HandOverResult();
}

void Internet::RunCheck(HttpClient& client)
{
    std::optional<std::string> page;
    try {
        page = client.Get(FRequest.WebIP);
    } catch (...) {
        page.reset();
    }
    if (!page) {
        Reply = "couldn't get ip";
        Status = FRequest.TestOnly ? stTestResult : stNoWebIP;
        return;
    }
    const std::string newIP = ExtractIP(std::move(*page));

    if (FRequest.TestOnly) {
        Reply = IsValidIP(newIP, false) ? newIP : "bad ip";
        Status = stTestResult;
        return;
    }

    if (!FRequest.LastIP.empty()) {
        IsValidIP(newIP, true);
        IsValidIP(FRequest.LastIP, true);
        if (newIP == FRequest.LastIP)
            return;
    }

    if (FRequest.HoldUpdate) {
        Status = stUpdateHeld;
        return;
    }

    client.SetCredentials(FRequest.UserName, FRequest.Password);
    const std::string& server = FRequest.UpdateServer.empty() ? FOptions.updateServer : FRequest.UpdateServer;
    std::optional<std::string> reply;
    try {
        reply = client.Get(server + "/nic/update?system=dyndns&hostname=" + FRequest.Address + "&myip=" + newIP + "&wildcard=off");
    } catch (...) {
        reply.reset();
    }
    if (reply) {
        // Only an answer of the service records the address; its own outage does not.
        Reply = std::move(*reply);
        if (IsServiceOutage(Reply)) {
            Status = stServiceDown;
        } else {
            FRequest.LastIP = newIP;
            Status = stUpdated;
        }
        return;
    }
    const HttpFailure& failure = client.LastFailure();
    if (failure.Answered() && failure.status == 401) {
        // The service refused the credentials: it did answer, so the address counts as sent.
        FRequest.LastIP = newIP;
        Reply = "bad user/pass";
        Status = stFatal;
        return;
    }
    Reply = "update failed: " + FailureText(failure);
    // No answer, or the server's own trouble, may pass: try again at the next tick.
    // Any other answer (a redirect, another 4xx) or a request that cannot be
    // sent will not mend itself, so checking stops.
    const bool passing = !failure.Answered() ? failure.kind != HttpFailure::BadRequest
                                             : failure.status >= 500 && failure.status <= 599;
    Status = passing ? stUpdateFailed : stFatal;
}

bool Internet::IsValidIP(const std::string& text)
{
    int dots = 0;
    for (const char c : text) {
        if (!IsAddressChar(c))
            return false;
        if (c == '.')
            ++dots;
    }
    return dots == 3;
}

bool Internet::IsValidIP(const std::string& text, bool StopOnBad)
{
    if (IsValidIP(text))
        return true;
    if (StopOnBad) {
        Reply = "bad ip: " + text;
        Status = stFatal;
        throw CheckAborted{};
    }
    return false;
}

std::string Internet::ExtractIP(std::string page)
{
    // Works on offsets into the page instead of cutting its front off at
    // every dot, which made long pages quadratic. "rest" is where the text
    // that the cutting would have left begins.
    std::string candidate = "error";
    std::size_t rest = 0;
    std::size_t dot = page.find('.');
    while (dot != std::string::npos) {
        const std::size_t start = dot >= rest + 4 ? dot - 4 : rest;
        const std::size_t end = std::min(page.size(), start + 18);
        std::size_t first = start;
        while (first < end && !IsAddressChar(page[first]))
            ++first;
        std::size_t last = first;
        while (last < end && IsAddressChar(page[last]))
            ++last;
        candidate.assign(page, first, last - first);
        rest = dot + 2;   // the dot and the character after it are gone
        if (IsValidIP(candidate))
            break;
        dot = rest < page.size() ? page.find('.', rest) : std::string::npos;
    }
    return candidate;
}

// ---- the hand-over ----

void Internet::HandOverResult()
{
    Workers& workers = TheWorkers();
    {
        const std::lock_guard guard(workers.lock);
        if (FDesk->receiver == nullptr || FAborted.load())
            return;
        FHandOver = HandOver::Waiting;
    }
    // Runs on the thread this object lives in: the main thread that created it.
    const bool posted = QMetaObject::invokeMethod(this, [this] { RunHandOver(); }, Qt::QueuedConnection);
    std::unique_lock lock(workers.lock);
    if (!posted && FHandOver == HandOver::Waiting)
        FHandOver = HandOver::Dropped;
    FQueued = true;
    workers.changed.notify_all();
    workers.changed.wait(lock, [this] { return FHandOver == HandOver::Done || FHandOver == HandOver::Dropped; });
}

void Internet::RunHandOver()
{
    Workers& workers = TheWorkers();
    CheckReceiver* receiver = nullptr;
    {
        const std::lock_guard guard(workers.lock);
        if (FHandOver != HandOver::Waiting)
            return;   // dropped while queued; the worker has moved on
        receiver = FDesk->receiver;
        FHandOver = receiver != nullptr ? HandOver::Running : HandOver::Dropped;
    }
    if (receiver != nullptr) {
        try {
            receiver->ReportResult(Outcome());
        } catch (...) {
            // An error inside the hand-over is dropped.
        }
        const std::lock_guard guard(workers.lock);
        FHandOver = HandOver::Done;
    }
    workers.changed.notify_all();
}

CheckOutcome Internet::Outcome() const
{
    CheckOutcome outcome;
    if (!FRequest.TestOnly)
        outcome.LastIP = FRequest.LastIP;
    outcome.Reply = Reply;
    outcome.Status = Status;
    return outcome;
}

// ---- the launcher ----

CheckLauncher::CheckLauncher(CheckReceiver& receiver, CheckOptions options)
    : FDesk(std::make_shared<Internet::Desk>()), FOptions(std::move(options))
{
    FDesk->receiver = &receiver;
    EnsureCurlReady();
}

CheckLauncher::~CheckLauncher() { Close(); }

void CheckLauncher::Launch(CheckRequest request)
{
    auto* worker = new Internet(FDesk, std::move(request), FOptions);
    worker->setEventDispatcher(new NoEvents);   // the thread deletes it when it ends
    // Deleted on the main thread once the thread has ended; ~QThread waits
    // for the rest of the thread's own clean-up.
    QObject::connect(worker, &QThread::finished, worker, [worker] {
        worker->deleteLater();
        Workers& workers = TheWorkers();
        {
            const std::lock_guard guard(workers.lock);
            ++workers.finished;
        }
        workers.changed.notify_all();
    }, Qt::DirectConnection);
    {
        Workers& workers = TheWorkers();
        const std::lock_guard guard(workers.lock);
        workers.live.insert(worker);
    }
    worker->start();
}

void CheckLauncher::Close()
{
    Workers& workers = TheWorkers();
    {
        const std::lock_guard guard(workers.lock);
        FDesk->receiver = nullptr;
        for (Internet* worker : workers.live) {
            if (worker->FDesk == FDesk && worker->FHandOver == Internet::HandOver::Waiting)
                worker->FHandOver = Internet::HandOver::Dropped;
        }
    }
    workers.changed.notify_all();
}

void CheckLauncher::AbortAll()
{
    Workers& workers = TheWorkers();
    {
        const std::lock_guard guard(workers.lock);
        for (Internet* worker : workers.live) {
            worker->FAborted = true;
            if (worker->FHandOver == Internet::HandOver::Waiting)
                worker->FHandOver = Internet::HandOver::Dropped;
        }
    }
    workers.changed.notify_all();
}

bool CheckLauncher::WaitForAll(int milliseconds)
{
    Workers& workers = TheWorkers();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // Counted before the deletes run, so a worker that ends meanwhile wakes the wait below.
        unsigned long seen = 0;
        {
            const std::lock_guard guard(workers.lock);
            seen = workers.finished;
        }
        // Ended workers are deleted by deferred deletes, which no event loop
        // handles any more at exit.
        if (QCoreApplication::instance() != nullptr)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::unique_lock lock(workers.lock);
        if (workers.live.empty())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        workers.changed.wait_until(lock, deadline, [&] { return workers.finished != seen || workers.live.empty(); });
    }
}

bool CheckLauncher::WaitForQueuedHandOver(int milliseconds)
{
    Workers& workers = TheWorkers();
    std::unique_lock lock(workers.lock);
    return workers.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
        for (const Internet* worker : workers.live) {
            if (worker->FQueued && worker->FHandOver == Internet::HandOver::Waiting)
                return true;
        }
        return false;
    });
}
