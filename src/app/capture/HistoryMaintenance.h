#pragma once
// Prunes expired history in the background. `run` asks the history how long pruning can wait and
// schedules a background activity for then; when the activity is performed it prunes, reports
// finished and runs again, so one activity is pending at a time, each fitted to the oldest entry.
// `run` itself never prunes. Once stopped, nothing is scheduled any more.
//
// Threading: GUI thread only; the history's blocking calls run on the given worker pool.
#include "app/tasks/Cancellation.h"
#include "platform/support/BackgroundActivityScheduler.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

namespace lumetra {

class ClipboardHistory;
class WorkerPool;

class HistoryMaintenance : public QObject {
    Q_OBJECT

public:
    // The identifier of the pruning activity.
    static QString activityIdentifier();

    // Over `history`, scheduling through `activity`, with the history's calls on `pool` (the data
    // pool, which must outlive the maintenance). Work it starts is cancelled with `lifetime` and
    // when the maintenance goes.
    HistoryMaintenance(std::shared_ptr<ClipboardHistory> history, std::unique_ptr<BackgroundActivityScheduler> activity,
                       WorkerPool &pool, const CancellationToken &lifetime, QObject *parent = nullptr);
    // With a new activity of the system clock, named activityIdentifier().
    HistoryMaintenance(std::shared_ptr<ClipboardHistory> history, WorkerPool &pool, const CancellationToken &lifetime,
                       QObject *parent = nullptr);
    ~HistoryMaintenance() override;

    // Withdraws the activity scheduled earlier, waits for the history's delay and schedules the
    // activity with tolerance = delay and interval = delay + 600 seconds. Schedules nothing when
    // the maintenance is stopped, or `token` cancelled, before or after the wait. Never throws.
    QCoro::Task<> run(CancellationToken token);
    // For good: withdraws the activity; a run under way schedules nothing. A pruning already
    // queued on the history still completes.
    void stop();
    bool isStopped() const { return m_isStopped; }

    const BackgroundActivityScheduler &activity() const { return *m_activity; }

private:
    // The scheduled block's task: prunes unless the activity should defer, reports, runs again.
    static QCoro::Task<> perform(QPointer<HistoryMaintenance> self, BackgroundActivityScheduler::CompletionHandler done,
                                 CancellationToken token);

    const std::shared_ptr<ClipboardHistory> m_history;
    WorkerPool &m_pool;
    CancellationSource m_lifetime;
    bool m_isStopped = false;
    const std::unique_ptr<BackgroundActivityScheduler> m_activity;
};

} // namespace lumetra
