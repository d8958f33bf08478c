#include "app/clipboard/ClipboardModel.h"

#include "app/access/ItemActionHandler.h"
#include "app/access/SnippetLibrary.h"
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
#include "platform/desktop/DesktopHandoff.h"
#include "platform/files/Bookmark.h"
#include "platform/support/Errors.h"

#include <QPointer>

namespace lumetra {

namespace {

using Operation = TelemetryEvent::Operation;
using Outcome = TelemetryEvent::Outcome;
using Lifecycle = ClipboardModel::StorageLifecycle;

// Opens through the desktop's opener, which refuses programs and launchers first.
QCoro::Task<> openThroughDesktop(WorkerPool *pool, QUrl url, CancellationToken token)
{
    const auto open = [url](std::stop_token stop) { XdgDesktopHandoff().open(url, stop); };
    co_await runBlocking(*pool, token, open);
}

QCoro::Task<> waitForStore(std::shared_ptr<ClipboardHistory> history, WorkerPool *pool,
                           std::chrono::nanoseconds timeout, CancellationToken token)
{
    const auto prepare = [history, timeout](std::stop_token stop) { history->prepare(timeout, stop); };
    co_await runBlocking(*pool, token, prepare);
}

// The sentence shown for a failure: a storage failure carries its own.
QString failureSentence(const std::exception &error)
{
    if (const auto *storage = dynamic_cast<const ClipboardStorageError *>(&error))
        return storage->description();
    return errorDescription(error);
}

} // namespace

ClipboardModel::ClipboardModel(Storage storage, ItemActionHandler *itemActions, ClipboardStateCoordinator *coordinator,
                               ClipboardSearchModel *historySearch, WorkerPools &pools, AppTelemetry &telemetry,
                               const CancellationToken &lifetime, QObject *parent)
    : QObject(parent), m_storage(std::move(storage)),
      m_chooseStorageCopyDirectory(&lumetra::chooseStorageCopyDirectory), m_historySearch(historySearch),
      m_search(historySearch), m_itemActions(itemActions), m_coordinator(coordinator),
      m_openURLHandler(std::bind_front(&openThroughDesktop, &pools.waits)), m_pools(pools), m_telemetry(telemetry),
      m_lifetime(lifetime)
{
    m_coordinator->setParent(this);
    m_historySearch->setParent(this);
    connectSecurePreview();
}

ClipboardModel::~ClipboardModel()
{
    stopPreviewAccess();
}

// ---- Fields

void ClipboardModel::setUnlockError(const std::optional<QString> &error)
{
    if (error == m_unlockError)
        return;
    m_unlockError = error;
    Q_EMIT unlockErrorChanged();
}

void ClipboardModel::setPreviewsActive(bool active)
{
    if (active == m_arePreviewsActive)
        return;
    m_arePreviewsActive = active;
    Q_EMIT arePreviewsActiveChanged();
}

void ClipboardModel::setCommandOnlyPressed(bool pressed)
{
    if (pressed == m_isCommandOnlyPressed)
        return;
    m_isCommandOnlyPressed = pressed;
    Q_EMIT isCommandOnlyPressedChanged();
}

void ClipboardModel::setVisibleItemIDs(const QSet<QUuid> &ids)
{
    if (ids == m_visibleItemIDs)
        return;
    m_visibleItemIDs = ids;
    Q_EMIT visibleItemIDsChanged();
}

void ClipboardModel::setStorageLifecycle(StorageLifecycle lifecycle)
{
    m_storageLifecycle = std::move(lifecycle);
    Q_EMIT storageLifecycleChanged();
}

void ClipboardModel::showFailure(const QString &message)
{
    // Never close the connection to make a reset possible: recording may be writing through it.
    const bool connected = m_storage.isStorageConnected && m_storage.isStorageConnected();
    setStorageLifecycle(Lifecycle::unavailable(message, Recovery::idle, !connected));
}

// ---- Storage

QCoro::Task<bool> ClipboardModel::openStorage(std::chrono::nanoseconds timeout, CancellationToken token)
{
    const QPointer<ClipboardModel> self(this);
    m_telemetry.record(TelemetryEvent::operation(Operation::storageOpen, Outcome::started));
    setStorageLifecycle(Lifecycle::preparing());
    m_itemActions->library()->reset();
    m_storageChanges.reset();
    m_coordinator->reset();
    m_historySearch->reset();
    if (m_snippetSearch)
        m_snippetSearch->reset();

    const std::shared_ptr<ClipboardHistory> history = m_itemActions->history();
    bool cancelled = false;
    std::optional<QString> failure;
    try {
        if (timeout > std::chrono::nanoseconds::zero()) {
            // Another process may hold the store until the timeout: the pool of waits.
            QCoro::Task<> wait = waitForStore(history, &m_pools.waits, timeout, token);
            co_await wait;
            if (!self)
                co_return false;
        }
        QCoro::Task<> prepared = m_storage.prepareHistory(token);
        co_await prepared;
        if (!self)
            co_return false;
        if (token.isCancelled())
            throw OperationCancelled();
        m_storageChanges = history->changes();
        QCoro::Task<QList<ClipboardListItem>> snippets = m_itemActions->library()->reload(token);
        co_await snippets;
        if (!self)
            co_return false;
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
        failure = failureSentence(error);
    }
    if (!self)
        co_return false;
    if (cancelled || token.isCancelled()) {
        m_storageChanges.reset();
        co_return false;
    }
    if (failure) {
        m_telemetry.record(TelemetryEvent::operation(Operation::storageOpen, Outcome::failed));
        m_storageChanges.reset();
        showFailure(*failure);
        co_return false;
    }
    m_telemetry.record(TelemetryEvent::operation(Operation::storageOpen, Outcome::succeeded));
    setStorageLifecycle(Lifecycle::ready());
    co_return true;
}

void ClipboardModel::reloadHistorySearch()
{
    const bool showsSnippets = m_snippetSearch && m_search == m_snippetSearch;
    m_historySearch->reload(showsSnippets || isRevealing());
}

QCoro::Task<> ClipboardModel::observeStorageChanges(CancellationToken token)
{
    const QPointer<ClipboardModel> self(this);
    if (!m_storageChanges)
        co_return;
    const ClipboardChanges changes = *std::exchange(m_storageChanges, std::nullopt);
    qint64 last = changes.revision.history;
    while (true) {
        const std::optional<ClipboardRevision> revision = co_await nextRevision(changes.updates, token);
        if (!self)
            co_return;
        if (!revision || token.isCancelled())
            break;
        // A change of the snippets alone reloads nothing here.
        if (revision->history != last)
            reloadHistorySearch();
        last = revision->history;
    }
    m_historySearch->cancelTasks();
    if (m_snippetSearch)
        m_snippetSearch->cancelTasks();
    m_coordinator->reset();
}

void ClipboardModel::refreshSearches()
{
    if (m_storageLifecycle.kind != Lifecycle::Kind::ready)
        return;
    setInfoPresented(false);
    // With a query the history's results hold the matching snippets.
    if (!m_historySearch->queryText().isEmpty())
        reloadHistorySearch();
    if (m_snippetSearch)
        m_snippetSearch->reload(true);
}

bool ClipboardModel::isConfirmingReset() const
{
    return m_storageLifecycle.kind == Lifecycle::Kind::unavailable &&
           m_storageLifecycle.recovery == Recovery::confirming;
}

void ClipboardModel::setResetConfirmation(bool confirming)
{
    const Lifecycle &now = m_storageLifecycle;
    if (now.kind != Lifecycle::Kind::unavailable || !now.canReset)
        return;
    if (confirming && now.recovery == Recovery::idle)
        setStorageLifecycle(Lifecycle::unavailable(now.message, Recovery::confirming, true));
    else if (!confirming && now.recovery == Recovery::confirming)
        setStorageLifecycle(Lifecycle::unavailable(now.message, Recovery::idle, true));
}

QCoro::Task<> ClipboardModel::saveCopyAndReset(CancellationToken token)
{
    const QPointer<ClipboardModel> self(this);
    {
        const Lifecycle &now = m_storageLifecycle;
        if (now.kind != Lifecycle::Kind::unavailable || !now.canReset ||
            (now.recovery != Recovery::idle && now.recovery != Recovery::confirming))
            co_return;
    }
    const QString message = m_storageLifecycle.message;
    setStorageLifecycle(Lifecycle::unavailable(message, Recovery::choosingDirectory, true));
    QCoro::Task<std::optional<QUrl>> choose = m_chooseStorageCopyDirectory();
    const std::optional<QUrl> folder = co_await choose;
    if (!self)
        co_return;
    if (!folder) {
        if (m_storageLifecycle.kind == Lifecycle::Kind::unavailable)
            setStorageLifecycle(
                Lifecycle::unavailable(m_storageLifecycle.message, Recovery::idle, m_storageLifecycle.canReset));
        co_return;
    }
    setStorageLifecycle(Lifecycle::unavailable(message, Recovery::resetting, true));
    const QString path = folder->toLocalFile();
    const bool accessing = Bookmark::startAccessing(path);
    if (!token.isCancelled()) {
        m_telemetry.record(TelemetryEvent::operation(Operation::storageReset, Outcome::started));
        std::optional<QString> failure;
        bool succeeded = false;
        try {
            QCoro::Task<> reset = m_storage.resetHistory(*folder, token);
            co_await reset;
            succeeded = true;
        } catch (const OperationCancelled &) {
        } catch (const std::exception &error) {
            failure = failureSentence(error);
        }
        if (!self) {
            if (accessing)
                Bookmark::stopAccessing(path);
            co_return;
        }
        if (succeeded) {
            m_telemetry.record(TelemetryEvent::operation(Operation::storageReset, Outcome::succeeded));
            // Only starts a new opening; the recovery returns to idle below until it begins.
            if (m_onRetryStorage)
                m_onRetryStorage();
        } else if (failure) {
            m_telemetry.record(TelemetryEvent::operation(Operation::storageReset, Outcome::failed));
            showFailure(*failure);
        }
    }
    if (accessing)
        Bookmark::stopAccessing(path);
    if (self && m_storageLifecycle.kind == Lifecycle::Kind::unavailable)
        setStorageLifecycle(
            Lifecycle::unavailable(m_storageLifecycle.message, Recovery::idle, m_storageLifecycle.canReset));
}

// ---- Results

QCoro::Task<> ClipboardModel::reloadSnippetLibrary(CancellationToken token)
{
    try {
        // The library publishes its rows itself.
        QCoro::Task<QList<ClipboardListItem>> reload = m_itemActions->library()->reload(token);
        co_await reload;
    } catch (const OperationCancelled &) {
    } catch (const std::exception &error) {
        const QString description = errorDescription(error);
        log(LogLevel::error, [&description] { return QStringLiteral("Could not load snippet count: ") + description; });
    }
}

ClipboardSearchModel *ClipboardModel::makeSnippetSearch()
{
    if (m_snippetSearch)
        return m_snippetSearch;
    m_snippetSearch = newSnippetSearch();
    Q_EMIT snippetSearchChanged();
    return m_snippetSearch;
}

ClipboardSearchModel *ClipboardModel::newSnippetSearch()
{
    if (m_snippetSearchFactory) {
        ClipboardSearchModel *search = m_snippetSearchFactory();
        search->setParent(this);
        return search;
    }
    const std::shared_ptr<ClipboardHistory> &history = m_itemActions->history();
    return new ClipboardSearchModel(
        ClipboardDataSource::snippets,
        loadResultsAfterLibraryClosure(m_itemActions,
                                       loadResultsClosure(ClipboardDataSource::snippets, history, &m_pools.data)),
        loadDetailsClosure(history, &m_pools.data), m_telemetry, m_lifetime.token(), this);
}

// ---- Presentations

bool ClipboardModel::isRevealing() const
{
    using Phase = ClipboardStateCoordinator::Phase;
    using Presentation = ClipboardStateCoordinator::Presentation;
    if (m_coordinator->phase() == Phase::performing(ClipboardItemAction::reveal))
        return true;
    const Presentation::Kind kind = m_coordinator->presentation().kind;
    return kind == Presentation::Kind::reveal || kind == Presentation::Kind::quickLook;
}

bool ClipboardModel::isInfoPresented() const
{
    return m_coordinator->presentation().kind == ClipboardStateCoordinator::Presentation::Kind::info;
}

void ClipboardModel::setInfoPresented(bool presented)
{
    // Opening is the action pipeline's; closing never ends another presentation that replaced it.
    if (!presented && isInfoPresented())
        m_coordinator->setPresentation(ClipboardStateCoordinator::Presentation());
}

} // namespace lumetra
