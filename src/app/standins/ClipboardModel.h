#pragma once
// Stand-in for the clipboard panel's view model, until the clipboard model brings the real one: the
// state of the storage behind the panel (preparing, ready, or unavailable with the failure's
// sentence), opening the storage with its telemetry, the loop over the store's change tokens, the
// refresh of the searches, whether a Reveal is up, the hooks of the panel, and the callbacks through
// which it asks the application model for something.
//
// Threading: GUI thread only; the history's blocking calls run on the worker pools.
#include "app/standins/ClipboardEditorModel.h"
#include "app/tasks/Cancellation.h"
#include "core/store/ClipboardChanges.h"
#include "platform/x11/RunningApp.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

namespace lumetra {

class AppTelemetry;
class ClipboardSearchModel;
class ClipboardStateCoordinator;
class ItemActionHandler;
struct WorkerPools;

class ClipboardModel : public QObject {
    Q_OBJECT

public:
    // What the panel shows of the storage.
    struct StorageState {
        enum class Kind { preparing, ready, unavailable };
        Kind kind = Kind::preparing;
        // The failure's sentence while unavailable.
        QString message;

        bool operator==(const StorageState &) const = default;
    };

    // Opens the store and does what a newly opened store needs; throws the failure.
    using PrepareHistory = std::function<QCoro::Task<>(CancellationToken)>;
    // Recreates the store, copying it into the folder the user chose first (when one was chosen).
    using ResetHistory = std::function<QCoro::Task<>(std::optional<QUrl> copyFolder, CancellationToken)>;
    using TypeText = std::function<void(const QString &text, const std::optional<RunningApp> &target)>;
    using RequestEditor = std::function<void(const ClipboardEditorDestination &destination)>;

    // Preparing. Takes over `coordinator` and `search` (the history search, also the active one).
    // `itemActions`, `pools` and `telemetry` must outlive the model; work is cancelled with
    // `lifetime` and when the model goes. Every callback does nothing until set.
    ClipboardModel(PrepareHistory prepareHistory, ResetHistory resetHistory, ItemActionHandler *itemActions,
                   ClipboardStateCoordinator *coordinator, ClipboardSearchModel *search, WorkerPools &pools,
                   AppTelemetry &telemetry, const CancellationToken &lifetime, QObject *parent = nullptr);

    const StorageState &storageState() const { return m_storageState; }
    ItemActionHandler *itemActions() const { return m_itemActions; }
    ClipboardStateCoordinator *coordinator() const { return m_coordinator; }
    ClipboardSearchModel *historySearch() const { return m_historySearch; }
    // The search the panel shows: the history search (there is no snippet list yet).
    ClipboardSearchModel *search() const { return m_historySearch; }
    const PrepareHistory &prepareHistory() const { return m_prepareHistory; }
    const ResetHistory &resetHistory() const { return m_resetHistory; }

    // Callbacks set by the application model.
    void setOnRetryStorage(std::function<void()> action) { m_onRetryStorage = std::move(action); }
    void setOnRequestEditor(RequestEditor action) { m_onRequestEditor = std::move(action); }
    void setOnDismiss(std::function<void()> action) { m_onDismiss = std::move(action); }
    void setOnTypeText(TypeText action) { m_onTypeText = std::move(action); }
    const std::function<void()> &onRetryStorage() const { return m_onRetryStorage; }
    const RequestEditor &onRequestEditor() const { return m_onRequestEditor; }
    const std::function<void()> &onDismiss() const { return m_onDismiss; }
    const TypeText &onTypeText() const { return m_onTypeText; }

    // Shows preparing, records the opening's start, empties the snippet library, resets the
    // coordinator and the search; waits up to `timeout` for a store another process holds (none
    // for zero), runs prepareHistory, subscribes to the store's changes, loads the snippets and the
    // search, records success and shows ready: true. A failure shows unavailable with its sentence
    // (recorded as failed): false. A cancellation answers false and leaves the state as it is.
    QCoro::Task<bool> openStorage(std::chrono::nanoseconds timeout, CancellationToken token);
    // Reloads the history search at every change of the history in the store (a change of the
    // snippets alone reloads nothing), using the subscription openStorage made; returns at once
    // without one. Ends when the store's changes end or the token is cancelled, then cancels the
    // search's fetch and resets the coordinator.
    QCoro::Task<> observeStorageChanges(CancellationToken token);
    // While ready: reloads the history search when it has a query (its results hold snippets then).
    void refreshSearches();
    // Whether a Reveal or a Quick Look is up.
    bool isRevealing() const;

    // The panel's hooks: shown (the search is loaded afresh) and hidden (the clipboard no longer
    // keeps items unlocked; the query is cleared when asked).
    void activateSearch();
    void panelDidHide(bool clearQuery);

Q_SIGNALS:
    void storageStateChanged();

private:
    void setStorageState(StorageState state);

    const PrepareHistory m_prepareHistory;
    const ResetHistory m_resetHistory;
    ItemActionHandler *const m_itemActions;
    ClipboardStateCoordinator *const m_coordinator;
    ClipboardSearchModel *const m_historySearch;
    WorkerPools &m_pools;
    AppTelemetry &m_telemetry;
    CancellationSource m_lifetime;
    StorageState m_storageState;
    // The subscription made by the last successful opening, until the change loop takes it.
    std::optional<ClipboardChanges> m_storageChanges;
    std::function<void()> m_onRetryStorage;
    RequestEditor m_onRequestEditor;
    std::function<void()> m_onDismiss;
    TypeText m_onTypeText;
};

} // namespace lumetra
