#include "app/shell/SnippetLibrarySync.h"

#include "app/access/SnippetLibrary.h"
#include "app/tasks/Job.h"
#include "app/tasks/RevisionWait.h"
#include "core/history/ClipboardHistory.h"
#include "platform/support/SignalWait.h"

#include <QMetaObject>
#include <functional>
#include <stop_token>

namespace lumetra {

namespace {

// A stream of change signals that keeps at most one unread signal: however many changes come while
// a pass runs, one more pass follows.
class PassSignals : public QObject {
    Q_OBJECT

public:
    void put()
    {
        m_pending = true;
        Q_EMIT arrived();
    }
    // Takes the waiting signal, if any.
    bool take() { return std::exchange(m_pending, false); }
    // Wakes the waiting loop on a later turn (from a cancellation, which may come from any thread).
    void wake() { QMetaObject::invokeMethod(this, &PassSignals::arrived, Qt::QueuedConnection); }

Q_SIGNALS:
    void arrived();

private:
    bool m_pending = false;
};

void wakeLoop(PassSignals *passSignals)
{
    passSignals->wake();
}

QCoro::Task<> awaitQuietly(Job<void> job)
{
    try {
        co_await job;
    } catch (...) {
        // The children end by cancellation; their failures are their own to report.
    }
}

} // namespace

QCoro::Task<> SnippetLibrarySync::run(QPointer<SnippetLibrary> library, std::shared_ptr<ClipboardHistory> history,
                                      QPointer<Followers> followers, CancellationToken token)
{
    if (!library || !followers)
        co_return;
    followers->startShortcuts();

    CancellationSource children(token);
    const Job<void> libraryChanges = startJob(children.token(), &SnippetLibrary::observeChanges, library.data());
    const Job<void> unlockedHistory =
        startJob(children.token(), &SnippetLibrarySync::refreshUnlockedHistory, history, followers);

    PassSignals passSignals;
    QObject::connect(library.data(), &SnippetLibrary::snapshotChanged, &passSignals, &PassSignals::put);
    QObject::connect(library.data(), &SnippetLibrary::errorChanged, &passSignals, &PassSignals::put);
    const std::stop_callback wakeOnCancel(token.stopToken(), std::bind_front(&wakeLoop, &passSignals));
    // The first pass runs at once.
    passSignals.put();

    while (!token.isCancelled() && library && followers) {
        if (!passSignals.take()) {
            co_await waitForSignal(&passSignals, &PassSignals::arrived);
            continue;
        }
        followers->syncShortcuts();
        followers->cancelChangedSnippetRun();
        if (library->snapshot()) {
            followers->refreshSearches();
            if (followers->editorObserves())
                followers->reconcileEditor();
            try {
                QCoro::Task<> reconcile = followers->reconcileSnippets(token);
                co_await reconcile;
            } catch (...) {
                // Only a cancellation ends a reconciliation early; the loop then ends below.
            }
        }
    }

    children.cancel();
    co_await awaitQuietly(libraryChanges);
    co_await awaitQuietly(unlockedHistory);
    if (followers)
        followers->stopShortcuts();
}

QCoro::Task<> SnippetLibrarySync::refreshUnlockedHistory(std::shared_ptr<ClipboardHistory> history,
                                                         QPointer<Followers> followers, CancellationToken token)
{
    if (!followers)
        co_return;
    const ClipboardChanges changes = history->changes();
    qint64 last = changes.revision.history;
    bool reload = true;
    while (followers && !token.isCancelled()) {
        if (reload) {
            try {
                QCoro::Task<> reloading = followers->reloadUnlockedDetails(token);
                co_await reloading;
            } catch (...) {
                // A cancellation; the loop ends below.
            }
        }
        const std::optional<ClipboardRevision> revision = co_await nextRevision(changes.updates, token);
        if (!revision)
            co_return;
        reload = revision->history != last;
        last = revision->history;
    }
}

} // namespace lumetra

#include "SnippetLibrarySync.moc"
