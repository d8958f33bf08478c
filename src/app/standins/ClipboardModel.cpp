/*
 * Opens the clipboard store for the panel and keeps the panel's search in step with it.
 * openStorage takes the state from preparing to ready or unavailable and, on success, leaves a
 * change subscription in m_storageChanges. observeStorageChanges takes that subscription over, so
 * it has to be started after a successful opening. Both coroutines hold a QPointer to the model
 * and test it after a wait, because the model can be destroyed while they are suspended.
 */
#include "app/standins/ClipboardModel.h"

#include "app/clipboard/ClipboardStateCoordinator.h"
#include "app/shell/AppTelemetry.h"
#include "app/clipboard/ClipboardSearchModel.h"
#include "app/access/ItemActionHandler.h"
#include "app/tasks/RevisionWait.h"
#include "app/tasks/RunBlocking.h"
#include "core/history/ClipboardHistory.h"
#include "core/store/ClipboardStorageError.h"
#include "platform/support/Errors.h"

#include <QPointer>

namespace lumetra {

namespace {

void recordStorageOpen(AppTelemetry &telemetry, TelemetryEvent::Outcome outcome)
{
    telemetry.record(TelemetryEvent::operation(TelemetryEvent::Operation::storageOpen, outcome));
}

} // namespace

ClipboardModel::ClipboardModel(PrepareHistory prepareHistory, ResetHistory resetHistory, ItemActionHandler *itemActions,
                               ClipboardStateCoordinator *coordinator, ClipboardSearchModel *search, WorkerPools &pools,
                               AppTelemetry &telemetry, const CancellationToken &lifetime, QObject *parent)
    : QObject(parent), m_prepareHistory(std::move(prepareHistory)), m_resetHistory(std::move(resetHistory)),
      m_itemActions(itemActions), m_coordinator(coordinator), m_historySearch(search), m_pools(pools),
      m_telemetry(telemetry), m_lifetime(lifetime)
{
    // As Qt children, both are deleted by the QObject destructor, after this class's own members
    // are gone.
    m_coordinator->setParent(this);
    m_historySearch->setParent(this);
}

QCoro::Task<bool> ClipboardModel::openStorage(std::chrono::nanoseconds timeout, CancellationToken token)
{
    const QPointer<ClipboardModel> self(this);
    recordStorageOpen(m_telemetry, TelemetryEvent::Outcome::started);
    setStorageState({StorageState::Kind::preparing, QString()});
    // What an earlier opening left is dropped before the first wait. With m_storageChanges empty,
    // a change loop started during the opening returns at once.
    m_itemActions->library()->reset();
    m_storageChanges.reset();
    m_coordinator->reset();
    m_historySearch->reset();

    const std::shared_ptr<ClipboardHistory> history = m_itemActions->history();
    bool cancelled = false;
    std::optional<QString> failure;
    try {
        if (timeout > std::chrono::nanoseconds::zero()) {
            // Waits for another process to let the store go: the pool of waits.
            const auto prepare = [history, timeout](std::stop_token stop) { history->prepare(timeout, stop); };
            // The lambda captures the shared history and the timeout but not the model, so the
            // blocking call does not depend on the model staying alive.
            co_await runBlocking(m_pools.waits, token, prepare);
            if (!self)
                co_return false;
        }
        QCoro::Task<> prepared = m_prepareHistory(token);
        co_await prepared;
        if (!self)
            co_return false;
        // The preparation may return normally although the token was cancelled meanwhile; throwing
        // sends that case down the same path as a cancelled wait.
        if (token.isCancelled())
            throw OperationCancelled();
        // Subscribed before the lists load: the revision taken here is the change loop's starting
        // point, so a change made during loading still differs from it.
        m_storageChanges = history->changes();
        QCoro::Task<QList<ClipboardListItem>> snippets = m_itemActions->library()->reload(token);
        co_await snippets;
        if (!self)
            co_return false;
        m_historySearch->reload(true);
        // Holds back ready until the search's wait is over. The answer is not used; an exception
        // or a cancelled token is what stops the opening here.
        QCoro::Task<bool> results = m_historySearch->waitForResults(token);
        co_await results;
        if (!self)
            co_return false;
        if (token.isCancelled())
            throw OperationCancelled();
    } catch (const OperationCancelled &) {
        cancelled = true;
    } catch (const ClipboardStorageError &error) {
        failure = error.description();
    } catch (const std::exception &error) {
        failure = errorDescription(error);
    }
    // An exception skips the tests inside the try block, so the model is tested once more before
    // its members are touched.
    if (!self)
        co_return false;
    // Cancellation wins over a failure: if both happened, nothing is recorded as failed and the
    // state stays at preparing.
    if (cancelled || token.isCancelled()) {
        m_storageChanges.reset();
        co_return false;
    }
    if (failure) {
        recordStorageOpen(m_telemetry, TelemetryEvent::Outcome::failed);
        m_storageChanges.reset();
        setStorageState({StorageState::Kind::unavailable, *failure});
        co_return false;
    }
    recordStorageOpen(m_telemetry, TelemetryEvent::Outcome::succeeded);
    setStorageState({StorageState::Kind::ready, QString()});
    co_return true;
}

QCoro::Task<> ClipboardModel::observeStorageChanges(CancellationToken token)
{
    const QPointer<ClipboardModel> self(this);
    if (!m_storageChanges)
        co_return;
    // Moves the subscription out of the member, so a second call finds none and one opening feeds
    // one loop.
    const ClipboardChanges changes = *std::exchange(m_storageChanges, std::nullopt);
    qint64 last = changes.revision.history;
    while (true) {
        const std::optional<ClipboardRevision> revision = co_await nextRevision(changes.updates, token);
        if (!self)
            co_return;
        if (!revision || token.isCancelled())
            break;
        // A change of the snippets alone reloads nothing.
        if (revision->history != last)
            m_historySearch->reload(isRevealing());
        // With last at 7, a revision whose history is still 7 is skipped; one with 8 reloads the
        // search and becomes the new last.
        last = revision->history;
    }
    m_historySearch->cancelTasks();
    m_coordinator->reset();
}

void ClipboardModel::refreshSearches()
{
    if (m_storageState.kind != StorageState::Kind::ready)
        return;
    if (!m_historySearch->queryText().isEmpty())
        m_historySearch->reload(isRevealing());
}

bool ClipboardModel::isRevealing() const
{
    const auto kind = m_coordinator->presentation().kind;
    return kind == ClipboardStateCoordinator::Presentation::Kind::reveal ||
           kind == ClipboardStateCoordinator::Presentation::Kind::quickLook;
}

void ClipboardModel::activateSearch()
{
    if (m_storageState.kind == StorageState::Kind::ready)
        m_historySearch->reload(false);
}

void ClipboardModel::panelDidHide(bool clearQuery)
{
    // Closes what ClipboardPanelController::show began with beginPresentation.
    m_coordinator->reset();
    m_itemActions->unlockSession()->endPresentation(ItemUnlockSession::Presentation::clipboard);
    if (clearQuery)
        m_historySearch->setQueryText(QString());
}

void ClipboardModel::setStorageState(StorageState state)
{
    // The message is compared too, so two failures with different sentences both notify. The first
    // opening of a new model emits nothing for preparing, which is already the initial state.
    if (state == m_storageState)
        return;
    m_storageState = std::move(state);
    Q_EMIT storageStateChanged();
}

} // namespace lumetra
