#pragma once
// The clipboard panel's view model: the state of the encrypted storage behind the panel (opening it,
// following its change tokens, recovering from unreadable storage by saving a copy and resetting),
// the panel's two searches and which one is active, its state coordinator with the one job and the
// one modal presentation, the item actions, and the signals through which it asks the application
// model and the panel controller for something. What it holds lives in four parts, by subject:
// ClipboardStorageModel (storage and results), ClipboardActionPipeline (item actions and their
// operations), ClipboardSecurePreview and ClipboardPanelState (mode, selection, the panel's hooks and
// the presentation bindings); the model shares the services among them and answers for them.
//
// Threading: GUI thread only. The waits (store opening, change tokens, library and search loads,
// the folder chooser, the reset) suspend without blocking it; blocking calls run on the pools.
#include "app/access/ItemActionHandler.h"
#include "app/clipboard/ClipboardActionPipeline.h"
#include "app/clipboard/ClipboardPanelState.h"
#include "app/clipboard/ClipboardResultLoading.h"
#include "app/clipboard/ClipboardSecurePreview.h"
#include "app/clipboard/ClipboardShareItem.h"
#include "app/clipboard/ClipboardStorageLifecycle.h"
#include "app/clipboard/ClipboardStorageModel.h"
#include "app/clipboard/SecurePreviewRequest.h"
#include "app/items/ClipboardActionTarget.h"
#include "app/items/ClipboardEditorDestination.h"
#include "app/items/ClipboardItemAction.h"
#include "app/tasks/Cancellation.h"
#include "core/model/ClipboardEntry.h"
#include "core/model/SnippetRecord.h"
#include "platform/x11/RunningApp.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QWidget;

namespace lumetra {

class AppTelemetry;
class ClipboardHistory;
class SnippetLibrary;
class ClipboardSearchModel;
class ItemAuthenticationRequest;
class ClipboardStateCoordinator;
class ItemActionHandler;
struct WorkerPools;

class ClipboardModel : public QObject {
    Q_OBJECT

public:
    using Recovery = StorageRecovery;
    using StorageLifecycle = ClipboardStorageLifecycle;
    using PrepareHistory = ClipboardStorageModel::PrepareHistory;
    using ResetHistory = ClipboardStorageModel::ResetHistory;
    using IsStorageConnected = ClipboardStorageModel::IsStorageConnected;
    using ChooseDirectory = ClipboardStorageModel::ChooseDirectory;
    // The closures the application model gives at creation; they never change.
    using Storage = ClipboardStorageModel::Closures;
    using OpenURL = ClipboardActionPipeline::OpenURL;
    using ShowFiles = ClipboardActionPipeline::ShowFiles;
    using TypingTargetProvider = ClipboardActionPipeline::TypingTargetProvider;
    using PromptParentProvider = ClipboardActionPipeline::PromptParentProvider;
    using SnippetSearchFactory = ClipboardStorageModel::SnippetSearchFactory;
    using ActionRequest = ClipboardActionPipeline::ActionRequest;

    // Preparing. Takes over `coordinator` and `historySearch` (the history search, also the active
    // one). Item actions go through `itemActions`; `library` is the shared snippet list,
    // `unlockSession` the unlocks of the history's and the snippets' secure items. `itemActions`,
    // `library`, `unlockSession`, `pools` and `telemetry` must outlive the model; work is cancelled
    // with `lifetime` and when the model goes. The folder chooser is the system's, links open
    // through the desktop.
    ClipboardModel(Storage storage, std::shared_ptr<ClipboardHistory> history, ItemActionHandler &itemActions,
                   SnippetLibrary &library, ItemUnlockSession &unlockSession, ClipboardStateCoordinator *coordinator,
                   ClipboardSearchModel *historySearch, WorkerPools &pools, AppTelemetry &telemetry,
                   const CancellationToken &lifetime, QObject *parent = nullptr);
    ~ClipboardModel() override;

    // ---- Fields

    const StorageLifecycle &storageLifecycle() const { return m_storage->lifecycle(); }
    // Whether a subscription to the store's changes waits for the change loop.
    bool hasStorageChanges() const { return m_storage->hasStorageChanges(); }
    ClipboardSearchModel *historySearch() const { return m_storage->historySearch(); }
    // Nothing until the panel first switches to the snippet list.
    ClipboardSearchModel *snippetSearch() const { return m_storage->snippetSearch(); }
    // The active search: the history search or the snippet search.
    ClipboardSearchModel *search() const { return m_panel->search(); }
    ClipboardStateCoordinator *coordinator() const { return m_coordinator; }
    // The failure of the last unlock attempt, shown in the locked-item view.
    const std::optional<QString> &unlockError() const { return m_panel->unlockError(); }
    void setUnlockError(const std::optional<QString> &error) { m_panel->setUnlockError(error); }
    // Whether unlocked secure items may be previewed in place; false while the panel is hidden.
    bool arePreviewsActive() const { return m_panel->arePreviewsActive(); }
    void setPreviewsActive(bool active) { m_panel->setPreviewsActive(active); }
    // The file previewed with scoped access started for it.
    const std::optional<QUrl> &previewAccess() const { return m_panel->previewAccess(); }
    // Ctrl is held without other modifiers.
    bool isCommandOnlyPressed() const { return m_panel->isCommandOnlyPressed(); }
    void setCommandOnlyPressed(bool pressed) { m_panel->setCommandOnlyPressed(pressed); }
    // The identifiers of the list rows on screen, kept by the list view.
    const QSet<QUuid> &visibleItemIDs() const { return m_panel->visibleItemIDs(); }
    void setVisibleItemIDs(const QSet<QUuid> &ids) { m_panel->setVisibleItemIDs(ids); }

    // Asks the application model to open the storage again (retryStorageRequested).
    void retryStorage();
    // Asks the application model to open the editor at `destination` (editorRequested).
    void requestEditor(const ClipboardEditorDestination &destination);

    // The folder chooser and the opener of links (an empty opener: the desktop's); tests replace
    // them.
    void setChooseStorageCopyDirectory(ChooseDirectory choose) { m_storage->setChooseDirectory(std::move(choose)); }
    void setOpenURLHandler(OpenURL open) { m_actions->setOpenURLHandler(std::move(open)); }

    // ---- Storage

    // Shows preparing, records the opening's start, empties the snippet library, drops a waiting
    // subscription, resets the coordinator and both searches; waits up to `timeout` for a store
    // another process holds (no separate wait for zero), prepares the history, subscribes to its
    // changes, loads the snippets and the searches, records success and shows ready: true. A
    // failure shows unavailable with its sentence (recorded as failed): false. A cancellation
    // answers false, records nothing and stays preparing. `whenOpen` runs as soon as the store is
    // open and subscribed to, before the lists load (recording starts there).
    QCoro::Task<bool> openStorage(std::chrono::nanoseconds timeout, CancellationToken token,
                                  std::function<void()> whenOpen = {})
    {
        return m_storage->openStorage(timeout, std::move(token), std::move(whenOpen));
    }
    // Reloads the history search at every change of the history in the store (a change of the
    // snippets alone reloads nothing), through the subscription openStorage made; returns at once
    // without one. Ends when the store's changes end or the token is cancelled, then cancels the
    // searches' work and resets the coordinator.
    QCoro::Task<> observeStorageChanges(CancellationToken token)
    {
        return m_storage->observeStorageChanges(std::move(token));
    }
    // After the snippets changed, while ready: closes the info popover, reloads the history search
    // when it has a query (its results hold snippets then) and the snippet search.
    void refreshSearches() { m_storage->refreshSearches(); }
    // True while unavailable with the reset being confirmed.
    bool isConfirmingReset() const { return m_storage->isConfirmingReset(); }
    // While unavailable and a reset may be offered: true asks for confirmation, false withdraws it.
    void setResetConfirmation(bool confirming) { m_storage->setResetConfirmation(confirming); }
    // While unavailable (idle or confirming) and a reset may be offered: asks for a folder, saves a
    // copy of the storage there and resets it, then asks for the storage to be opened again
    // (retryStorageRequested). A dismissed chooser or a cancellation returns to idle; a failure
    // shows its sentence.
    QCoro::Task<> saveCopyAndReset(CancellationToken token = {})
    {
        return m_storage->saveCopyAndReset(std::move(token));
    }

    // Whether copies fail to be recorded because the disk is full, as the history last said
    // (ClipboardHistory::isOutOfSpace, moved to the GUI thread by the application model).
    bool isDiskFull() const { return m_diskFull; }
    void setDiskFull(bool full)
    {
        if (std::exchange(m_diskFull, full) != full)
            Q_EMIT diskFullChanged(full);
    }
    // The one sentence that says so, for the panel and the tray icon.
    static QString diskFullSentence();

    // ---- Results

    // Reloads the shared snippet list after an action changed the snippets; a failure is logged.
    QCoro::Task<> reloadSnippetLibrary(CancellationToken token = {})
    {
        return m_storage->reloadSnippetLibrary(std::move(token));
    }
    // Makes the snippet search, with the same loaders as the history search over the snippets, the
    // first time it is asked for; later calls answer it.
    ClipboardSearchModel *makeSnippetSearch() { return m_storage->makeSnippetSearch(); }

    // ---- Presentations

    // True while a Reveal runs: the coordinator performs "reveal", or presents a Reveal or a Quick
    // Look.
    bool isRevealing() const { return m_panel->isRevealing(); }
    // True while the info popover is presented.
    bool isInfoPresented() const { return m_panel->isInfoPresented(); }
    // False closes the info popover when it is presented; true is ignored.
    void setInfoPresented(bool presented) { m_panel->setInfoPresented(presented); }

    // ---- Actions
    // Entry points of the item actions; each returns at once, the action continues in the
    // coordinator's job.

    void performAction(ClipboardItemAction action, int itemIndex, bool requiresAvailableAction,
                       std::shared_ptr<ItemAuthenticationRequest> authentication = nullptr)
    {
        m_actions->performAction(action, itemIndex, requiresAvailableAction, std::move(authentication));
    }
    void handleAction(ClipboardItemAction action, std::shared_ptr<ItemAuthenticationRequest> authentication = nullptr)
    {
        m_actions->handleAction(action, std::move(authentication));
    }
    void performActionOnRecord(ClipboardItemAction action, const ClipboardRecord &record)
    {
        m_actions->performActionOnRecord(action, record);
    }
    void performActionOnTarget(ClipboardItemAction action, const ClipboardActionTarget &target, int itemIndex,
                               std::optional<QList<ClipboardItem>> copiedItems = std::nullopt)
    {
        m_actions->performActionOnTarget(action, target, itemIndex, std::move(copiedItems));
    }

    // The window that was active before the panel showed, for Type Text; installed by the panel
    // controller, absent until then.
    void setTypingTargetProvider(TypingTargetProvider provider)
    {
        m_actions->setTypingTargetProvider(std::move(provider));
    }
    std::optional<RunningApp> typingTarget() const { return m_actions->typingTarget(); }
    // The window our authentication prompts are transient for (the panel window); installed by the
    // panel controller, none until then.
    void setPromptParentProvider(PromptParentProvider provider)
    {
        m_actions->setPromptParentProvider(std::move(provider));
    }
    QWidget *promptParent() const { return m_actions->promptParent(); }

    // ---- Secure previews
    // An unlocked secure entry is shown from the unlock session's cache in place of the locked
    // placeholder. The panel's main view runs refreshSecurePreview in a KeyedTask keyed by
    // securePreviewRequest and hands unlockedPreviewDetails to the detail pane; both reads may answer
    // anew after securePreviewChanged.

    // The selected entry's identifier while previews are active and the selection is settled (no
    // query in flight, the selected row's details not loading, an entry selected), whether the
    // selected entry is a snippet, and the unlock session's revision. Secure or not.
    SecurePreviewRequest securePreviewRequest() const { return m_securePreview->request(); }
    // The cached full details of the selected secure entry while previews are active and it is
    // unlocked; nothing otherwise, and nothing while the session reloads them.
    std::optional<ClipboardEntryDetails> unlockedPreviewDetails() const { return m_securePreview->unlockedDetails(); }
    // Reloads the cached details of the entry the request names when it is unlocked and no
    // authentication is under way. Never fails; a failed or cancelled reload stores nothing.
    QCoro::Task<> refreshSecurePreview(CancellationToken token = {})
    {
        return m_securePreview->refresh(std::move(token));
    }

    // ---- Mode, selection and the panel's hooks

    // Switches between the history and the snippet list. Nothing while blocked or when that list
    // is shown already. The history list shows at once; the snippet list is loaded first as the
    // coordinator's job (phase loading) and shown only when its results loaded without an error;
    // otherwise the alert shows the results' error. The snippet search is kept from its first
    // successful load on.
    void setMode(ClipboardDataSource mode) { m_panel->setMode(mode); }
    // True while the coordinator is busy or the storage's recovery is under way (confirming,
    // choosing a folder, resetting).
    bool isBlocked() const { return m_panel->isBlocked(); }
    // The active search's selected row, its loading, and whether its details are ready for an
    // action (no query in flight, nothing loading, details on display).
    std::optional<QUuid> selectedItemID() const { return m_panel->selectedItemID(); }
    bool isLoadingSelection() const { return m_panel->isLoadingSelection(); }
    bool hasReadySelection() const { return m_panel->hasReadySelection(); }
    // Selects a row of the active search (nothing clears the selection); nothing during a Reveal.
    // Choosing another row closes the info popover.
    void select(const std::optional<ClipboardRecord> &record, bool reload = false) { m_panel->select(record, reload); }
    // The smallest position among the active results of the rows on screen; nothing when none of
    // them is among the results.
    std::optional<int> firstVisibleIndex() const { return m_panel->firstVisibleIndex(); }
    // "Ctrl+1" to "Ctrl+9" for the nine rows from the first visible one while Ctrl alone is held
    // and the panel is not blocked; nothing otherwise.
    std::optional<QString> shortcutHint(int rowIndex) const { return m_panel->shortcutHint(rowIndex); }
    // Ctrl and a digit: copies the row `offset` (0 to 8) rows below the first visible one, under
    // the same conditions as the hints.
    void copyVisibleItem(int offset) { m_panel->copyVisibleItem(offset); }
    // The panel showed: the active search takes the focus and its first row is selected.
    void panelDidShow() { m_panel->panelDidShow(); }
    // The panel hid: previews stop, the clipboard keeps no item unlocked, the previewed file's
    // access ends, the job ends, nothing stays presented, the query is cleared when asked, and the
    // history list is the active one again with Ctrl released.
    void panelDidHide(bool clearQuery) { m_panel->panelDidHide(clearQuery); }
    // "Try Again" of the list's error: while ready, the active search loads again afresh.
    void retryLoadingItems() { m_panel->retryLoadingItems(); }
    // The URL of a Quick Look presentation; nothing for every other presentation.
    std::optional<QUrl> quickLookURL() const { return m_panel->quickLookURL(); }
    // Ends the access to the previous file; while Quick Look is presented, shows `url` (nothing
    // closes the preview and lets the prepared file go, unless `token` is cancelled) and starts
    // the access to it.
    void setQuickLookURL(const std::optional<QUrl> &url, const CancellationToken &token = {})
    {
        m_panel->setQuickLookURL(url, token);
    }
    // Makes a snippet search with the loaders of the history search over the snippets; tests
    // give their own.
    void setSnippetSearchFactory(SnippetSearchFactory factory)
    {
        m_storage->setSnippetSearchFactory(std::move(factory));
    }

    // ---- Presentation bindings
    // Each binding reads the coordinator's presentation; a write that concerns another kind than
    // the one presented is ignored, so a stale view never ends a newer presentation. Writes made
    // inside a cancelled job (`token`) are skipped.

    // The sentence of the alert; nothing when no error is presented.
    std::optional<QString> errorMessage() const { return m_panel->errorMessage(); }
    // A message presents the alert, replacing whatever was presented; nothing closes the alert.
    void setErrorMessage(const std::optional<QString> &message, const CancellationToken &token = {})
    {
        m_panel->setErrorMessage(message, token);
    }
    // The items of the share menu while it is presented; nothing closes it, items are ignored.
    std::optional<ClipboardSharing> sharingItems() const { return m_panel->sharingItems(); }
    void setSharingItems(const std::optional<ClipboardSharing> &items, const CancellationToken &token = {})
    {
        m_panel->setSharingItems(items, token);
    }
    // True while the save dialog is presented; false closes it, true is ignored.
    bool isExporting() const { return m_panel->isExporting(); }
    void setExporting(bool exporting, const CancellationToken &token = {}) { m_panel->setExporting(exporting, token); }
    // Nothing closes the snippet deletion's confirmation; a record is ignored.
    void setPendingSnippetDeletion(const std::optional<SnippetRecord> &snippet, const CancellationToken &token = {})
    {
        m_panel->setPendingSnippetDeletion(snippet, token);
    }
    // Replaces the target of the Reveal shown, keeping its text; ignored without a Reveal.
    void setRevealTarget(const std::optional<ClipboardActionTarget> &target, const CancellationToken &token = {})
    {
        m_panel->setRevealTarget(target, token);
    }
    // Closes the Quick Look URL (ending the file's access), then presents nothing.
    void dismissPresentation() { m_panel->dismissPresentation(); }
    // Return in the Reveal: the Reveal's target is cleared (the text stays) and copied; without a
    // target nothing happens, so a second Return copies nothing.
    void copyRevealedItem() { m_panel->copyRevealedItem(); }
    // The Quick Look of a Reveal closed: the Reveal ends and the panel shows again.
    void finishQuickLook() { m_panel->finishQuickLook(); }
    // While revealing: the job ends, the presentation is dismissed and the panel controller ends
    // the Reveal (revealFinished), bringing the panel back when `reshowPanel`.
    void finishReveal(bool reshowPanel) { m_panel->finishReveal(reshowPanel); }

    // ---- Action pipeline
    // The sentence a failed action shows (authentication failures excepted).
    static QString failureMessage(ClipboardItemAction action, const ClipboardActionTarget &target,
                                  const std::exception_ptr &error)
    {
        return ClipboardActionPipeline::failureMessage(action, target, error);
    }
    // Shows files selected in the file manager; throws the failure. The desktop's by default.
    void setShowFilesHandler(ShowFiles show) { m_actions->setShowFilesHandler(std::move(show)); }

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
    void diskFullChanged(bool full);

    // For the application model.
    // "Retry" or a finished reset: the storage should be opened again.
    void retryStorageRequested();
    // The editor should open at `destination`.
    void editorRequested(const ClipboardEditorDestination &destination);
    // An item was copied or opened: the panel should go.
    void dismissRequested();
    // Type Text: `text` should be typed into `target` (the window active before the panel showed).
    void typeTextRequested(const QString &text, const std::optional<RunningApp> &target);

    // For the panel controller.
    // An authentication outside the panel began: the panel's focus should follow it.
    void itemAuthenticationBegan();
    // An authentication ended: the focus should return to the panel.
    void itemFocusRestoreRequested();
    // A Reveal shows `text`.
    void revealTextPresented(const QString &text);
    // The Reveal ended; the panel should show again when `reshowPanel`.
    void revealFinished(bool reshowPanel);

private:
    ClipboardStateCoordinator *const m_coordinator;

    // The parts, each over the collaborators it uses.
    std::unique_ptr<ClipboardStorageModel> m_storage;
    std::unique_ptr<ClipboardPanelState> m_panel;
    std::unique_ptr<ClipboardActionPipeline> m_actions;
    std::unique_ptr<ClipboardSecurePreview> m_securePreview;

    bool m_diskFull = false;

    // Last: the model's work is cancelled before anything else of it goes.
    CancellationSource m_lifetime;
};

} // namespace lumetra
