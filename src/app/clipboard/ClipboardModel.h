#pragma once
// The clipboard panel's view model: the state of the encrypted storage behind the panel (opening it,
// following its change tokens, recovering from unreadable storage by saving a copy and resetting),
// the panel's two searches and which one is active, its state coordinator with the one job and the
// one modal presentation, and the callbacks through which it asks the application model and the
// panel controller for something.
//
// Threading: GUI thread only. The waits (store opening, change tokens, library and search loads,
// the folder chooser, the reset) suspend without blocking it; blocking calls run on the pools.
#include "app/access/ItemActionHandler.h"
#include "app/clipboard/ClipboardDataSource.h"
#include "app/clipboard/ClipboardShareItem.h"
#include "app/clipboard/SecurePreviewRequest.h"
#include "app/items/ClipboardActionTarget.h"
#include "app/items/ClipboardEditorDestination.h"
#include "app/items/ClipboardItemAction.h"
#include "app/tasks/Cancellation.h"
#include "core/model/ClipboardEntry.h"
#include "core/model/SnippetRecord.h"
#include "core/store/ClipboardChanges.h"
#include "platform/x11/RunningApp.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace lumetra {

class AppTelemetry;
class ClipboardSearchModel;
class ItemAuthenticationRequest;
class ClipboardStateCoordinator;
class ItemActionHandler;
struct WorkerPools;

class ClipboardModel : public QObject {
    Q_OBJECT

public:
    // Where the save-copy-and-reset recovery stands.
    enum class Recovery { idle, confirming, choosingDirectory, resetting };

    // The state of the storage behind the panel. Every write notifies, equal or not.
    struct StorageLifecycle {
        enum class Kind { unavailable, preparing, ready };
        Kind kind = Kind::preparing;
        // While unavailable: the sentence the panel shows.
        QString message;
        // While unavailable: the recovery's state.
        Recovery recovery = Recovery::idle;
        // While unavailable: whether "Save Copy & Reset" may be offered. The store refuses a reset
        // while it holds an open connection, so only a failure that came while the store had none
        // offers it; otherwise the panel offers Retry alone.
        bool canReset = false;

        static StorageLifecycle preparing() { return {}; }
        static StorageLifecycle ready() { return {Kind::ready, {}, Recovery::idle, false}; }
        static StorageLifecycle unavailable(QString message, Recovery recovery, bool canReset)
        {
            return {Kind::unavailable, std::move(message), recovery, canReset};
        }
    };

    // Opens the store without waiting and seeds a new one with the welcome content; throws the
    // failure. Runs on the caller's thread (it leaves it through the pools).
    using PrepareHistory = std::function<QCoro::Task<>(CancellationToken)>;
    // Saves a copy of the storage into the folder and resets the storage; throws the failure.
    using ResetHistory = std::function<QCoro::Task<>(QUrl copyFolder, CancellationToken)>;
    // Whether the history's store has an open connection now. Does not block.
    using IsStorageConnected = std::function<bool()>;
    // Asks the person for the folder that receives the storage copy; nothing when dismissed.
    using ChooseDirectory = std::function<QCoro::Task<std::optional<QUrl>>()>;
    // Opens a link or a file; throws the failure.
    using OpenURL = std::function<QCoro::Task<>(QUrl url, CancellationToken)>;
    using TypeText = std::function<void(const QString &text, const std::optional<RunningApp> &target)>;
    using RequestEditor = std::function<void(const ClipboardEditorDestination &destination)>;

    // The closures the application model gives at creation; they never change.
    struct Storage {
        PrepareHistory prepareHistory;
        ResetHistory resetHistory;
        IsStorageConnected isStorageConnected;
    };

    // Preparing. Takes over `coordinator` and `historySearch` (the history search, also the active
    // one). `itemActions`, `pools` and `telemetry` must outlive the model; work is cancelled with
    // `lifetime` and when the model goes. The folder chooser is the system's, links open through
    // the desktop, every other callback does nothing until set.
    ClipboardModel(Storage storage, ItemActionHandler *itemActions, ClipboardStateCoordinator *coordinator,
                   ClipboardSearchModel *historySearch, WorkerPools &pools, AppTelemetry &telemetry,
                   const CancellationToken &lifetime, QObject *parent = nullptr);
    ~ClipboardModel() override;

    // ---- Fields

    const StorageLifecycle &storageLifecycle() const { return m_storageLifecycle; }
    const PrepareHistory &prepareHistory() const { return m_storage.prepareHistory; }
    const ResetHistory &resetHistory() const { return m_storage.resetHistory; }
    const IsStorageConnected &isStorageConnected() const { return m_storage.isStorageConnected; }
    // Whether a subscription to the store's changes waits for the change loop.
    bool hasStorageChanges() const { return m_storageChanges.has_value(); }
    ClipboardSearchModel *historySearch() const { return m_historySearch; }
    // Nothing until the panel first switches to the snippet list.
    ClipboardSearchModel *snippetSearch() const { return m_snippetSearch; }
    // The active search: the history search or the snippet search.
    ClipboardSearchModel *search() const { return m_search; }
    ItemActionHandler *itemActions() const { return m_itemActions; }
    ClipboardStateCoordinator *coordinator() const { return m_coordinator; }
    // The failure of the last unlock attempt, shown in the locked-item view.
    const std::optional<QString> &unlockError() const { return m_unlockError; }
    void setUnlockError(const std::optional<QString> &error);
    // Whether unlocked secure items may be previewed in place; false while the panel is hidden.
    bool arePreviewsActive() const { return m_arePreviewsActive; }
    void setPreviewsActive(bool active);
    // The file previewed with scoped access started for it.
    const std::optional<QUrl> &previewAccess() const { return m_previewAccess; }
    // Ctrl is held without other modifiers.
    bool isCommandOnlyPressed() const { return m_isCommandOnlyPressed; }
    void setCommandOnlyPressed(bool pressed);
    // The identifiers of the list rows on screen, kept by the list view.
    const QSet<QUuid> &visibleItemIDs() const { return m_visibleItemIDs; }
    void setVisibleItemIDs(const QSet<QUuid> &ids);

    // Callbacks of the application model.
    void setOnRetryStorage(std::function<void()> action) { m_onRetryStorage = std::move(action); }
    void setOnRequestEditor(RequestEditor action) { m_onRequestEditor = std::move(action); }
    void setOnDismiss(std::function<void()> action) { m_onDismiss = std::move(action); }
    void setOnTypeText(TypeText action) { m_onTypeText = std::move(action); }
    const std::function<void()> &onRetryStorage() const { return m_onRetryStorage; }
    const RequestEditor &onRequestEditor() const { return m_onRequestEditor; }
    const std::function<void()> &onDismiss() const { return m_onDismiss; }
    const TypeText &onTypeText() const { return m_onTypeText; }
    // Callbacks of the panel controller.
    void setOnBeginItemAuthentication(std::function<void()> action) { m_onBeginItemAuthentication = std::move(action); }
    void setOnRestoreItemFocus(std::function<void()> action) { m_onRestoreItemFocus = std::move(action); }
    void setOnPresentRevealText(std::function<void(const QString &)> action)
    {
        m_onPresentRevealText = std::move(action);
    }
    void setOnFinishReveal(std::function<void(bool)> action) { m_onFinishReveal = std::move(action); }
    const std::function<void()> &onBeginItemAuthentication() const { return m_onBeginItemAuthentication; }
    const std::function<void()> &onRestoreItemFocus() const { return m_onRestoreItemFocus; }
    const std::function<void(const QString &)> &onPresentRevealText() const { return m_onPresentRevealText; }
    const std::function<void(bool)> &onFinishReveal() const { return m_onFinishReveal; }
    // The folder chooser and the opener of links; tests replace them.
    void setChooseStorageCopyDirectory(ChooseDirectory choose) { m_chooseStorageCopyDirectory = std::move(choose); }
    const ChooseDirectory &chooseStorageCopyDirectory() const { return m_chooseStorageCopyDirectory; }
    void setOpenURLHandler(OpenURL open) { m_openURLHandler = std::move(open); }
    const OpenURL &openURLHandler() const { return m_openURLHandler; }

    // ---- Storage

    // Shows preparing, records the opening's start, empties the snippet library, drops a waiting
    // subscription, resets the coordinator and both searches; waits up to `timeout` for a store
    // another process holds (no separate wait for zero), prepares the history, subscribes to its
    // changes, loads the snippets and the searches, records success and shows ready: true. A
    // failure shows unavailable with its sentence (recorded as failed): false. A cancellation
    // answers false, records nothing and stays preparing.
    QCoro::Task<bool> openStorage(std::chrono::nanoseconds timeout, CancellationToken token);
    // Reloads the history search at every change of the history in the store (a change of the
    // snippets alone reloads nothing), through the subscription openStorage made; returns at once
    // without one. Ends when the store's changes end or the token is cancelled, then cancels the
    // searches' work and resets the coordinator.
    QCoro::Task<> observeStorageChanges(CancellationToken token);
    // After the snippets changed, while ready: closes the info popover, reloads the history search
    // when it has a query (its results hold snippets then) and the snippet search.
    void refreshSearches();
    // True while unavailable with the reset being confirmed.
    bool isConfirmingReset() const;
    // While unavailable and a reset may be offered: true asks for confirmation, false withdraws it.
    void setResetConfirmation(bool confirming);
    // While unavailable (idle or confirming) and a reset may be offered: asks for a folder, saves a
    // copy of the storage there and resets it, then opens the storage again through onRetryStorage.
    // A dismissed chooser or a cancellation returns to idle; a failure shows its sentence.
    QCoro::Task<> saveCopyAndReset(CancellationToken token = {});

    // ---- Results

    // Reloads the shared snippet list after an action changed the snippets; a failure is logged.
    QCoro::Task<> reloadSnippetLibrary(CancellationToken token = {});
    // Makes the snippet search, with the same loaders as the history search over the snippets, the
    // first time it is asked for; later calls answer it.
    ClipboardSearchModel *makeSnippetSearch();

    // ---- Presentations

    // True while a Reveal runs: the coordinator performs "reveal", or presents a Reveal or a Quick
    // Look.
    bool isRevealing() const;
    // True while the info popover is presented.
    bool isInfoPresented() const;
    // False closes the info popover when it is presented; true is ignored.
    void setInfoPresented(bool presented);

    // ---- Actions
    // Entry points of the item actions; each returns at once, the action continues in the
    // coordinator's job.

    void performAction(ClipboardItemAction action, int itemIndex, bool requiresAvailableAction,
                       std::shared_ptr<ItemAuthenticationRequest> authentication = nullptr);
    void handleAction(ClipboardItemAction action, std::shared_ptr<ItemAuthenticationRequest> authentication = nullptr);
    void performActionOnRecord(ClipboardItemAction action, const ClipboardRecord &record);
    void performActionOnTarget(ClipboardItemAction action, const ClipboardActionTarget &target, int itemIndex,
                               std::optional<QList<ClipboardItem>> copiedItems = std::nullopt);

    // The window that was active before the panel showed, for Type Text; installed by the panel
    // controller, absent until then.
    using TypingTargetProvider = std::function<std::optional<RunningApp>()>;
    void setTypingTargetProvider(TypingTargetProvider provider) { m_typingTargetProvider = std::move(provider); }
    const TypingTargetProvider &typingTargetProvider() const { return m_typingTargetProvider; }
    // The window our authentication prompts are transient for (the panel window); installed by the
    // panel controller, none until then.
    using PromptParentProvider = std::function<QWidget *()>;
    void setPromptParentProvider(PromptParentProvider provider) { m_promptParentProvider = std::move(provider); }
    const PromptParentProvider &promptParentProvider() const { return m_promptParentProvider; }

    // ---- Secure previews
    // An unlocked secure entry is shown from the unlock session's cache in place of the locked
    // placeholder. The panel's main view runs refreshSecurePreview in a KeyedTask keyed by
    // securePreviewRequest and hands unlockedPreviewDetails to the detail pane; both reads may answer
    // anew after securePreviewChanged.

    // The selected entry's identifier while previews are active and the selection is settled (no
    // query in flight, the selected row's details not loading, an entry selected), whether the
    // selected entry is a snippet, and the unlock session's revision. Secure or not.
    SecurePreviewRequest securePreviewRequest() const;
    // The cached full details of the selected secure entry while previews are active and it is
    // unlocked; nothing otherwise, and nothing while the session reloads them.
    std::optional<ClipboardEntryDetails> unlockedPreviewDetails() const;
    // Reloads the cached details of the entry the request names when it is unlocked and no
    // authentication is under way. Never fails; a failed or cancelled reload stores nothing.
    QCoro::Task<> refreshSecurePreview(CancellationToken token = {});

    // ---- Mode, selection and the panel's hooks

    // Switches between the history and the snippet list. Nothing while blocked or when that list
    // is shown already. The history list shows at once; the snippet list is loaded first as the
    // coordinator's job (phase loading) and shown only when its results loaded without an error;
    // otherwise the alert shows the results' error. The snippet search is kept from its first
    // successful load on.
    void setMode(ClipboardDataSource mode);
    // True while the coordinator is busy or the storage's recovery is under way (confirming,
    // choosing a folder, resetting).
    bool isBlocked() const;
    // The active search's selected row, its loading, and whether its details are ready for an
    // action (no query in flight, nothing loading, details on display).
    std::optional<QUuid> selectedItemID() const;
    bool isLoadingSelection() const;
    bool hasReadySelection() const;
    // Selects a row of the active search (nothing clears the selection); nothing during a Reveal.
    // Choosing another row closes the info popover.
    void select(const std::optional<ClipboardRecord> &record, bool reload = false);
    // The smallest position among the active results of the rows on screen; nothing when none of
    // them is among the results.
    std::optional<int> firstVisibleIndex() const;
    // "Ctrl+1" to "Ctrl+9" for the nine rows from the first visible one while Ctrl alone is held
    // and the panel is not blocked; nothing otherwise.
    std::optional<QString> shortcutHint(int rowIndex) const;
    // Ctrl and a digit: copies the row `offset` (0 to 8) rows below the first visible one, under
    // the same conditions as the hints.
    void copyVisibleItem(int offset);
    // The panel showed: the active search takes the focus and its first row is selected.
    void panelDidShow();
    // The panel hid: previews stop, the clipboard keeps no item unlocked, the previewed file's
    // access ends, the job ends, nothing stays presented, the query is cleared when asked, and the
    // history list is the active one again with Ctrl released.
    void panelDidHide(bool clearQuery);
    // "Try Again" of the list's error: while ready, the active search loads again afresh.
    void retryLoadingItems();
    // The URL of a Quick Look presentation; nothing for every other presentation.
    std::optional<QUrl> quickLookURL() const;
    // Ends the access to the previous file; while Quick Look is presented, shows `url` (nothing
    // closes the preview and lets the prepared file go, unless `token` is cancelled) and starts
    // the access to it.
    void setQuickLookURL(const std::optional<QUrl> &url, const CancellationToken &token = {});
    // Makes a snippet search with the loaders of the history search over the snippets; tests
    // give their own.
    using SnippetSearchFactory = std::function<ClipboardSearchModel *()>;
    void setSnippetSearchFactory(SnippetSearchFactory factory) { m_snippetSearchFactory = std::move(factory); }

    // ---- Presentation bindings
    // Each binding reads the coordinator's presentation; a write that concerns another kind than
    // the one presented is ignored, so a stale view never ends a newer presentation. Writes made
    // inside a cancelled job (`token`) are skipped.

    // The sentence of the alert; nothing when no error is presented.
    std::optional<QString> errorMessage() const;
    // A message presents the alert, replacing whatever was presented; nothing closes the alert.
    void setErrorMessage(const std::optional<QString> &message, const CancellationToken &token = {});
    // The items of the share menu while it is presented; nothing closes it, items are ignored.
    std::optional<ClipboardSharing> sharingItems() const;
    void setSharingItems(const std::optional<ClipboardSharing> &items, const CancellationToken &token = {});
    // True while the save dialog is presented; false closes it, true is ignored.
    bool isExporting() const;
    void setExporting(bool exporting, const CancellationToken &token = {});
    // Nothing closes the snippet deletion's confirmation; a record is ignored.
    void setPendingSnippetDeletion(const std::optional<SnippetRecord> &snippet, const CancellationToken &token = {});
    // Replaces the target of the Reveal shown, keeping its text; ignored without a Reveal.
    void setRevealTarget(const std::optional<ClipboardActionTarget> &target, const CancellationToken &token = {});
    // Closes the Quick Look URL (ending the file's access), then presents nothing.
    void dismissPresentation();
    // Return in the Reveal: the Reveal's target is cleared (the text stays) and copied; without a
    // target nothing happens, so a second Return copies nothing.
    void copyRevealedItem();
    // The Quick Look of a Reveal closed: the Reveal ends and the panel shows again.
    void finishQuickLook();
    // While revealing: the job ends, the presentation is dismissed and the panel controller ends
    // the Reveal, bringing the panel back when `reshowPanel`.
    void finishReveal(bool reshowPanel);

Q_SIGNALS:
    void storageLifecycleChanged();
    void snippetSearchChanged();
    void searchChanged();
    void unlockErrorChanged();
    void arePreviewsActiveChanged();
    void isCommandOnlyPressedChanged();
    void visibleItemIDsChanged();
    // Secure previews: what securePreviewRequest or unlockedPreviewDetails read has changed.
    void securePreviewChanged();

private:
    // Secure previews: follows the active search and the unlock session for securePreviewChanged.
    void connectSecurePreview();
    void followSearchForSecurePreview();

    void setStorageLifecycle(StorageLifecycle lifecycle);
    // Unavailable with the failure's sentence and recovery idle; the reset is offered when the
    // store holds no connection now.
    void showFailure(const QString &message);
    // Reloads the history search with no preferred row, keeping its selection while the snippet
    // list is shown or a Reveal runs.
    void reloadHistorySearch();
    // Makes the active search another one, notifying only when it changes.
    void setSearch(ClipboardSearchModel *search);
    // A snippet search not stored yet: from the factory, or with the history's loaders.
    ClipboardSearchModel *newSnippetSearch();
    // The switch to the snippet list, as the coordinator's job.
    static QCoro::Task<> loadSnippetList(QPointer<ClipboardModel> model, QPointer<ClipboardSearchModel> search,
                                         CancellationToken token);
    // Ends the scoped access to the previewed file.
    void stopPreviewAccess();

    // ---- Action pipeline (ClipboardModelActions.cpp, ClipboardModelOperations.cpp)
public:
    // What an entry point asks for; the job carries it to the end.
    struct ActionRequest {
        ClipboardItemAction action = ClipboardItemAction::copy;
        // Which item of a several-item entry; read by "openURL" only.
        int itemIndex = 0;
        // Items "copy" puts out instead of the entry's.
        std::optional<QList<ClipboardItem>> copiedItems;
        // Runs only when the item's menu offers the action.
        bool requiresAvailableAction = false;
        // For "typeText": the window that was active before the panel showed.
        std::optional<RunningApp> typingTarget;
        // The active search when the request was made, and its selection generation then.
        QPointer<ClipboardSearchModel> source;
        qint64 selectionGeneration = 0;
        // An authentication the locked-item view started.
        std::shared_ptr<ItemAuthenticationRequest> authentication;
    };
    // The sentence a failed action shows (authentication failures excepted).
    static QString failureMessage(ClipboardItemAction action, const ClipboardActionTarget &target,
                                  const std::exception_ptr &error);
    // Shows files selected in the file manager; throws the failure. The desktop's by default.
    using ShowFiles = std::function<QCoro::Task<>(QList<QUrl> files, CancellationToken)>;
    void setShowFilesHandler(ShowFiles show) { m_showFilesHandler = std::move(show); }

private:
    using TargetLoader = std::function<QCoro::Task<std::optional<ClipboardActionTarget>>(CancellationToken)>;

    ActionRequest makeRequest(ClipboardItemAction action, int itemIndex, bool requiresAvailableAction,
                              std::optional<QList<ClipboardItem>> copiedItems,
                              std::shared_ptr<ItemAuthenticationRequest> authentication) const;
    void cancelInlineAuthentication(ClipboardItemAction action);
    void runRequest(const ActionRequest &request, const ClipboardActionTarget &target);
    void runPendingTarget(TargetLoader loader, const ActionRequest &request);
    QCoro::Task<> resolvePendingTarget(TargetLoader loader, ActionRequest request, CancellationToken token);
    bool preflight(const ActionRequest &request, const ClipboardActionTarget &target);
    bool isActionAvailable(const ActionRequest &request, const ClipboardActionTarget &target) const;
    bool performWithoutAuthorization(ClipboardItemAction action, const ClipboardActionTarget &target);
    QCoro::Task<> executeRequest(ActionRequest request, ClipboardActionTarget target, CancellationToken token);
    QCoro::Task<std::optional<ItemActionHandler::AuthorizedItem>>
    authorizeRequest(ActionRequest request, ClipboardActionTarget target, CancellationToken token);
    void handleActionFailure(const std::exception_ptr &error, const ActionRequest &request,
                             const ClipboardActionTarget &target, const CancellationToken &token);
    // Where an authentication begins: the phase shows it and our prompts are made transient for the
    // panel window; the panel controller is told unless it runs inline.
    void beginItemAuthentication(bool inline_, const CancellationToken &token);
    void endItemAuthentication();

    // The operations, by action.
    QCoro::Task<> dispatchAuthorizedAction(ActionRequest request, ItemActionHandler::AuthorizedItem item,
                                           CancellationToken token);
    void requestEditor(ClipboardItemAction action, const ClipboardEntryDetails &details);
    QCoro::Task<> typeItem(ItemActionHandler::AuthorizedItem item, std::optional<RunningApp> target,
                           CancellationToken token);
    QCoro::Task<> prepareItemPresentation(ClipboardItemAction action, ItemActionHandler::AuthorizedItem item,
                                          CancellationToken token);
    QCoro::Task<> revealItem(ClipboardEntryDetails details, CancellationToken token);
    QCoro::Task<> deleteItem(ClipboardItemAction action, ItemActionHandler::AuthorizedItem item,
                             CancellationToken token);
    QCoro::Task<> convertItem(ClipboardItemAction action, ItemActionHandler::AuthorizedItem item,
                              QPointer<ClipboardSearchModel> source, CancellationToken token);
    QCoro::Task<> toggleProtection(ItemActionHandler::AuthorizedItem item, QPointer<ClipboardSearchModel> source,
                                   CancellationToken token);
    QCoro::Task<> performFileLocationAction(ClipboardItemAction action, ItemActionHandler::AuthorizedItem item,
                                            CancellationToken token);
    QCoro::Task<> openItemURL(ItemActionHandler::AuthorizedItem item, int itemIndex, CancellationToken token);

    ShowFiles m_showFilesHandler;
    // ---- end of action pipeline

    StorageLifecycle m_storageLifecycle;
    std::function<void()> m_onRetryStorage;
    const Storage m_storage;
    // The subscription of the last opening, until the change loop takes it.
    std::optional<ClipboardChanges> m_storageChanges;
    ChooseDirectory m_chooseStorageCopyDirectory;
    ClipboardSearchModel *const m_historySearch;
    ClipboardSearchModel *m_snippetSearch = nullptr;
    ClipboardSearchModel *m_search;
    ItemActionHandler *const m_itemActions;
    ClipboardStateCoordinator *const m_coordinator;
    std::optional<QString> m_unlockError;
    std::function<void()> m_onBeginItemAuthentication;
    std::function<void()> m_onRestoreItemFocus;
    std::function<void(const QString &)> m_onPresentRevealText;
    std::function<void(bool)> m_onFinishReveal;
    bool m_arePreviewsActive = true;
    OpenURL m_openURLHandler;
    std::optional<QUrl> m_previewAccess;
    bool m_isCommandOnlyPressed = false;
    QSet<QUuid> m_visibleItemIDs;
    RequestEditor m_onRequestEditor;
    std::function<void()> m_onDismiss;
    TypeText m_onTypeText;
    TypingTargetProvider m_typingTargetProvider;
    PromptParentProvider m_promptParentProvider;
    SnippetSearchFactory m_snippetSearchFactory;
    // Secure previews: the connections to the active search's signals.
    QList<QMetaObject::Connection> m_securePreviewSearchConnections;

    WorkerPools &m_pools;
    AppTelemetry &m_telemetry;
    // Last: the model's work is cancelled before anything else of it goes.
    CancellationSource m_lifetime;
};

} // namespace lumetra
