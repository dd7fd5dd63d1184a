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

CheckWorker::CheckWorker(std::shared_ptr<LauncherDesk> desk, std::vector<CheckRequest> requests, CheckOptions options)
    : FDesk(std::move(desk)), FRequests(std::move(requests)), FOptions(std::move(options))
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

void CheckWorker::run()
{
    // A name's update taken while later names still wait on their servers
    // goes over at once, so that its record is saved before theirs end. The
    // last name's comes with the check's own call, straight after.
    const auto taken = [this](std::size_t position, const CheckOutcome& outcome) {
        const CheckRequest& request = FRequests[position];
        const bool recordChanged = (outcome.LastIP && *outcome.LastIP != request.LastIP)
            || (outcome.LastIP6 && *outcome.LastIP6 != request.LastIP6);
        QCoreApplication* app = QCoreApplication::instance();
        if (!recordChanged || position + 1 == FRequests.size() || FAborted->load() || app == nullptr)
            return;
        QMetaObject::invokeMethod(
            app,
            [desk = FDesk, aborted = FAborted, position, outcome] {
                if (desk->receiver == nullptr || aborted->load())
                    return;
                try {
                    desk->receiver->ReportTaken(position, outcome);
                } catch (...) {
                    // An error inside the hand-over is dropped.
                }
            },
            Qt::QueuedConnection);
    };
    std::vector<CheckOutcome> outcomes = RunChecks(FRequests, FOptions, FAborted.get(), taken);
    QCoreApplication* app = QCoreApplication::instance();
    if (FAborted->load() || app == nullptr)
        return;
    // The outcome travels by value; the call runs on the main thread, in the
    // application's own context, so it does not depend on this worker, which
    // ends now and is deleted later. There it finds whether the launcher
    // was closed or destroyed, or AbortAll ran, meanwhile.
    QMetaObject::invokeMethod(
        app,
        [desk = FDesk, aborted = FAborted, outcomes = std::move(outcomes)] {
            if (desk->receiver == nullptr || aborted->load())
                return;
            try {
                desk->receiver->ReportResults(outcomes);
            } catch (...) {
                // An error inside the hand-over is dropped.
            }
        },
        Qt::QueuedConnection);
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
    std::vector<CheckRequest> requests;
    requests.push_back(std::move(request));
    Launch(std::move(requests));
}

void CheckLauncher::Launch(std::vector<CheckRequest> requests)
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
    auto* worker = new CheckWorker(FDesk, std::move(requests), FOptions);
    worker->setEventDispatcher(new NoEvents);   // the thread deletes it when it ends
    // Deleted on the main thread once the thread has ended; ~QThread waits
    // for the rest of the thread's own clean-up.
    QObject::connect(
        worker, &QThread::finished, worker,
        [worker] {
            LaunchedChecks& workers = TheLaunchedChecks();
            {
                const std::lock_guard guard(workers.lock);
                worker->ended = true;
            }
            // The last touch of the worker: from here WaitForAll may delete it
            // on the main thread. Counted after, so that WaitForAll, woken by
            // the count, finds the delete posted.
            worker->deleteLater();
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

// An outcome still queued finds the desk empty and is dropped.
void CheckLauncher::Close() { FDesk->receiver = nullptr; }

void CheckLauncher::AbortAll()
{
    LaunchedChecks& workers = TheLaunchedChecks();
    {
        const std::lock_guard guard(workers.lock);
        // A call still queued is dropped through its worker's abort flag. A
        // worker deleted by the event loop had its call taken first; only
        // WaitForAll deletes earlier, and it comes after this at exit.
        for (CheckWorker* worker : workers.live)
            worker->Abort();
    }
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
