#include "engine/launcher.h"

#include <chrono>
#include <utility>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

#include "engine/http.h"
#include "engine/launcher_p.h"
#include "engine/net.h"
#include "engine/tlssessions.h"

namespace {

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

}   // namespace

LaunchedChecks& TheLaunchedChecks()
{
    static auto* workers = new LaunchedChecks;
    return *workers;
}

// ---- the hand-over ----

CheckWorker::CheckWorker(std::shared_ptr<LauncherDesk> desk, CheckRequest request, CheckOptions options)
    : desk(std::move(desk)), FRequest(std::move(request)), FOptions(std::move(options))
{
}

CheckWorker::~CheckWorker()
{
    LaunchedChecks& workers = TheLaunchedChecks();
    {
        const std::lock_guard guard(workers.lock);
        workers.live.erase(this);
    }
    workers.changed.notify_all();
}

void CheckWorker::run() { HandOverResult(RunCheck(FRequest, FOptions, &FAborted)); }

void CheckWorker::HandOverResult(const CheckOutcome& outcome)
{
    LaunchedChecks& workers = TheLaunchedChecks();
    std::unique_lock lock(workers.lock);
    if (desk->receiver == nullptr || FAborted.load())
        return;
    FOutcome = outcome;
    // Runs on the thread this object lives in: the main thread that created
    // it. Posting only queues the call; the main thread takes this lock
    // before it acts on it.
    const bool posted = QMetaObject::invokeMethod(
        this, [this] { RunHandOver(); }, Qt::QueuedConnection);
    handOver = posted ? HandOver::Waiting : HandOver::Dropped;
    workers.changed.notify_all();
    workers.changed.wait(lock, [this] { return handOver == HandOver::Done || handOver == HandOver::Dropped; });
}

void CheckWorker::RunHandOver()
{
    LaunchedChecks& workers = TheLaunchedChecks();
    CheckReceiver* receiver = nullptr;
    {
        const std::lock_guard guard(workers.lock);
        if (handOver != HandOver::Waiting)
            return;   // dropped while queued; the worker has moved on
        receiver = desk->receiver;
        handOver = receiver != nullptr ? HandOver::Running : HandOver::Dropped;
    }
    if (receiver != nullptr) {
        try {
            receiver->ReportResult(FOutcome);
        } catch (...) {
            // An error inside the hand-over is dropped.
        }
        const std::lock_guard guard(workers.lock);
        handOver = HandOver::Done;
    }
    workers.changed.notify_all();
}

// ---- the launcher ----

CheckLauncher::CheckLauncher(CheckReceiver& receiver, CheckOptions options)
    : FDesk(std::make_shared<LauncherDesk>()), FOptions(std::move(options))
{
    FDesk->receiver = &receiver;
}

CheckLauncher::~CheckLauncher() { Close(); }

void CheckLauncher::Launch(CheckRequest request)
{
    // libcurl's set-up (OpenSSL's with it) waits for the first check: a start
    // that shows the options has no use for it. Still before any worker runs.
    if (!FCurlReady) {
        EnsureCurlReady();
        // Each worker holds the sessions through its copy of the options, so
        // they stay while any check runs, also after the launcher is gone; a
        // check abandoned at exit (std::_Exit) still finds them.
        if (!FOptions.tlsSessions)
            FOptions.tlsSessions = TlsSessions::Make();
        FCurlReady = true;
    }
    auto* worker = new CheckWorker(FDesk, std::move(request), FOptions);
    worker->setEventDispatcher(new NoEvents);   // the thread deletes it when it ends
    // Deleted on the main thread once the thread has ended; ~QThread waits
    // for the rest of the thread's own clean-up.
    QObject::connect(
        worker, &QThread::finished, worker,
        [worker] {
            worker->deleteLater();
            LaunchedChecks& workers = TheLaunchedChecks();
            {
                const std::lock_guard guard(workers.lock);
                ++workers.finished;
            }
            workers.changed.notify_all();
        },
        Qt::DirectConnection);
    {
        LaunchedChecks& workers = TheLaunchedChecks();
        const std::lock_guard guard(workers.lock);
        workers.live.insert(worker);
    }
    worker->start();
}

void CheckLauncher::Close()
{
    LaunchedChecks& workers = TheLaunchedChecks();
    {
        const std::lock_guard guard(workers.lock);
        FDesk->receiver = nullptr;
        for (CheckWorker* worker : workers.live) {
            if (worker->desk == FDesk && worker->handOver == CheckWorker::HandOver::Waiting)
                worker->handOver = CheckWorker::HandOver::Dropped;
        }
    }
    workers.changed.notify_all();
}

void CheckLauncher::AbortAll()
{
    LaunchedChecks& workers = TheLaunchedChecks();
    {
        const std::lock_guard guard(workers.lock);
        for (CheckWorker* worker : workers.live) {
            worker->Abort();
            if (worker->handOver == CheckWorker::HandOver::Waiting)
                worker->handOver = CheckWorker::HandOver::Dropped;
        }
    }
    workers.changed.notify_all();
}

bool CheckLauncher::WaitForAll(int milliseconds)
{
    LaunchedChecks& workers = TheLaunchedChecks();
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
