#pragma once
// The clipboard model's storage and results: the state of the encrypted storage behind the panel
// (opening it, following its change tokens, recovering from unreadable storage by saving a copy and
// resetting) and the two searches whose results the panel lists (the history search, and the
// snippet search made the first time it is asked for).
//
// Threading: GUI thread only; a part of ClipboardModel, which owns it and which it notifies.
#include "app/clipboard/ClipboardStorageLifecycle.h"
#include "app/tasks/Cancellation.h"
#include "core/store/ClipboardChanges.h"

#include <QCoro/QCoroTask>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lumetra {

class AppTelemetry;
class ClipboardHistory;
class ClipboardModel;
class ClipboardSearchModel;
class ClipboardStateCoordinator;
class SnippetLibrary;
struct WorkerPools;

class ClipboardStorageModel {
public:
    // Opens the store without waiting and seeds a new one with the welcome content; throws the
    // failure. Runs on the caller's thread (it leaves it through the pools).
    using PrepareHistory = std::function<QCoro::Task<>(CancellationToken)>;
    // Saves a copy of the storage into the folder and resets the storage; throws the failure.
    using ResetHistory = std::function<QCoro::Task<>(QUrl copyFolder, CancellationToken)>;
    // Whether the history's store has an open connection now. Does not block.
    using IsStorageConnected = std::function<bool()>;
    // Asks the person for the folder that receives the storage copy; nothing when dismissed.
    using ChooseDirectory = std::function<QCoro::Task<std::optional<QUrl>>()>;
    // Makes a snippet search with the loaders of the history search over the snippets.
    using SnippetSearchFactory = std::function<ClipboardSearchModel *()>;

    // The closures the application model gives at creation; they never change.
    struct Closures {
        PrepareHistory prepareHistory;
        ResetHistory resetHistory;
        IsStorageConnected isStorageConnected;
    };

    // Preparing; the folder chooser is the system's. Opens `history` and loads `library`; resets
    // `coordinator`; reads on `pools`, records in `telemetry`; the snippet search it makes ends with
    // `lifetime`.
    ClipboardStorageModel(ClipboardModel &model, Closures closures, ClipboardSearchModel *historySearch,
                          std::shared_ptr<ClipboardHistory> history, SnippetLibrary &library,
                          ClipboardStateCoordinator &coordinator, WorkerPools &pools, AppTelemetry &telemetry,
                          CancellationToken lifetime);

    const ClipboardStorageLifecycle &lifecycle() const { return m_lifecycle; }
    bool hasStorageChanges() const { return m_storageChanges.has_value(); }
    ClipboardSearchModel *historySearch() const { return m_historySearch; }
    ClipboardSearchModel *snippetSearch() const { return m_snippetSearch; }
    void setChooseDirectory(ChooseDirectory choose) { m_chooseDirectory = std::move(choose); }
    void setSnippetSearchFactory(SnippetSearchFactory factory) { m_snippetSearchFactory = std::move(factory); }

    // See ClipboardModel.
    QCoro::Task<bool> openStorage(std::chrono::nanoseconds timeout, CancellationToken token,
                                  std::function<void()> whenOpen = {});
    QCoro::Task<> observeStorageChanges(CancellationToken token);
    void refreshSearches();
    bool isConfirmingReset() const;
    void setResetConfirmation(bool confirming);
    QCoro::Task<> saveCopyAndReset(CancellationToken token);
    QCoro::Task<> reloadSnippetLibrary(CancellationToken token);
    ClipboardSearchModel *makeSnippetSearch();

    // A snippet search not stored yet: from the factory, or with the history's loaders.
    ClipboardSearchModel *newSnippetSearch();
    // Keeps `search`, the first snippet search that loaded.
    void adoptSnippetSearch(ClipboardSearchModel *search);
    // Reloads the history search with no preferred row, keeping its selection while the snippet
    // list is shown or a Reveal runs.
    void reloadHistorySearch();
    // Brings the history search up to date after a committed change: its published rows in place
    // (ClipboardSearchModel::applyHistoryRows), a change whose rows are unknown by a reload, a
    // change of the snippets alone not at all.
    void followHistoryChange(const ClipboardListChange &change);

private:
    void setLifecycle(ClipboardStorageLifecycle lifecycle);
    // Unavailable with the failure's sentence and recovery idle; the reset is offered for a failure
    // it could mend (`resettable`: not a locked or unreachable keyring, not a full disk) when the
    // store holds no connection now.
    void showFailure(const QString &message, bool resettable);

    ClipboardModel &m_model;
    const std::shared_ptr<ClipboardHistory> m_history;
    SnippetLibrary &m_library;
    ClipboardStateCoordinator &m_coordinator;
    WorkerPools &m_pools;
    AppTelemetry &m_telemetry;
    const CancellationToken m_lifetime;
    const Closures m_closures;
    ClipboardStorageLifecycle m_lifecycle;
    // The subscription of the last opening, until the change loop takes it.
    std::optional<ClipboardChanges> m_storageChanges;
    ChooseDirectory m_chooseDirectory;
    ClipboardSearchModel *const m_historySearch;
    ClipboardSearchModel *m_snippetSearch = nullptr;
    SnippetSearchFactory m_snippetSearchFactory;
};

} // namespace lumetra
