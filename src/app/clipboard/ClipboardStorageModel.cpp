/*
 * Opens the clipboard store, loads the lists from it, follows its changes and runs the
 * save-copy-and-reset recovery, reporting each stage through the lifecycle. openStorage takes the
 * change subscription and leaves it in a member, from which observeStorageChanges later takes it
 * over, so the opening has to come first. A failed opening or reset ends in showFailure, which
 * decides whether a reset may be offered; a successful reset asks the model for a new opening. The
 * coroutines hold a QPointer to the model and test it after their waits, before they touch a
 * member again.
 */
#include "app/clipboard/ClipboardStorageModel.h"

#include "app/access/ItemActionHandler.h"
#include "app/access/SnippetLibrary.h"
#include "app/clipboard/ClipboardModel.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/clipboard/StorageCopyDirectoryChooser.h"
#include "app/tasks/RevisionWait.h"
#include "app/tasks/RunBlocking.h"
#include "app/tasks/WorkerPool.h"
#include "app/telemetry/AppTelemetry.h"
#include "core/history/ClipboardHistory.h"
#include "core/model/Log.h"
#include "core/store/ClipboardStorageError.h"
#include "platform/files/Bookmark.h"
#include "platform/support/Errors.h"

#include <QPointer>

namespace lumetra {

namespace {

using Operation = TelemetryEvent::Operation;
using Outcome = TelemetryEvent::Outcome;
using Lifecycle = ClipboardStorageLifecycle;
using Recovery = StorageRecovery;

// Blocks a thread of `pool`, not the caller's, for up to `timeout`. The lambda holds its own
// shared pointer, so the history stays alive for the wait even when the model goes meanwhile.
QCoro::Task<> waitForStore(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool,
                           std::chrono::nanoseconds timeout, CancellationToken token)
{
    const auto prepare = [history, timeout](std::stop_token stop) { history->prepare(timeout, stop); };
    co_await runBlocking(*pool, token, prepare);
}

// A failure as the unavailable screen shows it: its sentence (a storage failure carries its own),
// and whether a reset could be the way out.
struct Failure {
    QString sentence;
    bool resettable = true;
};

// Sorts a caught error by its dynamic type: a storage error of kind `keychain` or `outOfSpace`
// gives resettable false, any other storage error true. An exception of another type is also
// resettable and gets its sentence from errorDescription.
Failure failureOf(const std::exception &error)
{
    const auto *storage = dynamic_cast<const ClipboardStorageError *>(&error);
    if (!storage)
        return {errorDescription(error), true};
    // A keyring that is locked or cannot be reached holds a key that may well be fine: unlocking it
    // and trying again is the way out, and a reset would throw away what that key opens. A full disk
    // wants space, not a new database.
    const ClipboardStorageError::Case kind = storage->kind();
    const bool resettable =
        kind != ClipboardStorageError::Case::keychain && kind != ClipboardStorageError::Case::outOfSpace;
    return {storage->description(), resettable};
}

} // namespace

ClipboardStorageModel::ClipboardStorageModel(ClipboardModel &model, Closures closures,
                                             ClipboardSearchModel *historySearch,
                                             std::shared_ptr<ClipboardHistory> history, SnippetLibrary &library,
                                             ClipboardStateCoordinator &coordinator, WorkerPools &pools,
                                             AppTelemetry &telemetry, CancellationToken lifetime)
    : m_model(model), m_history(std::move(history)), m_library(library), m_coordinator(coordinator), m_pools(pools),
      m_telemetry(telemetry), m_lifetime(std::move(lifetime)), m_closures(std::move(closures)),
      m_chooseDirectory(&lumetra::chooseStorageCopyDirectory), m_historySearch(historySearch)
{}

void ClipboardStorageModel::setLifecycle(ClipboardStorageLifecycle lifecycle)
{
    m_lifecycle = std::move(lifecycle);
    Q_EMIT m_model.storageLifecycleChanged();
}

// Shows the unavailable state with the recovery at idle. The reset is offered only when both sides
// agree: a resettable failure while the store is connected gives canReset false, the same failure
// without a connection gives true. A missing isStorageConnected closure counts as not connected.
void ClipboardStorageModel::showFailure(const QString &message, bool resettable)
{
    // Never close the connection to make a reset possible: recording may be writing through it.
    const bool connected = m_closures.isStorageConnected && m_closures.isStorageConnected();
    setLifecycle(Lifecycle::unavailable(message, Recovery::idle, resettable && !connected));
}

// ---- Storage

QCoro::Task<bool> ClipboardStorageModel::openStorage(std::chrono::nanoseconds timeout, CancellationToken token,
                                                     std::function<void()> whenOpen)
{
    const QPointer<ClipboardModel> self(&m_model);
    SnippetLibrary *const library = &m_library;
    AppTelemetry &telemetry = m_telemetry;
    telemetry.record(TelemetryEvent::operation(Operation::storageOpen, Outcome::started));
    setLifecycle(Lifecycle::preparing());
    // What an earlier opening left behind is dropped before the first wait: the library's rows,
    // the subscription, the panel's job and the searches. The snippet search may not exist yet,
    // hence its test.
    library->reset();
    m_storageChanges.reset();
    m_coordinator.reset();
    m_historySearch->reset();
    if (m_snippetSearch)
        m_snippetSearch->reset();

    const std::shared_ptr<ClipboardHistory> history = m_history;
    bool cancelled = false;
    std::optional<Failure> failure;
    try {
        // With a zero timeout this stage is skipped and the prepareHistory closure alone comes
        // before the loads.
        if (timeout > std::chrono::nanoseconds::zero()) {
            // Another process may hold the store until the timeout: the pool of waits.
            QCoro::Task<> wait = waitForStore(history, &m_pools.waits, timeout, token);
            co_await wait;
            if (!self)
                co_return false;
        }
        QCoro::Task<> prepared = m_closures.prepareHistory(token);
        co_await prepared;
        if (!self)
            co_return false;
        // The closure may return normally although the token was cancelled meanwhile. Throwing
        // here sends that case down the same path as a cancelled wait, before a subscription is
        // taken.
        if (token.isCancelled())
            throw OperationCancelled();
        // Stays in the member until observeStorageChanges takes it; the cancelled and the failed
        // end below both empty it again.
        m_storageChanges = history->changes();
        // Every change from here on reaches the change loop, so what is saved while the lists load
        // shows too.
        if (whenOpen)
            whenOpen();
        QCoro::Task<QList<ClipboardListItem>> snippets = library->reload(token);
        co_await snippets;
        if (!self)
            co_return false;
        // One search after the other: the second is reloaded only when the first has its results,
        // and the lifecycle turns ready after both.
        for (ClipboardSearchModel *search : {m_historySearch, m_snippetSearch}) {
            if (!search)
                continue;
            search->reload(true);
            // Whether the results carry an error does not matter here: the list shows it.
            QCoro::Task<bool> results = search->waitForResults(token);
            co_await results;
            if (!self)
                co_return false;
        }
        if (token.isCancelled())
            throw OperationCancelled();
    } catch (const OperationCancelled &) {
        cancelled = true;
    } catch (const std::exception &error) {
        failure = failureOf(error);
    }
    if (!self)
        co_return false;
    // Cancellation is tested before the failure and wins over it: an error that arrives with a
    // cancelled token records no outcome and shows no unavailable screen, and the lifecycle is not
    // written again here.
    if (cancelled || token.isCancelled()) {
        m_storageChanges.reset();
        co_return false;
    }
    if (failure) {
        telemetry.record(TelemetryEvent::operation(Operation::storageOpen, Outcome::failed));
        m_storageChanges.reset();
        showFailure(failure->sentence, failure->resettable);
        co_return false;
    }
    telemetry.record(TelemetryEvent::operation(Operation::storageOpen, Outcome::succeeded));
    setLifecycle(Lifecycle::ready());
    co_return true;
}

// The flag is true when the snippet search is the one on show or the model is revealing. With the
// history on show and nothing being revealed it is false. followHistoryChange passes the same
// condition along with its rows.
void ClipboardStorageModel::reloadHistorySearch()
{
    const bool showsSnippets = m_snippetSearch && m_model.search() == m_snippetSearch;
    m_historySearch->reload(showsSnippets || m_model.isRevealing());
}

void ClipboardStorageModel::followHistoryChange(const ClipboardListChange &change)
{
    if (change.scope == ClipboardResourceScope::snippets)
        return;
    // A change without rows does not say what moved, so the whole history search is loaded again;
    // with rows only those are applied.
    if (!change.rows) {
        reloadHistorySearch();
        return;
    }
    const bool showsSnippets = m_snippetSearch && m_model.search() == m_snippetSearch;
    m_historySearch->applyHistoryRows(*change.rows, showsSnippets || m_model.isRevealing());
}

QCoro::Task<> ClipboardStorageModel::observeStorageChanges(CancellationToken token)
{
    const QPointer<ClipboardModel> self(&m_model);
    if (!m_storageChanges)
        co_return;
    // Moves the subscription out of the member, so this loop is its one owner here and a second
    // call without a new opening returns at once.
    const ClipboardChanges changes = *std::exchange(m_storageChanges, std::nullopt);
    // Every committed change comes with its rows, one signal each, in commit order; queued, so the
    // search follows on this thread after the store's operation ended.
    const QMetaObject::Connection following = QObject::connect(
        changes.updates.get(), &ClipboardRevisionStream::listChanged, &m_model,
        [this](const ClipboardListChange &change) { followHistoryChange(change); }, Qt::QueuedConnection);
    // The subscription lives until it ends or the loop is cancelled.
    while (true) {
        // The revision itself is not used, as the rows arrive through the connection above. The
        // wait only tells when the subscription has ended, which is an empty result, or when the
        // token was cancelled.
        const std::optional<ClipboardRevision> revision = co_await nextRevision(changes.updates, token);
        if (!self)
            co_return;
        if (!revision || token.isCancelled())
            break;
    }
    // Reached only while the model lives. When it is gone, Qt has already removed the connection,
    // because the model is its context object.
    QObject::disconnect(following);
    m_historySearch->cancelTasks();
    if (m_snippetSearch)
        m_snippetSearch->cancelTasks();
    m_coordinator.reset();
}

// Does nothing until the storage is ready. With an empty query only the snippet search is
// reloaded, if there is one; with a query the history search is reloaded as well.
void ClipboardStorageModel::refreshSearches()
{
    if (m_lifecycle.kind != Lifecycle::Kind::ready)
        return;
    m_model.setInfoPresented(false);
    // With a query the history's results hold the matching snippets.
    if (!m_historySearch->queryText().isEmpty())
        reloadHistorySearch();
    if (m_snippetSearch)
        m_snippetSearch->reload(true);
}

bool ClipboardStorageModel::isConfirmingReset() const
{
    return m_lifecycle.kind == Lifecycle::Kind::unavailable && m_lifecycle.recovery == Recovery::confirming;
}

// Moves only between idle and confirming. While a folder is being chosen or the reset runs,
// neither branch matches, so a late call cannot pull the recovery back to idle. The message is
// copied into the new value before setLifecycle overwrites what `now` refers to.
void ClipboardStorageModel::setResetConfirmation(bool confirming)
{
    const Lifecycle &now = m_lifecycle;
    if (now.kind != Lifecycle::Kind::unavailable || !now.canReset)
        return;
    if (confirming && now.recovery == Recovery::idle)
        setLifecycle(Lifecycle::unavailable(now.message, Recovery::confirming, true));
    else if (!confirming && now.recovery == Recovery::confirming)
        setLifecycle(Lifecycle::unavailable(now.message, Recovery::idle, true));
}

// Goes from idle or confirming through choosingDirectory to resetting and back to idle. The state
// leaves idle before the first wait, so a second call made while the folder is being chosen or the
// reset runs fails the test below and returns.
QCoro::Task<> ClipboardStorageModel::saveCopyAndReset(CancellationToken token)
{
    const QPointer<ClipboardModel> self(&m_model);
    {
        const Lifecycle &now = m_lifecycle;
        if (now.kind != Lifecycle::Kind::unavailable || !now.canReset ||
            (now.recovery != Recovery::idle && now.recovery != Recovery::confirming))
            co_return;
    }
    AppTelemetry &telemetry = m_telemetry;
    const QString message = m_lifecycle.message;
    setLifecycle(Lifecycle::unavailable(message, Recovery::choosingDirectory, true));
    QCoro::Task<std::optional<QUrl>> choose = m_chooseDirectory();
    const std::optional<QUrl> folder = co_await choose;
    if (!self)
        co_return;
    // No folder was chosen. The lifecycle may have changed while the chooser was open, so its
    // present message and canReset are kept, and a state other than unavailable is left alone.
    if (!folder) {
        if (m_lifecycle.kind == Lifecycle::Kind::unavailable)
            setLifecycle(Lifecycle::unavailable(m_lifecycle.message, Recovery::idle, m_lifecycle.canReset));
        co_return;
    }
    setLifecycle(Lifecycle::unavailable(message, Recovery::resetting, true));
    const QString path = folder->toLocalFile();
    // Remembers whether access was granted, since each way out from here must give it back exactly
    // when it was, including the one where the model is gone.
    const bool accessing = Bookmark::startAccessing(path);
    if (!token.isCancelled()) {
        telemetry.record(TelemetryEvent::operation(Operation::storageReset, Outcome::started));
        // A cancelled reset leaves both of these unset: no outcome is recorded, no failure is
        // shown, and the recovery just returns to idle at the end.
        std::optional<Failure> failure;
        bool succeeded = false;
        try {
            QCoro::Task<> reset = m_closures.resetHistory(*folder, token);
            co_await reset;
            succeeded = true;
        } catch (const OperationCancelled &) {
        } catch (const std::exception &error) {
            failure = failureOf(error);
        }
        // With the model gone only locals may be used: the access is given back through `path` and
        // nothing is reported.
        if (!self) {
            if (accessing)
                Bookmark::stopAccessing(path);
            co_return;
        }
        if (succeeded) {
            telemetry.record(TelemetryEvent::operation(Operation::storageReset, Outcome::succeeded));
            // Only starts a new opening; the recovery returns to idle below until it begins.
            m_model.retryStorage();
        } else if (failure) {
            telemetry.record(TelemetryEvent::operation(Operation::storageReset, Outcome::failed));
            showFailure(failure->sentence, failure->resettable);
        }
    }
    if (accessing)
        Bookmark::stopAccessing(path);
    // Also runs after a cancelled or failed reset. It reads canReset again instead of assuming
    // true, so when showFailure has just withdrawn the offer because the store is connected, it
    // stays withdrawn.
    if (self && m_lifecycle.kind == Lifecycle::Kind::unavailable)
        setLifecycle(Lifecycle::unavailable(m_lifecycle.message, Recovery::idle, m_lifecycle.canReset));
}

// ---- Results

QCoro::Task<> ClipboardStorageModel::reloadSnippetLibrary(CancellationToken token)
{
    // Errors end here: a failure is logged and a cancellation passes silently, so the caller
    // cannot tell either from a finished reload.
    try {
        // The library publishes its rows itself.
        QCoro::Task<QList<ClipboardListItem>> reload = m_library.reload(token);
        co_await reload;
    } catch (const OperationCancelled &) {
    } catch (const std::exception &error) {
        const QString description = errorDescription(error);
        log(LogLevel::error, [&description] { return QStringLiteral("Could not load snippet count: ") + description; });
    }
}

// Creates the snippet search on first use and hands out the same one afterwards. Until then the
// pointer is null, which is why the other methods test it.
ClipboardSearchModel *ClipboardStorageModel::makeSnippetSearch()
{
    if (m_snippetSearch)
        return m_snippetSearch;
    adoptSnippetSearch(newSnippetSearch());
    return m_snippetSearch;
}

void ClipboardStorageModel::adoptSnippetSearch(ClipboardSearchModel *search)
{
    m_snippetSearch = search;
    Q_EMIT m_model.snippetSearchChanged();
}

// Either way the search becomes a child of the model and is deleted with it: one from the factory
// is given that parent here, the default one gets it in its constructor.
ClipboardSearchModel *ClipboardStorageModel::newSnippetSearch()
{
    if (m_snippetSearchFactory) {
        ClipboardSearchModel *search = m_snippetSearchFactory();
        search->setParent(&m_model);
        return search;
    }
    const std::shared_ptr<ClipboardHistory> &history = m_history;
    WorkerPools &pools = m_pools;
    return new ClipboardSearchModel(
        ClipboardDataSource::snippets,
        loadResultsAfterLibraryClosure(&m_library,
                                       loadResultsClosure(ClipboardDataSource::snippets, history, &pools.data)),
        loadDetailsClosure(history, &pools.data), m_telemetry, m_lifetime, &m_model);
}

} // namespace lumetra
