#include "app/capture/HistoryMaintenance.h"

#include "app/tasks/Job.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "core/history/ClipboardHistory.h"
#include "platform/support/Errors.h"

#include <optional>

namespace lumetra {

namespace {

// Seconds the window's end lies beyond its start: the system may put the work off that long.
constexpr double kWindowSlack = 600;

} // namespace

QString HistoryMaintenance::activityIdentifier()
{
    return QStringLiteral("com.lumetra.mac.cleanup");
}

HistoryMaintenance::HistoryMaintenance(std::shared_ptr<ClipboardHistory> history,
                                       std::unique_ptr<BackgroundActivityScheduler> activity, WorkerPool &pool,
                                       const CancellationToken &lifetime, QObject *parent)
    : QObject(parent), m_history(std::move(history)), m_pool(pool), m_lifetime(lifetime),
      m_activity(std::move(activity))
{}

HistoryMaintenance::HistoryMaintenance(std::shared_ptr<ClipboardHistory> history, WorkerPool &pool,
                                       const CancellationToken &lifetime, QObject *parent)
    : HistoryMaintenance(std::move(history), std::make_unique<BackgroundActivityScheduler>(activityIdentifier()), pool,
                         lifetime, parent)
{}

HistoryMaintenance::~HistoryMaintenance() = default;

QCoro::Task<> HistoryMaintenance::run(CancellationToken token)
{
    const QPointer<HistoryMaintenance> self(this);
    if (m_isStopped || token.isCancelled())
        co_return;
    m_activity->invalidate();
    // The work is a named object: GCC 12 destroys a lambda temporary inside a co_await
    // expression twice, and with it the captured history reference.
    const auto readDelay = [history = m_history] { return history->nextMaintenanceDelay(); };
    std::optional<double> delay;
    try {
        const double answer = co_await runBlocking(m_pool, token, readDelay);
        delay = answer;
    } catch (const OperationCancelled &) {
        co_return;
    }
    if (!self || m_isStopped || token.isCancelled())
        co_return;
    m_activity->setTolerance(*delay);
    m_activity->setInterval(*delay + kWindowSlack);
    m_activity->scheduleWithBlock([self](BackgroundActivityScheduler::CompletionHandler done) {
        if (!self) {
            done(BackgroundActivityScheduler::Result::finished);
            return;
        }
        // The work runs as a task of its own from the next turn of the event loop; the block
        // returns at once.
        startJob(self->m_lifetime.token(), &HistoryMaintenance::perform, self, std::move(done));
    });
}

void HistoryMaintenance::stop()
{
    m_isStopped = true;
    m_activity->invalidate();
}

QCoro::Task<> HistoryMaintenance::perform(QPointer<HistoryMaintenance> self,
                                          BackgroundActivityScheduler::CompletionHandler done, CancellationToken token)
{
    if (!self) {
        done(BackgroundActivityScheduler::Result::finished);
        co_return;
    }
    if (self->m_activity->shouldDefer()) {
        done(BackgroundActivityScheduler::Result::deferred);
        co_return;
    }
    const auto prune = [history = self->m_history] { history->pruneExpired(); };
    try {
        co_await runBlocking(self->m_pool, token, prune);
    } catch (const OperationCancelled &) {
        // The maintenance or the application is going; its activity goes with it.
        co_return;
    }
    if (!self)
        co_return;
    done(BackgroundActivityScheduler::Result::finished);
    co_await self->run(token);
}

} // namespace lumetra
